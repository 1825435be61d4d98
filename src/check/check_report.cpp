// The check as a whole: looks at the three files, takes what the run read of
// them (reading only what the run did not), runs every check of their text,
// adds what the run showed, prints the findings in file and line order and
// the summary line.
#include "check/check.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "base/tables.h"
#include "base/token_reader.h"

namespace {
// How reading a file went.
enum class FileRead { read, missing, notRegular, unreadable };

// What name is, without reading it: a regular file (or, for the input, a
// pipe or device the run can read), missing, or something else.
FileRead lookAtFile(const std::string& name, bool streamAllowed) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (!std::filesystem::exists(status)) return FileRead::missing;
  const bool stream = std::filesystem::is_fifo(status) || std::filesystem::is_character_file(status);
  if (!std::filesystem::is_regular_file(status) && !(streamAllowed && stream)) return FileRead::notRegular;
  // A pipe is opened by the run itself: opening it here would wait for a writer.
  if (stream) return FileRead::read;
  std::ifstream in(name, std::ios::binary);
  return in.is_open() ? FileRead::read : FileRead::unreadable;
}

// Reads a regular file whole.
FileRead readWholeFile(const std::string& name, std::string& text) {
  const FileRead look = lookAtFile(name, false);
  if (look != FileRead::read) return look;
  std::ifstream in(name, std::ios::binary);
  if (!in.is_open()) return FileRead::unreadable;
  // In large pieces: a measurement table can hold many megabytes.
  constexpr std::size_t pieceSize = 1 << 20;
  std::size_t filled = 0;
  do {
    text.resize(filled + pieceSize);
    in.read(text.data() + filled, static_cast<std::streamsize>(pieceSize));
    filled += static_cast<std::size_t>(in.gcount());
  } while (in.gcount() > 0 && !in.eof() && !in.bad());
  text.resize(filled);
  return in.bad() ? FileRead::unreadable : FileRead::read;
}

// Reports a file that was not read; returns whether it was.
bool wasRead(FileRead read, const std::string& name, const char* whatToDo, std::vector<Finding>& findings) {
  switch (read) {
    case FileRead::read:
      return true;
    case FileRead::notRegular:
      findings.push_back(Finding{name, 0,
                                 "the file is not a regular file (a folder, a device or a pipe), and the check reads "
                                 "regular files only; name the file itself, or save what it holds to a file"});
      return false;
    case FileRead::missing:
    case FileRead::unreadable:
      break;
  }
  findings.push_back(Finding{name, 0, "the file is missing or cannot be read; " + std::string(whatToDo)});
  return false;
}

// Whether the two names lead to one existing file.
bool sameExistingFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// A run empties error.log first, so it refuses an error.log that is a
// configuration file, and one that is a named pipe, which would hold it up.
void checkErrorLog(std::vector<Finding>& findings) {
  std::error_code error;
  if (std::filesystem::is_fifo(std::filesystem::status(errorLogName, error))) {
    findings.push_back(Finding{errorLogName, 0,
                               "error.log is a named pipe, which would hold up every run until something reads it, "
                               "so a run refuses it; remove it"});
    return;
  }
  for (const char* config : {fragmentConfigName, isotopeConfigName}) {
    if (sameExistingFile(errorLogName, config)) {
      findings.push_back(Finding{errorLogName, 0,
                                 std::string("error.log is the file ") + config +
                                     ", which every run would empty first, so a run refuses it; remove the link"});
    }
  }
}

const char* const configWhatToDo = "run mervanto --check in the folder of the configuration files";
const char* const inputWhatToDo = "check the name of the input file";

// The physical lines of the input's text, found when the first finding needs one.
class InputLines {
 public:
  explicit InputLines(std::string_view text) : text_(text) {}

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
      const FirstWords found = firstWordsOf(text);
      const std::string_view words[2] = {found.first, found.second};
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
    for (std::size_t i = text_.find('\n'); i != std::string_view::npos; i = text_.find('\n', i + 1)) feeds_.push_back(i);
  }

  std::string_view text_;
  bool indexed_ = false;
  std::vector<std::size_t> feeds_;  // offsets of the line feeds
};


