// The buffered token reader. Files are read with the system's read calls
// into the reader's own buffer, so no byte is copied twice. Each extraction
// follows, step by step, what the standard library's formatted extraction
// does in the "C" locale, so that the same input leaves the same characters
// consumed, the same value and the same state. Numbers are converted by one
// exact operation where that is exact, else by std::strtod, the conversion
// the standard streams use: the C library's is correctly rounded in both
// builds, while the 32-bit std::from_chars is not for some large values.
#include "base/token_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

#include "base/exact_arithmetic.h"
#include "base/messages.h"

// The buffer is allocated when a source is opened, so that creating a reader
// cannot run out of memory outside the run.
TokenReader::TokenReader(std::size_t chunkSize) : chunkSize_(chunkSize > 0 ? chunkSize : 1) {}

TokenReader::~TokenReader() { close(); }

bool TokenReader::open(const char* name, bool regularOnly) {
  close();
  // Without O_NONBLOCK, opening a pipe nobody writes to would wait for ever
  // before the check below could refuse it.
  const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
  if (descriptor < 0) return false;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode) || (regularOnly && !S_ISREG(info.st_mode))) {
    ::close(descriptor);
    return false;
  }
  file_ = descriptor;
  if (buffer_.empty()) buffer_.resize(chunkSize_);
  fileName_ = name;
  seekable_ = S_ISREG(info.st_mode);
  // A configuration file read up to its size needs no further read to find
  // its end; other files are read until a read finds nothing more.
  fileSize_ = regularOnly ? static_cast<long long>(info.st_size) : -1;
  return true;
}

void TokenReader::openText(std::string_view text) {
  close();
  if (buffer_.empty()) buffer_.resize(chunkSize_);
  text_.assign(text);
  textView_ = text_;
  textPos_ = 0;
  textSource_ = true;
}

void TokenReader::openView(std::string_view text, std::size_t from, bool atEnd) {
  close();
  if (buffer_.empty()) buffer_.resize(chunkSize_);
  textView_ = text;
  textPos_ = from;
  consumedBefore_ = static_cast<long long>(from);
  textSource_ = true;
  if (atEnd) state_ = eofBit;
}

void TokenReader::close() {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
  fileSize_ = -1;
  fileRead_ = 0;
  textSource_ = false;
  text_.clear();
  textView_ = {};
  pos_ = 0;
  end_ = 0;
  mark_ = none;
  keep_ = none;
  consumedBefore_ = 0;
  state_ = 0;
  gcount_ = 0;
  sourceEnded_ = false;
  readFailed_ = false;
  seekable_ = false;
  droppedLineFeeds_ = 0;
  fileName_.clear();
}

void reportOverlongToken(const std::string& fileName, long long line) {
  std::ostringstream message;
  message << "Error in " << fileName << " line " << line << ": a word of more than " << maxTokenLength
          << " characters; no name or number is that long!\n";
  fatalError(message.str());
}

long long TokenReader::lineAt(long long offset) const {
  long long feeds = 0;
  if (textSource_) {
    feeds = std::count(textView_.begin(), textView_.begin() + offset, '\n');
  } else if (seekable_) {
    constexpr std::size_t pieceSize = 1 << 16;  // bytes counted per read
    char piece[pieceSize];
    for (long long at = 0; at < offset;) {
      const std::size_t want = static_cast<std::size_t>(std::min<long long>(offset - at, sizeof piece));
      const ssize_t got = ::pread(file_, piece, want, at);
      if (got <= 0) break;
      feeds += std::count(piece, piece + got, '\n');
      at += got;
    }
  } else {
    // Bytes before the buffer were counted as they were dropped; a token's
    // dropped bytes hold no line feed.
    const long long inBuffer = std::max<long long>(0, offset - consumedBefore_);
    feeds = droppedLineFeeds_ + std::count(buffer_.data(), buffer_.data() + inBuffer, '\n');
  }
  return feeds + 1;
}

void TokenReader::refuseOverlongToken(long long tokenStart) {
  state_ |= failBit | badBit;
  reportOverlongToken(fileName_, lineAt(tokenStart));
}

