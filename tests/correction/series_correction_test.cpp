// The correction matrix and the in-place correction of a fragment's series.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "correction/correction.h"
#include "base/messages.h"
#include "output/output.h"
#include "support/test_support.h"

namespace {
// Checks that correcting a fragment's series removes the natural isotope patterns of its atom
// types, in place and run by run. The helpers build a fragment and a table of series rows,
// correctFragment rewrites the run columns, and the tests compare them with hand-worked values or
// with a truth that was first convolved with known patterns. Atom types are corrected one after
// the other, and the last one in a fragment is left uncorrected, so a fragment needs at least two
// types for anything to change. Other cases cover short series, a zero diagonal and sizes that
// must be refused.
AtomTypeEntry atomType(const char* name, int count, std::vector<double> abundance) {
  AtomTypeEntry entry;
  entry.name = name;
  entry.count = count;
  entry.isotopes.isotopeCount = static_cast<int>(abundance.size());
  for (std::size_t i = 0; i < abundance.size(); ++i) entry.isotopes.abundance[i] = abundance[i];
  return entry;
}

FragmentDef fragmentOf(int mass, int seriesLength, std::vector<AtomTypeEntry> types) {
  FragmentDef fragment;
  fragment.mass = mass;
  fragment.rangeFirst = mass;
  fragment.rangeSecond = seriesLength - 1;
  fragment.atomTypeCount = static_cast<int>(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    fragment.atomTypes[t] = types[t];
    fragment.atomTotal += types[t].count;
  }
  // Comes last because it reads the finished atom types. The tests' values fit one plus the sum of
  // count * (isotopes - 1): X with 2 atoms and Y with 1, two isotopes each, give 2 + 1 + 1 = 4.
  fragment.maxShift = computeMaxShift(fragment);
  return fragment;
}

// Holds the large tables on the heap, fresh for each Fixture. Column 0 of a row is the mass and
// the runs start at column 1, so the index passed to run() and formatted() is 1-based.
struct Fixture {
  std::unique_ptr<MassSeries> series = makeTable<MassSeries>();
  std::unique_ptr<CorrectionStores> stores = makeTable<CorrectionStores>();

