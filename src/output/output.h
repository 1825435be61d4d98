// The result files and error.log as watchers of the run: the two head lines,
// the corrected raw-data rows, the atom-percent lines, the number format both
// files share, and every message of the run in error.log.
#pragma once

#include <ctime>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"
#include "run/run.h"

// The two result files of a run, in the order every head line is written,
// and the buffer their lines are built in (allocated once, grown as needed).
struct ResultStreams {
  std::ostream& rawData;
  std::ostream& atomPercent;
  std::vector<char> line;
};

// Writes line 1 of both files: the title and the ctime text of startTime.
void writeTitleLines(ResultStreams& out, std::time_t startTime);

// Appends token and one blank to line 2 of the raw-data, then the atom-percent file.
void echoHeaderToken(ResultStreams& out, std::string_view token);

// Ends line 2 of both files.
void endHeaderLines(ResultStreams& out);

// Six significant digits in general notation, as printf's %g writes them
// (inf, -inf, nan and -nan included).
std::string formatNumber(double value);
// The same text written at out, at most maxNumberLength characters and no
// terminating zero; returns the end of the text.
constexpr int maxNumberLength = 15;  // "-1.23457e-308" and "-0.000123457" are the longest
char* writeNumber(char* out, double value);

// Appends one line per series row firstRow .. firstRow + seriesLength - 1 to
// the raw-data file: identifier, mass and runs 1..runCount. Nothing when
// seriesLength <= 0.
void writeRawDataRows(ResultStreams& out, std::string_view identifier, const MassRow* rows, int seriesLength,
                      int runCount);

// Starts a fragment's atom-percent line with the identifier.
void startAtomPercentLine(ResultStreams& out, std::string_view identifier);

// Ends the line begun by startAtomPercentLine: a blank and massToken, then per
// run " <percent>%" or " NA".
void writeAtomPercentLine(ResultStreams& out, std::string_view massToken, const EnrichmentRow& row,
                          int runCount);

// The longest text writeShortest writes ("-2.2250738585072014e-308").
constexpr int maxShortestLength = 24;

// The shortest text that reads back as value (std::to_chars), "inf", "-inf",
// "nan" or "-nan" as C++ writes them; returns the end of the text.
char* writeShortest(char* out, double value);

// Opens a result file for writing, emptied, with a large buffer; false when
// it cannot be created.
bool openResultFile(std::ofstream& file, std::vector<char>& buffer, const std::string& name);

// Flushes a result file after its last write; fatal, naming it, when a write was lost.
void checkResultFile(std::ofstream& file, const std::string& name);

// The raw-data and the atom-percent file: the title lines when the run
// starts, the names of the first line, per fragment its corrected rows and
// its identifier (before its record is looked up again, so a failed lookup
// leaves the identifier as the file's last text), then its atom-percent
// line. Both are checked when the run is through.
class ResultFilesWriter : public RunWatcher {
 public:
  // Opens both files, emptied; fatal, naming the one that cannot be created.
  void open(const std::string& rawDataName, const std::string& atomPercentName);
  void runStarted(std::time_t startTime) override;
  void headerRead(const RunHeader& header) override;
  void headerAccepted(const RunHeader& header) override;
  void fragmentCorrected(const RunFragment& fragment) override;
  void fragmentFinished(const RunFragment& fragment) override;
  void runCompleted() override;
  // Closes both files; false when a write was lost.
  bool close();

 private:
  std::string rawDataName_, atomPercentName_;
  std::vector<char> rawDataBuffer_, atomPercentBuffer_;  // outlive the streams
  std::ofstream rawData_, atomPercent_;
  ResultStreams out_{rawData_, atomPercent_, {}};
};

// error.log: every uncritical message and the fatal one, in order. When it
// cannot be opened, or once a write to it failed, its messages go to
// standard error instead.
class ErrorLogWriter : public RunWatcher {
 public:
  // Opens error.log, emptied.
  void open();
  void write(const std::string& message);
  void uncriticalMessage(const std::string& message) override { write(message); }
  void runStopped(const std::string& message) override { write(message); }
  bool failed() const { return failed_; }
  void close();

 private:
  std::ofstream file_;
  bool open_ = false;
  bool failed_ = false;
};