std::size_t TokenReader::readSource(char* into, std::size_t size) {
  if (textSource_) {
    const std::size_t n = std::min(size, textView_.size() - textPos_);
    std::memcpy(into, textView_.data() + textPos_, n);
    if (sink_ != nullptr && n > 0) sink_(sinkContext_, std::string_view(textView_.data() + textPos_, n));
    textPos_ += n;
    if (textPos_ == textView_.size()) sourceEnded_ = true;
    return n;
  }
  if (file_ < 0) {
    sourceEnded_ = true;
    return 0;
  }
  ssize_t n = 0;
  do n = ::read(file_, into, size);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // The end of the file, or an error, which the standard streams report
    // as badbit.
    sourceEnded_ = true;
    if (n < 0) readFailed_ = true;
    return 0;
  }
  fileRead_ += n;
  if (fileSize_ >= 0 && fileRead_ >= fileSize_) sourceEnded_ = true;
  if (sink_ != nullptr) sink_(sinkContext_, std::string_view(into, static_cast<std::size_t>(n)));
  return static_cast<std::size_t>(n);
}

void TokenReader::readRestOfSource() {
  std::vector<char> piece(chunkSize_);
  while (!sourceEnded_) readSource(piece.data(), piece.size());
}

bool TokenReader::refill() {
  if (sourceEnded_) {
    if (readFailed_) state_ |= badBit;
    return false;
  }
  std::size_t keepFrom = pos_;
  if (keep_ != none) keepFrom = std::min(keepFrom, keep_);
  if (mark_ != none) keepFrom = std::min(keepFrom, mark_);
  if (keepFrom > 0) {
    // Lines are counted where the bytes cannot be read again.
    if (file_ >= 0 && !seekable_) {
      droppedLineFeeds_ += std::count(buffer_.data(), buffer_.data() + keepFrom, '\n');
    }
    std::memmove(buffer_.data(), buffer_.data() + keepFrom, end_ - keepFrom);
    end_ -= keepFrom;
    pos_ -= keepFrom;
    if (keep_ != none) keep_ -= keepFrom;
    if (mark_ != none) mark_ -= keepFrom;
    consumedBefore_ += static_cast<long long>(keepFrom);
  }
  // The buffer grows only while a token longer than a chunk is kept.
  if (buffer_.size() - end_ < chunkSize_) buffer_.resize(end_ + chunkSize_);
  const std::size_t got = readSource(buffer_.data() + end_, chunkSize_);
  end_ += got;
  if (got == 0) {
    if (readFailed_) state_ |= badBit;
    return false;
  }
  return true;
}

bool TokenReader::skipSpaces() {
  for (;;) {
    const char* data = buffer_.data();
    std::size_t p = pos_;
    while (p < end_ && isTokenSpace(data[p])) ++p;
    pos_ = p;
    if (p < end_) return true;
    if (!refill()) return false;
  }
}

bool TokenReader::sentry(bool skip) {
  if (!good()) {
    state_ |= failBit;
    return false;
  }
  if (skip && !skipSpaces()) {
    // A read error is badbit alone, as the standard streams leave it.
    state_ |= bad() ? failBit : (eofBit | failBit);
    return false;
  }
  return true;
}

TokenReader& TokenReader::operator>>(std::string& token) {
  if (!sentry(true)) return *this;
  token.clear();
  const long long tokenStart = position();
  for (;;) {
    const char* data = buffer_.data();
    const std::size_t start = pos_;
    std::size_t p = start;
    while (p < end_ && !isTokenSpace(data[p])) ++p;
    token.append(data + start, p - start);
    pos_ = p;
    if (token.size() > maxTokenLength) {
      refuseOverlongToken(tokenStart);
      break;
    }
    if (p < end_) break;
    if (!refill()) {
      if (!bad()) state_ |= eofBit;
      break;
    }
  }
  return *this;
}

