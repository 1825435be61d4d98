// The factorial, the enumeration of isotope compositions, the composition
// store's capacity and the mass-shift distribution.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "correction/correction.h"
#include "support/test_support.h"

namespace {
TEST(Fac, IsExactUpTo22AndRoundedStepwiseBeyond) {
  EXPECT_EQ(1.0, fac(0));
  EXPECT_EQ(1.0, fac(1));
  EXPECT_EQ(6.0, fac(3));
  EXPECT_EQ(1124000727777607680000.0, fac(22));
  EXPECT_EQ(25852016738884976640000.0, fac(23));  // the double nearest to 23!
  EXPECT_EQ(fac(23) * 24.0, fac(24));
}

std::string listCompositions(int n, int k, const CompositionStore& store) {
  // One line per shift: its compositions in stored order.
  std::ostringstream text;
  for (int s = 0; s <= n * (k - 1); ++s) {
    text << s << ':';
    for (int c = 0; c < store.compositionCount[s]; ++c) {
      text << " (";
      for (int i = 0; i < k; ++i) text << (i ? "," : "") << store.compositions[s][c][i];
      text << ')';
    }
    text << '\n';
  }
  return text.str();
}

TEST(EnumerateCompositions, GroupsByShiftInCounterOrder) {
  auto store = makeTable<CompositionStore>();
  enumerateCompositions(2, 3, *store);
  // Enumeration order: (2,0,0) (1,1,0) (0,2,0) (1,0,1) (0,1,1) (0,0,2).
  EXPECT_EQ("0: (2,0,0)\n1: (1,1,0)\n2: (0,2,0) (1,0,1)\n3: (0,1,1)\n4: (0,0,2)\n", listCompositions(2, 3, *store));
  enumerateCompositions(1, 4, *store);
  EXPECT_EQ("0: (1,0,0,0)\n1: (0,1,0,0)\n2: (0,0,1,0)\n3: (0,0,0,1)\n", listCompositions(1, 4, *store));
  enumerateCompositions(3, 3, *store);
  EXPECT_EQ("0: (3,0,0)\n1: (2,1,0)\n2: (1,2,0) (2,0,1)\n3: (0,3,0) (1,1,1)\n4: (0,2,1) (1,0,2)\n5: (0,1,2)\n6: (0,0,3)\n",
            listCompositions(3, 3, *store));
}

// The enumeration as a base-(n+1) counter that adds n per step and keeps the
// numbers whose digits add up to n: the definition of the order, visiting
// (n+1)^(k-1) numbers where the real enumeration visits only compositions.
std::vector<IsotopeComposition> countCompositions(int n, int k) {
  std::vector<IsotopeComposition> found;
  IsotopeComposition e{};
  while (e[k - 1] < n) {
    int digitSum = 0;
    while (digitSum != n) {
      e[0] += n;
      for (int q = 0; e[q] > n; ++q) {
        e[q] -= n + 1;
        e[q + 1] += 1;
      }
      digitSum = 0;
      for (int i = 0; i < k; ++i) digitSum += e[i];
    }
    found.push_back(e);
  }
  return found;
}

TEST(EnumerateCompositions, VisitsTheCounterOrderOnEveryCapacityEntry) {
  auto store = makeTable<CompositionStore>();
  for (int k = 2; k <= maxIsotopes; ++k) {
    for (int n = 1; n <= largestAtomCount[k]; ++n) {
      enumerateCompositions(n, k, *store);
      // The store groups by shift, each group in enumeration order.
      auto expected = makeTable<CompositionStore>();
      for (const IsotopeComposition& e : countCompositions(n, k)) {
        int shift = 0;
        for (int i = 0; i < k; ++i) shift += i * e[i];
        expected->compositions[shift][expected->compositionCount[shift]++] = e;
      }
      ASSERT_EQ(listCompositions(n, k, *expected), listCompositions(n, k, *store)) << "n " << n << ", k " << k;
    }
  }
}

// Largest number of compositions of n atoms over k isotopes at one shift,
// counted independently of the enumeration (partitions of s into at most n
// parts of size at most k - 1).
int busiestShift(int n, int k) {
  const int shifts = n * (k - 1) + 1;
  std::vector<std::vector<long long>> ways(n + 1, std::vector<long long>(shifts, 0));
  ways[0][0] = 1;
  for (int part = 1; part < k; ++part) {
    for (int used = 1; used <= n; ++used) {
      for (int s = part; s < shifts; ++s) ways[used][s] += ways[used - 1][s - part];
    }
  }
  long long most = 0;
  for (int s = 0; s < shifts; ++s) {
    long long total = 0;
    for (int used = 0; used <= n; ++used) total += ways[used][s];
    if (total > most) most = total;
  }
  return static_cast<int>(most);
}

TEST(FitsCompositionStore, AcceptsExactlyWhatTheStoreHolds) {
  for (int k = 2; k <= maxIsotopes; ++k) {
    const int n = largestAtomCount[k];
    EXPECT_TRUE(fitsCompositionStore(n, k)) << k;
    EXPECT_LE(n * (k - 1), maxShifts - 1) << k;
    EXPECT_LE(busiestShift(n, k), maxCompositions) << k;
    EXPECT_FALSE(fitsCompositionStore(n + 1, k)) << k;
    EXPECT_TRUE((n + 1) * (k - 1) > maxShifts - 1 || busiestShift(n + 1, k) > maxCompositions) << k;
  }
  EXPECT_EQ(50, busiestShift(18, 4));
  EXPECT_EQ(25, busiestShift(49, 3));
  EXPECT_FALSE(fitsCompositionStore(1, 11));
  EXPECT_FALSE(fitsCompositionStore(0, 2));
}

std::vector<double> distribution(int n, std::vector<double> a) {
  auto store = makeTable<CompositionStore>();
  ShiftDistribution p;
  computeShiftDistribution(n, static_cast<int>(a.size()), a.data(), *store, p);
  EXPECT_EQ(n * (static_cast<int>(a.size()) - 1) + 1, p.shiftCount);
  return std::vector<double>(p.probability.begin(), p.probability.begin() + p.shiftCount);
}

TEST(ComputeShiftDistribution, GivesTheWorkedExamplesToTheLastBit) {
  EXPECT_EQ((std::vector<double>{0x1.9eb851eb851ecp-1, 0x1.70a3d70a3d70bp-3, 0x1.47ae147ae147cp-7}),
            distribution(2, {0.9, 0.1}));
  EXPECT_EQ((std::vector<double>{0x1.47ae147ae147cp-1, 0x1.eb851eb851eb8p-3, 0x1.a3d70a3d70a3ep-4,
                                 0x1.eb851eb851eb8p-7, 0x1.47ae147ae147cp-9}),
            distribution(2, {0.8, 0.15, 0.05}));
}

TEST(ComputeShiftDistribution, OneAtomGivesTheAbundances) {
  const std::vector<double> a = {0.92223, 0.04685, 0.03092};
  EXPECT_EQ(a, distribution(1, a));
  const std::vector<double> s = {0.9499, 0.0075, 0.0425, 0, 0.0001};
  EXPECT_EQ(s, distribution(1, s));
}

TEST(ComputeShiftDistribution, TwoIsotopesGiveTheBinomialDistribution) {
  const double a0 = 0.9893, a1 = 0.0107;
  for (int n : {2, 5, 30, 99}) {
    const std::vector<double> p = distribution(n, {a0, a1});
    double binomial = 1.0;  // C(n, s)
    for (int s = 0; s <= n; ++s) {
      const double expected = binomial * std::pow(a0, n - s) * std::pow(a1, s);
      // Far in the tail the product before n! is subnormal and keeps few bits.
      if (expected / fac(n) < 1e-300) continue;
      EXPECT_NEAR(expected, p[s], 1e-12 * expected + 1e-300) << n << " " << s;
      binomial = binomial * (n - s) / (s + 1);
    }
  }
}

TEST(ComputeShiftDistribution, AnAbsentIsotopeContributesNothing) {
  const std::vector<double> p = distribution(2, {0.9, 0.0, 0.1});
  EXPECT_EQ(0.0, p[1]);
  EXPECT_EQ(0.0, p[3]);
  EXPECT_EQ(distribution(2, {0.9, 0.1})[1], p[2]);
  const std::vector<double> zeroFirst = distribution(3, {0.0, 1.0});
  EXPECT_EQ((std::vector<double>{0, 0, 0, 1}), zeroFirst);
}

TEST(ComputeShiftDistribution, SumsToTheTotalAbundanceToTheNth) {
  struct SumCase {
    int n;
    std::vector<double> a;
  };
  const SumCase cases[] = {{20, {0.999885, 0.000115}}, {99, {0.9893, 0.0107}}, {49, {0.99757, 0.00038, 0.00205}},
                           {18, {0.9, 0.05, 0.03, 0.02}}, {9, {0.5, 0.2, 0.1, 0.1, 0.1}},
                           {4, {0.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.05, 0.05, 0.05, 0.05}}, {3, {0.5, 0.6}}};
  for (const SumCase& c : cases) {
    const std::vector<double> p = distribution(c.n, c.a);
    double sum = 0, total = 0;
    for (double v : p) sum += v;
    for (double v : c.a) total += v;
    const double expected = std::pow(total, c.n);
    EXPECT_NEAR(expected, sum, 1e-13 * expected) << c.n << " atoms";
  }
}

TEST(ComputeShiftDistribution, FillsTheLargestStoresWithinCapacity) {
  auto store = makeTable<CompositionStore>();
  ShiftDistribution p;
  const std::vector<double> ten = {0.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.05, 0.05, 0.05, 0.05};
  computeShiftDistribution(4, 10, ten.data(), *store, p);
  EXPECT_EQ(37, p.shiftCount);
  const std::vector<double> four = {0.9, 0.05, 0.03, 0.02};
  computeShiftDistribution(18, 4, four.data(), *store, p);
  int most = 0;
  for (int s = 0; s < p.shiftCount; ++s) most = std::max(most, store->compositionCount[s]);
  EXPECT_EQ(50, most);
  const std::vector<double> two = {0.5, 0.5};
  computeShiftDistribution(99, 2, two.data(), *store, p);
  EXPECT_EQ(100, p.shiftCount);
  EXPECT_EQ(std::ldexp(1.0, -99), p.probability[99]);
}
}  // namespace

