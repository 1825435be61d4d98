// The run: start-up, one pass over the identifier blocks of the input, closing.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "config/config.h"
#include "correction/correction.h"
#include "driver/command_line.h"
#include "driver/messages.h"
#include "driver/tables.h"
#include "input/input.h"
#include "output/output.h"

namespace {
constexpr std::streamsize resultBufferSize = 1 << 20;

struct WorkingTables {
  RunLayout layout;
  MassSeries series;
  FragmentTable fragments;
  CorrectionStores stores;
};

[[noreturn]] void takeUsagePath() {
  std::cout << "Usage: ./mervanto10.exe [Optional: -igz [integer]] inputfile outputfile1(raw data) "
               "outputfile2(atom percentages) \n";
  std::cout.flush();
  writeErrorLog(
      "Please state the options, the name of your input file and two output files (raw data and atom "
      "percentages)!\n");
  closeRunFiles();
  endProcess(usageExitStatus);
}

// Whether two names lead to the same file (or, for files that do not exist
// yet, spell the same path).
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // Devices such as /dev/null lose nothing when written.
  for (const std::string* name : {&a, &b}) {
    if (std::filesystem::exists(*name, error) && !std::filesystem::is_regular_file(*name, error)) return false;
  }
  if (std::filesystem::equivalent(a, b, error)) return true;
  return std::filesystem::absolute(a, error).lexically_normal() ==
         std::filesystem::absolute(b, error).lexically_normal();
}

// Opening a result file empties it, so a result file that is the input, a
// configuration file or the other result file would destroy what it names.
void refuseResultFileClashes(const CommandLine& line) {
  const std::string* results[] = {&line.rawDataFile, &line.atomPercentFile};
  const char* kinds[] = {"raw-data", "atom-percent"};
  for (int r = 0; r < 2; ++r) {
    const std::string& result = *results[r];
    for (const std::string& other : {line.inputFile, std::string(fragmentConfigName), std::string(isotopeConfigName)}) {
      if (sameFile(result, other)) {
        fatalError(std::string("The ") + kinds[r] + " file " + result + " is the file " + other +
                   "; writing it would destroy it!\n");
      }
    }
  }
  if (sameFile(line.rawDataFile, line.atomPercentFile)) {
    fatalError("The raw-data and the atom-percent file are both " + line.rawDataFile + "; name two files!\n");
  }
}

// Each file is checked as it is opened, so a missing input leaves earlier
// result files untouched.
void openRunFiles(const CommandLine& line) {
  RunFiles& files = runFiles();
  // A directory is refused as it is opened: it would deliver nothing.
  files.input.open(line.inputFile.c_str());
  if (!files.input.isOpen()) fatalError("The input file " + line.inputFile + " could not be opened!\n");
  refuseResultFileClashes(line);
  // Large buffers: the result files are written in few large writes.
  static char rawDataBuffer[resultBufferSize];
  static char atomPercentBuffer[resultBufferSize];
  files.rawData.rdbuf()->pubsetbuf(rawDataBuffer, resultBufferSize);
  files.atomPercent.rdbuf()->pubsetbuf(atomPercentBuffer, resultBufferSize);
  files.rawData.open(line.rawDataFile, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!files.rawData.is_open()) {
    fatalError("The raw-data file " + line.rawDataFile + " could not be created!\n");
  }
  files.atomPercent.open(line.atomPercentFile, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!files.atomPercent.is_open()) {
    fatalError("The atom-percent file " + line.atomPercentFile + " could not be created!\n");
  }
}

void checkConfigurationFile(const char* name, const char* missingMessage) {
  TokenReader config(1);
  if (!openConfigFile(config, name)) fatalError(missingMessage);
}

void printBanner() {
  std::ostringstream banner;
  banner << "Mervanto 1.6: natural isotope abundance correction, by the mervanto developers\n"
         << "Contact: the mervanto developers, see README.md for how to report a problem\n"
         << "Program limitations\n 1. Fragments per identifier are limited to " << maxFragments
         << " and number of atom types limited to 10.\n 2. Program is very strict with input format.\n"
            " 3. Range of mass is set to (minimum mass in data)+500.\n 4. First line in input must not "
            "exceed 1024*1024 characters.\n######################\nAvailable options:\n-igz [integer] : "
            "will ignore up to [integer] empty or negative mass peaks for the enrichment calculation "
            "(atom percentages) after the first positive mass peak. Useful for high enrichment "
            "experiments with a leading peak followed by a series of empty peaks. Default is 0.\n"
            "######################\nEnjoy!\n";
  std::cout << banner.str();
  std::cout.flush();
}

// Result files lose writes silently until they are flushed; a loss found here
// is fatal and names the file.
void checkResultFile(std::ofstream& file, const std::string& name) {
  file.flush();
  if (file.fail()) fatalError("Could not write the result file " + name + "!\n");
}

void printClosingMessage() {
  if (errorFlag != 0 && igz > 0) {
    std::cout << "There were uncritical errors or values ignored due to igz > 0! Please look up "
                 "error.log for details.\n";
  } else if (errorFlag != 0) {
    std::cout << "There were uncritical errors! Please look up error.log for details.\n";
  } else {
    std::cout << "No errors occured, your error.log should be empty.\n";
  }
  std::cout << "Reached end of input file. Thank you for using Mervanto v1.6!\n";
  std::cout.flush();
}
}  // namespace

int main(int argc, char** argv) {
  RunFiles& files = runFiles();
  files.errorLog.open("error.log", std::ios::out | std::ios::trunc | std::ios::binary);
  files.errorLogOpen = files.errorLog.is_open();
  errorFlag = 0;
  igz = 0;
  lineNumber = 0;
  currentToken.clear();
  blockIdentifier.clear();

  const CommandLine line = parseCommandLine(argc, argv);
  if (!line.valid) takeUsagePath();
  igz = line.igz;

  const std::unique_ptr<WorkingTables> tables = std::make_unique<WorkingTables>();
  openRunFiles(line);
  checkConfigurationFile(fragmentConfigName, "No corrconfig.cfg found in working directory!\n");
  checkConfigurationFile(isotopeConfigName, "No isoconfig.cfg found in working directory!\n");
  printBanner();

  ResultStreams out{files.rawData, files.atomPercent};
  writeTitleLines(out, std::time(nullptr));
  readHeaderLine(files.input, tables->layout, out);

  while (!files.input.eof()) {
    if (!findFragments(currentToken, tables->fragments)) {
      std::ostringstream message;
      message << "Identifier in input line " << lineNumber
              << " was not found in the corrconfig.cfg! The line has been ignored.\n";
      logUncritical(message.str());
      skipLine(files.input, tables->layout);
      continue;
    }
    loadIsotopes(tables->fragments);
    readBlock(files.input, tables->layout, tables->series);
    scanFragmentRows(blockIdentifier, tables->series, tables->fragments, tables->layout.runCount, igz,
                     tables->stores, out);
  }

  checkResultFile(files.rawData, line.rawDataFile);
  checkResultFile(files.atomPercent, line.atomPercentFile);
  printClosingMessage();
  if (!closeRunFiles()) fatalError("Could not write the result files!\n");
  return 0;
}