TokenReader& TokenReader::operator>>(int& value) {
  if (!sentry(true)) return *this;
  // The standard extraction reads a long in base 10 and then narrows it to
  // int. A 64-bit long long stands for the long here in both builds: where
  // long has 32 bits, its overflow clamps to the same int as the narrowing.
  unsigned err = 0;
  bool atEnd = false;
  int c = peek();
  const long long start = position();
  auto next = [&]() {
    ++pos_;
    // A number longer than any word may be stops here, as the end would.
    if (position() - start > static_cast<long long>(maxTokenLength)) {
      refuseOverlongToken(start);
      atEnd = true;
      return;
    }
    c = peek();
    if (c < 0) atEnd = true;
  };
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    next();
  }
  bool foundZero = false;
  int digits = 0;
  while (!atEnd && c == '0') {
    foundZero = true;
    ++digits;
    next();
  }
  using Unsigned = unsigned long long;
  const Unsigned max = negative ? static_cast<Unsigned>(0) - static_cast<Unsigned>(std::numeric_limits<long long>::min())
                                : static_cast<Unsigned>(std::numeric_limits<long long>::max());
  const Unsigned smax = max / 10;
  Unsigned result = 0;
  bool overflow = false;
  while (!atEnd && c >= '0' && c <= '9') {
    const Unsigned digit = static_cast<Unsigned>(c - '0');
    if (result > smax) {
      overflow = true;
    } else {
      result *= 10;
      overflow |= result > max - digit;
      result += digit;
      ++digits;
    }
    next();
  }
  long long number = 0;
  if (digits == 0 && !foundZero) {
    err |= failBit;
  } else if (overflow) {
    number = negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    err |= failBit;
  } else {
    number = negative ? static_cast<long long>(static_cast<Unsigned>(0) - result) : static_cast<long long>(result);
  }
  if (atEnd && !bad()) err |= eofBit;
  if (number < INT_MIN) {
    err |= failBit;
    value = INT_MIN;
  } else if (number > INT_MAX) {
    err |= failBit;
    value = INT_MAX;
  } else {
    value = static_cast<int>(number);
  }
  state_ |= err;
  return *this;
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool TokenReader::readPlainNumber(double& value) {
  // A number of the common form, [sign] digits [. digits] [e [sign] digits],
  // followed by white space within the buffer; anything else is left to the
  // full extraction.
  const char* const start = buffer_.data() + pos_;
  const char* const end = buffer_.data() + end_;
  const char* p = start;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Every digit goes into the mantissa, leading zeros too; more than 19
  // digits in all could overflow it and are left to the full extraction.
  std::uint64_t mantissa = 0;
  const char* const integerStart = p;
  for (; p < end && isDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  std::ptrdiff_t digitCount = p - integerStart;
  int fractionDigits = 0;
  if (p < end && *p == '.') {
    const char* const fractionStart = ++p;
    for (; p < end && isDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    fractionDigits = static_cast<int>(std::min<std::ptrdiff_t>(p - fractionStart, 100));
    digitCount += p - fractionStart;
  }
  if (digitCount == 0 || digitCount > 19) return false;
  int exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '-' || *p == '+')) {
      negativeExponent = *p == '-';
      ++p;
    }
    int exponentDigits = 0;
    for (; p < end && isDigit(*p) && exponentDigits < 4; ++p, ++exponentDigits) exponent = exponent * 10 + (*p - '0');
    if (exponentDigits == 0 || exponentDigits == 4) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (p == end || !isTokenSpace(*p)) return false;

  double number = 0.0;
  const int scale = exponent - fractionDigits;
  if (mantissa < (std::uint64_t{1} << 53) && scale >= -largestExactPowerOfTen && scale <= largestExactPowerOfTen) {
    // Both operands are exact doubles, so the one rounded operation gives
    // the correctly rounded value of the decimal number, as strtod does.
    const double whole = static_cast<double>(mantissa);
    number = scale >= 0 ? whole * exactPowersOfTen[scale] : whole / exactPowersOfTen[-scale];
    if (negative) number = -number;
  } else {
    // strtod stops at the white space after the number; an overflow is left
    // to the full extraction, which stores the largest double and fails.
    char* stop = nullptr;
    const int savedErrno = errno;
    number = std::strtod(start, &stop);
    errno = savedErrno;
    if (stop != p || std::isinf(number)) return false;
  }
  value = number;
  pos_ = static_cast<std::size_t>(p - buffer_.data());
  return true;
}

TokenReader& TokenReader::operator>>(double& value) {
  if (!sentry(true)) return *this;
  if (readPlainNumber(value)) return *this;
  // Collects what the standard extraction collects: an optional sign, digits
  // with at most one decimal point, then, after a digit, one exponent mark
  // with an optional sign and digits. The characters stay in the buffer.
  keep_ = pos_;
  bool atEnd = false;
  int c = peek();
  auto next = [&]() {
    ++pos_;
    // A number longer than any word may be stops here, as the end would.
    if (pos_ - keep_ > maxTokenLength) {
      refuseOverlongToken(consumedBefore_ + static_cast<long long>(keep_));
      atEnd = true;
      return;
    }
    c = peek();
    if (c < 0) atEnd = true;
  };
  if (c == '+' || c == '-') next();
  bool foundMantissa = false;
  while (!atEnd && c == '0') {
    foundMantissa = true;
    next();
  }
  bool foundPoint = false;
  bool foundExponent = false;
  while (!atEnd) {
    if (c >= '0' && c <= '9') {
      foundMantissa = true;
    } else if (c == '.' && !foundPoint && !foundExponent) {
      foundPoint = true;
    } else if ((c == 'e' || c == 'E') && !foundExponent && foundMantissa) {
      foundExponent = true;
      ++pos_;
      c = peek();
      if (c < 0) {
        atEnd = true;
        break;
      }
      if (c != '+' && c != '-') continue;
    } else {
      break;
    }
    next();
  }
  const char* first = buffer_.data() + keep_;
  const char* last = buffer_.data() + pos_;
  keep_ = none;

  // What the standard streams do with the collected characters: strtod,
  // 0 when it does not take all of them, the largest double on overflow.
  unsigned err = 0;
  number_.assign(first, last);
  const char* text = number_.c_str();
  char* stop = nullptr;
  const int savedErrno = errno;
  double number = std::strtod(text, &stop);
  errno = savedErrno;
  if (stop == text || *stop != '\0') {
    number = 0.0;
    err |= failBit;
  } else if (number == std::numeric_limits<double>::infinity()) {
    number = std::numeric_limits<double>::max();
    err |= failBit;
  } else if (number == -std::numeric_limits<double>::infinity()) {
    number = -std::numeric_limits<double>::max();
    err |= failBit;
  }
  if (atEnd && !bad()) err |= eofBit;
  value = number;
  state_ |= err;
  return *this;
}

