// The token search of the buffered reader: the next whole token equal to a
// given word, compared as it passes instead of being copied.
#include "base/token_reader.h"

bool TokenReader::findToken(std::string_view wanted) {
  // The loop "while (!eof()) { if (!(*this >> t)) break; if (t == wanted)
  // return true; }", one extraction at a time, with the same states. A
  // reader at its end reads no token; a failed one fails again.
  if (eof()) return false;
  for (;;) {
    if (!sentry(true)) return false;
    const long long tokenStart = position();
    std::size_t length = 0;
    bool same = true;  // the token so far is the start of wanted
    for (;;) {
      const char* data = buffer_.data();
      std::size_t p = pos_;
      for (; p < end_ && !isTokenSpace(data[p]); ++p, ++length) {
        if (same && (length >= wanted.size() || data[p] != wanted[length])) same = false;
      }
      pos_ = p;
      if (length > maxTokenLength) {
        refuseOverlongToken(tokenStart);
        return false;
      }
      if (p < end_) break;
      if (!refill()) {
        if (!bad()) state_ |= eofBit;
        break;
      }
    }
    if (same && length == wanted.size()) return true;
    // The token read, but not the one wanted: the loop goes on unless the
    // data ended with it.
    if (!good()) return false;
  }
}
