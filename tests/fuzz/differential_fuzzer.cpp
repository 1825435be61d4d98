// Differential fuzz target (libFuzzer): the fast reader against the standard
// streams' formatted extraction, and the number writer against printf's %g.
// The first byte chooses: even, the reader (byte 2: the chunk size, byte 3:
// the number of operation bytes that follow; the rest is the text); odd, the
// writer (every 8 bytes that follow are one double). Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/token_reader.h"
#include "support/differential.h"

namespace {
[[noreturn]] void report(const std::string& differs) {
  std::fprintf(stderr, "difference: %s\n", differs.c_str());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if ((data[0] & 1) == 0) {
    if (size < 3) return 0;
    const std::size_t chunk = data[1] == 0xff ? TokenReader::defaultChunkSize : 1 + data[1] % 64;
    const std::size_t opsLength = std::min<std::size_t>(data[2], size - 3);
    const std::string_view ops = bytes.substr(3, opsLength);
    const std::string_view text = bytes.substr(3 + opsLength);
    const std::string differs = compareReaders(text, ops, chunk);
    if (!differs.empty()) report(differs);
  } else {
    for (std::size_t at = 1; at + 8 <= size; at += 8) {
      double value = 0.0;
      std::memcpy(&value, data + at, sizeof value);
      const std::string differs = compareNumberFormat(value);
      if (!differs.empty()) report(differs);
    }
  }
  return 0;
}
