// Rules several watchers apply to a fragment as the run left it: where a
// sample's enrichment sums stop early, and the sums and residuals of the
// long table and the report.
#include "run/run.h"

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

RunFragment viewOfFragment(std::string_view identifier, std::string_view massToken,
                           const std::vector<std::string_view>& headerNames, const MassSeries& series, int firstRow,
                           int runCount, const FragmentTrace& trace, const EnrichmentRow& enrichments) {
  RunFragment fragment;
  fragment.identifier = identifier;
  fragment.massToken = massToken;
  fragment.headerNames = &headerNames;
  fragment.runCount = runCount;
  fragment.seriesLength = trace.seriesLength;
  fragment.corrected = series.rows.data() + firstRow;
  fragment.mass = static_cast<int>(series.rows[firstRow][0]);
  fragment.area = trace.area.data();
  fragment.clamped = trace.clamped.data();
  fragment.summed = trace.summed.data();
  fragment.skipped = trace.skipped.data();
  fragment.model = trace.model.data();
  fragment.purity = trace.purity;
  fragment.labelShift = trace.labelShift;
  fragment.labelCount = trace.labelCount;
  fragment.forwardModel = trace.hasFitted ? trace.fitted.data() : nullptr;
  fragment.enrichments = &enrichments;
  return fragment;
}

EarlyStop findEarlyStop(const RunFragment& fragment, int run, int igz) {
  EarlyStop stop;
  // Without atom types the enrichment is NA; a negative -igz sums nothing.
  if (!fragment.hasAtomTypes || igz < 0 || fragment.leastSquares) return stop;
  const int length = fragment.seriesLength;
  const int step = fragment.enrichmentShift > 1 ? fragment.enrichmentShift : 1;
  auto value = [&](int u) { return fragment.corrected[u][run]; };
  int first = 0;
  while (first < length && !(value(first) > 0)) first += step;
  if (first >= length) return stop;
  // The sums' own scan: values of 0 or less after the first positive one are
  // tolerated while -igz allows, and the first one past it stops the sums.
  long long tolerated = igz;
  int row = first + step;
  while (row < length && (!(value(row) <= 0) || tolerated-- > 0)) row += step;
  if (row >= length) return stop;
  double all = 0.0, later = 0.0;
  int next = -1, last = -1;
  for (int u = first; u < length; u += step) {
    if (!(value(u) > 0)) continue;
    all = all + value(u);
    if (u <= row) continue;
    later = later + value(u);
    if (next < 0) next = u;
    last = u;
  }
  if (next < 0 || !(later >= 1e-3 * all)) return stop;
  int zeros = 0;
  for (int u = first; u < last; u += step) {
    if (value(u) <= 0) ++zeros;
  }
  stop.found = true;
  stop.firstPositive = first;
  stop.stopRow = row;
  stop.nextPositive = next;
  stop.igzToInclude = zeros;
  stop.laterShare = later / all;
  return stop;
}

