// The tracer purity matrix and the back substitution over a series' label
// isotopologues.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "correction/correction.h"
#include "support/test_support.h"

namespace {
// An atom type whose isotopes all have an abundance, or the given ones.
AtomTypeEntry atomType(int count, int isotopeCount, std::vector<double> abundances = {}) {
  AtomTypeEntry entry;
  entry.name = "X";
  entry.count = count;
  entry.isotopes.isotopeCount = isotopeCount;
  for (int i = 0; i < isotopeCount; ++i) {
    entry.isotopes.abundance[i] = abundances.empty() ? 1.0 / isotopeCount : abundances[static_cast<std::size_t>(i)];
  }
  return entry;
}

FragmentDef fragmentOf(std::vector<AtomTypeEntry> types) {
  FragmentDef fragment;
  fragment.atomTypeCount = static_cast<int>(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) fragment.atomTypes[t] = types[t];
  return fragment;
}

const PurityMatrix& matrixOf(double purity) {
  static std::unique_ptr<PurityMatrix> matrix;
  if (!matrix || matrix->purity != purity) {
    matrix = std::make_unique<PurityMatrix>();
    buildPurityMatrix(purity, *matrix);
  }
  return *matrix;
}

TEST(PurityMatrix, HoldsBinomialProbabilitiesInEveryColumn) {
  // At P = 1/2 every entry is C(i, j) / 2^i, exactly, while C(i, j) is.
  const PurityMatrix& half = matrixOf(0.5);
  double binomial[57][57] = {};
  for (int i = 0; i <= 56; ++i) {
    binomial[i][0] = 1;
    for (int j = 1; j <= i; ++j) binomial[i][j] = binomial[i - 1][j - 1] + (j < i ? binomial[i - 1][j] : 0);
    for (int j = 0; j <= i; ++j) EXPECT_EQ(std::ldexp(binomial[i][j], -i), half.entry(j, i)) << i << " " << j;
    if (i + 1 < seriesRows) {
      EXPECT_EQ(0.0, half.entry(i + 1, i));
    }
  }
  // Any P: each column is a distribution; the diagonal is P^j.
  const PurityMatrix& pure = matrixOf(0.99);
  for (int i = 0; i < seriesRows; i += 37) {
    double sum = 0;
    for (int j = 0; j <= i; ++j) sum += pure.entry(j, i);
    EXPECT_NEAR(1.0, sum, 1e-12) << i;
    EXPECT_EQ(exactPower(0.99, i), pure.entry(i, i));
  }
  EXPECT_EQ(3 * 0.99 * exactPower(1 - 0.99, 2), pure.entry(1, 3));
}

// One run's series before and after the step.
struct PurityCase {
  const char* what;
  std::vector<AtomTypeEntry> types;
  std::vector<double> before;
  std::vector<double> after;
  std::vector<bool> clamped;
};

TEST(CorrectTracerPurity, CorrectsOnlyTheLabelRowsTheSeriesHolds) {
  const double p = 0.5;  // large corrections, exact in binary
  const PurityCase cases[] = {
      // n = 1: x1 = y1 / P, x0 = y0 - (1 - P) x1.
      {"one label atom", {atomType(3, 2), atomType(1, 2)}, {100, 40, 7}, {60, 80, 7}, {false, false, false}},
      // n = 2 over three rows: x2 = 4 y2; x1 = (y1 - 2 P (1 - P) x2) / P; x0 = y0 - (x1 / 2 + x2 / 4).
      {"two label atoms", {atomType(2, 2)}, {100, 60, 10}, {50, 80, 40}, {false, false, false}},
      // x1 would be (10 - 40) / P: set to 0; x0 = 100 - 40 / 4.
      {"a negative result", {atomType(2, 2)}, {100, 10, 10}, {90, 0, 40}, {false, true, false}},
      // A shift of 2: rows 0, 2, 4 are the label's; rows 1 and 3 stay.
      {"18O-like shift", {atomType(2, 3)}, {100, 5, 60, 6, 10}, {50, 5, 80, 6, 40}, {false, false, false, false, false}},
      // Three label atoms, two rows: only j = 0, 1 exist.
      {"a series shorter than the label", {atomType(3, 2)}, {100, 40}, {60, 80}, {false, false}},
      {"no atom types", {}, {100, 40}, {100, 40}, {false, false}},
      {"no label atoms", {atomType(0, 2)}, {100, 40}, {100, 40}, {false, false}},
      {"a single isotope", {atomType(4, 1)}, {100, 40}, {100, 40}, {false, false}},
      // A last mass without an isotope: the heaviest isotope shifts by 1.
      {"heaviest isotope below the last mass", {atomType(1, 3, {0.5, 0.5, 0})}, {100, 40, 7}, {60, 80, 7},
       {false, false, false}},
      // Only the lightest mass has an isotope: nothing to correct.
      {"a single isotope among the masses", {atomType(2, 3, {1, 0, 0})}, {100, 40, 7}, {100, 40, 7},
       {false, false, false}},
  };
  std::unique_ptr<MassSeries> series = makeTable<MassSeries>();
  std::unique_ptr<FragmentTrace> trace = makeTable<FragmentTrace>();
  std::array<double, maxRuns + 1> scratch{};
  for (const PurityCase& c : cases) {
    const int length = static_cast<int>(c.before.size());
    for (int r = 0; r < length; ++r) series->rows[3 + r][1] = c.before[r];
    for (auto& row : trace->clamped) row.fill(false);
    correctTracerPurity(*series, 3, length, fragmentOf(c.types), 1, matrixOf(p), scratch, trace.get());
    for (int r = 0; r < length; ++r) {
      EXPECT_EQ(c.after[r], series->rows[3 + r][1]) << c.what << " row " << r;
      EXPECT_EQ(c.clamped[r], trace->clamped[r][1]) << c.what << " row " << r;
    }
  }
}
}  // namespace