namespace {
// Every bit of P for the atom types of reference_patterns.txt, a table computed
// independently (exact rational powers, see reference_patterns.py); both
// builds must match it exactly.
TEST(ComputeShiftDistribution, MatchesTheIndependentReferenceTableBitForBit) {
  std::istringstream table(readFile(std::string(MERVANTO_TEST_DATA) + "/correction/reference_patterns.txt"));
  auto store = makeTable<CompositionStore>();
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    int n = 0, k = 0;
    fields >> n >> k;
    std::vector<double> a(k);
    std::string text;
    for (double& v : a) {
      fields >> text;
      v = std::strtod(text.c_str(), nullptr);
    }
    fields >> text;  // ":"
    ShiftDistribution p;
    computeShiftDistribution(n, k, a.data(), *store, p);
    ASSERT_EQ(n * (k - 1) + 1, p.shiftCount) << line.substr(0, 60);
    for (int s = 0; s < p.shiftCount; ++s) {
      fields >> text;
      const double expected = std::strtod(text.c_str(), nullptr);
      ASSERT_EQ(expected, p.probability[s]) << "n " << n << " k " << k << " shift " << s;
    }
    ++cases;
  }
  EXPECT_EQ(92, cases);
}
}  // namespace

namespace {
// Bits of P(0) .. P(shiftCount - 1).
std::vector<std::uint64_t> bitsOf(const ShiftDistribution& d) {
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(d.shiftCount));
  std::memcpy(bits.data(), d.probability.data(), bits.size() * sizeof(double));
  return bits;
}

