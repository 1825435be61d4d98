// The checks of the measurement table, line by line as the file stands: the
// first line's names, the number of values per line, values that are not
// plain numbers, identifiers corrconfig.cfg does not list and repeated blocks.
#include "check/check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "base/tables.h"

namespace {
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether one character replaced, inserted or deleted turns a into b.
bool differByOneCharacter(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  if (longer.size() - shorter.size() > 1) return false;
  std::size_t start = 0;
  while (start < shorter.size() && shorter[start] == longer[start]) ++start;
  if (shorter.size() == longer.size()) {
    return start < shorter.size() && shorter.compare(start + 1, std::string::npos, longer, start + 1) == 0;
  }
  return shorter.compare(start, std::string::npos, longer, start + 1) == 0;
}

std::string suggestIdentifier(const std::string& unknown, const std::vector<std::string>& configured) {
  for (const std::string& name : configured) {
    if (sameIgnoringCase(unknown, name)) return name;
  }
  for (const std::string& name : configured) {
    if (differByOneCharacter(unknown, name)) return name;
  }
  return "";
}

// Whether word looks like a number with commas between groups of three digits.
bool hasThousandsSeparators(const std::string& word) {
  std::size_t commas = 0, group = 0;
  for (std::size_t i = word[0] == '-' ? 1 : 0; i < word.size(); ++i) {
    if (word[i] == ',') {
      if (group == 0 || (commas > 0 && group != 3) || (commas == 0 && group > 3)) return false;
      ++commas;
      group = 0;
    } else if (std::isdigit(static_cast<unsigned char>(word[i]))) {
      ++group;
    } else {
      return false;
    }
  }
  return commas >= 2 && group == 3;
}

// Whether a plain number may lie beyond the range of doubles: its decimal
// magnitude (integer digits after leading zeros, plus its exponent) reaches
// 307; only such numbers need the exact conversion to tell.
bool mayOverflow(std::string_view word) {
  // Fewer digits than that and no exponent: far within the range.
  if (word.size() < 307 && std::none_of(word.begin(), word.end(), [](char c) { return c == 'e' || c == 'E'; })) {
    return false;
  }
  std::size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
  while (i < word.size() && word[i] == '0') ++i;
  long long integerDigits = 0;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++integerDigits;
  const std::size_t mark = word.find_first_of("eE", i);
  long long exponent = 0;
  if (mark != std::string_view::npos) {
    std::size_t e = mark + 1;
    const bool negative = e < word.size() && word[e] == '-';
    if (e < word.size() && (word[e] == '+' || word[e] == '-')) ++e;
    for (; e < word.size() && exponent < 100000; ++e) exponent = exponent * 10 + (word[e] - '0');
    if (negative) exponent = -exponent;
  }
  return integerDigits + exponent >= 307;
}

// A word for a message, cut after its first characters when it is long.
std::string shownWord(const std::string& word) {
  constexpr std::size_t shownLength = 40;
  return "\"" + (word.size() > shownLength ? word.substr(0, shownLength) + "..." : word) + "\"";
}

// What is wrong with a value that is not a plain number; where names what
// the value belongs to ("the value \"x\" of Gly at mass 218 in sample s1").
std::string describeValue(const std::string& word, const std::string& where) {
  if (hasThousandsSeparators(word)) {
    std::string digits = word;
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return where + " has thousands separators, which the run cannot read; write " +
           (digits.size() > 40 ? "it without them" : digits);
  }
  const std::size_t comma = word.find(',');
  if (comma != std::string::npos && word.find(',', comma + 1) == std::string::npos) {
    std::string point = word;
    point[comma] = '.';
    if (isPlainNumber(point)) {
      // "403,347" may be either; one group of three digits after at most
      // three before reads as thousands too.
      const std::size_t digitsBefore = comma - (word[0] == '-' || word[0] == '+' ? 1 : 0);
      const bool thousands = digitsBefore >= 1 && digitsBefore <= 3 && word.size() - comma - 1 == 3 &&
                             word.find_first_not_of("+-0123456789,") == std::string::npos;
      if (thousands) {
        std::string digits = word;
        digits.erase(comma, 1);
        return where + " has a comma, which the run cannot read; write " + point + " if it is a decimal comma or " +
               digits + " if it separates thousands (export the table without either)";
      }
      return where + " has a decimal comma, which the run cannot read; write " +
             (point.size() > 40 ? "a decimal point" : point) + " (export the table with decimal points)";
    }
  }
  return where + " is not a number (an empty peak?), which the run cannot read; write 0 for an empty peak";
}

// A mass for a message: as written when short, else cut.
std::string shownMass(const std::string& mass) { return mass.size() > 40 ? mass.substr(0, 40) + "..." : mass; }

// The masses one block measured: its first mass as the run reads it and its
// last whole mass.
struct BlockMasses {
  long long startLine = 0;
  bool known = false;  // whether the first line's mass is a number
  double first = 0;
  long long last = 0;
  bool inOrder = true;  // every later whole mass above the one before (a run stops at any other)
  bool cut = false;     // the text ends inside it: the masses after the cut are not known
};

struct IdentifierLines {
  std::vector<long long> lines;
  std::vector<long long> blockStarts;
  std::vector<BlockMasses> blocks;
};

// The separator a first line that holds no blank between its names seems to
// use: a name holding a semicolon or several commas; null when none.
const char* foreignSeparator(const std::vector<std::string>& names, std::string& sample) {
  for (const std::string& name : names) {
    sample = name.size() > 60 ? name.substr(0, 60) + "..." : name;
    if (name.find(';') != std::string::npos) return "semicolons";
    if (std::count(name.begin(), name.end(), ',') >= 2) return "commas";
  }
  return nullptr;
}

std::string massRange(long long from, long long to) {
  return from == to ? "mass " + std::to_string(from) : "masses " + std::to_string(from) + " to " + std::to_string(to);
}

// Reports the used records of identifier that no block holds, and per block
// the series that run past its last measured mass.
void checkFragmentsMeasured(const std::string& name, const std::string& identifier, const IdentifierLines& seen,
                            const FragmentConfigSummary& configured, std::vector<Finding>& findings) {
  for (const FragmentRecord& record : configured.records) {
    if (!record.used || record.identifier != identifier) continue;
    const double mass = static_cast<double>(record.mass);
    bool held = false;
    std::ostringstream spans;
    for (const BlockMasses& block : seen.blocks) {
      if (!block.known) continue;
      // A block whose masses are doubled or out of order stops the run
      // (reported as such); what it would have written is not known.
      if (!block.inOrder) {
        held = true;
        continue;
      }
      spans << (spans.tellp() > 0 ? ", " : "") << block.first << " to " << block.last;
      // A block cut short may hold the fragment in the masses after the cut.
      if (block.cut) {
        if (mass >= block.first) held = true;
        continue;
      }
      // The run appends trailingRows zero rows to every block, so a fragment
      // there is still written.
      if (mass < block.first || record.mass > block.last + trailingRows) continue;
      held = true;
      const long long end = record.first + record.count;
      if (end <= block.last || end < record.mass) continue;
      std::ostringstream message;
      message << "the series of " << identifier << " at mass " << record.mass << " (" << fragmentConfigName
              << " line " << record.line << ") runs to mass " << end << ", past the last mass " << block.last
              << " of this block, so zeros are assumed for " << massRange(std::max(block.last + 1, record.mass), end)
              << "; add the missing masses to the input, or ";
      if (block.last >= record.mass) {
        message << "set the count of the series to " << block.last - record.first << " in " << fragmentConfigName;
      } else {
        message << "correct the fragment's mass";
      }
      findings.push_back(Finding{name, block.startLine, message.str()});
    }
    if (held || spans.tellp() <= 0) continue;
    std::ostringstream message;
    message << "the fragment of " << identifier << " at mass " << record.mass << " is never written, because no "
            << "block of " << identifier << " in " << name << " holds that mass (its measured masses: "
            << spans.str() << "); correct the fragment's mass, or add its masses to the input";
    findings.push_back(Finding{fragmentConfigName, record.line, message.str()});
  }
}

std::string listLines(const std::vector<long long>& lines) {
  constexpr std::size_t shown = 5;
  std::ostringstream text;
  text << (lines.size() == 1 ? "line " : "lines ");
  for (std::size_t i = 0; i < lines.size() && i < shown; ++i) text << (i > 0 ? ", " : "") << lines[i];
  if (lines.size() > shown) text << " and " << lines.size() - shown << " more";
  return text.str();
}
}  // namespace

