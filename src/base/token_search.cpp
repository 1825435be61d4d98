// The token search of the buffered reader: the next whole token equal to a
// given word, found in the buffer without copying the tokens it passes.
#include "base/token_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>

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