TEST(ShiftDistributionOf, GivesTheComputedBitsWhetherRememberedOrNot) {
  auto stores = makeTable<CorrectionStores>();
  auto fresh = makeTable<CorrectionStores>();
  const double silicon[] = {0.92223, 0.04685, 0.03092};
  // Nearly the same abundances: a key that differs in one bit only.
  const double nearSilicon[] = {0.92223, 0.04685, std::nextafter(0.03092, 1.0)};
  // More keys than slots, twice over, so that slots are taken over and
  // recomputed, in between the two near keys.
  for (int pass = 0; pass < 2; ++pass) {
    for (int n = 1; n <= 18; ++n) {
      for (const double* a : {silicon, nearSilicon}) {
        for (int k = 2; k <= 3; ++k) {
          computeShiftDistribution(n, k, a, fresh->compositions, fresh->distribution);
          EXPECT_EQ(bitsOf(fresh->distribution), bitsOf(shiftDistributionOf(n, k, a, *stores)))
              << "n " << n << " k " << k << " pass " << pass;
        }
      }
    }
  }
  // Keys that share a slot: the same count, abundances one bit apart.
  double colliding[] = {0.92223, 0.04685, 0.03092};
  do colliding[2] = std::nextafter(colliding[2], 1.0);
  while (patternMemoSlot(5, 3, colliding) != patternMemoSlot(5, 3, silicon));
  for (int pass = 0; pass < 2; ++pass) {
    for (const double* a : {silicon, static_cast<const double*>(colliding)}) {
      computeShiftDistribution(5, 3, a, fresh->compositions, fresh->distribution);
      EXPECT_EQ(bitsOf(fresh->distribution), bitsOf(shiftDistributionOf(5, 3, a, *stores)));
    }
  }
}
}  // namespace