TokenReader& TokenReader::skipSpace() {
  if (!sentry(false)) return *this;
  if (!skipSpaces() && !bad()) state_ |= eofBit;
  return *this;
}

TokenReader& TokenReader::get(char& c) {
  gcount_ = 0;
  if (sentry(false)) {
    const int next = peek();
    if (next < 0) {
      if (!bad()) state_ |= eofBit;
    } else {
      c = static_cast<char>(next);
      ++pos_;
      gcount_ = 1;
    }
  }
  if (gcount_ == 0) state_ |= failBit;
  return *this;
}

TokenReader& TokenReader::getline(char* line, std::streamsize size) {
  gcount_ = 0;
  unsigned err = 0;
  std::streamsize stored = 0;
  if (sentry(false)) {
    for (;;) {
      if (gcount_ + 1 >= size) {
        // Full: a line feed or the end right here still ends the line well.
        const int c = peek();
        if (c < 0) {
          if (!bad()) err |= eofBit;
        } else if (c == '\n') {
          ++pos_;
          ++gcount_;
        } else {
          err |= failBit;
        }
        break;
      }
      const char* data = buffer_.data();
      std::size_t p = pos_;
      const std::size_t room = static_cast<std::size_t>(size - 1 - gcount_);
      const std::size_t stop = std::min(end_, p + room);
      const void* feed = std::memchr(data + p, '\n', stop - p);
      const std::size_t until = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - data) : stop;
      std::memcpy(line + stored, data + p, until - p);
      stored += static_cast<std::streamsize>(until - p);
      gcount_ += static_cast<std::streamsize>(until - p);
      pos_ = until;
      if (feed != nullptr) {
        ++pos_;
        ++gcount_;
        break;
      }
      if (pos_ == end_ && gcount_ + 1 < size && !refill()) {
        if (!bad()) err |= eofBit;
        break;
      }
    }
  }
  if (size > 0) line[stored] = '\0';
  if (gcount_ == 0) err |= failBit;
  state_ |= err;
  return *this;
}

bool TokenReader::skipPastLineFeed() {
  gcount_ = 0;
  if (!sentry(false)) return false;
  for (;;) {
    const char* data = buffer_.data();
    const void* feed = std::memchr(data + pos_, '\n', end_ - pos_);
    if (feed != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
      gcount_ = 1;
      pos_ = at + 1;
      return true;
    }
    // Every byte up to the end is consumed, as get() would one by one.
    if (pos_ < end_) gcount_ = 1;
    pos_ = end_;
    if (!refill()) {
      // The get() that finds nothing more fails.
      if (!bad()) state_ |= eofBit;
      state_ |= failBit;
      gcount_ = 0;
      return false;
    }
  }
}

void TokenReader::setMark() { mark_ = pos_; }

void TokenReader::returnToMark() {
  if (mark_ != none) pos_ = mark_;
}

void TokenReader::dropMark() { mark_ = none; }

FirstWords firstWordsOf(std::string_view line) {
  std::string_view words[2];
  std::size_t i = 0;
  for (std::string_view& word : words) {
    while (i < line.size() && isTokenSpace(line[i])) ++i;
    const std::size_t begin = i;
    while (i < line.size() && !isTokenSpace(line[i])) ++i;
    word = line.substr(begin, i - begin);
  }
  return FirstWords{words[0], words[1]};
}
