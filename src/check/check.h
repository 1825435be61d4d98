// The check of the three files of a run (mervanto --check): plain text
// scanning of the input, corrconfig.cfg and isoconfig.cfg for the usual
// mistakes, then a pass through the run's own readers, correction and
// enrichment in memory, each problem reported as a finding; nothing is written.
#pragma once

#include <condition_variable>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/output_thread.h"
#include "run/run.h"

// One problem: file and line (0 for the file as a whole), then the problem
// and what to do, as "problem; what to do".
struct Finding {
  Finding() = default;
  Finding(std::string file, long long line, std::string text, std::string kind = "", std::string subject = "")
      : file(std::move(file)), line(line), text(std::move(text)), kind(std::move(kind)), subject(std::move(subject)) {}
  std::string file;
  long long line = 0;
  std::string text;
  std::string kind;     // what findings of this sort are called when counted ("": by their file)
  std::string subject;  // what they are about when counted, such as the fragment
};

// Findings left out of a listing, counted by kind and subject in the order
// first met.
struct UnlistedFindings {
  std::string kind;
  std::string subject;
  long long count = 0;
};

// A file cut into its physical lines (split at line feeds; a carriage return
// before the line feed is dropped), each line into its words.
struct TextLines {
  std::vector<std::string> lines;               // [0] is line 1
  std::vector<std::vector<std::string>> words;  // words of each line
};

// One record of corrconfig.cfg as the check read it from its line.
struct FragmentRecord {
  std::string identifier;
  long long line = 0;
  long long mass = 0, first = 0, count = 0;  // whole numbers, clamped to 1e12
  std::vector<std::pair<std::string, long long>> atomTypes;
  bool used = false;  // readable, in the first group, within the limit, first of its mass
};

// What the checks of the input need to know of corrconfig.cfg.
struct FragmentConfigSummary {
  std::vector<std::string> identifiers;  // in file order, each once
  std::set<std::string> correctedTypes;  // atom types corrected by some record
  std::vector<FragmentRecord> records;   // the readable records, in file order
};

// The check of the input's text, line by line. It can be fed a text that
// grows (so that it can follow a run's reading on a thread of its own) and
// finds what one scan of the whole text finds.
class InputTextScan {
 public:
  explicit InputTextScan(std::string name);
  ~InputTextScan();
  InputTextScan(const InputTextScan&) = delete;
  InputTextScan& operator=(const InputTextScan&) = delete;
  // Scans the lines of text not scanned yet. text is the whole text so far:
  // it starts where every earlier one started, and the bytes given before
  // stay where they were. Without last, only the lines up to its last line
  // feed are scanned; with last, the rest too.
  void scan(std::string_view text, bool last);
  // Adds the findings, once the whole text is scanned; configured is null
  // when corrconfig.cfg could not be read. With lastBlockCut the text ends
  // inside its last block (a run stopped there), which then is not judged
  // by the masses it holds.
  void finish(const FragmentConfigSummary* configured, std::vector<Finding>& findings, bool lastBlockCut = false);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The input check as a watcher of the run: it takes the bytes of the input
// as the run reads them, both configuration files as the run read them, the
// early stops of the fragments the run finished, and the run's messages (the
// one it stops with and the uncritical ones keepsUncritical keeps). Nothing
// is written.
class InputCheck : public RunWatcher {
 public:
  InputCheck(std::string inputFile, int igz) : inputFile_(std::move(inputFile)), igz_(igz) {}
  ~InputCheck() override;
  InputCheck(const InputCheck&) = delete;
  InputCheck& operator=(const InputCheck&) = delete;
  // For mervanto --check, before the run: looks at the three files without
  // reading them; true when a run can follow (each is there, is a file that
  // can be read, and the input is not error.log).
  bool prepareCheck();
  // Room for an input of size bytes (a regular file's size), so that the
  // copy of the input does not grow by doubling; its bytes then stay where
  // they are, and the scan of its text follows the run on a thread of its own.
  void expectInputSize(long long size);
  bool wantsInput() const override { return true; }
  void inputRead(std::string_view bytes) override;
  void configurationRead(const char* name, const std::string& content) override;
  void blockRead(const RunBlock& block) override;
  void fragmentFinished(const RunFragment& fragment) override;
  void uncriticalMessage(const std::string& message) override;
  void runStopped(const std::string& message) override;
  // Marks that the check's run followed the whole input (--check): the
  // text scan then reads what the run read, and what it did not read whole.
  void setFollowedWholeInput() { wholeInput_ = true; }
  // Marks that the input's bytes it was handed stop before the input's end
  // (the rest could not be read): its text is then checked as a stopped
  // run's, up to the last whole line and without the block cut there.
  void setInputCutShort() { inputCutShort_ = true; }
  // Every finding: the input's first, then corrconfig.cfg's, then
  // isoconfig.cfg's, each file's in line order, and an error.log that a run
  // refuses (a named pipe, a configuration file). A configuration file the run
  // did not read is read here; so is the input when no run followed it.
  // note says why the input's findings are missing ("" when they are not).
  // With unlisted, at most limit findings are returned and the others are
  // counted there.
  std::vector<Finding> findings(std::string& note, std::size_t limit = static_cast<std::size_t>(-1),
                                std::vector<UnlistedFindings>* unlisted = nullptr);

