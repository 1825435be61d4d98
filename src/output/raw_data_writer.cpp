// The corrected rows of every processed fragment.
#include "output/output.h"

#include <vector>

void writeRawDataRows(std::ostream& out, const std::string& identifier, const MassSeries& series,
                      int firstRow, int seriesLength, int runCount) {
  if (seriesLength <= 0) return;
  // One line at a time in a buffer that is allocated once and grows only for
  // a longer identifier than any before.
  static std::vector<char> text;
  const std::size_t longest =
      identifier.size() + static_cast<std::size_t>(runCount + 1) * (maxNumberLength + 1) + 1;
  if (text.size() < longest) text.resize(longest);
  for (int n = 0; n < seriesLength; ++n) {
    const MassRow& row = series.rows[firstRow + n];
    char* p = text.data();
    identifier.copy(p, identifier.size());
    p += identifier.size();
    for (int j = 0; j <= runCount; ++j) {
      *p++ = ' ';
      p = writeNumber(p, row[j]);
    }
    *p++ = '\n';
    out.write(text.data(), p - text.data());
  }
}
