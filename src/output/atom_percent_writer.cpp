// The atom-percent line of every processed fragment: per run the mean mass
// shift of the corrected series over the last atom type's count, in percent.
#include "output/output.h"

#include <sstream>

#include "config/config.h"
#include "driver/messages.h"

std::optional<double> computeAtomPercent(const MassSeries& series, int firstRow, int seriesLength,
                                         int run, int igzValue, double lastAtomCount, int mass,
                                         const std::string& identifier) {
  // igz + 1 does not fit an int for igz = INT_MAX, hence the wide state.
  long long igzState = 0;
  double sum = 0.0;
  double weightedSum = 0.0;
  for (int u = 0; u < seriesLength; ++u) {
    const double v = series.rows[firstRow + u][run];
    bool tolerated = false;
    if (v <= 0 && igzState == 1) break;
    if (v <= 0 && igzState > 1) {
      --igzState;
      std::ostringstream message;
      message << "Found a zero or lower value in at mass " << static_cast<long long>(mass) + u
              << " for identifier " << identifier << " in run " << run
              << ". The value was ignored due to igz > 0.\n";
      logUncritical(message.str());
      tolerated = true;
    }
    if (v > 0 && igzState == 0) igzState = static_cast<long long>(igzValue) + 1;
    if (igzState > 0 && !tolerated) {
      sum = sum + v;
      weightedSum = weightedSum + v * static_cast<double>(u);
    }
  }
  if (sum == 0) return std::nullopt;
  return (weightedSum * 100.0) / (lastAtomCount * sum);
}

void writeAtomPercentLine(std::ostream& out, const std::string& identifier, int fragmentIndex,
                          const FragmentDef& fragment, const MassSeries& series, int firstRow,
                          int seriesLength, int runCount, int igzValue) {
  // The identifier goes out before the record is looked up again, so a
  // lookup that fails leaves it as the file's last text.
  out << identifier;
  const FragmentLine record = readFragmentLine(identifier, fragmentIndex, fragment);
  std::string line = " ";
  line += record.massToken;
  for (int j = 1; j <= runCount; ++j) {
    // A fragment without atom types has no atom count to divide by: no
    // enrichment is computed for it.
    if (fragment.atomTypeCount == 0) {
      line += " NA";
      continue;
    }
    const std::optional<double> percent = computeAtomPercent(
        series, firstRow, seriesLength, j, igzValue, record.lastAtomCount, fragment.mass, identifier);
    if (!percent) {
      line += " NA";
    } else {
      line += ' ';
      line += formatNumber(*percent);
      line += '%';
    }
  }
  line += '\n';
  out << line;
}
