// The check's pass through a run: the run's own readers of the input and both
// configuration files, its correction and its enrichment, called in the
// run's order but with no writer and no file of the run; the message a run
// would stop with, and enrichments that stop before most of their series,
// become findings.
#include "check/check.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>

#include "base/messages.h"
#include "base/tables.h"
#include "base/token_reader.h"
#include "config/config.h"
#include "correction/correction.h"
#include "input/input.h"

namespace {
// What a fatal error of the run throws while the pass runs.
struct RunStopped {
  std::string message;
};

// The run's uncritical messages that the pass keeps (see keepsUncritical).
std::vector<std::string>* keptMessages = nullptr;

void collectUncritical(const std::string& message) {
  if (keepsUncritical(message)) keptMessages->push_back(message);
}

[[noreturn]] void stopRun(const std::string& message) { throw RunStopped{message}; }

// The run's messages go to the pass from construction to destruction, on
// every way out of it.
struct MessageDiversionScope {
  explicit MessageDiversionScope(std::vector<std::string>& messages) {
    keptMessages = &messages;
    divertMessages(collectUncritical, stopRun);
  }
  ~MessageDiversionScope() {
    divertMessages(nullptr, nullptr);
    keptMessages = nullptr;
  }
  MessageDiversionScope(const MessageDiversionScope&) = delete;
  MessageDiversionScope& operator=(const MessageDiversionScope&) = delete;
};

// The tables of a run, created once at full capacity (megabytes: never on the stack).
struct PassTables {
  RunLayout layout;
  InputCursor cursor;
  MassSeries series;
  FragmentTable fragments;
  CorrectionStores stores;
  EnrichmentRow enrichments;
  ConfigFiles config;
};


// The physical lines of the input's text, found when the first finding needs one.
class InputLines {
 public:
  explicit InputLines(const std::string& text) : text_(text) {}

  // The line (from 1) of the byte at offset.
  long long lineOf(std::size_t offset) {
    index();
    return static_cast<long long>(std::lower_bound(feeds_.begin(), feeds_.end(), offset) - feeds_.begin()) + 1;
  }

  // The first line from line first on, starting before offset end, whose first
  // word is identifier and whose second word is the number mass; first when
  // there is none.
  long long lineOfRecord(long long first, std::size_t end, std::string_view identifier, int mass) {
    index();
    for (long long line = first;; ++line) {
      if (static_cast<std::size_t>(line - 1) > feeds_.size()) return first;
      const std::size_t start = line == 1 ? 0 : feeds_[static_cast<std::size_t>(line - 2)] + 1;
      if (start >= end || start >= text_.size()) return first;
      const std::size_t stop =
          static_cast<std::size_t>(line - 1) < feeds_.size() ? feeds_[static_cast<std::size_t>(line - 1)] : text_.size();
      const std::string_view text = std::string_view(text_).substr(start, stop - start);
      std::string_view words[2];
      std::size_t i = 0;
      for (std::string_view& word : words) {
        while (i < text.size() && isTokenSpace(text[i])) ++i;
        const std::size_t begin = i;
        while (i < text.size() && !isTokenSpace(text[i])) ++i;
        word = text.substr(begin, i - begin);
      }
      if (words[0] != identifier || words[1].empty() || words[1].size() > 30) continue;
      const std::string massText(words[1]);
      char* after = nullptr;
      const double value = std::strtod(massText.c_str(), &after);
      if (*after == '\0' && value == static_cast<double>(mass)) return line;
    }
  }

 private:
  void index() {
    if (indexed_) return;
    indexed_ = true;
    for (std::size_t i = text_.find('\n'); i != std::string::npos; i = text_.find('\n', i + 1)) feeds_.push_back(i);
  }

