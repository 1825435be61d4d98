// Plain text scanning shared by the checks: lines and words, the number
// shapes the run reads whole, and the bytes a text editor does not show.
#include "check/check.h"

#include <sstream>

#include "base/token_reader.h"

namespace {
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void addFinding(std::vector<Finding>& findings, const std::string& file, long long line, const std::string& text) {
  findings.push_back(Finding{file, line, text});
}
}  // namespace

std::size_t findLineEnd(const std::string& text, std::size_t start) {
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) return i;
  }
  return text.size();
}

TextLines splitLines(const std::string& text) {
  TextLines result;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = findLineEnd(text, start);
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && isSeparator(line[i])) ++i;
      const std::size_t wordStart = i;
      while (i < line.size() && !isSeparator(line[i])) ++i;
      if (i > wordStart) words.push_back(line.substr(wordStart, i - wordStart));
    }
    result.lines.push_back(std::move(line));
    result.words.push_back(std::move(words));
    start = end + 1;
  }
  return result;
}

std::string showInvisibleBytes(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      shown += "<U+00A0>";
      ++i;
    } else if (c == 0) {
      shown += "<NUL>";
    } else if (c == '\r') {
      shown += "<CR>";
    } else if (c < 0x20 || c == 0x7F) {
      static const char digits[] = "0123456789ABCDEF";
      shown += "<0x";
      shown += digits[c >> 4];
      shown += digits[c & 15];
      shown += '>';
    } else {
      shown += text[i];
    }
  }
  return shown;
}

bool isPlainNumber(const std::string& word) {
  std::size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < word.size() && isDigit(word[i])) ++i, ++digits;
  if (i < word.size() && word[i] == '.') {
    ++i;
    while (i < word.size() && isDigit(word[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < word.size() && isDigit(word[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == word.size();
}

bool isWholeNumber(const std::string& word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (!isDigit(c)) return false;
  }
  return true;
}

void checkWordLengths(const std::string& name, const std::string& text, std::vector<Finding>& findings) {
  long long line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    if (isTokenSpace(text[i])) {
      if (text[i] == '\n') ++line;
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && !isTokenSpace(text[i])) ++i;
    if (i - begin > maxTokenLength) {
      std::ostringstream message;
      message << "a word of " << i - begin << " characters, more than the " << maxTokenLength
              << " any name or number may have, which ends the run; the file is probably not a text table";
      findings.push_back(Finding{name, line, message.str()});
    }
  }
}

std::string checkInvisibleBytes(const std::string& name, const std::string& text, std::vector<Finding>& findings) {
  std::string rest = text;
  if (rest.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    addFinding(findings, name, 1,
               "the file starts with a UTF-8 byte-order mark, which is read as part of the first word; "
               "save the file without a byte-order mark (as \"UTF-8\", not \"UTF-8 with BOM\")");
    rest.erase(0, 3);
  }
  long long line = 1;
  bool nulSeen = false, spaceSeen = false, loneReturnSeen = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\n') {
      ++line;
      nulSeen = spaceSeen = false;
      continue;
    }
    // One finding per kind and line; a file of old Mac line ends gets one only.
    if (c == '\0' && !nulSeen) {
      nulSeen = true;
      addFinding(findings, name, line,
                 "a NUL byte, which a text editor does not show and which ends or splits a word; delete it "
                 "(the file may have been saved as UTF-16: save it as plain text)");
    } else if (c == '\xC2' && i + 1 < rest.size() && rest[i + 1] == '\xA0' && !spaceSeen) {
      spaceSeen = true;
      addFinding(findings, name, line,
                 "a non-breaking space, which is not a separator and joins two words into one; replace it by "
                 "a blank");
    } else if (c == '\r' && (i + 1 >= rest.size() || rest[i + 1] != '\n')) {
      // The checks take it for a line end, as an editor shows it; the run does not.
      if (!loneReturnSeen) {
        addFinding(findings, name, line,
                   "a carriage return without a line feed (old Mac line ends), which mervanto does not take for "
                   "a line end (a first line ended so takes in the whole file); save the file with Unix or "
                   "Windows line ends");
      }
      loneReturnSeen = true;
      ++line;
      nulSeen = spaceSeen = false;
    }
  }
  return rest;
}
