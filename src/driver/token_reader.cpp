// The buffered token reader. Files are read with the system's read calls
// into the reader's own buffer, so no byte is copied twice. Each extraction
// follows, step by step, what the standard library's formatted extraction
// does in the "C" locale, so that the same input leaves the same characters
// consumed, the same value and the same state. Numbers are converted by one
// exact operation where that is exact, else by std::strtod, the conversion
// the standard streams use: the C library's is correctly rounded in both
// builds, while the 32-bit std::from_chars is not for some large values.
#include "driver/token_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>

#include "driver/exact_arithmetic.h"

TokenReader::TokenReader(std::size_t chunkSize)
    : buffer_(chunkSize > 0 ? chunkSize : 1), chunkSize_(chunkSize > 0 ? chunkSize : 1) {}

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
  fileName_ = name;
  seekable_ = S_ISREG(info.st_mode);
  // A configuration file read up to its size needs no further read to find
  // its end; other files are read until a read finds nothing more.
  fileSize_ = regularOnly ? static_cast<long long>(info.st_size) : -1;
  return true;
}

void TokenReader::openText(std::string_view text) {
  close();
  text_.assign(text);
  textPos_ = 0;
  textSource_ = true;
}

void TokenReader::close() {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
  fileSize_ = -1;
  fileRead_ = 0;
  textSource_ = false;
  text_.clear();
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

namespace {
OverlongTokenHandler overlongTokenHandler = nullptr;
}  // namespace

void setOverlongTokenHandler(OverlongTokenHandler handler) { overlongTokenHandler = handler; }

long long TokenReader::lineAt(long long offset) const {
  long long feeds = 0;
  if (textSource_) {
    feeds = std::count(text_.begin(), text_.begin() + offset, '\n');
  } else if (seekable_) {
    char piece[1 << 16];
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
  if (overlongTokenHandler != nullptr) overlongTokenHandler(fileName_, lineAt(tokenStart));
}

std::size_t TokenReader::readSource(char* into, std::size_t size) {
  if (textSource_) {
    const std::size_t n = std::min(size, text_.size() - textPos_);
    std::memcpy(into, text_.data() + textPos_, n);
    textPos_ += n;
    if (textPos_ == text_.size()) sourceEnded_ = true;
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
  return static_cast<std::size_t>(n);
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

bool TokenReader::findToken(std::string_view wanted) {
  // A reader at its end reads no token; a failed one fails again.
  if (!good()) {
    if (!eof()) state_ |= failBit;
    return false;
  }
  // The token loop ends with eofbit, and with failbit too when its last read
  // found no token: when the bytes it passed end in white space or were none.
  // boundary tells whether the byte before pos_ separates tokens; the search
  // starts as the loop's first read would, so its start counts as one.
  bool boundary = true;
  auto notFound = [&]() {
    if (bad()) return false;
    state_ |= boundary ? (eofBit | failBit) : eofBit;
    return false;
  };
  auto advanceTo = [&](std::size_t p) {
    if (p > pos_) boundary = isTokenSpace(buffer_[p - 1]);
    pos_ = p;
  };
  const std::size_t length = wanted.size();
  if (length == 0) {
    // No token is empty: the loop reads every token.
    do advanceTo(end_);
    while (refill());
    return notFound();
  }
  // A whole token equal to wanted is an occurrence of its text with white
  // space or the start of the search before it and white space or the end of
  // the data after it. Candidates are the windows whose first, middle and
  // last bytes fit, found sixteen at a time where SSE2 is there; identifiers
  // of one naming scheme share their first and last bytes ("Cmpd0001_TBDMS",
  // "Cmpd0002_TBDMS"), hence the middle one. A candidate is then compared by
  // its first eight bytes at once, before all of it.
  const char firstWanted = wanted[0];
  const std::size_t middle = length / 2;
  const char middleWanted = wanted[middle];
  const char lastWanted = wanted[length - 1];
  std::uint64_t wantedPrefix = 0;
  if (length >= 8) std::memcpy(&wantedPrefix, wanted.data(), 8);
  auto fits = [&](const char* window) {
    if (length >= 8) {
      std::uint64_t prefix = 0;
      std::memcpy(&prefix, window, 8);
      return prefix == wantedPrefix && std::memcmp(window + 8, wanted.data() + 8, length - 8) == 0;
    }
    return std::memcmp(window, wanted.data(), length) == 0;
  };
  enum Outcome { noToken, found, undecided };
  for (;;) {
    // A window and the byte after it, unless the data ends sooner.
    while (end_ - pos_ <= length && refill()) {
    }
    if (bad()) return false;
    if (end_ - pos_ < length) {
      advanceTo(end_);
      return notFound();
    }
    const char* data = buffer_.data();
    const std::size_t lastStart = end_ - length;  // the last window within the buffer
    // Whether the candidate window at p is the token wanted; whether it ends
    // there may need the next byte, which is not read yet.
    auto examine = [&](std::size_t p) {
      if (!fits(data + p) || !(p == pos_ ? boundary : isTokenSpace(data[p - 1]))) return noToken;
      if (p + length == end_) return sourceEnded_ ? found : undecided;
      return isTokenSpace(data[p + length]) ? found : noToken;
    };
    std::size_t p = pos_;
    Outcome outcome = noToken;
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi8(firstWanted);
    const __m128i middles = _mm_set1_epi8(middleWanted);
    const __m128i lasts = _mm_set1_epi8(lastWanted);
    // Bit k: the window at p + offset + k has the first, middle and last byte.
    auto candidates = [&](std::size_t offset) {
      const char* window = data + p + offset;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window));
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + middle));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + length - 1));
      const __m128i fit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, firsts), _mm_cmpeq_epi8(m, middles)),
                                        _mm_cmpeq_epi8(b, lasts));
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(fit)));
    };
    // Sixty-four windows at a time, then sixteen.
    for (std::size_t step : {std::size_t{64}, std::size_t{16}}) {
      while (outcome == noToken && p + step <= lastStart + 1) {
        std::uint64_t mask = candidates(0);
        if (step == 64) mask |= candidates(16) << 16 | candidates(32) << 32 | candidates(48) << 48;
        for (; mask != 0; mask &= mask - 1) {
          const std::size_t candidate = p + static_cast<std::size_t>(std::countr_zero(mask));
          outcome = examine(candidate);
          if (outcome != noToken) {
            p = candidate;
            break;
          }
        }
        if (outcome == noToken) p += step;
      }
    }
#endif
    for (; outcome == noToken && p <= lastStart; ++p) {
      if (data[p] == firstWanted && data[p + middle] == middleWanted && data[p + length - 1] == lastWanted) {
        outcome = examine(p);
        if (outcome != noToken) break;
      }
    }
    if (outcome == found) {
      advanceTo(p + length);
      if (pos_ == end_) state_ |= eofBit;
      return true;
    }
    if (outcome == undecided) {
      // The window is kept and looked at again with the next byte.
      advanceTo(p);
      continue;
    }
    // No token starts at or before lastStart.
    advanceTo(lastStart + 1);
    if (sourceEnded_) {
      advanceTo(end_);
      return notFound();
    }
  }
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

void TokenReader::setMark() { mark_ = pos_; }

void TokenReader::returnToMark() {
  if (mark_ != none) pos_ = mark_;
}

void TokenReader::dropMark() { mark_ = none; }