// What the scan keeps between the pieces of text it is fed.
struct InputTextScan::State {
  // One data line: its count of values is known to be right or wrong only
  // at the end (one more when most lines hold one more than the counted
  // samples), so each line's count is kept and its finding placed before the
  // line's other findings afterwards.
  struct DataLine {
    long long line;
    std::string_view identifier, mass;
    long long values;          // -1: the identifier only
    std::size_t firstFinding;  // index of the line's first finding in lineFindings
  };
  std::string name;
  std::size_t searchedTo = 0;  // the bytes looked at for a line feed
  bool headRead = false;
  std::vector<Finding> headFindings;  // of the first line
  std::size_t headLength = 0;         // characters of the first line up to its end or the text's
  bool headEnded = false;             // a line end follows it
  std::vector<std::string> names;     // the counted names of the first line
  std::string uncounted;              // the last name, when it does not count
  long long expected = 0;             // values per data line
  LineScanner file{std::string_view()};
  std::vector<DataLine> dataLines;
  std::vector<Finding> lineFindings;
  std::map<std::string, IdentifierLines, std::less<>> identifiers;
  std::vector<std::string> order;
  std::string_view previous;
  IdentifierLines* seen = nullptr;
  bool anyIdentifier = false;

  void readHead(std::string_view text);
  void readDataLine();
};

