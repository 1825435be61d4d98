// The quality report (--report): one self-contained HTML page per run with
// the run's head (version, time, command line, files, counts, messages,
// check findings), a heatmap of the enrichments, each fragment's measured
// and corrected fractions and a table of events. The report watches the run
// and formats what each step hands it; the page's script only draws them.
#pragma once

#include <ctime>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"
#include "output/output.h"
#include "run/run.h"

// A file the run read, by its name and its size in bytes (-1: unknown).
struct ReportFile {
  std::string name;
  long long size = -1;
};

// A finding of the input check, as the check prints it, invisible bytes
// written out (line 0: the whole file).
struct ReportFinding {
  std::string file;
  long long line = 0;
  std::string text;
};

// Findings or events left out of the page's lists, counted by kind and by
// what they are about (a fragment, or a file), in the order first met.
struct ReportUnlisted {
  std::string kind;
  std::string subject;
  long long count = 0;
};

// The page lists at most this many findings and this many of the events the
// run records one by one; the others are counted by kind and fragment.
constexpr std::size_t maxListedFindings = 10000;
constexpr long long maxListedEvents = 10000;
constexpr std::size_t maxListedMessages = 10000;
// The table of what the lists leave out has at most this many rows; the
// rest of a kind is counted in one row of its own.
constexpr std::size_t maxUnlistedRows = 1000;

// What the head of the page names besides the counts.
struct ReportHead {
  std::string version;                 // "mervanto 1.6"
  std::string startTime;               // the title lines' clock text, without its line end ("" before it is read)
  std::vector<std::string> arguments;  // the words after the program name
  std::vector<ReportFile> files;       // the input and the configuration files
  std::string checkNote;               // why the input check gave no findings ("" when it ran)
  std::string correction;              // the peers' models the run corrects with ("" for none)
  long long unlistedMessages = 0;      // messages of error.log beyond maxListedMessages, counted only
};

// Writes a number as the atom-percent file does; returns the end of the text
// (at most maxReportNumberLength characters).
using NumberWriter = char* (*)(char* out, double value);
constexpr int maxReportNumberLength = 32;

// Kinds of events, in the order the page names them.
enum class EventKind {
  clamped = 0,        // a negative corrected value set to 0
  residual = 1,       // |residuum| above 1 % of the measured sum
  notFinite = 2,      // inf or nan among the areas, the corrected values or an enrichment
  igzSkip = 3,        // a value ignored in the enrichment under -igz
  earlyStop = 4,      // an enrichment whose sums stop early
  unconfigured = 5,   // an identifier not in corrconfig.cfg
  warning = 6,        // a message of the run that begins with "Warning"
};
constexpr int eventKindCount = 7;

// The marks of one isotopologue of one sample (the events that come by the
// hundred thousand), four bits per isotopologue in the order of the fraction
// levels, two to a byte (the first in the low bits).
constexpr int clampedMark = 1;
constexpr int residualMark = 2;
constexpr int igzSkipMark = 4;

// A residual as the page shows it: in units of 0.01 % of the measured sum,
// rounded, within +-residualUnitsLimit (a larger one shows as the limit).
constexpr int residualUnitsLimit = 32767;
int residualUnits(double residual);
// The share of a clamped value whose series has no measured sum.
constexpr int clampedShareUnknown = -32768;

// What the run hands the report, fragment by fragment, in the run's order.
struct ReportCollector {
  NumberWriter writeEnrichment = nullptr;  // the atom-percent file's number text
  int igz = 0;                             // the run's -igz, for the early stops
  std::vector<std::string> samples;        // the counted names from [2]
  std::vector<std::string> identifiers;    // each once, in the order met
  std::string fragments;                   // JSON records: [identifier index, "mass", series length]
  std::string enrichments;                 // JSON strings, one per fragment: the texts, blank-separated
  std::string measured;                    // fraction levels per fragment, sample, isotopologue
  std::string corrected;
  std::string marks;                       // the marks of the same isotopologues, two to a byte
  std::string residuals;                   // per residual mark: its units, 16 bits, low byte first
  std::string clampedShares;               // per clamped mark: the value before it was set to 0, in residual
                                           // units of the measured series' sum, 16 bits (clampedShareUnknown: none)
  std::string events;                      // JSON records of the rarer events: [kind, fragment, sample, isotopologue, "detail"]
  std::string unconfigured;                // JSON records: ["identifier", input line]
  long long listedEvents = 0;              // records in events and unconfigured
  std::vector<ReportUnlisted> unlistedEvents;  // the records beyond maxListedEvents, counted
  std::string fragmentName;                // "identifier mass" of the fragment being added
  long long fragmentCount = 0;
  long long markedCount = 0;  // isotopologues whose marks are in marks
  long long eventCounts[eventKindCount] = {};
};

// The levels a fraction is drawn with: 0..fractionLevels for 0..1, and the
// marks of a fraction below 0, above 1 and of none (a sum that is not
// positive and finite).
constexpr int fractionLevels = 250;
constexpr int fractionBelowZero = 251;
constexpr int fractionAboveOne = 252;
constexpr int fractionMissing = 255;

// The level of a fraction, as the page draws it.
int fractionLevel(double fraction, bool exists);

// Starts the collection for a run with the given counted names and -igz.
void startReport(ReportCollector& report, const std::vector<std::string_view>& headerNames,
                 NumberWriter writeEnrichment, int igz);

// Records one fragment as the run left it (the table's view of it).
void addReportFragment(ReportCollector& report, const RunFragment& fragment);

