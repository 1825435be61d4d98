// The corrected rows of every processed fragment.
#include "output/output.h"

#include <vector>

void writeRawDataRows(std::ostream& out, const std::string& identifier, const MassSeries& series,
                      int firstRow, int seriesLength, int runCount) {
  if (seriesLength <= 0) return;
  // The rows go out together, in a buffer that is allocated once and grows
  // only for a longer identifier than any before.
  static std::vector<char> text;
  constexpr std::size_t batch = 1 << 16;
  const std::size_t longest =
      identifier.size() + static_cast<std::size_t>(runCount + 1) * (maxNumberLength + 1) + 1;
  if (text.size() < batch + longest) text.resize(batch + longest);
  char* p = text.data();
  for (int n = 0; n < seriesLength; ++n) {
    if (static_cast<std::size_t>(p - text.data()) > batch) {
      out.write(text.data(), p - text.data());
      p = text.data();
    }
    const MassRow& row = series.rows[firstRow + n];
    identifier.copy(p, identifier.size());
    p += identifier.size();
    for (int j = 0; j <= runCount; ++j) {
      *p++ = ' ';
      p = writeNumber(p, row[j]);
    }
    *p++ = '\n';
  }
  out.write(text.data(), p - text.data());
}