EarlyStops findEarlyStops(const RunFragment& fragment, int igz) {
  EarlyStops stops;
  if (!fragment.hasAtomTypes || igz < 0 || fragment.leastSquares) return stops;
  // findEarlyStop for every sample at once, row by row (the rows lie one
  // after the other in memory): the same steps, sums in the same order.
  const int length = fragment.seriesLength;
  const int step = fragment.enrichmentShift > 1 ? fragment.enrichmentShift : 1;
  const int runCount = fragment.runCount;
  struct Scan {
    int phase = 0;  // 0: before the first positive value, 1: summing, 2: after the stop
    int first = 0, stopRow = 0, next = -1;
    long long tolerated = 0;
    int zeros = 0;        // values of 0 or less from the first positive one on
    int zerosAtLast = 0;  // of them, those before the last positive value after the stop
    double all = 0.0, later = 0.0;
  };
  std::vector<Scan> scans(static_cast<std::size_t>(runCount) + 1);
  for (Scan& scan : scans) scan.tolerated = igz;
  for (int u = 0; u < length; u += step) {
    const MassRow& row = fragment.corrected[u];
    for (int j = 1; j <= runCount; ++j) {
      Scan& scan = scans[static_cast<std::size_t>(j)];
      const double v = row[j];
      if (scan.phase == 0) {
        if (!(v > 0)) continue;
        scan.phase = 1;
        scan.first = u;
        scan.all = scan.all + v;
        continue;
      }
      if (scan.phase == 1 && v <= 0) {
        if (scan.tolerated-- <= 0) {
          scan.phase = 2;
          scan.stopRow = u;
        }
      }
      if (v > 0) {
        scan.all = scan.all + v;
        if (scan.phase == 2) {
          scan.later = scan.later + v;
          if (scan.next < 0) scan.next = u;
          scan.zerosAtLast = scan.zeros;
        }
      } else if (v <= 0) {
        ++scan.zeros;
      }
    }
  }
  for (int run = 1; run <= runCount; ++run) {
    const Scan& scan = scans[static_cast<std::size_t>(run)];
    if (scan.phase != 2 || scan.next < 0 || !(scan.later >= 1e-3 * scan.all)) continue;
    EarlyStop stop;
    stop.found = true;
    stop.firstPositive = scan.first;
    stop.stopRow = scan.stopRow;
    stop.nextPositive = scan.next;
    stop.igzToInclude = scan.zerosAtLast;
    stop.laterShare = scan.later / scan.all;
    ++stops.samples;
    if (stops.samples == 1 || stop.laterShare > stops.worst.laterShare) {
      stops.worst = stop;
      stops.worstRun = run;
    }
    if (stop.igzToInclude > stops.igzToInclude) stops.igzToInclude = stop.igzToInclude;
  }
  return stops;
}

std::string describeEarlyStops(const RunFragment& fragment, const EarlyStops& stops) {
  const long long mass = fragment.mass;
  const EarlyStop& worst = stops.worst;
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(1);
  text << "the enrichment of " << fragment.identifier << " at mass " << mass << " stops early in " << stops.samples
       << " of " << fragment.runCount << (fragment.runCount == 1 ? " sample" : " samples") << "; worst in sample "
       << (*fragment.headerNames)[static_cast<std::size_t>(stops.worstRun) + 1] << ": it stops at mass "
       << mass + worst.stopRow << ", a value of 0 or less after its first positive value at mass "
       << mass + worst.firstPositive << ", while the corrected values from mass " << mass + worst.nextPositive
       << " on hold " << 100 * worst.laterShare << " % of the series; run with -igz " << stops.igzToInclude
       << " to include every later value";
  return text.str();
}

SampleSums sumSample(const RunFragment& fragment, int run) {
  // The sums run over the series in row order.
  SampleSums sums;
  for (int u = 0; u < fragment.seriesLength; ++u) {
    sums.area = sums.area + fragment.area[u][run];
    sums.corrected = sums.corrected + fragment.corrected[u][run];
  }
  return sums;
}

bool hasFractions(const SampleSums& sums) { return sums.corrected > 0 && std::isfinite(sums.corrected); }

bool hasResiduals(const SampleSums& sums) { return sums.area != 0; }

void computeResiduals(const RunFragment& fragment, int run, double areaSum, double* residuals) {
  const int length = fragment.seriesLength;
  if (fragment.forwardModel != nullptr) {
    for (int u = 0; u < length; ++u) residuals[u] = (fragment.area[u][run] - fragment.forwardModel[u][run]) / areaSum;
    return;
  }
  // What the label isotopologues would show at the tracer's purity: y =
  // (the purity matrix) x over the label rows, x elsewhere.
  std::array<double, seriesRows> labelled;
  for (int u = 0; u < length; ++u) labelled[u] = fragment.corrected[u][run];
  if (fragment.purity != nullptr) {
    const int shift = fragment.labelShift;
    for (int a = 0; a <= fragment.labelCount; ++a) {
      double sum = 0.0;
      for (int i = a; i <= fragment.labelCount; ++i) {
        sum = sum + fragment.purity->entry(a, i) * fragment.corrected[i * shift][run];
      }
      labelled[a * shift] = sum;
    }
  }
  for (int u = 0; u < length; ++u) {
    // The forward model at U = u: sum over c = 0..u of model[u - c] * y[c].
    double modelled = 0.0;
    for (int c = 0; c <= u; ++c) modelled = modelled + fragment.model[u - c] * labelled[c];
    residuals[u] = (fragment.area[u][run] - modelled) / areaSum;
  }
}
