// The peers' models: the correction for the label's natural abundance
// (correctTracerNaturalAbundance) and the least-squares fit (fitLeastSquares,
// computeFitEnrichments), against worked examples computed in exact rational
// arithmetic by tests/reference/peer_models.py, and their edge cases.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "correction/correction.h"
#include "support/test_support.h"

namespace {
// Checks two models that replace a measured mass series by label fractions in place. Worked
// examples are read from a text file into cases, written into the series run by run and passed to
// the model the case names; the changed series, the clamp marks, the refitted values and the
// percentages are then compared. The later tests build their fragments in code and check
// properties instead of stored results: untouched series, optimality of the fit, and an end on
// NaN. In every fragment the last atom type is the label.
struct RunValues {
  std::vector<double> y, x;
  std::vector<int> clamped;
  bool hasPercent = false;
  double percent = 0.0;
};

struct PeerCase {
  std::string name;
  // Exactly "tracer-na" selects the correction that follows correctFragment. Any other text
  // selects the fit, which takes the label's natural abundance into account if the text contains
  // "tracer-na".
  std::string mode;
  double purity = 1.0;
  FragmentDef fragment;
  std::vector<RunValues> runs;
};

// Takes everything left on the line, so the key and any leading fields must have been read before.
std::vector<double> readNumbers(std::istringstream& in) {
  std::vector<double> values;
  std::string word;
  while (in >> word) values.push_back(std::strtod(word.c_str(), nullptr));
  return values;
}

// Each line starts with a key and applies to the case opened last. Within a case the runs line
// must come before the lines with values, because these index into the runs it creates.
std::vector<PeerCase> readCases() {
  std::istringstream file(readFile(std::string(MERVANTO_TEST_DATA) + "/correction/peer_models.txt"));
  std::vector<PeerCase> cases;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "case") {
      cases.emplace_back();
      std::getline(in >> std::ws, cases.back().name);
      continue;
    }
    // Lines before the first case are skipped, so back() below has a case to return; the test for
    // an empty key must precede key[0].
    if (cases.empty() || key.empty() || key[0] == '#' || key == "end") continue;
    PeerCase& c = cases.back();
    if (key == "mode") {
      std::getline(in >> std::ws, c.mode);
    } else if (key == "purity") {
      c.purity = readNumbers(in).at(0);
    } else if (key == "type") {
      AtomTypeEntry& type = c.fragment.atomTypes[c.fragment.atomTypeCount++];
      in >> type.name >> type.count;
      const std::vector<double> abundances = readNumbers(in);
      type.isotopes.isotopeCount = static_cast<int>(abundances.size());
      for (std::size_t i = 0; i < abundances.size(); ++i) type.isotopes.abundance[i] = abundances[i];
      // Adds the heaviest shift of this type; the runs line adds 1 for the unshifted row. H4 C3
      // with two isotopes each gives 4 + 3 + 1 = 8.
      c.fragment.maxShift += type.count * (type.isotopes.isotopeCount - 1);
    } else if (key == "runs") {
      int runs = 0;
      in >> runs;
      c.runs.resize(static_cast<std::size_t>(runs));
      c.fragment.maxShift += 1;
    } else {
      int run = 0;
      in >> run;
      // Runs count from 1 in the file and from 0 here; at() throws for a run that was not
      // announced.
      RunValues& r = c.runs.at(static_cast<std::size_t>(run - 1));
      if (key == "y") r.y = readNumbers(in);
      if (key == "x") r.x = readNumbers(in);
      if (key == "clamped") {
        for (double v : readNumbers(in)) r.clamped.push_back(static_cast<int>(v));
      }
      if (key == "percent") {
        std::string word;
        in >> word;
        r.hasPercent = word != "NA";
        if (r.hasPercent) r.percent = std::strtod(word.c_str(), nullptr);
      }
    }
  }
  return cases;
}

// Not 0, so that an index which leaves out the fragment's first row shows up as a wrong value.
constexpr int firstRow = 3;

