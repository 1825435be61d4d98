// Reading isotope records from isoconfig.cfg text and computing maxShift.
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "base/messages.h"
#include "support/config_search.h"
#include "support/test_support.h"

namespace {
const char* const exampleFile =
    "H 1 2 0.99985 0.00015\n"
    "C 12 2 0.9893 0.0107\n"
    "N 14 2 0.99632 0.00368\n"
    "O 16 3 0.99757 0.00038 0.00205\n"
    "Si 28 3 0.92223 0.04685 0.03092\n";

IsotopeData find(const std::string& text, const std::string& name) {
  TokenReader in(5);
  in.openText(text);
  return findIsotopesIn(in, name);
}

TEST(FindIsotopes, ReadsTheExampleRecords) {
  const IsotopeData o = find(exampleFile, "O");
  ASSERT_EQ(3, o.isotopeCount);
  EXPECT_EQ(0.99757, o.abundance[0]);
  EXPECT_EQ(0.00038, o.abundance[1]);
  EXPECT_EQ(0.00205, o.abundance[2]);
  const IsotopeData si = find(exampleFile, "Si");
  ASSERT_EQ(3, si.isotopeCount);
  EXPECT_EQ(0.03092, si.abundance[2]);
}

TEST(FindIsotopes, ReadsRecordsSpreadOverLinesOrSharingOne) {
  const char* text = "notes about X1\nS\n32 5 0.9499\n0.0075\n\n0.0425 0 0.0001 Cl 35 3 0.7576 0 0.2424\n";
  const IsotopeData s = find(text, "S");
  ASSERT_EQ(5, s.isotopeCount);
  EXPECT_EQ(0.0425, s.abundance[2]);
  EXPECT_EQ(0.0, s.abundance[3]);
  EXPECT_EQ(0.0001, s.abundance[4]);
  const IsotopeData cl = find(text, "Cl");
  ASSERT_EQ(3, cl.isotopeCount);
  EXPECT_EQ(0.2424, cl.abundance[2]);
  const IsotopeData ten = find("Z 0 10 1 2 3 4 5 6 7 8 9 10", "Z");
  EXPECT_EQ(10, ten.isotopeCount);
  EXPECT_EQ(10.0, ten.abundance[9]);
  EXPECT_EQ(1, find("P 31 1 1.0", "P").isotopeCount);
}

TEST(FindIsotopes, RefusesMissingAndBrokenRecords) {
  struct BadCase {
    const char* text;
    const char* name;
    const char* message;
  };
  const BadCase cases[] = {
      {exampleFile, "S", "Atom type S was not found in isoconfig.cfg!\n"},
      {exampleFile, "si", "Atom type si was not found in isoconfig.cfg!\n"},
      {"", "H", "Atom type H was not found in isoconfig.cfg!\n"},
      {"H 1 2 0.99985", "H", "the file ends before abundance 2 of 2 in the record of atom type H"},
      {"C 12", "C", "the file ends before the number of isotopes in the record of atom type C"},
      {"C", "C", "the file ends before the whole number after the name"},
      {"C 12 0\n", "C", "the number of isotopes 0 is not between 1 and 10"},
      {"C 12 -3 1\n", "C", "the number of isotopes -3 is not between 1 and 10"},
      {"C 12 11 1 1 1 1 1 1 1 1 1 1 1\n", "C", "the number of isotopes 11 is not between 1 and 10"},
      {"C 12 2 0.9893 abc\n", "C", "\"abc\" is not a number for abundance 2 of 2"},
      {"C twelve 2 0.9893 0.0107\n", "C", "\"twelve\" is not a number for the whole number after the name"},
  };
  for (const BadCase& c : cases) {
    EXPECT_FATAL(find(c.text, c.name), ::testing::HasSubstr(c.message))
        << c.text;
  }
}

TEST(ComputeMaxShift, CountsEveryAtomTypeTheLastIncluded) {
  FragmentDef ala;
  const char* names[] = {"H", "N", "O", "Si", "C"};
  const int counts[] = {20, 1, 2, 2, 5};
  for (int t = 0; t < 5; ++t) {
    ala.atomTypes[t].name = names[t];
    ala.atomTypes[t].count = counts[t];
    ala.atomTypes[t].isotopes = find(exampleFile, names[t]);
  }
  ala.atomTypeCount = 5;
  EXPECT_EQ(35, computeMaxShift(ala));

  FragmentDef none;
  EXPECT_EQ(1, computeMaxShift(none));

  FragmentDef huge;
  huge.atomTypeCount = 2;
  huge.atomTypes[0].count = 2147483647;
  huge.atomTypes[0].isotopes.isotopeCount = 10;
  huge.atomTypes[1].count = 0;
  huge.atomTypes[1].isotopes.isotopeCount = 1;
  EXPECT_EQ(2147483647, computeMaxShift(huge));
}
}  // namespace
