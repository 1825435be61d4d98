// The atom-percent line of every processed fragment: per run the mean mass
// shift of the corrected series over the last atom type's count, in percent.
#include "output/output.h"

#include <sstream>
#include <vector>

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
  // The line is built in a buffer that is allocated once and grows only for
  // a longer mass field than any before.
  static std::vector<char> text;
  const std::size_t longest = record.massToken.size() + static_cast<std::size_t>(runCount) * (maxNumberLength + 2) + 2;
  if (text.size() < longest) text.resize(longest);
  char* p = text.data();
  *p++ = ' ';
  record.massToken.copy(p, record.massToken.size());
  p += record.massToken.size();
  for (int j = 1; j <= runCount; ++j) {
    std::optional<double> percent = computeAtomPercent(series, firstRow, seriesLength, j, igzValue,
                                                       record.lastAtomCount, fragment.mass, identifier);
    // A fragment without atom types has no atom count to divide by: its scan
    // still logs what it tolerates, but its enrichment is NA.
    if (fragment.atomTypeCount == 0) percent.reset();
    *p++ = ' ';
    if (!percent) {
      *p++ = 'N';
      *p++ = 'A';
    } else {
      p = writeNumber(p, *percent);
      *p++ = '%';
    }
  }
  *p++ = '\n';
  out.write(text.data(), p - text.data());
}
