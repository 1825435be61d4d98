// The top floor: the command line, the run files (what each name leads to,
// the refusals, opening) and the console; main attaches the outputs to the run.
#pragma once

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/token_reader.h"
#include "check/check.h"
#include "output/output.h"
#include "report/report.h"
#include "run/run.h"
#include "table/table.h"

struct CommandLine {
  bool valid = false;    // false: the usage path, unless help or version is set
  bool help = false;     // "--help" was the only argument
  bool version = false;  // "--version" was the only argument
  bool check = false;    // "--check" came first: check the files, write none
  bool configure = false;  // "--configure" came first: write the configuration from a table
  std::string fragmentsFile;  // the table of --configure
  int igz = 0;
  bool igzGiven = false;  // "-igz N" was given
  std::string igzText;    // N as given
  bool strict = false;  // "--strict": a run that logged a Warning ends with warningExitStatus
  std::string inputFile;
  std::string rawDataFile;
  std::string atomPercentFile;
  bool table = false;  // "--table FILE" was given
  std::string tableFile;
  bool report = false;  // "--report FILE" was given
  std::string reportFile;
  bool purityGiven = false;  // "--purity P" was given
  std::string purityText;    // P as given
  double purity = 1.0;       // P when it is a purity: a number with 0 < P <= 1
  bool purityValid = true;   // false: P was given but is not such a number
  bool tracerNa = false;      // "--tracer-na" was given
  bool leastSquares = false;  // "--least-squares" was given
  bool unlabelled = false;   // "--unlabelled NAMES" was given
  std::string unlabelledNames;
  bool unlabelledToleranceGiven = false;  // "--unlabelled-tolerance P" was given
  double unlabelledTolerance = 1.0;       // percentage points
};

// The tracer purity text as a number: a plain decimal number (digits with at
// most one decimal point, an optional exponent), 0 < P <= 1; false otherwise.
bool parsePurity(const char* text, double& purity);

// The message that refuses a --purity value that is not a purity.
std::string purityRefusalText(const std::string& text);

// Reads "--check [--purity P] [--tracer-na] [--least-squares] [-igz N] input"
// (valid == false for any other words after "--check"), "--help" or
// "--version" alone, or the options ("--table FILE", "--report FILE",
// "--purity P", "--tracer-na", "--least-squares"), each
// at most once and in any order, followed by "input raw atom" or "-igz N
// input raw atom" (argc counts the program name). Any other form, an option
// without its value, given twice or among the file names, gives valid == false.
CommandLine parseCommandLine(int argc, const char* const* argv);

// "--configure FRAGMENTS": writes both configuration files from the table
// (or prints the usage of a wrong command line); returns the exit status.
int runConfigure(const CommandLine& line);

// The usage text of a wrong command line after "--check".
std::string checkUsageText();

// The text --help prints.
std::string helpText();

// Converts text like atoi (leading white space, optional sign, leading
// digits, 0 without digits) but saturates at the signed 32-bit range.
int parseIgzValue(const char* text);

// The file that opening path for writing would reach: an existing file by
// its device and inode; a file that does not exist yet (a dangling symlink
// followed to its target) by the device and inode of the folder it would be
// created in, and its name there.
struct FileIdentity {
  enum class Kind {
    unknown,  // the name leads nowhere that could be created or opened
    regular,  // an existing regular file
    other,    // an existing directory, device, pipe or socket
    missing,  // a file that opening would create
  };
  Kind kind = Kind::unknown;
  unsigned long long device = 0;
  unsigned long long inode = 0;  // of the file, or of the folder for missing
  std::string name;              // the new file's name in that folder (missing only)
};

FileIdentity identifyFile(const std::string& path);

// Whether writing one would change the other: both regular and one file, or
// both missing and to be created as the same name in the same folder.
// Directories, devices and pipes never count as the same file.
bool isSameFile(const FileIdentity& a, const FileIdentity& b);

// Fills closed standard streams (descriptors 0-2) with /dev/null, so that no
// file the run opens takes their place; returns whether standard output was closed.
bool fillClosedStandardStreams();

// When the input is error.log, which the run empties first: says so on the
// console and stderr (error.log untouched) and returns true.
bool refuseInputThatIsTheErrorLog(const std::string& inputFile);

// When error.log is a named pipe, is a configuration file, or is the input or
// a result file through a link of its own (a symlink or a second hard link):
// says so on the console and stderr (error.log untouched) and returns true.
// The files of the command line count only when it is valid.
bool refuseErrorLogThatIsARunFile(const CommandLine& line);

// Makes SIGTERM, SIGINT and SIGHUP write "The run was stopped by signal N;
// the result files are incomplete!" to error.log (toErrorLog: opened again
// for appending once it is open, when it can be) and to stderr, then end the
// process by that signal; a signal ignored from the start stays ignored.
// Call again for each run; the last call's error.log counts.
void installStopSignals(bool toErrorLog);

// The files of a run and the outputs that write them, in the order a fatal
// error finds them: error.log first, then the input, the result files, the
// table and the report.
struct RunFiles {
  ErrorLogWriter errorLog;
  TokenReader input{std::size_t{1} << 18};
  ResultFilesWriter results;
  std::unique_ptr<TableWriter> table;
  std::unique_ptr<ReportWriter> report;
  std::unique_ptr<InputCheck> check;  // the report's input check
};

// Opens the input, then, unless a result file is the same file as the input,
// a configuration file, error.log or the other result file (the table and
// then the report also count as result files), empties and opens both result
// files, the table and the report. Fatal on each refusal or failure, in that order.
void openRunFiles(const CommandLine& line, const std::vector<std::string>& arguments, RunFiles& files);

// The console as a watcher of the run: the banner once the configuration
// files are there, the fatal message, and the closing message chosen by
// errorFlag and -igz once every output is through.
class ConsoleWatcher : public RunWatcher {
 public:
  explicit ConsoleWatcher(int igz) : igz_(igz) {}
  void runStarted(std::time_t startTime) override;
  void uncriticalMessage(const std::string& message) override;
  void runCompleted() override;
  void runStopped(const std::string& message) override;
  bool warned() const { return warned_; }  // a message of the run began with "Warning"

 private:
  int igz_;
  bool warned_ = false;
};

// The exit status of a run that logged a Warning, under --strict.
constexpr int warningExitStatus = 3;
