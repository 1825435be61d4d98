// The top floor: the command line, the run files (what each name leads to,
// the refusals, opening and the final checks) and the per-block step that
// corrects, writes and looks up every fragment of a block, in the run's order.
#pragma once

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "config/config.h"
#include "correction/correction.h"
#include "input/input.h"
#include "output/output.h"
#include "report/report.h"
#include "table/table.h"

struct CommandLine {
  bool valid = false;    // false: the usage path, unless help or version is set
  bool help = false;     // "--help" was the only argument
  bool version = false;  // "--version" was the only argument
  bool check = false;    // "--check" came first: check the files, write none
  bool configure = false;  // "--configure" came first: write the configuration from a table
  std::string fragmentsFile;  // the table of --configure
  int igz = 0;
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
};

// The tracer purity text as a number: a plain decimal number (digits with at
// most one decimal point, an optional exponent), 0 < P <= 1; false otherwise.
bool parsePurity(const char* text, double& purity);

// The message that refuses a --purity value that is not a purity.
std::string purityRefusalText(const std::string& text);

// Reads "--check [-igz N] input" (valid == false for any other words after
// "--check"), "--help" or "--version" alone, or the options ("--table FILE",
// "--report FILE", "--purity P"), each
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

// Fatal (console and stderr only, error.log untouched) when the input is
// error.log, which the run empties first.
void refuseInputThatIsTheErrorLog(const std::string& inputFile);

// Opens error.log, emptied; when it cannot be opened its messages go to stderr.
void openErrorLog();

// Opens the input, then, unless a result file is the same file as the input,
// a configuration file, error.log or the other result file (the table and
// then the report also count as result files), empties and opens both result
// files, the table and the report. Fatal on each refusal or failure, in that order.
void openRunFiles(const CommandLine& line);

// Fatal with missingMessage unless the configuration file name can be opened.
void checkConfigurationFile(const char* name, const char* missingMessage);

// Flushes a result file after its last write; fatal, naming it, when a write was lost.
void checkResultFile(std::ofstream& file, const std::string& name);

// What the per-block step records of every fragment for a run that writes a
// table or a report: the trace its fragments are recorded in, the counted
// names, and where each fragment goes.
struct FragmentRecords {
  FragmentTrace& trace;
  const std::vector<std::string_view>& headerNames;
  std::unique_ptr<TableQueue> queue;  // formats and writes the table's lines after the head (null: no table)
  ReportCollector* report = nullptr;  // the report's records, when the run writes one
};

// The per-block step: walks rows 0..lastRow; at every row whose mass is a
// fragment's mass (the first such fragment in configuration order) corrects
// that fragment, writes its raw rows and identifier, looks its record up
// line by line and writes its atom-percent line, then, with records, the
// fragment's table lines and its record in the report. With a purity matrix,
// every fragment's series is corrected for the tracer's impurity right after
// its natural-abundance correction.
void scanFragmentRows(const std::string& identifier, MassSeries& series, const FragmentTable& table,
                      int runCount, int igzValue, CorrectionStores& stores, ConfigFiles& config,
                      EnrichmentRow& enrichments, ResultStreams& out, FragmentRecords* records = nullptr,
                      const PurityMatrix* purity = nullptr);

// The findings of the input check for the report, or why there are none.
struct CheckOutcome {
  std::vector<Finding> findings;
  std::string note;  // "" when the check ran
};

// The report of a run (--report): its head, its records and every message
// of error.log since the run files were opened.
struct ReportRun {
  std::string fileName;
  ReportHead head;
  ReportCollector collector;
  std::vector<std::string> messages;
  ReportRun() = default;
  ReportRun(const ReportRun&) = delete;
  ReportRun& operator=(const ReportRun&) = delete;
  ~ReportRun();  // stops the capture of messages and the fatal error's page
};

// Fills the head's words and files, captures every message from now on and
// makes a fatal error leave a page that names it in the report file (once
// that is open).
void startReportRun(ReportRun& report, const CommandLine& line, int argc, const char* const* argv);

// The clock text the title lines show, for the head.
void setReportStartTime(ReportRun& report, std::time_t startTime);

// Writes the whole page once the run is through, with the findings of the
// input check of this run's files (which follows a run through them in
// memory, so it runs after the run), then checks the file like a result file.
void finishReportRun(ReportRun& report, const CommandLine& line);
