// The corrected rows of every processed fragment.
#include "output/output.h"

#include <vector>

namespace {
// Bytes of rows collected before they are written.
constexpr std::size_t rowBatchSize = 1 << 16;
}  // namespace

void writeRawDataRows(ResultStreams& out, std::string_view identifier, const MassRow* rows, int seriesLength,
                      int runCount) {
  if (seriesLength <= 0) return;
  // The rows go out together, in the streams' buffer, which grows only for a
  // longer identifier than any before.
  std::vector<char>& text = out.line;
  constexpr std::size_t batch = rowBatchSize;
  const std::size_t longest =
      identifier.size() + static_cast<std::size_t>(runCount + 1) * (maxNumberLength + 1) + 1;
  if (text.size() < batch + longest) text.resize(batch + longest);
  char* p = text.data();
  for (int n = 0; n < seriesLength; ++n) {
    if (static_cast<std::size_t>(p - text.data()) > batch) {
      out.rawData.write(text.data(), p - text.data());
      p = text.data();
    }
    const MassRow& row = rows[n];
    identifier.copy(p, identifier.size());
    p += identifier.size();
    for (int j = 0; j <= runCount; ++j) {
      *p++ = ' ';
      p = writeNumber(p, row[j]);
    }
    *p++ = '\n';
  }
  out.rawData.write(text.data(), p - text.data());
}