InputTextScan::InputTextScan(std::string name) : state_(std::make_unique<State>()) { state_->name = std::move(name); }

InputTextScan::~InputTextScan() = default;

void InputTextScan::State::readHead(std::string_view text) {
  auto add = [&](const std::string& message) { headFindings.push_back(Finding{name, 1, message}); };
  // The first line as the run counts it (a NUL ends it), up to its line
  // end; its last name counts only when a character follows it.
  const std::size_t headEnd = findLineEnd(text, 0);
  std::string head(text.substr(0, headEnd));
  // A carriage return that ends the line follows the last name.
  if (headEnd < text.size() && text[headEnd] == '\r') head += '\r';
  head = head.substr(0, head.find('\0'));
  // Its length is judged at the end: a text cut short may end inside it.
  headLength = headEnd;
  headEnded = headEnd < text.size();
  const TextLines headLines = splitLines(head);
  names = headLines.words.empty() ? std::vector<std::string>{} : headLines.words[0];
  if (!names.empty() && !isSeparator(head.back())) {
    uncounted = names.back();
    names.pop_back();
  }
  std::string sample;
  if (const char* separator = foreignSeparator(headLines.words.empty() ? names : headLines.words[0], sample)) {
    add(std::string("the first line looks separated by ") + separator + " (\"" + sample +
        "\"), which mervanto does not take for separators; export the table separated by blanks or tabs");
  }
  expected = static_cast<long long>(names.size()) - 2;
  if (names.size() < 2) {
    std::ostringstream message;
    message << "the first line names " << names.size()
            << " counted columns, where at least the identifier and the mass column are needed; name the "
               "columns, identifier and mass first, and end the line with a blank";
    add(message.str());
  }
  file = LineScanner(text);
  file.next();  // the first line
}

