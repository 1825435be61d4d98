// The run: start-up, one pass over the identifier blocks of the input, closing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "config/config.h"
#include "correction/correction.h"
#include "driver/command_line.h"
#include "driver/file_identity.h"
#include "driver/messages.h"
#include "driver/tables.h"
#include "input/input.h"
#include "output/output.h"

namespace {
constexpr std::streamsize resultBufferSize = 1 << 20;
constexpr const char* errorLogName = "error.log";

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

// Opening a result file empties it, so a result file that is the input, a
// configuration file, error.log or the other result file would destroy what
// it names. Files are compared by what the names lead to, so no spelling, link
// or symlinked folder (nor a symlink to a file not yet there) gets through.
void refuseResultFileClashes(const CommandLine& line) {
  const std::string* results[] = {&line.rawDataFile, &line.atomPercentFile};
  const char* kinds[] = {"raw-data", "atom-percent"};
  const std::string others[] = {line.inputFile, fragmentConfigName, isotopeConfigName, errorLogName};
  for (int r = 0; r < 2; ++r) {
    const std::string& result = *results[r];
    const FileIdentity identity = identifyFile(result);
    for (const std::string& other : others) {
      if (isSameFile(identity, identifyFile(other))) {
        fatalError(std::string("The ") + kinds[r] + " file " + result + " is the file " + other +
                   "; writing it would destroy it!\n");
      }
    }
  }
  if (isSameFile(identifyFile(line.rawDataFile), identifyFile(line.atomPercentFile))) {
    fatalError("The raw-data and the atom-percent file are both " + line.rawDataFile + "; name two files!\n");
  }
}

// error.log is emptied first thing, so an input that is error.log would be
// lost before it is read; the refusal cannot go to error.log.
void refuseInputThatIsTheErrorLog(const std::string& inputFile) {
  if (!isSameFile(identifyFile(inputFile), identifyFile(errorLogName))) return;
  const std::string message = "The input file " + inputFile +
                              " is error.log, which every run empties first; rename the input file!\n";
  std::cout << message;
  std::cerr << message;
  endProcess(fatalExitStatus);
}

// A run started with a standard stream closed would hand its descriptor to
// the first file it opens, and console text would land in that file; the
// gaps are filled with /dev/null. Returns whether standard output was closed.
bool fillClosedStandardStreams() {
  bool outputClosed = false;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    if (descriptor == 1) outputClosed = true;
    // open takes the lowest free descriptor, which is this one.
    if (::open("/dev/null", O_RDWR) < 0) break;
  }
  return outputClosed;
}

[[noreturn]] void refuseOverlongToken(const std::string& fileName, long long line) {
  std::ostringstream message;
  message << "Error in " << fileName << " line " << line << ": a word of more than " << maxTokenLength
          << " characters; no name or number is that long!\n";
  fatalError(message.str());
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

// The run proper, from the result files to the closing message.
void run(const CommandLine& line) {
  RunFiles& files = runFiles();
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
}
}  // namespace

int main(int argc, char** argv) {
  RunFiles& files = runFiles();
  // A write that fails is reported, not a signal that ends the run unseen.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  files.standardOutputClosed = fillClosedStandardStreams();
  files.errorLogFailed = false;
  setOverlongTokenHandler(refuseOverlongToken);

  const CommandLine line = parseCommandLine(argc, argv);
  if (line.valid) refuseInputThatIsTheErrorLog(line.inputFile);
  files.errorLog.open(errorLogName, std::ios::out | std::ios::trunc | std::ios::binary);
  files.errorLogOpen = files.errorLog.is_open();
  errorFlag = 0;
  igz = 0;
  lineNumber = 0;
  currentToken.clear();
  blockIdentifier.clear();

  if (!line.valid) takeUsagePath();
  igz = line.igz;
  // The tables and buffers are allocated up front; what fails later is a
  // message like any other, never an abort.
  try {
    run(line);
  } catch (const std::bad_alloc&) {
    fatalError("Out of memory: the system gave the run less memory than it needs!\n");
  }
  endProcess(0);
}


