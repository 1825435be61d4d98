// The least any program must do for mervanto's job on the same input: read
// every token of the input once, convert every number with std::from_chars,
// and write as many numbers as mervanto writes with std::to_chars in the
// same six-digit general format.
//
//   floor INPUT OUTPUT COUNT
//
// COUNT is the number of numbers mervanto wrote into its two result files;
// the values written are the values read, in turn.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor INPUT OUTPUT COUNT\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr) {
    std::fprintf(stderr, "floor: cannot open the files\n");
    return 1;
  }
  const long long count = std::atoll(argv[3]);

  // Read: tokens of the whole input, split across fixed-size chunks.
  std::vector<double> values;
  double checksum = 0.0;  // every converted value counts, so no conversion can be left out
  values.reserve(1 << 16);
  std::vector<char> buffer(1 << 16);
  std::size_t kept = 0;  // bytes of a token cut by the chunk's end, moved to the front
  bool firstLine = true;
  for (;;) {
    const std::size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, in);
    const std::size_t size = kept + got;
    const bool last = got == 0;
    std::size_t i = 0;
    std::size_t tokenStart = 0;
    while (i < size) {
      if (firstLine) {
        while (i < size && buffer[i] != '\n') ++i;
        if (i < size) firstLine = false;
        tokenStart = i;
        continue;
      }
      while (i < size && isSpace(buffer[i])) ++i;
      tokenStart = i;
      while (i < size && !isSpace(buffer[i])) ++i;
      if (i == size && !last) break;  // the token may go on in the next chunk
      if (i > tokenStart) {
        double value = 0.0;
        const auto result = std::from_chars(buffer.data() + tokenStart, buffer.data() + i, value);
        if (result.ec == std::errc()) {
          checksum += value;
          if (values.size() < (1u << 16)) values.push_back(value);
        }
      }
      tokenStart = i;
    }
    if (last) break;
    kept = size - tokenStart;
    if (kept == buffer.size()) buffer.resize(buffer.size() * 2);
    for (std::size_t k = 0; k < kept; ++k) buffer[k] = buffer[tokenStart + k];
  }

  // Write: COUNT numbers, 501 to a line.
  if (values.empty()) values.push_back(0.0);
  std::vector<char> text(1 << 16);
  std::size_t used = 0;
  for (long long n = 0; n < count; ++n) {
    if (text.size() - used < 64) {
      std::fwrite(text.data(), 1, used, out);
      used = 0;
    }
    const auto result = std::to_chars(text.data() + used, text.data() + text.size(), values[n % values.size()],
                                      std::chars_format::general, 6);
    used = static_cast<std::size_t>(result.ptr - text.data());
    text[used++] = n % 501 == 500 ? '\n' : ' ';
  }
  std::fwrite(text.data(), 1, used, out);
  std::fprintf(out, "%g\n", checksum);
  return std::fclose(out) == 0 && std::fclose(in) == 0 ? 0 : 1;
}