void InputTextScan::State::readDataLine() {
  auto addAt = [&](long long line, const std::string& message) { lineFindings.push_back(Finding{name, line, message}); };
  const std::vector<std::string_view>& words = file.words();
  if (words.empty()) return;
  const long long line = file.number();
  const std::string_view identifier = words[0];
  const bool blockStart = !anyIdentifier || identifier != previous;
  anyIdentifier = true;
  previous = identifier;
  if (blockStart) {
    auto entry = identifiers.find(identifier);
    if (entry == identifiers.end()) {
      entry = identifiers.emplace(std::string(identifier), IdentifierLines{}).first;
      order.emplace_back(identifier);
    }
    seen = &entry->second;
    seen->blockStarts.push_back(line);
    seen->blocks.push_back(BlockMasses{line, false, 0, 0});
  }
  seen->lines.push_back(line);
  dataLines.push_back(DataLine{line, identifier, {}, -1, lineFindings.size()});

  if (words.size() < 2) {
    addAt(line, "the line holds the identifier " + std::string(identifier) +
                    " only, without mass and values; remove the line or complete it");
    return;
  }
  const std::string_view mass = words[1];
  dataLines.back().mass = mass;
  dataLines.back().values = static_cast<long long>(words.size()) - 2;
  BlockMasses& block = seen->blocks.back();
  const bool plainMass = isPlainNumber(mass);
  const std::string massText(mass);
  const double firstMass = plainMass ? std::strtod(massText.c_str(), nullptr) : 0;
  if (blockStart && plainMass && std::fabs(firstMass) < 1e12) {
    block.known = true;
    block.first = firstMass;
    block.last = static_cast<long long>(block.first);
  } else if (block.known && isWholeNumber(mass) && mass.size() <= 12) {
    const long long later = std::atoll(massText.c_str());
    if (later <= block.last) block.inOrder = false;
    block.last = std::max(block.last, later);
  }
  if (!plainMass) {
    addAt(line, "the mass " + shownWord(std::string(massText)) + " of " + std::string(identifier) +
                    " is not a number; write the nominal mass as a whole number");
  } else if (!blockStart && !isWholeNumber(mass)) {
    addAt(line, "the mass " + massText + " of " + std::string(identifier) +
                    " is not written as a whole number, which ends the run, since it reads the masses after a "
                    "block's first as whole numbers; write it without decimal point or exponent");
  }
  for (std::size_t w = 2; w < words.size(); ++w) {
    const std::string_view word = words[w];
    const bool number = isPlainNumber(word);
    if (number && !mayOverflow(word)) continue;
    // A NUL or a non-breaking space in it is already a finding of its own.
    if (word.find('\0') != std::string_view::npos || word.find("\xC2\xA0") != std::string_view::npos) continue;
    // The sample the value stands under, when the first line names one.
    std::string where = "the value " + shownWord(std::string(word)) + " of " + std::string(identifier) +
                        " at mass " + shownMass(massText);
    if (w < names.size()) where += " in sample " + names[w];
    if (!number) {
      addAt(line, describeValue(std::string(word), where));
    } else if (std::isinf(std::strtod(std::string(word).c_str(), nullptr))) {
      addAt(line, where + " lies beyond the range of numbers (about 1.8e308), which ends the run; check the export "
                          "of this cell");
    }
  }
}

void InputTextScan::scan(std::string_view text, bool last) {
  // Without last, the text up to its last line feed: the lines there are
  // whole, and where a carriage return ends a line is known.
  State& s = *state_;
  if (!last) {
    // Only the bytes not looked at before can hold a new line feed.
    const std::size_t from = std::min(s.searchedTo, text.size());
    const std::size_t lastFeed = text.substr(from).rfind('\n');
    s.searchedTo = text.size();
    if (lastFeed == std::string_view::npos) return;
    text = text.substr(0, from + lastFeed + 1);
  }
  if (!s.headRead) {
    s.headRead = true;
    s.readHead(text);
  } else {
    s.file.extend(text);
  }
  while (s.file.next()) s.readDataLine();
}

