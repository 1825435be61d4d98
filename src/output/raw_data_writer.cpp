// The corrected rows of every processed fragment.
#include "output/output.h"

void writeRawDataRows(std::ostream& out, const std::string& identifier, const MassSeries& series,
                      int firstRow, int seriesLength, int runCount) {
  std::string line;
  for (int n = 0; n < seriesLength; ++n) {
    const MassRow& row = series.rows[firstRow + n];
    line = identifier;
    for (int j = 0; j <= runCount; ++j) {
      line += ' ';
      line += formatNumber(row[j]);
    }
    line += '\n';
    out << line;
  }
}