  const std::string& text_;
  bool indexed_ = false;
  std::vector<std::size_t> feeds_;  // offsets of the line feeds
};

// What the pass needs to know to name a place in the input.
struct PassContext {
  const std::string& inputFile;
  int igz;
  InputLines& lines;
  std::vector<Finding>& findings;
};

// Reports, for every sample, an enrichment whose sums stop (as
// computeAtomPercent scans with -igz) at a value of zero or less after its
// first positive value, right after it or after further positive ones, while the positive values after that gap hold more
// than half of the positive values of the corrected series; the -igz that
// includes them counts the values of zero or less from the first positive
// value to the first positive one after the stop.
void reportEarlyStops(const PassContext& pass, const RunLayout& layout, const MassSeries& series, int firstRow,
                      int seriesLength, const FragmentDef& fragment, const std::string& identifier,
                      std::size_t blockStart, std::size_t blockEnd) {
  // Without atom types the enrichment is NA; a negative -igz sums nothing.
  if (fragment.atomTypeCount == 0 || pass.igz < 0) return;
  long long recordLine = -1;
  for (int run = 1; run <= layout.runCount; ++run) {
    auto value = [&](int u) { return series.rows[firstRow + u][run]; };
    int first = 0;
    while (first < seriesLength && !(value(first) > 0)) ++first;
    // The scan's tolerance: the values of zero or less it skips after the first positive one.
    long long tolerated = pass.igz;
    int stop = first + 1;
    while (stop < seriesLength && (!(value(stop) <= 0) || tolerated-- > 0)) ++stop;
    int next = stop + 1;
    while (next < seriesLength && !(value(next) > 0)) ++next;
    if (next >= seriesLength) continue;
    double before = 0.0, later = 0.0;
    int zeros = 0;
    for (int u = first; u < seriesLength; ++u) {
      if (u < next && value(u) <= 0) ++zeros;
      if (!(value(u) > 0)) continue;
      if (u < next) {
        before = before + value(u);
      } else {
        later = later + value(u);
      }
    }
    if (!(later > before)) continue;
    if (recordLine < 0) {
      recordLine = pass.lines.lineOfRecord(pass.lines.lineOf(blockStart), blockEnd, identifier, fragment.mass);
    }
    const long long mass = fragment.mass;
    std::ostringstream message;
    message.setf(std::ios::fixed);
    message.precision(1);
    message << "the enrichment of " << identifier << " at mass " << mass << " in sample "
            << layout.headerTokens[static_cast<std::size_t>(run) + 1] << " stops at mass " << mass + stop
            << ", a value of 0 or less after its first positive value at mass " << mass + first
            << ", while the corrected values from mass " << mass + next << " on hold "
            << 100 * later / (before + later) << " % of the series; run with -igz " << zeros
            << " to include them";
    pass.findings.push_back(Finding{pass.inputFile, recordLine, message.str()});
  }
}

// The per-block step of a run without its writers: for every fragment met in
// the block, in the run's order, its series is made ready and corrected, its
// record looked up line by line and its enrichments computed.
void followBlock(const PassContext& pass, PassTables& tables, std::size_t blockStart, std::size_t blockEnd) {
  MassSeries& series = tables.series;
  const FragmentTable& table = tables.fragments;
  const std::string& identifier = tables.cursor.blockIdentifier;
  const int runCount = tables.layout.runCount;
  for (int row = 0; row <= series.lastRow; ++row) {
    const double mass = series.rows[row][0];
    const int f = fragmentWithMass(table, mass);
    if (f < 0) continue;
    const FragmentDef& fragment = table.fragments[f];
    const int seriesLength = prepareFragmentSeries(series, row, runCount, fragment, identifier);
    correctFragment(series, row, seriesLength, fragment, runCount, identifier, tables.stores);
    const FragmentLine record = readFragmentLine(tables.config, identifier, f, fragment);
    computeEnrichments(series, row, seriesLength, runCount, pass.igz, record.lastAtomCount, fragment, identifier,
                       tables.enrichments);
    reportEarlyStops(pass, tables.layout, series, row, seriesLength, fragment, identifier, blockStart, blockEnd);
  }
}

// The run from its first line to the end of the input, as the driver runs it.
void followRun(const PassContext& pass, TokenReader& input, PassTables& tables) {
  RunLayout& layout = tables.layout;
  InputCursor& cursor = tables.cursor;
  readHeaderLine(input, layout);
  reportUncountedName(layout);
  checkRunCount(layout);
  readFirstIdentifier(input, cursor);
  while (!input.eof()) {
    // An identifier that corrconfig.cfg does not list is a finding of the text scan.
    if (!findFragments(tables.config, cursor.currentToken, tables.fragments)) {
      skipLine(input, layout, cursor);
      continue;
    }
    loadIsotopes(tables.config, tables.fragments);
    // The reader stands right after the block's first identifier.
    const std::size_t blockStart = static_cast<std::size_t>(std::max(0LL, input.position() - 1));
    readBlock(input, layout, cursor, tables.series);
    followBlock(pass, tables, blockStart, static_cast<std::size_t>(input.position()));
  }
}

// Adds a message of the run as a finding at the place it names, unless a
// finding already stands at that file and line.
void addRunMessage(const PassContext& pass, const std::string& message, const char* prefix, const char* whatToDo) {
  const Finding place = locateRunMessage(message, pass.inputFile);
  for (const Finding& f : pass.findings) {
    if (f.file == place.file && f.line == place.line) return;
  }
  std::string shown = message;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  pass.findings.push_back(Finding{place.file, place.line, std::string(prefix) + " \"" + shown + "\"; " + whatToDo});
}
}  // namespace