 private:
  // The early stops of one fragment, named as the run's warning names them.
  struct PendingStop {
    long long blockFirstByte, blockEndByte;
    std::string identifier;
    int mass;
    std::string text;
  };
  // The thread that scans the input's text as the run reads it.
  void followInput();
  // Ends the thread; returns its scan when it is sound (it followed the
  // input from its start and ran into no error), else null.
  std::unique_ptr<InputTextScan> stopFollowing();
  std::string inputFile_;
  int igz_;
  std::string inputText_;
  OutputThread scanThread_;
  std::mutex scanMutex_;
  std::condition_variable scanWake_;
  std::size_t scanVisible_ = 0;  // under scanMutex_: the bytes of inputText_ the thread may read
  bool scanEnd_ = false;         // under scanMutex_: the thread is to end
  bool scanFailed_ = false;      // under scanMutex_: it ran into an error
  std::unique_ptr<InputTextScan> scan_;  // the thread's scan, from the text after a byte-order mark
  bool inputTooLarge_ = false;
  bool inputCutShort_ = false;
  long long expectedSize_ = -1;  // the input's size when it is a regular file
  bool wholeInput_ = false;
  bool runFollowed_ = false;
  bool stopped_ = false;
  bool prepared_ = false;
  std::vector<Finding> prepareFindings_;
  bool haveFiles_[3] = {false, false, false};  // input, corrconfig.cfg, isoconfig.cfg as found by prepareCheck
  std::string fragmentText_, isotopeText_;
  bool fragmentRead_ = false, isotopeRead_ = false;
  RunBlock block_;
  std::vector<PendingStop> earlyStops_;
  std::string stopMessage_;
  std::vector<std::string> keptMessages_;
};

// Checks the files inputFile, corrconfig.cfg and isoconfig.cfg in the working
// directory by following a run through them with the given settings and no
// other watcher, prints every finding and a summary line to out; returns 0
// when nothing was found, else 1. Writes no file.
int runCheck(const std::string& inputFile, const RunSettings& settings, std::ostream& out);

// Checks the input's text at once; configured is null when corrconfig.cfg could not be read.
void checkInputText(const std::string& name, std::string_view text, const FragmentConfigSummary* configured,
                    std::vector<Finding>& findings);

// Reads the identifiers, corrected atom types and records of corrconfig.cfg's
// text; reports a missing commentary marker, records that cannot be read, an
// identifier in more than one group, in the text before its first record or
// with more than maxFragments records, two records of one mass, and a series
// that does not start at its fragment's mass.
FragmentConfigSummary checkFragmentConfigText(const std::string& text, std::vector<Finding>& findings);

// Checks isoconfig.cfg's text: the sums, the isotope counts, atom types listed
// twice and a first abundance 0 of a corrected atom type. Returns the isotope
// count of each atom type whose first record gives one.
std::map<std::string, long long> checkIsotopeConfigText(const std::string& text, const FragmentConfigSummary* configured,
                            std::vector<Finding>& findings);

// Reports every used record whose series spans more masses than its atoms
// can shift the fragment's mass by (isotopes as isotopeCounts gives them).
void checkSeriesLengths(const FragmentConfigSummary& configured, const std::map<std::string, long long>& isotopeCounts,
                        std::vector<Finding>& findings);

// For the files of this folder and their tests.

// Whether an uncritical message of the run becomes a finding: not the values
// skipped under -igz, nor the messages whose mistake the text scan reports.
bool keepsUncritical(const std::string& message);

// The file and line (0: none named) a message of the run is about: the input
// (named inputFile), corrconfig.cfg or isoconfig.cfg; the text is left empty.
Finding locateRunMessage(const std::string& message, const std::string& inputFile);

// Reports every word longer than maxTokenLength, which would end a run.
void checkWordLengths(const std::string& name, std::string_view text, std::vector<Finding>& findings);

// Reports a byte-order mark, NUL bytes, non-breaking spaces and carriage
// returns without a line feed in text; returns text without a leading
// byte-order mark (a view into text).
std::string_view checkInvisibleBytes(const std::string& name, std::string_view text, std::vector<Finding>& findings);

// The position of the line end at or after start: a line feed, or a carriage
// return not followed by one (text.size() when there is none).
std::size_t findLineEnd(std::string_view text, std::size_t start);

// Walks text line by line (at line ends as findLineEnd finds them; a carriage
// return before a line feed is dropped) and cuts each line into words
// (separated by blanks, tabs, carriage returns, vertical tabs and form feeds,
// as the run's reader separates them). The views point into text, which
// must outlive the scanner; no word is copied.
class LineScanner {
 public:
  explicit LineScanner(std::string_view text) : text_(text) {}
  // Moves to the next line; false after the last.
  bool next();
  // Goes on in text, the same text grown longer (its bytes where they were).
  void extend(std::string_view text) {
    // A line feed not found in the shorter text may stand in the longer one.
    if (feedKnown_ && feed_ >= text_.size()) feedKnown_ = false;
    text_ = text;
  }
  long long number() const { return number_; }  // of the current line, from 1
  std::string_view line() const { return line_; }
  const std::vector<std::string_view>& words() const { return words_; }

 private:
  std::string_view text_;
  std::size_t start_ = 0;  // where the next line starts
  std::size_t feed_ = 0;    // the first line feed at or after where it was last looked for (or the text's end)
  bool feedKnown_ = false;
  long long number_ = 0;
  std::string_view line_;
  std::vector<std::string_view> words_;
};

// The lines and words of text as LineScanner cuts them, copied.
TextLines splitLines(std::string_view text);

// text with NUL, other control bytes and non-breaking spaces written as
// <NUL>, <CR>, <0x1B>, <U+00A0>, so that a finding shows them.
std::string showInvisibleBytes(const std::string& text);

// Whether word is a number the run reads whole: optional sign, digits with
// an optional decimal point, an optional exponent.
bool isPlainNumber(std::string_view word);

// Whether word is a whole number without sign or decimal point.
bool isWholeNumber(std::string_view word);
