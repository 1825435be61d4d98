// The run files: what each name leads to, the refusals that keep a run from
// destroying a file, the opening of every file and the final checks.
#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <vector>

#include "base/messages.h"

namespace {
constexpr const char* errorLogName = "error.log";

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
  if (line.table) {
    // The table is checked after the result files, so a run without one is
    // refused exactly as before.
    const FileIdentity table = identifyFile(line.tableFile);
    const std::string tableOthers[] = {line.inputFile,  fragmentConfigName,   isotopeConfigName,
                                       errorLogName,    line.rawDataFile,     line.atomPercentFile};
    for (const std::string& other : tableOthers) {
      if (isSameFile(table, identifyFile(other))) {
        fatalError("The table file " + line.tableFile + " is the file " + other + "; writing it would destroy it!\n");
      }
    }
  }
  if (!line.report) return;
  // The report comes last of all, and may be none of the files before it.
  const FileIdentity report = identifyFile(line.reportFile);
  std::vector<std::string> reportOthers = {line.inputFile,  fragmentConfigName, isotopeConfigName,
                                           errorLogName,    line.rawDataFile,   line.atomPercentFile};
  if (line.table) reportOthers.push_back(line.tableFile);
  for (const std::string& other : reportOthers) {
    if (isSameFile(report, identifyFile(other))) {
      fatalError("The report file " + line.reportFile + " is the file " + other + "; writing it would destroy it!\n");
    }
  }
}

// A refusal that comes before error.log is opened: console and stderr only.
[[noreturn]] void refuseErrorLog(const std::string& message) {
  std::cout << message;
  std::cerr << message;
  endProcess(fatalExitStatus);
}
}  // namespace

// error.log is emptied first thing, so an input that is error.log would be
// lost before it is read; the refusal cannot go to error.log.
void refuseInputThatIsTheErrorLog(const std::string& inputFile) {
  if (!isSameFile(identifyFile(inputFile), identifyFile(errorLogName))) return;
  refuseErrorLog("The input file " + inputFile + " is error.log, which every run empties first; rename the input file!\n");
}

// Opening error.log empties it, so an error.log that leads to a configuration
// file or, through a link of its own, to the input or a result file would
// destroy that file before the run could refuse it; a named pipe would hold
// the run until something reads it. An input or result file that merely leads
// to error.log is refused later, as before.
void refuseErrorLogThatIsARunFile(const CommandLine& line) {
  struct stat info {};
  if (::stat(errorLogName, &info) != 0) return;
  if (S_ISFIFO(info.st_mode)) {
    refuseErrorLog("The file error.log is a named pipe, which would hold up every run until something reads it; "
                   "remove it!\n");
  }
  if (!S_ISREG(info.st_mode)) return;
  const FileIdentity log = identifyFile(errorLogName);
  for (const char* config : {fragmentConfigName, isotopeConfigName}) {
    if (isSameFile(log, identifyFile(config))) {
      refuseErrorLog(std::string("The file error.log is the file ") + config +
                     ", which every run would empty first; remove the link!\n");
    }
  }
  struct stat link {};
  const bool isLink = ::lstat(errorLogName, &link) == 0 && (S_ISLNK(link.st_mode) || link.st_nlink > 1);
  if (!line.valid || !isLink) return;
  std::vector<std::string> files = {line.inputFile, line.rawDataFile, line.atomPercentFile};
  if (line.table) files.push_back(line.tableFile);
  if (line.report) files.push_back(line.reportFile);
  for (const std::string& file : files) {
    if (isSameFile(log, identifyFile(file))) {
      refuseErrorLog("The file error.log is the file " + file + ", which every run would empty first; remove the link!\n");
    }
  }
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

void openErrorLog() {
  RunFiles& files = runFiles();
  files.errorLog.open(errorLogName, std::ios::out | std::ios::trunc | std::ios::binary);
  files.errorLogOpen = files.errorLog.is_open();
  files.errorLogFailed = false;
}

// Each file is checked as it is opened, so a missing input leaves earlier
// result files untouched.
void openRunFiles(const CommandLine& line) {
  RunFiles& files = runFiles();
  // A directory is refused as it is opened: it would deliver nothing.
  files.input.open(line.inputFile.c_str());
  if (!files.input.isOpen()) fatalError("The input file " + line.inputFile + " could not be opened!\n");
  refuseResultFileClashes(line);
  files.rawDataBuffer.resize(RunFiles::resultBufferSize);
  files.atomPercentBuffer.resize(RunFiles::resultBufferSize);
  files.rawData.rdbuf()->pubsetbuf(files.rawDataBuffer.data(), RunFiles::resultBufferSize);
  files.atomPercent.rdbuf()->pubsetbuf(files.atomPercentBuffer.data(), RunFiles::resultBufferSize);
  files.rawData.open(line.rawDataFile, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!files.rawData.is_open()) {
    fatalError("The raw-data file " + line.rawDataFile + " could not be created!\n");
  }
  files.atomPercent.open(line.atomPercentFile, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!files.atomPercent.is_open()) {
    fatalError("The atom-percent file " + line.atomPercentFile + " could not be created!\n");
  }
  if (line.table) {
    files.tableBuffer.resize(RunFiles::resultBufferSize);
    files.table.rdbuf()->pubsetbuf(files.tableBuffer.data(), RunFiles::resultBufferSize);
    files.table.open(line.tableFile, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!files.table.is_open()) fatalError("The table file " + line.tableFile + " could not be created!\n");
  }
  if (!line.report) return;
  files.report.open(line.reportFile, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!files.report.is_open()) fatalError("The report file " + line.reportFile + " could not be created!\n");
}

void checkConfigurationFile(const char* name, const char* missingMessage) {
  // Only opened, never read: the smallest buffer does.
  TokenReader config(1);
  if (!openConfigFile(config, name)) fatalError(missingMessage);
}

// Result files lose writes silently until they are flushed; a loss found here
// is fatal and names the file.
void checkResultFile(std::ofstream& file, const std::string& name) {
  file.flush();
  if (file.fail()) fatalError("Could not write the result file " + name + "!\n");
}

