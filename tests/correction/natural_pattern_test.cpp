// The natural pattern of a fragment's whole composition.
#include <gtest/gtest.h>

#include "correction/correction.h"
#include "support/test_support.h"

namespace {
void setType(FragmentDef& fragment, int j, const char* name, int count, std::initializer_list<double> abundances) {
  AtomTypeEntry& type = fragment.atomTypes[j];
  type.name = name;
  type.count = count;
  type.isotopes.isotopeCount = static_cast<int>(abundances.size());
  int i = 0;
  for (double a : abundances) type.isotopes.abundance[i++] = a;
}

// Every atom type counts, the labelled last one too: H1 C2 Clab1 is three
// carbons and a hydrogen, cut to the length asked for.
TEST(ComputeNaturalPattern, ConvolvesEveryAtomTypeTheLabelIncluded) {
  auto stores = makeTable<CorrectionStores>();
  auto fragment = makeTable<FragmentDef>();
  setType(*fragment, 0, "H", 1, {0.999885, 0.000115});
  setType(*fragment, 1, "F", 4, {1.0});  // one isotope: no shift
  setType(*fragment, 2, "C", 2, {0.9893, 0.0107});
  setType(*fragment, 3, "Clab", 1, {0.9893, 0.0107});
  fragment->atomTypeCount = 4;
  std::array<double, seriesRows> pattern{};
  pattern[3] = 42.0;  // beyond the length: left alone
  ASSERT_TRUE(computeNaturalPattern(*fragment, 3, *stores, pattern));
  const double c = 0.9893, c13 = 0.0107, h = 0.999885, d = 0.000115;
  EXPECT_NEAR(c * c * c * h, pattern[0], 1e-15);
  EXPECT_NEAR(3 * c * c * c13 * h + c * c * c * d, pattern[1], 1e-15);
  EXPECT_NEAR(3 * c * c13 * c13 * h + 3 * c * c * c13 * d, pattern[2], 1e-15);
  EXPECT_EQ(42.0, pattern[3]);

  setType(*fragment, 0, "H", 100, {0.999885, 0.000115});  // beyond the expansion
  EXPECT_FALSE(computeNaturalPattern(*fragment, 3, *stores, pattern));
}
}  // namespace
