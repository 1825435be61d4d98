// Plain text scanning shared by the checks: lines and words, the number
// shapes the run reads whole, and the bytes a text editor does not show.
#include "check/check.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "base/tables.h"
#include "base/token_reader.h"

namespace {
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void addFinding(std::vector<Finding>& findings, const std::string& file, long long line, const std::string& text) {
  findings.push_back(Finding{file, line, text});
}

// The position of the first c in text from start, or text.size().
std::size_t findByte(std::string_view text, std::size_t start, char c) {
  if (start >= text.size()) return text.size();
  const void* found = std::memchr(text.data() + start, c, text.size() - start);
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
}

// Whether text holds a NUL, a non-breaking space or a carriage return
// without a line feed.
bool holdsInvisibleBytes(std::string_view text) {
  if (findByte(text, 0, '\0') < text.size()) return true;
  for (std::size_t i = findByte(text, 0, '\xC2'); i < text.size(); i = findByte(text, i + 1, '\xC2')) {
    if (i + 1 < text.size() && text[i + 1] == '\xA0') return true;
  }
  for (std::size_t i = findByte(text, 0, '\r'); i < text.size(); i = findByte(text, i + 1, '\r')) {
    if (i + 1 >= text.size() || text[i + 1] != '\n') return true;
  }
  return false;
}
}  // namespace

std::size_t findLineEnd(std::string_view text, std::size_t start) {
  if (start >= text.size()) return text.size();
  const char* begin = text.data();
  const void* feed = std::memchr(begin + start, '\n', text.size() - start);
  const std::size_t lineFeed = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin)
                                               : text.size();
  // The first carriage return before the line feed ends the line unless the
  // line feed follows it directly.
  const void* ret = std::memchr(begin + start, '\r', lineFeed - start);
  if (ret == nullptr) return lineFeed;
  const std::size_t carriageReturn = static_cast<std::size_t>(static_cast<const char*>(ret) - begin);
  return carriageReturn + 1 == lineFeed ? lineFeed : carriageReturn;
}

bool LineScanner::next() {
  if (start_ >= text_.size()) return false;
  // As findLineEnd, with the next line feed kept: in a text of lines ended
  // by carriage returns alone, searching for it from every line again would
  // take time growing with the square of the text.
  if (!feedKnown_ || feed_ < start_) {
    const void* feed = std::memchr(text_.data() + start_, '\n', text_.size() - start_);
    feed_ = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - text_.data()) : text_.size();
    feedKnown_ = true;
  }
  std::size_t end = feed_;
  const void* ret = std::memchr(text_.data() + start_, '\r', feed_ - start_);
  if (ret != nullptr) {
    const std::size_t carriageReturn = static_cast<std::size_t>(static_cast<const char*>(ret) - text_.data());
    if (carriageReturn + 1 != feed_) end = carriageReturn;
  }
  line_ = text_.substr(start_, end - start_);
  if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
  start_ = end + 1;
  ++number_;
  words_.clear();
  const char* c = line_.data();
  const std::size_t size = line_.size();
  std::size_t i = 0;
  while (i < size) {
    while (i < size && isSeparator(c[i])) ++i;
    const std::size_t wordStart = i;
    while (i < size && !isSeparator(c[i])) ++i;
    if (i > wordStart) words_.emplace_back(c + wordStart, i - wordStart);
  }
  return true;
}

TextLines splitLines(std::string_view text) {
  TextLines result;
  LineScanner scanner(text);
  while (scanner.next()) {
    result.lines.emplace_back(scanner.line());
    result.words.emplace_back(scanner.words().begin(), scanner.words().end());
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

bool isPlainNumber(std::string_view word) {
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

bool isWholeNumber(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (!isDigit(c)) return false;
  }
  return true;
}

void checkWordLengths(const std::string& name, std::string_view text, std::vector<Finding>& findings) {
  // A word longer than maxTokenLength covers a multiple of maxTokenLength, so
  // only the words at those places need measuring.
  std::size_t searchedTo = 0;
  for (std::size_t probe = 0; probe < text.size(); probe += maxTokenLength) {
    if (probe < searchedTo || isTokenSpace(text[probe])) continue;
    std::size_t begin = probe;
    while (begin > 0 && !isTokenSpace(text[begin - 1])) --begin;
    std::size_t end = probe;
    while (end < text.size() && !isTokenSpace(text[end])) ++end;
    searchedTo = end;
    if (end - begin <= maxTokenLength) continue;
    const std::string_view before = text.substr(0, begin);
    const long long line = static_cast<long long>(std::count(before.begin(), before.end(), '\n')) + 1;
    std::ostringstream message;
    message << "a word of " << end - begin << " characters, more than the " << maxTokenLength
            << " any name or number may have, which ends the run; the file is probably not a text table";
    findings.push_back(Finding{name, line, message.str()});
  }
}

std::string_view checkInvisibleBytes(const std::string& name, std::string_view text, std::vector<Finding>& findings) {
  std::string_view rest = text;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
    addFinding(findings, name, 1,
               "the file starts with a UTF-8 byte-order mark, which is read as part of the first word; "
               "save the file without a byte-order mark (as \"UTF-8\", not \"UTF-8 with BOM\")");
    rest.remove_prefix(3);
  }
  // Most files hold none of these bytes, which a search finds fast.
  if (!holdsInvisibleBytes(rest)) return rest;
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
        // What it does to the input's first line; in a configuration file it joins two lines.
        const bool input = name != fragmentConfigName && name != isotopeConfigName;
        addFinding(findings, name, line,
                   std::string("a carriage return without a line feed (old Mac line ends), which mervanto does not "
                               "take for a line end") +
                       (input ? " (where it ends the first line, the column names run on into the lines after it, "
                                "and a file whose lines all end so ends the run)"
                              : "") +
                       "; save the file with Unix or Windows line ends");
      }
      loneReturnSeen = true;
      ++line;
      nulSeen = spaceSeen = false;
    }
  }
  return rest;
}