// The file and line of a finding.
using Place = std::pair<std::string_view, long long>;

// Adds a message of the run as a finding at the place it names, unless a
// finding already stands at that file and line (places).
void addRunMessage(std::vector<Place>& places, std::vector<Finding>& findings, const std::string& inputFile,
                   const std::string& message, const char* prefix, const char* whatToDo) {
  const Finding place = locateRunMessage(message, inputFile);
  // A warning names a condition of its own; another message may repeat what
  // a finding at its place already says.
  const bool warning = message.starts_with("Warning");
  for (const Place& p : places) {
    if (!warning && p.first == place.file && p.second == place.line) return;
  }
  std::string shown = message;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  findings.push_back(Finding{place.file, place.line, std::string(prefix) + " \"" + shown + "\"; " + whatToDo});
  places.emplace_back(findings.back().file, place.line);
}
}  // namespace

bool InputCheck::prepareCheck() {
  prepared_ = true;
  std::vector<Finding>& findings = prepareFindings_;
  haveFiles_[1] = wasRead(lookAtFile(fragmentConfigName, false), fragmentConfigName, configWhatToDo, findings);
  haveFiles_[2] = wasRead(lookAtFile(isotopeConfigName, false), isotopeConfigName, configWhatToDo, findings);
  haveFiles_[0] = wasRead(lookAtFile(inputFile_, true), inputFile_, inputWhatToDo, findings);
  // A run empties error.log before it reads anything, so it refuses that input.
  if (haveFiles_[0] && sameExistingFile(inputFile_, errorLogName)) {
    findings.push_back(Finding{inputFile_, 0,
                               "the input is error.log, which every run empties first, so a run refuses it; rename "
                               "the input file"});
    haveFiles_[0] = false;
  }
  return haveFiles_[0] && haveFiles_[1] && haveFiles_[2];
}

