// The enrichment sums: per run the mean label count of a corrected series over
// the last atom type's count, in percent, with the igz tolerance.
#include "correction/correction.h"

#include <sstream>

#include "base/messages.h"

std::optional<double> computeAtomPercent(const MassSeries& series, int firstRow, int seriesLength,
                                         int run, int igzValue, double lastAtomCount, int labelShift, int mass,
                                         const std::string& identifier, FragmentTrace* trace) {
  // igz + 1 does not fit an int for igz = INT_MAX, hence the wide state.
  long long igzState = 0;
  double sum = 0.0;
  double weightedSum = 0.0;
  if (trace != nullptr) {
    for (int u = 0; u < seriesLength; ++u) trace->summed[u][run] = trace->skipped[u][run] = false;
  }
  // With a label that shifts by s > 1, the rows between its isotopologues
  // hold other atom types' isotopes only: they neither count nor stop the
  // sums, and row u holds u / s labels.
  const int step = labelShift > 1 ? labelShift : 1;
  for (int u = 0, labels = 0; u < seriesLength; u += step, ++labels) {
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
      if (trace != nullptr) trace->skipped[u][run] = true;
    }
    if (v > 0 && igzState == 0) igzState = static_cast<long long>(igzValue) + 1;
    if (igzState > 0 && !tolerated) {
      if (trace != nullptr) trace->summed[u][run] = true;
      sum = sum + v;
      weightedSum = weightedSum + v * static_cast<double>(labels);
    }
  }
  if (sum == 0) return std::nullopt;
  return (weightedSum * 100.0) / (lastAtomCount * sum);
}

void computeEnrichments(const MassSeries& series, int firstRow, int seriesLength, int runCount, int igzValue,
                        double lastAtomCount, const FragmentDef& fragment, const std::string& identifier,
                        EnrichmentRow& row, FragmentTrace* trace) {
  const int labelShift = labelShiftOf(fragment);
  for (int j = 1; j <= runCount; ++j) {
    const std::optional<double> percent = computeAtomPercent(series, firstRow, seriesLength, j, igzValue, lastAtomCount,
                                                             labelShift, fragment.mass, identifier, trace);
    // A fragment without atom types has no atom count to divide by: its scan
    // still logs what it tolerates, but its enrichment is NA.
    row.computed[j] = percent.has_value() && fragment.atomTypeCount != 0;
    row.percent[j] = row.computed[j] ? *percent : 0.0;
  }
}