TEST(PeerModels, MatchTheExactWorkedExamples) {
  const std::vector<PeerCase> cases = readCases();
  // A file that is missing or cut short would otherwise pass with fewer cases, or none.
  ASSERT_EQ(11u, cases.size());
  auto stores = makeTable<CorrectionStores>();
  auto series = makeTable<MassSeries>();
  auto trace = makeTable<FragmentTrace>();
  for (const PeerCase& c : cases) {
    FragmentDef fragment = c.fragment;
    // The first run sets the length for the whole case, so all its runs need that many values.
    const int length = static_cast<int>(c.runs.at(0).y.size());
    fragment.mass = 100;
    fragment.rangeFirst = 100;
    // A distance from the first mass, not a mass: four rows give 3.
    fragment.rangeSecond = length - 1;
    const int runCount = static_cast<int>(c.runs.size());
    for (int q = 1; q <= runCount; ++q) {
      for (int u = 0; u < length; ++u) series->rows[firstRow + u][q] = c.runs[q - 1].y[u];
    }
    std::unique_ptr<PurityMatrix> purity;
    // A purity of 1 leaves the pointer null, and the models then run without a purity matrix.
    if (c.purity < 1) {
      purity = std::make_unique<PurityMatrix>();
      buildPurityMatrix(c.purity, *purity);
    }
    const double labelCount = fragment.atomTypes[fragment.atomTypeCount - 1].count;
    EnrichmentRow enrichments;
    if (c.mode == "tracer-na") {
      // This model continues from the corrected series, so the order of the two calls matters. The
      // fit in the other branch starts from the measured values and must not be preceded by this
      // call.
      correctFragment(*series, firstRow, length, fragment, runCount, "Id", *stores, trace.get());
      EXPECT_EQ(PeerModelOutcome::applied, correctTracerNaturalAbundance(*series, firstRow, length, fragment, runCount,
                                                                         purity.get(), *stores, trace.get()))
          << c.name;
      computeEnrichments(*series, firstRow, length, runCount, 0, labelCount, fragment, "Id", enrichments, trace.get());
    } else {
      const bool tracerNa = c.mode.find("tracer-na") != std::string::npos;
      EXPECT_EQ(PeerModelOutcome::applied, fitLeastSquares(*series, firstRow, length, fragment, runCount, purity.get(),
                                                           tracerNa, "Id", *stores, trace.get()))
          << c.name;
      computeFitEnrichments(*series, firstRow, length, runCount, labelCount, fragment, enrichments, trace.get());
    }
    for (int q = 1; q <= runCount; ++q) {
      const RunValues& want = c.runs[q - 1];
      double total = 0.0;
      // Rounding errors grow with the size of the values, so the tolerances scale with the run's
      // absolute sum; for a run of zeros they are 0 and the match must be exact.
      for (double v : want.y) total += std::fabs(v);
      bool anyClamped = false;
      for (int u = 0; u < length; ++u) {
        EXPECT_NEAR(want.x[u], series->rows[firstRow + u][q], 1e-11 * total) << c.name << " run " << q << " row " << u;
        EXPECT_EQ(want.clamped[u] != 0, trace->clamped[u][q]) << c.name << " run " << q << " row " << u;
        anyClamped = anyClamped || want.clamped[u] != 0;
      }
      // Where nothing was clamped, the forward model gives the series back
      // (a square fit, or the exact correction).
      const bool square = length == static_cast<int>(labelCount) + 1;
      ASSERT_TRUE(trace->hasFitted) << c.name;
      // With more rows than unknowns the fit leaves residuals even when nothing is clamped, so
      // only a square fit has to give the measured values back: 3 labels have 4 unknowns and need
      // exactly 4 rows.
      if (!anyClamped && (c.mode == "tracer-na" || square)) {
        for (int u = 0; u < length; ++u) {
          EXPECT_NEAR(want.y[u], trace->fitted[u][q], 1e-11 * total) << c.name << " run " << q << " row " << u;
        }
      }
      EXPECT_EQ(want.hasPercent, enrichments.computed[q]) << c.name << " run " << q;
      if (want.hasPercent) {
        EXPECT_NEAR(want.percent, enrichments.percent[q], 1e-9) << c.name << " run " << q;
      }
    }
  }
}
}  // namespace

