// The top floor: the command line, the run files (what each name leads to,
// the refusals, opening and the final checks) and the per-block step that
// corrects, writes and looks up every fragment of a block, in the run's order.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "check/check.h"
#include "config/config.h"
#include "correction/correction.h"
#include "input/input.h"
#include "output/output.h"
#include "table/table.h"

struct CommandLine {
  bool valid = false;    // false: the usage path, unless help or version is set
  bool help = false;     // "--help" was the only argument
  bool version = false;  // "--version" was the only argument
  bool check = false;    // "--check" came first: check the files, write none
  int igz = 0;
  std::string inputFile;
  std::string rawDataFile;
  std::string atomPercentFile;
  bool table = false;  // "--table FILE" was given
  std::string tableFile;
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
// "--purity P"), each
// at most once and in any order, followed by "input raw atom" or "-igz N
// input raw atom" (argc counts the program name). Any other form, an option
// without its value, given twice or among the file names, gives valid == false.
CommandLine parseCommandLine(int argc, const char* const* argv);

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
// a configuration file, error.log or the other result file (the table also
// counts as a result file), empties and opens both result files and the
// table. Fatal on each refusal or failure, in that order.
void openRunFiles(const CommandLine& line);

// Fatal with missingMessage unless the configuration file name can be opened.
void checkConfigurationFile(const char* name, const char* missingMessage);

// Flushes a result file after its last write; fatal, naming it, when a write was lost.
void checkResultFile(std::ofstream& file, const std::string& name);

// The long table of a run that writes one, and the trace its fragments are
// recorded in.
struct TableRun {
  TableStream stream;
  FragmentTrace& trace;
  const std::vector<std::string_view>& headerNames;
  std::unique_ptr<TableQueue> queue;  // formats and writes the lines after the head
};

// The per-block step: walks rows 0..lastRow; at every row whose mass is a
// fragment's mass (the first such fragment in configuration order) corrects
// that fragment, writes its raw rows and identifier, looks its record up
// line by line and writes its atom-percent line, then, with a table, the
// fragment's table lines. With a purity matrix, every fragment's series is
// corrected for the tracer's impurity right after its natural-abundance
// correction.
void scanFragmentRows(const std::string& identifier, MassSeries& series, const FragmentTable& table,
                      int runCount, int igzValue, CorrectionStores& stores, ConfigFiles& config,
                      EnrichmentRow& enrichments, ResultStreams& out, TableRun* tableRun = nullptr,
                      const PurityMatrix* purity = nullptr);