std::vector<Finding> InputCheck::findings(std::string& note, std::size_t limit, std::vector<UnlistedFindings>* unlisted) {
  std::vector<Finding> findings;
  note.clear();
  // What the thread scanned of the input's text while the run read it.
  std::unique_ptr<InputTextScan> followed = stopFollowing();
  // The findings of a file that was not there, in the order the files are checked.
  std::vector<Finding> missing = prepareFindings_;
  auto takeMissing = [&](const std::string& name) {
    for (const Finding& f : missing) {
      if (f.file == name) findings.push_back(f);
    }
  };

  bool haveFragments = fragmentRead_;
  if (!haveFragments && (!prepared_ || haveFiles_[1])) {
    haveFragments = wasRead(readWholeFile(fragmentConfigName, fragmentText_), fragmentConfigName, configWhatToDo,
                            findings);
  }
  if (prepared_ && !haveFiles_[1]) takeMissing(fragmentConfigName);
  FragmentConfigSummary fragments;
  if (haveFragments) {
    checkWordLengths(fragmentConfigName, fragmentText_, findings);
    fragments = checkFragmentConfigText(std::string(checkInvisibleBytes(fragmentConfigName, fragmentText_, findings)),
                                        findings);
  }
  const FragmentConfigSummary* configured = haveFragments ? &fragments : nullptr;

  bool haveIsotopes = isotopeRead_;
  if (!haveIsotopes && (!prepared_ || haveFiles_[2])) {
    haveIsotopes = wasRead(readWholeFile(isotopeConfigName, isotopeText_), isotopeConfigName, configWhatToDo,
                           findings);
  }
  if (prepared_ && !haveFiles_[2]) takeMissing(isotopeConfigName);
  if (haveIsotopes) {
    checkWordLengths(isotopeConfigName, isotopeText_, findings);
    const std::map<std::string, long long> isotopeCounts = checkIsotopeConfigText(
        std::string(checkInvisibleBytes(isotopeConfigName, isotopeText_, findings)), configured, findings);
    if (configured != nullptr) checkSeriesLengths(fragments, isotopeCounts, findings);
  }

  bool haveInput = false;
  if (prepared_ && !haveFiles_[0]) {
    takeMissing(inputFile_);
  } else if (inputTooLarge_) {
    findings.push_back(Finding{inputFile_, 0,
                               "the input is larger than 1 GiB, more than the check holds in memory, so its text is "
                               "not checked (what the run found is); check a part of it, such as its first "
                               "blocks, on its own"});
  } else if (runFollowed_ || wholeInput_) {
    haveInput = true;
  } else {
    haveInput = wasRead(readWholeFile(inputFile_, inputText_), inputFile_, inputWhatToDo, findings);
  }
  // A run that stopped before the end of its input hands on its whole lines
  // (all it read when no line of it ended).
  std::string_view inputText = inputText_;
  // A run that stopped after reading every byte of a regular file handed on all of it.
  const bool readWhole = expectedSize_ >= 0 && inputText_.size() == static_cast<std::size_t>(expectedSize_);
  const bool cutShort = (stopped_ && !wholeInput_ && !readWhole) || inputCutShort_;
  if (cutShort) {
    const std::size_t lastFeed = inputText.rfind('\n');
    if (lastFeed != std::string_view::npos) inputText = inputText.substr(0, lastFeed + 1);
    // Bytes lost to a lack of memory: not even the first line is whole.
    if (lastFeed == std::string_view::npos && inputCutShort_) inputText = {};
  }
  // Nothing read of an input cut short: nothing to judge.
  if (cutShort && inputText.empty()) haveInput = false;
  if (haveInput) {
    checkWordLengths(inputFile_, inputText, findings);
    const std::string_view text = checkInvisibleBytes(inputFile_, inputText, findings);
    std::unique_ptr<InputTextScan> scan = std::move(followed);
    if (scan == nullptr) scan = std::make_unique<InputTextScan>(inputFile_);
    scan->scan(text, true);
    scan->finish(configured, findings, cutShort);
  }
  checkErrorLog(findings);
  // A negative -igz leaves every sum empty.
  if (igz_ < 0) {
    findings.push_back(Finding{inputFile_, 0,
                               "-igz " + std::to_string(igz_) +
                                   " is negative, so a run sums nothing and writes NA for every enrichment; give "
                                   "-igz 0 or more"});
  }

  // What the run showed: early stops, the message it stopped with, the
  // uncritical messages kept. The early stops get their texts once it is
  // known which are listed.
  InputLines lines(inputText);
  struct Entry {
    int rank;
    long long line;
    std::size_t finding;  // index in findings, or findings.size() + index in earlyStops_
  };
  std::vector<long long> stopLines;
  stopLines.reserve(earlyStops_.size());
  for (const PendingStop& stop : earlyStops_) {
    // Without the input's text its lines are not known.
    if (inputTooLarge_) {
      stopLines.push_back(0);
      continue;
    }
    stopLines.push_back(lines.lineOfRecord(lines.lineOf(static_cast<std::size_t>(stop.blockFirstByte)),
                                           static_cast<std::size_t>(stop.blockEndByte), stop.identifier, stop.mass));
  }
  // A run's message adds no finding where one stands at its file and line.
  std::vector<Finding> runFindings;
  runFindings.reserve(keptMessages_.size() + 2);  // the places point into it
  std::vector<Place> placed;
  for (const Finding& f : findings) placed.emplace_back(f.file, f.line);
  for (const long long line : stopLines) placed.emplace_back(inputFile_, line);
  if (stopped_) {
    if (stopMessage_.starts_with("Out of memory:")) {
      runFindings.push_back(Finding{inputFile_, 0,
                                    std::string("the system gave the check less memory than a run needs, so the "
                                                "run's reading and correction were not followed") +
                                        (inputCutShort_ ? ", and the input's text only as far as it could be read" : "") +
                                        "; raise the memory limit (ulimit -v)"});
    } else {
      addRunMessage(placed, runFindings, inputFile_, stopMessage_, "a run stops with",
                    "correct this first (the README's list of messages says what to do), since the check follows "
                    "a run only this far");
    }
  }
  for (const std::string& message : keptMessages_) {
    addRunMessage(placed, runFindings, inputFile_, message, "a run reports",
                  "see the README's list of messages for what to do");
  }

  // The input first, then the configuration files; lines in order; the
  // early stops after the text findings and before the run's messages, as
  // they were found.
  auto rank = [&](const std::string& file) { return file == inputFile_ ? 0 : file == fragmentConfigName ? 1 : 2; };
  const std::size_t textCount = findings.size();
  std::vector<Entry> order;
  order.reserve(textCount + earlyStops_.size() + runFindings.size());
  for (std::size_t i = 0; i < textCount; ++i) order.push_back({rank(findings[i].file), findings[i].line, i});
  for (std::size_t i = 0; i < earlyStops_.size(); ++i) order.push_back({0, stopLines[i], textCount + i});
  for (std::size_t i = 0; i < runFindings.size(); ++i) {
    order.push_back({rank(runFindings[i].file), runFindings[i].line, textCount + earlyStops_.size() + i});
  }
  std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.line < b.line;
  });
  std::vector<Finding> sorted;
  sorted.reserve(std::min(order.size(), limit));
  std::unordered_map<std::string, std::size_t> unlistedRows;  // "kind\nsubject" -> row
  constexpr std::size_t unlistedRowLimit = 1000;
  for (const Entry& entry : order) {
    const bool listed = sorted.size() < limit || unlisted == nullptr;
    Finding finding;
    if (entry.finding < textCount) {
      finding = std::move(findings[entry.finding]);
    } else if (entry.finding < textCount + earlyStops_.size()) {
      PendingStop& stop = earlyStops_[entry.finding - textCount];
      finding.file = inputFile_;
      finding.line = entry.line;
      finding.kind = "enrichments that stop early";
      finding.subject = stop.identifier + " at mass " + std::to_string(stop.mass);
      if (listed) finding.text = std::move(stop.text);
    } else {
      finding = runFindings[entry.finding - textCount - earlyStops_.size()];
    }
    if (listed) {
      sorted.push_back(std::move(finding));
      continue;
    }
    const std::string kind = finding.kind.empty() ? "findings of " + finding.file : finding.kind;
    const std::string subject = finding.subject.empty() ? finding.file : finding.subject;
    const std::string key = kind + '\n' + subject;
    const auto known = unlistedRows.find(key);
    if (known != unlistedRows.end()) {
      ++(*unlisted)[known->second].count;
    } else if (unlisted->size() < unlistedRowLimit) {
      unlistedRows.emplace(key, unlisted->size());
      unlisted->push_back({kind, subject, 1});
    } else {
      // Beyond the table's rows, one row per kind counts the rest.
      const std::string othersKey = kind + "\n\n";
      const auto others = unlistedRows.find(othersKey);
      if (others != unlistedRows.end()) {
        ++(*unlisted)[others->second].count;
      } else {
        unlistedRows.emplace(othersKey, unlisted->size());
        unlisted->push_back({kind, "every other fragment or file", 1});
      }
    }
  }
  return sorted;
}