namespace {
AtomTypeEntry atomType(const char* name, int count, std::vector<double> abundances) {
  AtomTypeEntry entry;
  entry.name = name;
  entry.count = count;
  entry.isotopes.isotopeCount = static_cast<int>(abundances.size());
  for (std::size_t i = 0; i < abundances.size(); ++i) entry.isotopes.abundance[i] = abundances[i];
  return entry;
}

FragmentDef fragmentOf(std::vector<AtomTypeEntry> types, int length) {
  FragmentDef fragment;
  fragment.mass = 100;
  fragment.rangeFirst = 100;
  fragment.rangeSecond = length - 1;
  // Starts at 1 for the unshifted row, then adds count * (isotopes - 1) per type: H20 O3 C2 gives
  // 1 + 20 + 6 + 2 = 29.
  fragment.maxShift = 1;
  fragment.atomTypeCount = static_cast<int>(types.size());
  for (std::size_t t = 0; t < types.size(); ++t) {
    fragment.atomTypes[t] = types[t];
    fragment.maxShift += types[t].count * (types[t].isotopes.isotopeCount - 1);
  }
  return fragment;
}

const std::vector<double> carbon = {0.9893, 0.0107};
const std::vector<double> oxygen = {0.99757, 0.00038, 0.00205};
const std::vector<double> hydrogen = {0.999885, 0.000115};

// Neither model touches a series it does not apply to; the run corrects it as without them.
TEST(PeerModels, LeaveSeriesTheyDoNotApplyTo) {
  struct Case {
    const char* what;
    std::vector<AtomTypeEntry> types;
    int length;
    PeerModelOutcome outcome;
  };
  // n labels of shift s reach row n * s. Three 13C reach row 3 but the series ends at row 2; two
  // 18O reach row 4 but it ends at row 3.
  const Case cases[] = {
      {"three carbons over three rows", {atomType("H", 4, hydrogen), atomType("C", 3, carbon)}, 3,
       PeerModelOutcome::tooShort},
      {"two 18O over four rows", {atomType("O", 2, oxygen)}, 4, PeerModelOutcome::tooShort},
      {"an empty series", {atomType("C", 1, carbon)}, 0, PeerModelOutcome::tooShort},
      {"no label atoms", {atomType("H", 4, hydrogen), atomType("C", 0, carbon)}, 3, PeerModelOutcome::noLabel},
      {"a single isotope", {atomType("P", 2, {1.0})}, 3, PeerModelOutcome::noLabel},
      {"only the lightest isotope present", {atomType("X", 2, {1.0, 0.0})}, 3, PeerModelOutcome::noLabel},
      {"no atom types", {}, 3, PeerModelOutcome::noLabel},
  };
  auto stores = makeTable<CorrectionStores>();
  auto series = makeTable<MassSeries>();
  for (const Case& c : cases) {
    const FragmentDef fragment = fragmentOf(c.types, c.length);
    // Five rows are filled although no case is longer than four, so a write past the series is
    // noticed too.
    for (int u = 0; u < 5; ++u) series->rows[firstRow + u][1] = 100.0 - u;
    EXPECT_EQ(c.outcome, correctTracerNaturalAbundance(*series, firstRow, c.length, fragment, 1, nullptr, *stores))
        << c.what;
    // Runs on the same rows without refilling them, since the call before must have left them
    // alone; the loop below checks both calls at once.
    EXPECT_EQ(c.outcome, fitLeastSquares(*series, firstRow, c.length, fragment, 1, nullptr, true, "Id", *stores))
        << c.what;
    for (int u = 0; u < 5; ++u) EXPECT_EQ(100.0 - u, series->rows[firstRow + u][1]) << c.what << " row " << u;
  }
}

// On larger series the fit meets the optimality conditions of x >= 0: the
// gradient M^T (y - M x) is 0 where x > 0 and at most 0 where x = 0, within
// rounding; M is rebuilt here from the fit of unit series (column i is the
// fit's model of the series that is x_i = 1 alone).
TEST(PeerModels, FitMeetsTheOptimalityConditions) {
  auto stores = makeTable<CorrectionStores>();
  auto series = makeTable<MassSeries>();
  auto trace = makeTable<FragmentTrace>();
  std::unique_ptr<PurityMatrix> purity = std::make_unique<PurityMatrix>();
  buildPurityMatrix(0.98, *purity);
  unsigned state = 12345;
  auto next = [&state]() {
    // Unsigned wrap-around is well defined, so the sequence is the same everywhere. The low bits
    // of such a generator repeat quickly, hence the shift by 8 before the remainder.
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 100000);
  };
  int constrained = 0;
  for (int n = 2; n <= 12; n += 2) {
    // Always more rows than the n + 1 unknowns: n = 4 gives 7 rows for 5.
    const int length = n + 1 + n / 2;
    const FragmentDef fragment = fragmentOf({atomType("H", 20, hydrogen), atomType("O", 3, oxygen),
                                             atomType("C", n, carbon)}, length);
    const int runs = 40;
    for (int q = 1; q <= runs; ++q) {
      // In every third run the odd rows are 100 times smaller. Such a jagged series pushes some
      // unknowns against zero.
      for (int u = 0; u < length; ++u) series->rows[firstRow + u][q] = q % 3 == 0 && u % 2 ? next() / 100 : next();
    }
    // The fit overwrites the series with its solution, so the measured values are saved for the
    // residuals.
    std::vector<std::vector<double>> y(runs + 1, std::vector<double>(length));
    for (int q = 1; q <= runs; ++q) {
      for (int u = 0; u < length; ++u) y[q][u] = series->rows[firstRow + u][q];
    }
    ASSERT_EQ(PeerModelOutcome::applied,
              fitLeastSquares(*series, firstRow, length, fragment, runs, purity.get(), true, "Id", *stores, trace.get()));
    // Taken from the stores right after the fit that filled it; the entry for row u and unknown i
    // is at u * (n + 1) + i.
    const std::vector<double> m = stores->peer.matrix;  // row-major, n + 1 columns
    for (int q = 1; q <= runs; ++q) {
      double scale = 0.0;
      for (double v : y[q]) scale += std::fabs(v);
      bool anyZero = false;
      for (int i = 0; i <= n; ++i) {
        double gradient = 0.0;
        for (int u = 0; u < length; ++u) {
          gradient += m[static_cast<std::size_t>(u) * (n + 1) + i] * (y[q][u] - trace->fitted[u][q]);
        }
        const double x = series->rows[firstRow + i][q];
        // Also fails on NaN, for which the comparison is false.
        ASSERT_GE(x, 0.0);
        if (x > 0) {
          EXPECT_NEAR(0.0, gradient, 1e-10 * scale) << "n " << n << " run " << q << " x" << i;
        } else {
          anyZero = true;
          EXPECT_LE(gradient, 1e-10 * scale) << "n " << n << " run " << q << " x" << i;
        }
        // Checked in one direction only: a clamped unknown must be 0, but a 0 need not carry the
        // mark.
        if (trace->clamped[i][q]) {
          EXPECT_EQ(0.0, x) << "n " << n << " run " << q << " x" << i;
        }
      }
      // Adds 1 for a run with at least one unknown at zero, out of 240 runs in all.
      constrained += anyZero;
      // Rows past the last unknown hold no solution and must be cleared, or measured values would
      // remain among the results.
      for (int u = n + 1; u < length; ++u) EXPECT_EQ(0.0, series->rows[firstRow + u][q]);
    }
  }
  EXPECT_GT(constrained, 20);  // the cases reach the active-set method
}

// Values that are not numbers end the fit like any other (no endless search).
TEST(PeerModels, FitEndsOnValuesThatAreNotNumbers) {
  auto stores = makeTable<CorrectionStores>();
  auto series = makeTable<MassSeries>();
  const FragmentDef fragment = fragmentOf({atomType("H", 4, hydrogen), atomType("C", 2, carbon)}, 4);
  // Comparisons with NaN are false, so a search that waits for one to become true could go on
  // forever; the second run mixes NaN with values that are not positive.
  const double values[] = {NAN, -5, 3, INFINITY};
  for (int u = 0; u < 4; ++u) series->rows[firstRow + u][1] = values[u];
  for (int u = 0; u < 4; ++u) series->rows[firstRow + u][2] = u == 1 ? NAN : -100.0 * u;
  EXPECT_EQ(PeerModelOutcome::applied, fitLeastSquares(*series, firstRow, 4, fragment, 2, nullptr, false, "Id", *stores));
  // Two labels have unknowns in rows 0 to 2, so row 3 must be cleared even though it held
  // infinity. The other rows are left unchecked.
  EXPECT_EQ(0.0, series->rows[firstRow + 3][1]);
}
}  // namespace