  // Fills rows 0.. with masses from 100 and the given runs (one vector per run).
  void fill(const std::vector<std::vector<double>>& runs) {
    for (std::size_t j = 0; j < runs.size(); ++j) {
      for (std::size_t r = 0; r < runs[j].size(); ++r) {
        series->rows[r][0] = 100.0 + static_cast<double>(r);
        series->rows[r][j + 1] = runs[j][r];
      }
    }
  }
  std::vector<double> run(int j, int rows) const {
    std::vector<double> values;
    for (int r = 0; r < rows; ++r) values.push_back(series->rows[r][j]);
    return values;
  }
  // Compares as output text, so expected values can be given to six significant digits instead of
  // bit for bit.
  std::vector<std::string> formatted(int j, int rows) const {
    std::vector<std::string> values;
    for (double v : run(j, rows)) values.push_back(formatNumber(v));
    return values;
  }
};

// The fragment of the worked example: one corrected atom type (2 atoms,
// abundances 0.9 and 0.1) and a last atom type of one atom with two isotopes.
FragmentDef workedExample() {
  // X has the pattern 0.9 * 0.9 = 0.81, 2 * 0.9 * 0.1 = 0.18 and 0.1 * 0.1 = 0.01. Y comes last,
  // so its abundances don't affect the corrected values.
  return fragmentOf(100, 3, {atomType("X", 2, {0.9, 0.1}), atomType("Y", 1, {0.5, 0.5})});
}

TEST(CorrectFragment, GivesTheWorkedExample) {
  Fixture f;
  f.fill({{100, 40, 10}, {100, 20, 1}, {-10, 0, 5}});
  const FragmentDef fragment = workedExample();
  EXPECT_EQ(4, fragment.maxShift);
  correctFragment(*f.series, 0, 3, fragment, 3, "T", *f.stores);
  // Forward substitution by hand: 100 / 0.81 = 123.457, then (40 - 0.18 * 123.457) / 0.81 =
  // 21.9479, then (10 - 0.18 * 21.9479 - 0.01 * 123.457) / 0.81 = 5.94422.
  EXPECT_EQ((std::vector<std::string>{"123.457", "21.9479", "5.94422"}), f.formatted(1, 3));
  // Row 1 would be (20 - 22.222) / 0.81, below zero, and becomes 0. Row 2 must use that 0: (1 -
  // 1.23457) / 0.81 is negative too, while the unclamped value would have made it positive.
  EXPECT_EQ((std::vector<std::string>{"123.457", "0", "0"}), f.formatted(2, 3));
  // A negative first row is kept. Row 1 is expected to stay 0 although the plain formula gives
  // 2.74, and row 2 builds on that 0: (5 + 0.123457) / 0.81 = 6.32526.
  EXPECT_EQ((std::vector<std::string>{"-12.3457", "0", "6.32526"}), f.formatted(3, 3));
  EXPECT_FALSE(std::signbit(f.series->rows[1][2]));  // clamped to +0
  EXPECT_EQ(100.0, f.series->rows[0][0]);
  EXPECT_EQ(102.0, f.series->rows[2][0]);
}

// Entry (r, c) is P(r - c). The 4 x 4 build is larger than the three shifts, so the corner (3, 0)
// must be written as 0.
TEST(BuildCorrectionMatrix, PlacesTheDistributionBelowTheDiagonal) {
  auto matrix = makeTable<CorrectionMatrix>();
  ShiftDistribution p;
  p.probability[0] = 0.81;
  p.probability[1] = 0.18;
  p.probability[2] = 0.01;
  p.shiftCount = 3;
  matrix->entry[4][4] = 7;  // a stale entry outside the build stays
  buildCorrectionMatrix(p, 4, *matrix);
  const double expected[4][4] = {{0.81, 0, 0, 0}, {0.18, 0.81, 0, 0}, {0.01, 0.18, 0.81, 0}, {0, 0.01, 0.18, 0.81}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(expected[r][c], matrix->entry[r][c]) << r << "," << c;
  }
  EXPECT_EQ(7.0, matrix->entry[4][4]);
}

// measured = M * truth for a lower-triangular Toeplitz M with first column p.
std::vector<double> convolve(const std::vector<double>& truth, const std::vector<double>& p) {
  std::vector<double> measured(truth.size(), 0.0);
  for (std::size_t r = 0; r < truth.size(); ++r) {
    for (std::size_t c = 0; c <= r; ++c) {
      // Shifts past the end of p count as zero. With truth {100, 50} and p {0.81, 0.18}, row 1 is
      // 0.18 * 100 + 0.81 * 50 = 58.5.
      if (r - c < p.size()) measured[r] += p[r - c] * truth[c];
    }
  }
  return measured;
}

std::vector<double> patternOf(int n, std::vector<double> a) {
  auto store = makeTable<CompositionStore>();
  ShiftDistribution p;
  computeShiftDistribution(n, static_cast<int>(a.size()), a.data(), *store, p);
  return std::vector<double>(p.probability.begin(), p.probability.begin() + p.shiftCount);
}

// Cutting the series at six rows loses nothing, because row r depends only on rows 0 to r. The
// truth is positive throughout, so no clamping hides an error. N is last and therefore isn't part
// of the measured values.
TEST(CorrectFragment, UndoesTwoAtomTypesOneAfterTheOther) {
  const std::vector<double> truth = {1000, 500, 250, 125, 60, 30};
  const std::vector<double> measured =
      convolve(convolve(truth, patternOf(6, {0.9893, 0.0107})), patternOf(3, {0.92223, 0.04685, 0.03092}));
  Fixture f;
  f.fill({measured});
  const FragmentDef fragment = fragmentOf(
      100, 6, {atomType("C", 6, {0.9893, 0.0107}), atomType("Si", 3, {0.92223, 0.04685, 0.03092}),
               atomType("N", 1, {0.99636, 0.00364})});
  correctFragment(*f.series, 0, 6, fragment, 1, "T", *f.stores);
  for (int r = 0; r < 6; ++r) EXPECT_NEAR(truth[r], f.series->rows[r][1], 1e-9 * truth[0]) << r;
}

TEST(CorrectFragment, BuildsAMatrixAsLongAsASeriesPastMaxShift) {
  // maxShift is 3 here, the series has 7 rows: P(s) = 0 beyond shift 2.
  const std::vector<double> truth = {100, 50, 20, 10, 5, 2, 1};
  Fixture f;
  f.fill({convolve(truth, patternOf(2, {0.9, 0.1}))});
  // Y has a single isotope and adds no shift, but it has to be there: without it X would be the
  // last type and stay uncorrected.
  const FragmentDef fragment = fragmentOf(100, 7, {atomType("X", 2, {0.9, 0.1}), atomType("Y", 1, {1.0})});
  EXPECT_EQ(3, fragment.maxShift);
  correctFragment(*f.series, 0, 7, fragment, 1, "T", *f.stores);
  for (int r = 0; r < 7; ++r) EXPECT_NEAR(truth[r], f.series->rows[r][1], 1e-9) << r;
}

TEST(CorrectFragment, SkipsTheLastZeroCountAndSingleIsotopeAtomTypes) {
  Fixture f;
  f.fill({{100, 40, 10}});
  const std::vector<FragmentDef> untouched = {
      fragmentOf(100, 3, {atomType("X", 0, {0.9, 0.1}), atomType("P", 4, {1.0}), atomType("C", 2, {0.9, 0.1})}),
      fragmentOf(100, 3, {atomType("C", 2, {0.9, 0.1})}),
      fragmentOf(100, 3, {}),
  };
  // The same series goes through all three fragments, so each pass must leave it exactly as it was
  // for the next.
  for (const FragmentDef& fragment : untouched) {
    correctFragment(*f.series, 0, 3, fragment, 1, "T", *f.stores);
    EXPECT_EQ((std::vector<double>{100, 40, 10}), f.run(1, 3));
  }
}

TEST(CorrectFragment, ShortSeriesAreOnlyDividedOrLeftAlone) {
  Fixture f;
  f.fill({{81, 40, 10}});
  const FragmentDef fragment = workedExample();
  correctFragment(*f.series, 0, 0, fragment, 1, "T", *f.stores);
  correctFragment(*f.series, 0, -5, fragment, 1, "T", *f.stores);
  EXPECT_EQ((std::vector<double>{81, 40, 10}), f.run(1, 3));
  correctFragment(*f.series, 0, 1, fragment, 1, "T", *f.stores);
  // A one-row series only needs the division by P(0). The hexadecimal literal is 0.81 to the last
  // bit, because the vectors are compared exactly and 0.9 * 0.9 may round differently.
  EXPECT_EQ((std::vector<double>{81 / 0x1.9eb851eb851ecp-1, 40, 10}), f.run(1, 3));
}

TEST(CorrectFragment, AZeroDiagonalGivesInfinityAndNaN) {
  Fixture f;
  f.fill({{100, 40, 10}, {0, 0, 0}});
  const FragmentDef fragment = fragmentOf(100, 3, {atomType("X", 2, {0.0, 1.0}), atomType("Y", 1, {0.5, 0.5})});
  correctFragment(*f.series, 0, 3, fragment, 2, "T", *f.stores);
  // Both atoms must take the heavier isotope, so P(0) = 0 and 100 / 0 is infinity. Row 1 then
  // needs 0 * infinity, which is NaN and carries on into row 2. In the second run 0 / 0 is NaN
  // from the start.
  EXPECT_EQ(INFINITY, f.series->rows[0][1]);
  EXPECT_TRUE(std::isnan(f.series->rows[1][1]));
  EXPECT_TRUE(std::isnan(f.series->rows[2][1]));
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(std::isnan(f.series->rows[r][2])) << r;
}

TEST(CorrectFragment, RefusesAtomTypesAndMatricesBeyondTheStores) {
  struct BadCase {
    FragmentDef fragment;
    int seriesLength;
    const char* message;
  };
  // The matrix side is the larger of maxShift and the series length: 401 comes from the series,
  // 451 from 50 + 400 + 1 shifts. The last atom type counts towards that size although it isn't
  // corrected.
  const BadCase cases[] = {
      {fragmentOf(100, 3, {atomType("H", 100, {0.9, 0.1}), atomType("C", 1, {0.9, 0.1})}), 3,
       "Atom type H of identifier T with mass 100 has 100 atoms with 2 isotopes; its isotope pattern can be "
       "expanded for at most 99 atoms of an atom type with 2 isotopes!\n"},
      {fragmentOf(100, 3, {atomType("Q", 19, {0.7, 0.1, 0.1, 0.1}), atomType("C", 1, {0.9, 0.1})}), 3,
       "has 19 atoms with 4 isotopes; its isotope pattern can be expanded for at most 18 atoms"},
      {fragmentOf(100, 3, {atomType("Z", 5, std::vector<double>(10, 0.1)), atomType("C", 1, {0.9, 0.1})}), 3,
       "has 5 atoms with 10 isotopes"},
      {fragmentOf(100, 401, {atomType("C", 2, {0.9, 0.1}), atomType("N", 1, {0.9, 0.1})}), 401,
       "The correction of identifier T with mass 100 needs a 401 x 401 matrix (4 mass shifts, a series of 401 "
       "masses); at most 400 x 400 is possible!\n"},
      {fragmentOf(100, 3, {atomType("C", 50, {0.9, 0.1}), atomType("H", 400, {0.9, 0.1})}), 3,
       "needs a 451 x 451 matrix"},
  };
  for (const BadCase& c : cases) {
    Fixture f;
    EXPECT_FATAL(correctFragment(*f.series, 0, c.seriesLength, c.fragment, 1, "T", *f.stores), ::testing::HasSubstr(c.message));
  }
  // An uncorrected last atom type may be as large as it likes.
  Fixture f;
  f.fill({{1, 2, 3}});
  // 1000 H atoms would exceed both limits, but H is the only type and so the last one: nothing is
  // corrected and no matrix is needed.
  correctFragment(*f.series, 0, 3, fragmentOf(100, 3, {atomType("H", 1000, {0.9, 0.1})}), 1, "T", *f.stores);
  EXPECT_EQ((std::vector<double>{1, 2, 3}), f.run(1, 3));
}
}  // namespace
