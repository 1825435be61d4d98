// Reads the measurement table: the first line of run names, then records of
// identifier, nominal mass and one intensity per run.
#include "input/input.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.h"

namespace {
// lineNumber grows by one per record; an input long enough to pass INT_MAX
// records is refused rather than letting the count wrap.
void advanceLineNumber(InputCursor& cursor) {
  if (cursor.lineNumber == INT_MAX) fatalError("Error in input: more lines than this program can count!\n");
  ++cursor.lineNumber;
}

// Token reads fail before the end of the input only when the file cannot be
// read; the loop over the input would then never reach its end.
void refuseInputReadError(const TokenReader& in) {
  if (in.bad() || (in.fail() && !in.eof())) fatalError("Error in input: the input file could not be read!\n");
}

void clearRuns(MassRow& row, int runCount) {
  for (int j = 1; j <= runCount; ++j) row[j] = 0.0;
}

// Reads the intensities of one record whose mass is in row[0]. Values the
// input cannot deliver (it ended or failed) stay 0, never a value of an
// earlier block; a record the end of the input cuts short is reported.
void readRuns(TokenReader& in, MassRow& row, int runCount, const InputCursor& cursor) {
  clearRuns(row, runCount);
  int read = 0;
  for (int j = 1; j <= runCount; ++j) {
    in >> row[j];
    if (!in.fail()) ++read;
  }
  if (read < runCount && in.eof()) {
    std::ostringstream message;
    message << "Error in input line " << cursor.lineNumber << ": the input ends after " << read << " of the "
            << runCount << " intensities of identifier " << cursor.blockIdentifier << " at mass " << row[0]
            << "; the missing intensities were taken as 0!\n";
    logUncritical(message.str());
  }
}
// Whether word is a whole decimal number as >> double reads it: an optional
// sign, digits with an optional point, an optional exponent.
bool isDecimalNumber(std::string_view word) {
  std::size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
  if (i < word.size() && word[i] == '.') {
    ++i;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == word.size();
}

// A word as a message quotes it: control bytes shown by their code, a long
// word cut short.
std::string quoteWord(std::string_view word) {
  constexpr std::size_t shownLength = 60;
  std::string shown;
  for (std::size_t i = 0; i < word.size() && i < shownLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (c == 0) {
      shown += "<NUL>";
    } else if (c < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "<0x%02X>", c);
      shown += code;
    } else {
      shown += word[i];
    }
  }
  if (word.size() > shownLength) shown += "...";
  return "\"" + shown + "\"";
}

// What a number written with commas means read either way: a decimal comma
// (one comma) or thousands separators (groups of three digits after each).
std::string commaReadings(std::string_view word) {
  const std::size_t commas = static_cast<std::size_t>(std::count(word.begin(), word.end(), ','));
  std::string decimal(word);
  if (commas == 1) decimal[decimal.find(',')] = '.';
  const bool decimalReading = commas == 1 && isDecimalNumber(decimal);
  std::string thousands;
  bool thousandsReading = isDecimalNumber(word.substr(0, word.find(','))) &&
                          word.substr(0, word.find(',')).find_first_of(".eE") == std::string_view::npos;
  for (std::size_t at = word.find(','); at != std::string_view::npos; at = word.find(',', at + 1)) {
    const std::size_t next = word.find(',', at + 1);
    const std::string_view group = word.substr(at + 1, next == std::string_view::npos ? 3 : next - at - 1);
    if (group.size() < 3 || group.find_first_not_of("0123456789") != std::string_view::npos) thousandsReading = false;
  }
  if (thousandsReading) {
    for (const char c : word) {
      if (c != ',') thousands += c;
    }
    thousandsReading = isDecimalNumber(thousands);
  }
  if (decimalReading && thousandsReading) {
    return "write " + decimal + " if it is a decimal comma or " + thousands + " if it separates thousands";
  }
  if (decimalReading) return "write " + decimal + " if it is a decimal comma";
  if (thousandsReading) return "write " + thousands + " if it separates thousands";
  return "";
}

[[noreturn]] void refuseCarriageReturnLines() {
  fatalError("Error in input: the lines end in carriage returns alone; save the file with line feeds!\n");
}

// "1 value", "2 values".
std::string countOf(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// One line of the input as the search for a cause sees it.
struct LineWords {
  long long number = 0;
  std::vector<std::string> words;
};

// What is wrong with the words of one line after the first, or empty: a word
// that is not a number where the mass or a value stands (a number with a
// comma said so), then fewer or more values than the first line's samples.
std::string lineCause(const std::string& where, const LineWords& line, const RunLayout& layout) {
  const std::vector<std::string>& words = line.words;
  const std::size_t wanted = static_cast<std::size_t>(layout.runCount) + 2;
  const std::string& identifier = words[0];
  for (std::size_t k = 1; k < words.size() && k < wanted; ++k) {
    if (isDecimalNumber(words[k])) continue;
    const bool comma = words[k].find(',') != std::string::npos;
    const std::string readings = comma ? commaReadings(words[k]) : "";
    if (k == 1) {
      return where + "the mass " + quoteWord(words[k]) + " of " + identifier +
             (comma ? " holds a comma" : " is not a number") + "; write the nominal mass as a whole number\n";
    }
    std::string text = where + "the value " + quoteWord(words[k]) + " of " + identifier + " at mass " + words[1] +
                       " in sample " + std::string(layout.headerTokens[k]);
    if (!readings.empty()) return text + " holds a comma, which ends a number there; " + readings + "\n";
    return text + " is not a number; write 0 for an empty peak\n";
  }
  if (words.size() == wanted) return "";
  std::ostringstream text;
  text << where;
  if (words.size() < 2) {
    text << "the line " << quoteWord(identifier) << " holds one word, not an identifier, a mass and "
         << countOf(static_cast<std::size_t>(layout.runCount), "value") << "; complete the record or remove the word\n";
  } else {
    const std::size_t values = words.size() - 2;
    text << "the line of " << identifier << " at mass " << words[1] << " holds " << countOf(values, "value")
         << " for the " << countOf(static_cast<std::size_t>(layout.runCount), "sample") << " of the first line; "
         << (words.size() < wanted ? "write 0 for an empty peak\n"
                                   : "remove the values too many or name their samples on the first line\n");
  }
  return text.str();
}

// Reads the lines of the input file again, from its start up to the line
// holding the byte upTo (and the line after the first record's, to tell a
// first line with a name too many from a short line). Fatal path only; false
// when the file cannot be read again.
class LineRereader {
 public:
  // Only a regular file: opening a named pipe again would wait for a writer.
  explicit LineRereader(const std::string& name) {
    struct stat info {};
    if (!name.empty() && ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) file_ = std::fopen(name.c_str(), "rb");
  }
  ~LineRereader() {
    if (file_ != nullptr) std::fclose(file_);
  }
  LineRereader(const LineRereader&) = delete;
  LineRereader& operator=(const LineRereader&) = delete;
  bool isOpen() const { return file_ != nullptr; }
  long long nextLineStart() const { return offset_; }
  // The next line into line; false at the end of the file.
  bool next(LineWords& line) {
    line.words.clear();
    line.number = ++number_;
    const long long lineStart = offset_;
    std::string word;
    for (;;) {
      const int c = getc_unlocked(file_);
      if (c == EOF && offset_ == lineStart) return false;
      if (c != EOF) ++offset_;
      const bool space = c == EOF || isTokenSpace(static_cast<char>(c));
      if (!space && word.size() <= maxTokenLength) word += static_cast<char>(c);
      if (space && !word.empty()) {
        line.words.push_back(word);
        word.clear();
      }
      if (c == EOF || c == '\n') return true;
    }
  }

 private:
  std::FILE* file_ = nullptr;
  long long number_ = 0;
  long long offset_ = 0;
};

// The cause the text shows for records that stopped lining up before the
// byte upTo of the input: a "Cause: file:line: ..." line, or empty when the
// lines up to there are well-formed records (or the file cannot be read).
std::string findLayoutCause(const TokenReader& in, const RunLayout& layout) {
  LineRereader lines(in.fileName());
  if (!lines.isOpen() || layout.runCount < 0) return "";
  const long long upTo = in.position();
  const std::string cause = "Cause: " + in.fileName() + ":";
  LineWords line;
  if (!lines.next(line)) return "";
  bool firstRecord = true;
  const std::size_t wanted = static_cast<std::size_t>(layout.runCount) + 2;
  while (lines.nextLineStart() <= upTo && lines.next(line)) {
    if (line.words.empty()) continue;
    const std::string where = cause + std::to_string(line.number) + ": ";
    const std::string found = lineCause(where, line, layout);
    if (found.empty()) {
      firstRecord = false;
      continue;
    }
    // A first record whose line holds as many words as the next one's, both
    // not what the first line asks for, points at the first line.
    if (firstRecord && line.words.size() != wanted && line.words.size() >= 2 &&
        found.find("the line of ") != std::string::npos) {
      LineWords after;
      while (lines.next(after) && after.words.empty()) {
      }
      if (after.words.size() == line.words.size()) {
        std::ostringstream text;
        const std::size_t values = line.words.size() - 2;
        text << cause << "1: the first line names " << countOf(static_cast<std::size_t>(layout.runCount), "sample")
             << ", but the records hold " << countOf(values, "value") << " each; ";
        if (line.words.size() < wanted) {
          text << "remove the names without values from the first line\n";
        } else {
          text << "name every sample on the first line and end it with a blank\n";
        }
        return text.str();
      }
    }
    return found;
  }
  return "";
}
}  // namespace

void readHeaderLine(TokenReader& in, RunLayout& layout) {
  char* line = layout.headerLine.data();
  line[0] = '\0';
  in.getline(line, headerBufferSize);
  if (!in.bad() && in.fail() && !in.eof() && in.gcount() == headerBufferSize - 1) {
    // Lines ended by carriage returns alone make the whole file one line.
    if (std::strchr(line, '\r') != nullptr) {
      in.clear();
      if (!in.skipPastLineFeed() && !in.bad()) refuseCarriageReturnLines();
    }
    std::ostringstream message;
    message << "Error in input line 1: the first line is longer than " << headerBufferSize - 1
            << " characters!\n";
    fatalError(message.str());
  }
  refuseInputReadError(in);
  if (in.eof() && std::strchr(line, '\r') != nullptr) refuseCarriageReturnLines();
  // A token counts only when a character of the line follows it, so the last
  // token of a line ended directly by its line feed is not counted.
  const std::size_t length = std::strlen(line);
  layout.headerTokens.clear();
  layout.uncountedName = {};
  std::size_t i = 0;
  while (i < length) {
    while (i < length && isTokenSpace(line[i])) ++i;
    const std::size_t begin = i;
    while (i < length && !isTokenSpace(line[i])) ++i;
    if (i > begin && i < length) layout.headerTokens.emplace_back(line + begin, i - begin);
    if (i > begin && i == length) layout.uncountedName = std::string_view(line + begin, i - begin);
  }
  layout.runCount = static_cast<int>(layout.headerTokens.size()) - 2;
}

void reportUncountedName(const RunLayout& layout) {
  if (layout.uncountedName.empty()) return;
  logUncritical("Error in input line 1: the last name \"" + std::string(layout.uncountedName) +
                "\" is not counted as a run, because the line ends right after it; end the line with a blank "
                "if it names a sample!\n");
}

void checkRunCount(const RunLayout& layout) {
  if (layout.runCount > maxRuns) fatalError("Please do not state more than 500 runs per input file.");
  if (layout.runCount < 0) {
    std::ostringstream message;
    message << "Error in input line 1: " << layout.headerTokens.size()
            << " column names counted, at least 2 (identifier and mass) are needed; the last name "
               "of the line counts only when a blank follows it!\n";
    fatalError(message.str());
  }
}

void readFirstIdentifier(TokenReader& in, InputCursor& cursor) {
  in >> cursor.currentToken;
  cursor.lineNumber = 2;
}

void readBlock(TokenReader& in, const RunLayout& layout, InputCursor& cursor, MassSeries& series) {
  const int runCount = layout.runCount;
  const int& lineNumber = cursor.lineNumber;
  cursor.blockIdentifier = cursor.currentToken;
  series.lastRow = 0;
  int mass = 0;  // the block's last integer mass; a failed read keeps it

  MassRow& first = series.rows[0];
  series.recordLine[0] = lineNumber;
  first[0] = 0.0;
  in >> first[0];
  // A record that ends before its mass has no intensities to report.
  if (in.fail()) {
    clearRuns(first, runCount);
  } else {
    readRuns(in, first, runCount, cursor);
  }
  in >> cursor.currentToken;
  advanceLineNumber(cursor);

  while (cursor.currentToken == cursor.blockIdentifier && !in.eof()) {
    in >> mass;
    // Integer reading would leave the rest of "262.0" for the first value.
    if (!in.fail()) {
      const int next = in.peekByte();
      if (next == '.' || next == ',' || next == 'e' || next == 'E') {
        std::string rest;
        in >> rest;
        std::ostringstream message;
        message << "Error in input line " << lineNumber << ": the mass \"" << mass << rest << "\" of "
                << cursor.blockIdentifier << " is not a whole number!\n";
        fatalError(message.str());
      }
    }
    if (mass == 0) fatalError(findLayoutCause(in, layout) + "Error in input, probably values (zeros?) missing!\n");
    if (static_cast<double>(mass) > first[0] + (blockMasses - 1)) {
      std::ostringstream message;
      message << "Error in input line " << lineNumber << ": mass " << mass
              << " lies more than " << blockMasses - 1 << " above the first mass " << first[0]
              << " of its identifier's block; a block may span at most " << blockMasses
              << " masses!\n";
      fatalError(message.str());
    }
    // Every mass between the previous row and this one becomes a zero row.
    // The order test follows the filler row, so a mass that does not rise
    // writes one filler row before the run ends.
    const double m = series.rows[series.lastRow][0];
    double s = 1.0;
    int p = 1;
    while (m + s != mass) {
      MassRow& filler = series.rows[series.lastRow + p];
      series.recordLine[series.lastRow + p] = 0;
      filler[0] = m + s;
      clearRuns(filler, runCount);
      s += 1.0;
      p += 1;
      if (m + s > mass) {
        std::ostringstream message;
        message << "Error in input line " << lineNumber << ", probably doubled or unsorted masses!\n";
        fatalError(findLayoutCause(in, layout) + message.str());
      }
    }
    series.lastRow += p;
    MassRow& row = series.rows[series.lastRow];
    series.recordLine[series.lastRow] = lineNumber;
    row[0] = mass;
    readRuns(in, row, runCount, cursor);
    in >> cursor.currentToken;
    advanceLineNumber(cursor);
  }

  for (int t = 0; t < trailingRows; ++t) {
    ++series.lastRow;
    MassRow& row = series.rows[series.lastRow];
    series.recordLine[series.lastRow] = 0;
    row[0] = series.rows[series.lastRow - 1][0] + 1.0;
    clearRuns(row, runCount);
  }
  series.extendedRow = series.lastRow;
}

void skipLine(TokenReader& in, const RunLayout& layout, InputCursor& cursor) {
  for (int i = 0; i < layout.runCount + 2; ++i) in >> cursor.currentToken;
  refuseInputReadError(in);
  advanceLineNumber(cursor);
}
