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
    // The table is checked after the result files, so a run without one
    // meets the refusals of the result files alone.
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
bool refuseErrorLog(const std::string& message) {
  std::cout << message;
  std::cerr << message;
  return true;
}
}  // namespace

// error.log is emptied first thing, so an input that is error.log would be
// lost before it is read; the refusal cannot go to error.log.
bool refuseInputThatIsTheErrorLog(const std::string& inputFile) {
  if (!isSameFile(identifyFile(inputFile), identifyFile(errorLogName))) return false;
  return refuseErrorLog("The input file " + inputFile +
                        " is error.log, which every run empties first; rename the input file!\n");
}

// Opening error.log empties it, so an error.log that leads to a configuration
// file or, through a link of its own, to the input or a result file would
// destroy that file before the run could refuse it; a named pipe would hold
// the run until something reads it. An input or result file that merely leads
// to error.log is refused later, as before.
bool refuseErrorLogThatIsARunFile(const CommandLine& line) {
  struct stat link {};
  const bool isLink = ::lstat(errorLogName, &link) == 0 && (S_ISLNK(link.st_mode) || link.st_nlink > 1);
  struct stat info {};
  // A symlink to a file not there yet leads where a result file would be created.
  const bool dangling = ::stat(errorLogName, &info) != 0;
  if (dangling && !isLink) return false;
  if (!dangling && S_ISFIFO(info.st_mode)) {
    return refuseErrorLog(
        "The file error.log is a named pipe, which would hold up every run until something reads it; remove it!\n");
  }
  if (!dangling && !S_ISREG(info.st_mode)) return false;
  const FileIdentity log = identifyFile(errorLogName);
  for (const char* config : {fragmentConfigName, isotopeConfigName}) {
    if (isSameFile(log, identifyFile(config))) {
      return refuseErrorLog(std::string("The file error.log is the file ") + config +
                            ", which every run would empty first; remove the link!\n");
    }
  }
  if (!line.valid || !isLink) return false;
  std::vector<std::string> files = {line.inputFile, line.rawDataFile, line.atomPercentFile};
  if (line.table) files.push_back(line.tableFile);
  if (line.report) files.push_back(line.reportFile);
  for (const std::string& file : files) {
    if (isSameFile(log, identifyFile(file))) {
      return refuseErrorLog("The file error.log is the file " + file +
                            ", which every run would empty first; remove the link!\n");
    }
  }
  return false;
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

// Each file is checked as it is opened, so a missing input leaves earlier
// result files untouched.
void openRunFiles(const CommandLine& line, const std::vector<std::string>& arguments, RunFiles& files) {
  // A directory is refused as it is opened: it would deliver nothing.
  files.input.open(line.inputFile.c_str());
  if (!files.input.isOpen()) fatalError("The input file " + line.inputFile + " could not be opened!\n");
  refuseResultFileClashes(line);
  files.results.open(line.rawDataFile, line.atomPercentFile);
  if (line.table) {
    files.table = std::make_unique<TableWriter>();
    files.table->open(line.tableFile);
  }
  if (!line.report) return;
  files.report = std::make_unique<ReportWriter>();
  files.report->open(line.reportFile, arguments, line.inputFile, line.igz);
}