bool keepsUncritical(const std::string& message) {
  // Values skipped under -igz are information; a cut-off record, a first-line
  // name that does not count and the fragment limit are findings of the text
  // scan already (value counts, the lost sample, more than 15 records).
  static const char* const covered[] = {
      "The value was ignored due to igz > 0.",
      "the missing intensities were taken as 0!",
      "is not counted as a run, because the line ends right after it",
      "known fragments for ",
  };
  for (const char* text : covered) {
    if (message.find(text) != std::string::npos) return false;
  }
  return true;
}

Finding locateRunMessage(const std::string& message, const std::string& inputFile) {
  // A line that names the cause of a fatal message names the input's line.
  const std::string cause = "Cause: " + inputFile + ":";
  if (message.starts_with(cause)) {
    std::size_t i = cause.size();
    long long line = 0;
    while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 1000000000000LL) {
      line = line * 10 + (message[i++] - '0');
    }
    if (i > cause.size()) return Finding{inputFile, line, ""};
  }
  // Carriage returns alone make the whole file the first line.
  if (message.starts_with("Error in input: the lines end in carriage returns alone")) return Finding{inputFile, 1, ""};
  // "Error in F line N" names a file and a line; the input is "input" there
  // for most messages and its name for an overlong word.
  const std::string names[] = {"input", inputFile, fragmentConfigName, isotopeConfigName};
  for (const std::string& name : names) {
    const std::string start = "Error in " + name + " line ";
    if (!message.starts_with(start)) continue;
    std::size_t i = start.size();
    long long line = 0;
    while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 1000000000000LL) {
      line = line * 10 + (message[i++] - '0');
    }
    if (i == start.size()) continue;
    return Finding{&name == &names[0] ? inputFile : name, line, ""};
  }
  // The configuration file a message is about, as its wording names it; a
  // fragment's series, matrix or atom count is its record in corrconfig.cfg.
  const std::string_view text = message;
  const std::string fragments = fragmentConfigName, isotopes = isotopeConfigName;
  if (text.starts_with("Error in " + isotopes) || text.starts_with(isotopes + " ") ||
      text.ends_with("in " + isotopes + "!\n")) {
    return Finding{isotopes, 0, ""};
  }
  if (text.starts_with("Error in " + fragments) || text.starts_with(fragments + " ") ||
      text.ends_with("in " + fragments + "!\n") || text.starts_with("The correction of identifier ") ||
      text.starts_with("The series of identifier ") ||
      (text.starts_with("Atom type ") && text.find(" of identifier ") != std::string_view::npos)) {
    return Finding{fragments, 0, ""};
  }
  return Finding{inputFile, 0, ""};
}

void checkAsRun(const std::string& inputFile, const std::string& inputText, int igz,
                std::vector<Finding>& findings) {
  InputLines lines(inputText);
  const PassContext pass{inputFile, igz, lines, findings};
  std::vector<std::string> messages;
  try {
    const std::unique_ptr<PassTables> tables = std::make_unique<PassTables>();
    TokenReader input(RunFiles::inputChunkSize);
    // The text scan read the file, so it opens; if it no longer does, the
    // text findings are all there is.
    if (!input.open(inputFile.c_str())) return;
    const MessageDiversionScope diversion(messages);
    try {
      followRun(pass, input, *tables);
    } catch (const RunStopped& stop) {
      addRunMessage(pass, stop.message, "a run stops with",
                    "correct this first (the README's list of messages says what to do), since the check follows "
                    "a run only this far");
    }
  } catch (const std::bad_alloc&) {
    findings.push_back(Finding{inputFile, 0,
                               "the system gave the check less memory than a run needs, so the run's reading and "
                               "correction were not followed; raise the memory limit (ulimit -v)"});
  }
  for (const std::string& message : messages) {
    addRunMessage(pass, message, "a run reports", "see the README's list of messages for what to do");
  }
}