void InputTextScan::finish(const FragmentConfigSummary* configured, std::vector<Finding>& findings,
                           bool lastBlockCut) {
  if (!state_->headRead) scan(std::string_view(), true);
  State& s = *state_;
  if (lastBlockCut && s.seen != nullptr && !s.seen->blocks.empty()) s.seen->blocks.back().cut = true;
  const std::string& name = s.name;
  auto add = [&](long long line, const std::string& message) { findings.push_back(Finding{name, line, message}); };
  if (s.headLength >= static_cast<std::size_t>(headerBufferSize)) {
    std::ostringstream message;
    message << "the first line holds " << (lastBlockCut && !s.headEnded ? "at least " : "") << s.headLength
            << " characters, more than the " << headerBufferSize - 1
            << " the run reads, which ends the run; shorten the column names (or the file has no line ends "
               "the run knows)";
    add(1, message.str());
  }
  for (Finding& f : s.headFindings) findings.push_back(std::move(f));
  const std::vector<std::string>& names = s.names;
  long long expected = s.expected;

  // Data lines that hold one value more than the counted samples.
  long long oneMore = 0;
  for (const State::DataLine& data : s.dataLines) {
    if (data.values >= 0 && data.values == expected + 1) ++oneMore;
  }
  const long long lineCount = static_cast<long long>(s.dataLines.size());
  if (!s.uncounted.empty() && names.size() >= 2 && 2 * oneMore > lineCount) {
    std::ostringstream message;
    message << "the last name \"" << s.uncounted
            << "\" does not count as a sample, because the line ends right after it, while " << oneMore << " of "
            << lineCount << " data lines hold one value more than the " << expected
            << " counted samples: the last sample would be lost and its values read as the next line's; end "
               "the first line with a blank";
    add(1, message.str());
    ++expected;
  } else if (names.size() >= 2 && lineCount > 0) {
    // Most data lines with one other count of values point at the first
    // line, reported there once rather than at each of them.
    std::map<long long, long long> counts;
    for (const State::DataLine& data : s.dataLines) {
      if (data.values >= 0) ++counts[data.values];
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most != counts.end() && most->first != expected && 2 * most->second > lineCount) {
      std::ostringstream message;
      message << "the first line names " << expected << (expected == 1 ? " sample" : " samples") << ", while "
              << most->second << " of " << lineCount << " data lines hold " << most->first
              << (most->first == 1 ? " value" : " values") << ", so the values stand under the wrong names and "
              << "the run's records shift; ";
      if (most->first < expected) {
        message << "a sample name with a blank in it counts as two: write each name without blanks (or remove "
                   "the names of columns without values)";
      } else {
        message << "name every sample on the first line";
      }
      add(1, message.str());
      expected = most->first;
    }
  }
  // Each line's findings: the count of its values first, then the others.
  std::vector<Finding>& lineFindings = s.lineFindings;
  std::size_t next = 0;
  for (const State::DataLine& data : s.dataLines) {
    for (; next < data.firstFinding; ++next) findings.push_back(std::move(lineFindings[next]));
    if (data.values < 0 || names.size() < 2 || data.values == expected) continue;
    std::ostringstream message;
    message << "the line of " << data.identifier << " at mass " << data.mass << " holds " << data.values
            << (data.values == 1 ? " value" : " values") << " where " << expected
            << " are expected, one per sample, so the values after it shift; write 0 in an empty cell and "
               "keep blanks out of names and numbers";
    add(data.line, message.str());
  }
  for (; next < lineFindings.size(); ++next) findings.push_back(std::move(lineFindings[next]));

  for (const std::string& identifier : s.order) {
    const IdentifierLines& seen = s.identifiers.find(identifier)->second;
    const bool listed = configured == nullptr ||
                        std::find(configured->identifiers.begin(), configured->identifiers.end(), identifier) !=
                            configured->identifiers.end();
    if (!listed) {
      const std::string suggestion = suggestIdentifier(identifier, configured->identifiers);
      std::string message = "the identifier " + identifier + " (" + listLines(seen.lines) + ") is not listed in " +
                            fragmentConfigName + ", so its lines are skipped; ";
      if (!suggestion.empty()) message += "write it as " + suggestion + " if that is meant (it is listed), or ";
      message += std::string("add it to ") + fragmentConfigName + " if it should be corrected";
      add(seen.lines[0], message);
      continue;
    }
    for (std::size_t b = 1; b < seen.blockStarts.size(); ++b) {
      std::ostringstream message;
      message << "the block of " << identifier << " starts again here (first at line " << seen.blockStarts[0]
              << "), so its results are written once per block; put all lines of " << identifier << " together";
      add(seen.blockStarts[b], message.str());
    }
    if (configured != nullptr) checkFragmentsMeasured(name, identifier, seen, *configured, findings);
  }
}

void checkInputText(const std::string& name, std::string_view text, const FragmentConfigSummary* configured,
                    std::vector<Finding>& findings) {
  InputTextScan scan(name);
  scan.scan(text, true);
  scan.finish(configured, findings);
}
