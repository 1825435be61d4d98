// The enrichment of one run: the igz rule, its messages, NA, and the weights.
#include <climits>
#include <cmath>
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
struct PercentCase {
  const char* name;
  std::vector<double> values;  // rows 0.. of run 1, the fragment starting at row 0
  int igz;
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
                int mass, std::string* log, int runIndex = 1) {
  auto series = makeTable<MassSeries>();
  for (std::size_t r = 0; r < values.size(); ++r) series->rows[r][runIndex] = values[r];
  resetMessages();
  const std::optional<double> percent =
      computeAtomPercent(*series, 0, seriesLength, runIndex, igzValue, lastAtomCount, mass, "Gly");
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
  EXPECT_EQ(ignored(101, 1) + ignored(103, 1), log);

  // A tolerated negative value changes neither sum.
  EXPECT_EQ(run({5, 0, 4}, 3, 1, 1, 100, &log), run({5, -7, 4}, 3, 1, 1, 100, &log));

  // The largest igz: every non-positive value after the first positive one is logged.
  EXPECT_EQ("0", run({5, 0, -1}, 3, INT_MAX, 1, 2147483646, &log));
  EXPECT_EQ(ignored(2147483647, 1) + std::string(zeroAt) +
                "2147483648 for identifier Gly in run 1. The value was ignored due to igz > 0.\n",
            log);
}

TEST(ComputeAtomPercent, CarriesNaNIntoTheResult) {
  std::string log;
  EXPECT_EQ("nan", run({10, NAN, 5}, 3, 0, 1, 100, &log));
  EXPECT_EQ("NA", run({NAN, NAN}, 2, 0, 1, 100, &log));  // state never starts
}
}  // namespace
