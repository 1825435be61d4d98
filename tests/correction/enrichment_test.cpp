// The enrichment of one run: the igz rule, its messages, NA, and the weights.
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/messages.h"
#include "correction/correction.h"
#include "output/output.h"
#include "support/test_support.h"

namespace {
// Tests how a column of mass values becomes one enrichment percentage. The helper run() writes the
// values into one column of a series, calls computeAtomPercent and returns the formatted
// percentage, while the text logged on the way goes out through a pointer. The tables and single
// calls then compare both. Further tests vary the mass shift of the label, reach the same rule
// through computeEnrichments, and feed in NaN.
struct PercentCase {
  const char* name;
  std::vector<double> values;  // rows 0.. of run 1, the fragment starting at row 0
  // Number of non-positive values tolerated after the first positive one: 0 stops at the first of
  // them, and a negative number gives NA whatever the values are.
  int igz;
  // Divisor of the weighted mean: percent = 100 * sum(u * v) / (count * sum(v)). For {1000, 200}
  // and 3 atoms this is 20000 / 3600 = 5.55556.
  double lastAtomCount;
  const char* result;  // formatted, or "NA"
  const char* log;
};

const char* const zeroAt = "Found a zero or lower value in at mass ";
std::string ignored(int mass, int run) {
  return std::string(zeroAt) + std::to_string(mass) + " for identifier Gly in run " + std::to_string(run) +
         ". The value was ignored due to igz > 0.\n";
}

const PercentCase percentCases[] = {
    {"Gly run 1, igz 0", {1000, 200, 0, 30}, 0, 3, "5.55556", ""},
    {"Gly run 2, igz 0", {0, 50, 0, 0}, 0, 3, "33.3333", ""},
    {"all zero", {0, 0, 0, 0}, 0, 3, "NA", ""},
    {"all zero or negative under igz", {0, -1, 0, -3}, 5, 3, "NA", ""},
    {"igz 0 stops at the first zero", {10, 10, 0, 1000}, 0, 1, "50", ""},
    {"first positive value at offset 2 keeps weight 2", {0, 0, 10}, 0, 2, "100", ""},
    {"above 100 without clamping", {0, 0, 0, 0, 10}, 0, 1, "400", ""},
    {"negative igz never sums", {10, 20, 30}, -1, 1, "NA", ""},
    {"igz -5", {10, 0, 30}, -5, 1, "NA", ""},
    {"empty series", {}, 0, 1, "NA", ""},
};

std::string run(const std::vector<double>& values, int seriesLength, int igzValue, double lastAtomCount,
                int mass, std::string* log, int runIndex = 1, int labelShift = 1, FragmentTrace* trace = nullptr) {
  auto series = makeTable<MassSeries>();
  for (std::size_t r = 0; r < values.size(); ++r) series->rows[r][runIndex] = values[r];
  // Drops text left by earlier calls, so that the log taken after the computation belongs to this
  // call alone.
  resetMessages();
  const std::optional<double> percent =
      computeAtomPercent(*series, 0, seriesLength, runIndex, igzValue, lastAtomCount, labelShift, mass, "Gly", trace);
  *log = takeLoggedText();
  return percent ? formatNumber(*percent) : "NA";
}

TEST(ComputeAtomPercent, FollowsTheIgzRule) {
  for (const PercentCase& c : percentCases) {
    std::string log;
    EXPECT_EQ(c.result, run(c.values, static_cast<int>(c.values.size()), c.igz, c.lastAtomCount, 218, &log))
        << c.name;
    EXPECT_EQ(c.log, log) << c.name;
  }
}

TEST(ComputeAtomPercent, ToleratesIgzValuesAndLogsEach) {
  std::string log;
  EXPECT_EQ("7.85908", run({1000, 200, 0, 30}, 4, 1, 3, 218, &log));
  EXPECT_EQ(ignored(220, 1), log);
  EXPECT_EQ("33.3333", run({0, 50, 0, 0}, 4, 1, 3, 218, &log, 2));
  EXPECT_EQ(ignored(220, 2), log);

  // 5, 4 and 3 are taken with weights 0, 2 and 4; the zeros at offsets 1 and
  // 3 are tolerated, the one at 5 ends the sum and the 2 is not taken.
  EXPECT_EQ(formatNumber((20 * 100.0) / (2 * 12.0)), run({5, 0, 4, 0, 3, 0, 2}, 7, 2, 2, 100, &log));
  // The tolerance is one budget for the whole series and does not start anew after a positive
  // value: offsets 1 and 3 use up both, so the zero at 5 ends the sum and is not logged.
  EXPECT_EQ(ignored(101, 1) + ignored(103, 1), log);

  // A tolerated negative value changes neither sum.
  EXPECT_EQ(run({5, 0, 4}, 3, 1, 1, 100, &log), run({5, -7, 4}, 3, 1, 1, 100, &log));

  // The largest igz: every non-positive value after the first positive one is logged.
  EXPECT_EQ("0", run({5, 0, -1}, 3, INT_MAX, 1, 2147483646, &log));
  // Mass 2147483646 plus offset 2 no longer fits an int, so the logged mass needs a wider sum.
  // ignored() takes an int, which is why the second message is spelled out.
  EXPECT_EQ(ignored(2147483647, 1) + std::string(zeroAt) +
                "2147483648 for identifier Gly in run 1. The value was ignored due to igz > 0.\n",
            log);
}

struct ShiftCase {
  const char* name;
  std::vector<double> values;
  // Mass units that one label adds; with 2, row 4 weighs as two labels.
  int labelShift;
  int igz;
  double lastAtomCount;
  const char* result;
  std::vector<int> logged;  // masses of the tolerated values, from mass 100
};

// A label that shifts by s counts labels: rows 0, s, 2s, ... only, row U as U / s labels.
TEST(ComputeAtomPercent, CountsLabelsOfALabelThatShiftsByMoreThanOne) {
  const ShiftCase cases[] = {
      {"a fully labelled 18O position reads 100", {0, 0, 100}, 2, 0, 1, "100", {}},
      // 50 with one label, 50 with two, over two positions: (50 + 100) / (2 * 200).
      {"rows between the labels do not count", {100, 7, 50, 3, 50}, 2, 0, 2, "37.5", {}},
      {"a zero between the labels does not stop", {100, 0, 100}, 2, 0, 1, "50", {}},
      {"a zero at a label row stops", {100, 5, 0, 5, 100}, 2, 0, 2, "0", {}},
      // Only the zero at row 2 is tolerated and logged; rows 1 and 3 are not looked at.
      {"igz tolerates label rows only", {100, 0, 0, 0, 100}, 2, 1, 2, "50", {102}},
      {"a first positive value at label row 1", {0, 9, 10}, 2, 0, 1, "100", {}},
      {"a shift of 4", {60, 1, 1, 1, 40}, 4, 0, 1, "40", {}},
      {"a shift of 1 is the plain rule", {100, 0, 100}, 1, 0, 1, "0", {}},
      {"a shift of 0 (no label isotope) is the plain rule", {100, 100}, 0, 0, 1, "50", {}},
  };
  // One trace serves all the cases, so marks of an earlier call must not survive: the shift of 4
  // demands no mark at row 2, a row that the case before it sums.
  std::unique_ptr<FragmentTrace> trace = makeTable<FragmentTrace>();
  for (const ShiftCase& c : cases) {
    std::string log;
    const int length = static_cast<int>(c.values.size());
    EXPECT_EQ(c.result, run(c.values, length, c.igz, c.lastAtomCount, 100, &log, 1, c.labelShift, trace.get()))
        << c.name;
    std::string expectedLog;
    for (int mass : c.logged) expectedLog += ignored(mass, 1);
    EXPECT_EQ(expectedLog, log) << c.name;
    for (int u = 0; u < length; ++u) {
      // Testing the shift first also keeps u % 0 from being evaluated in the case without a label
      // isotope.
      if (c.labelShift > 1 && u % c.labelShift != 0) {
        EXPECT_FALSE(trace->summed[u][1] || trace->skipped[u][1]) << c.name << " row " << u;
      }
    }
  }
}

TEST(ComputeEnrichments, TakesTheShiftOfTheLabelsHeaviestIsotope) {
  auto series = makeTable<MassSeries>();
  const std::vector<double> values = {100, 100, 100};
  for (std::size_t r = 0; r < values.size(); ++r) series->rows[r][1] = values[r];
  struct LabelCase {
    const char* name;
    std::vector<double> abundance;
    const char* result;
  };
  // The shift is the index of the last isotope with a non-zero abundance, not the isotope count
  // less one: {0.5, 0.5, 0} shifts by 1 and sums all three rows, while {0.998, 0, 0.002} shifts by
  // 2 and skips row 1.
  const LabelCase cases[] = {
      {"13C", {0.9893, 0.0107}, "100"},                      // (1 + 2) / (1 * 3)
      {"18O", {0.99757, 0.00038, 0.00205}, "50"},            // rows 0 and 2: 1 / 2
      {"18O without 17O", {0.998, 0, 0.002}, "50"},
      {"a last mass without an isotope", {0.5, 0.5, 0}, "100"},
      {"only the lightest isotope", {1, 0, 0}, "100"},
  };
  for (const LabelCase& c : cases) {
    FragmentDef fragment;
    fragment.mass = 100;
    fragment.atomTypeCount = 1;
    fragment.atomTypes[0].count = 1;
    // The single atom type is also the last one, and the last one is the label.
    fragment.atomTypes[0].isotopes.isotopeCount = static_cast<int>(c.abundance.size());
    for (std::size_t i = 0; i < c.abundance.size(); ++i) fragment.atomTypes[0].isotopes.abundance[i] = c.abundance[i];
    EnrichmentRow row;
    computeEnrichments(*series, 0, 3, 1, 0, 1, fragment, "Gly", row);
    EXPECT_TRUE(row.computed[1]) << c.name;
    EXPECT_EQ(c.result, formatNumber(row.percent[1])) << c.name;
  }
}

TEST(ComputeAtomPercent, CarriesNaNIntoTheResult) {
  std::string log;
  // NaN is neither above zero nor at or below it: after a positive value it is summed and spoils
  // the result, but it cannot start the sum.
  EXPECT_EQ("nan", run({10, NAN, 5}, 3, 0, 1, 100, &log));
  EXPECT_EQ("NA", run({NAN, NAN}, 2, 0, 1, 100, &log));  // state never starts
}
}  // namespace