int runCheck(const std::string& inputFile, const RunSettings& settings, std::ostream& out) {
  InputCheck check(inputFile, settings.igz);
  if (check.prepareCheck()) {
    TokenReader input(std::size_t{1} << 18);
    if (input.open(inputFile.c_str())) {
      std::error_code error;
      const auto size = std::filesystem::file_size(inputFile, error);
      if (!error) check.expectInputSize(static_cast<long long>(size));
      check.setFollowedWholeInput();
      const std::vector<RunWatcher*> watchers = {&check};
      if (!runOver(input, settings, watchers, true).restRead) check.setInputCutShort();
    }
  }
  std::string note;
  const std::vector<Finding> findings = check.findings(note);
  std::ostringstream report;
  for (const Finding& f : findings) {
    report << showInvisibleBytes(f.file) << ':' << f.line << ": " << showInvisibleBytes(f.text) << '\n';
  }
  report << "Checked " << showInvisibleBytes(inputFile) << ", " << fragmentConfigName << " and " << isotopeConfigName
         << ": ";
  if (findings.empty()) {
    report << "no problems found.\n";
  } else {
    report << findings.size() << (findings.size() == 1 ? " problem" : " problems") << " found.\n";
  }
  out << report.str();
  out.flush();
  return findings.empty() ? 0 : 1;
}