// Records an identifier of the input that corrconfig.cfg does not list.
void addUnconfiguredIdentifier(ReportCollector& report, std::string_view identifier, long long line);

// One fragment of the unlabelled controls (--unlabelled): the named sample
// that lies farthest off the natural pattern, its fractions and the pattern's
// in percent, row u at isotopologue M+u.
struct ReportControl {
  std::string identifier;
  int mass = 0;
  std::string sample;
  std::vector<double> measuredPercent;
  std::vector<double> expectedPercent;
  int isotopologue = 0;  // where the deviation is largest
  double points = 0.0;   // the largest deviation in percentage points
  bool flagged = false;  // above the tolerance
  int samplesAbove = 0;
  int samplesCompared = 0;
};

// Writes the whole page; with controls, its panel "Unlabelled controls"
// (flagged fragments first). Every message that begins with "Warning" is
// also one of its events.
void writeReport(std::ostream& out, const ReportHead& head, const ReportCollector& report,
                 const std::vector<std::string>& messages, const std::vector<ReportFinding>& findings,
                 const std::vector<ReportUnlisted>& unlistedFindings = {},
                 const std::vector<ReportControl>& controls = {});

// Writes the page of a run that ended with a fatal error: its head, the
// error, every message before it and the findings of the input check so far.
void writeFatalReport(std::ostream& out, const ReportHead& head, const std::vector<std::string>& messages,
                      const std::string& fatalMessage, const std::vector<ReportFinding>& findings,
                      const std::vector<ReportUnlisted>& unlistedFindings = {});

// The findings of the input check that watches the same run, asked for once
// the run is through or stopped: at most maxListedFindings, the others
// counted in unlisted; note says why there are none ("" when the check ran).
using FindingSource =
    std::function<std::vector<ReportFinding>(std::string& note, std::vector<ReportUnlisted>& unlisted)>;
// The unlabelled controls of the same run, asked for once the run is through.
using ControlSource = std::function<std::vector<ReportControl>()>;

// The collection of a run's fragments and unconfigured identifiers on a
// thread of its own: the run hands over copies and goes on. The collector is
// the thread's until finish or abandon returns. Without a thread (none could
// be started, or a single processor) each is collected at once.
class ReportCollection {
 public:
  explicit ReportCollection(ReportCollector& collector);
  ~ReportCollection();
  ReportCollection(const ReportCollection&) = delete;
  ReportCollection& operator=(const ReportCollection&) = delete;
  // Both throw std::bad_alloc when the thread ran out of memory.
  void addFragment(const RunFragment& fragment);
  void addUnconfigured(std::string_view identifier, int line);
  // Waits until everything handed over is collected; throws std::bad_alloc
  // when the thread ran out of memory.
  void finish();
  // Ends the thread; what waits is not collected.
  void abandon();
  struct State;  // shared with the thread, known only to the collection's own file

 private:
  std::unique_ptr<State> state_;
};

// The report as a watcher of the run: it collects every fragment, every
// unconfigured identifier and every message, and writes the page when the
// run is through, or the page of a fatal run when it stops.
class ReportWriter : public RunWatcher {
 public:
  // Opens the report file, emptied; fatal when it cannot be created. The head
  // names arguments and the files inputFile, corrconfig.cfg and isoconfig.cfg.
  void open(const std::string& name, const std::vector<std::string>& arguments, const std::string& inputFile,
            int igz = 0);
  void setFindingSource(FindingSource source) { findingSource_ = std::move(source); }
  void setControlSource(ControlSource source) { controlSource_ = std::move(source); }
  // Names the peers' models the run corrects with in the head (not shown when empty).
  void setCorrection(std::string text) { head_.correction = std::move(text); }
  // The input's size in bytes when the report was opened (-1: not a regular file).
  long long inputSize() const { return head_.files.empty() ? -1 : head_.files[0].size; }
  bool wantsTraces() const override { return true; }
  void runStarted(std::time_t startTime) override;
  void headerAccepted(const RunHeader& header) override;
  void identifierNotConfigured(std::string_view identifier, int line) override;
  void fragmentFinished(const RunFragment& fragment) override;
  void uncriticalMessage(const std::string& message) override;
  void runCompleted() override;
  void runStopped(const std::string& message) override;
  // Closes the file; false when a write was lost.
  bool close();

 private:
  std::vector<ReportFinding> findings(std::vector<ReportUnlisted>& unlisted);

  std::string name_;
  int igz_ = 0;
  std::ofstream file_;
  ReportHead head_;
  ReportCollector collector_;
  std::unique_ptr<ReportCollection> collection_;  // from the accepted header on
  std::vector<std::string> messages_;
  FindingSource findingSource_;
  ControlSource controlSource_;
  std::string reserve_;  // memory kept for the page of a run that ran out of it
};

// For this folder and its tests.

// Appends text for HTML element content and attribute values: & < > " '
// as entities, control characters but tab and line feed and every byte that
// is not part of valid UTF-8 as U+FFFD.
void appendHtml(std::string& out, std::string_view text);

// Appends text as a JSON string literal that is also safe inside a script
// element: < > & as \u escapes, U+2028 and U+2029 escaped, control
// characters escaped, invalid UTF-8 as U+FFFD.
void appendJsonString(std::string& out, std::string_view text);

// Appends bytes in base64 (standard alphabet, with padding).
void appendBase64(std::string& out, std::string_view bytes);

// Appends a whole number in decimal.
void appendInteger(std::string& out, long long value);

// The page's style sheet and script.
extern const char* const reportStyle;
extern const char* const reportScript;
