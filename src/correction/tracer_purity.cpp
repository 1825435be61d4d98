// The correction for the tracer's impurity: a labelled position carries the
// tracer's heavy isotope with probability P only, so a molecule with i
// labelled positions shows j heavy atoms with probability C(i, j) * P^j *
// (1 - P)^(i - j). Once every other atom type is corrected for, the label
// isotopologues of a series are that upper-triangular matrix times the true
// ones, which back substitution from the highest one down undoes.
#include "correction/correction.h"

namespace {
// The label isotopologues a fragment's series holds: the last atom type's
// count n, the shift s of its heaviest isotope (the last mass shift with an
// abundance above 0; a 0 stands for a mass without an isotope), and the
// highest j <= n whose row j * s lies in the series; highest -1 when the step
// does not apply.
struct LabelRows {
  int shift = 0;
  int highest = -1;
};

LabelRows labelRowsOf(const FragmentDef& fragment, int seriesLength) {
  LabelRows rows;
  if (fragment.atomTypeCount <= 0 || seriesLength <= 0) return rows;
  const AtomTypeEntry& label = fragment.atomTypes[fragment.atomTypeCount - 1];
  if (label.count <= 0 || label.isotopes.isotopeCount < 2) return rows;
  const int shift = labelShiftOf(fragment);
  if (shift == 0) return rows;
  rows.shift = shift;
  const int reachable = (seriesLength - 1) / rows.shift;
  rows.highest = label.count < reachable ? label.count : reachable;
  return rows;
}
}  // namespace

void buildPurityMatrix(double purity, PurityMatrix& matrix) {
  matrix.purity = purity;
  matrix.entries.assign(static_cast<std::size_t>(seriesRows) * seriesRows, 0.0);
  const double impurity = 1.0 - purity;
  std::array<double, seriesRows> heavy{};
  std::array<double, seriesRows> light{};
  for (int j = 0; j < seriesRows; ++j) {
    heavy[j] = exactPower(purity, j);
    light[j] = exactPower(impurity, j);
  }
  // C(i, j) by Pascal's rule, row i from row i - 1 (exact while the
  // coefficients stay below 2^53, that is for i <= 56).
  std::array<double, seriesRows> binomial{};
  binomial[0] = 1.0;
  for (int i = 0; i < seriesRows; ++i) {
    if (i > 0) {
      for (int j = i; j > 0; --j) binomial[j] = binomial[j] + binomial[j - 1];
    }
    for (int j = 0; j <= i; ++j) {
      matrix.entries[static_cast<std::size_t>(j) * seriesRows + static_cast<std::size_t>(i)] =
          binomial[j] * heavy[j] * light[i - j];
    }
  }
}

void correctTracerPurity(MassSeries& series, int firstRow, int seriesLength, const FragmentDef& fragment,
                         int runCount, const PurityMatrix& matrix, std::array<double, maxRuns + 1>& sum,
                         FragmentTrace* trace) {
  const LabelRows label = labelRowsOf(fragment, seriesLength);
  if (trace != nullptr) {
    trace->purity = label.highest >= 0 ? &matrix : nullptr;
    trace->labelShift = label.shift;
    trace->labelCount = label.highest;
  }
  // From the highest label isotopologue down: x[j] = (observed[j] - the sum
  // over i > j, ascending, of entry(j, i) * x[i]) / entry(j, j), where x[i]
  // is already corrected; a negative result is set to 0.
  for (int j = label.highest; j >= 0; --j) {
    for (int q = 1; q <= runCount; ++q) sum[q] = 0.0;
    for (int i = j + 1; i <= label.highest; ++i) {
      const double m = matrix.entry(j, i);
      const double* x = series.rows[firstRow + i * label.shift].data();
      for (int q = 1; q <= runCount; ++q) sum[q] = sum[q] + m * x[q];
    }
    const double diagonal = matrix.entry(j, j);
    double* v = series.rows[firstRow + j * label.shift].data();
    for (int q = 1; q <= runCount; ++q) {
      const double corrected = (v[q] - sum[q]) / diagonal;
      if (corrected < 0) {
        v[q] = 0.0;
        if (trace != nullptr) trace->clamped[j * label.shift][q] = true;
      } else {
        v[q] = corrected;
      }
    }
  }
}
