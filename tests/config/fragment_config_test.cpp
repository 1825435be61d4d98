// Reading fragment records from corrconfig.cfg text: findFragments and the
// line-wise second lookup readFragmentLine.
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
    "Fragments measured on the instrument, one line per fragment.\n"
    "//EndofCommentary//\n"
    "Ala 260 260 3 30 H 20 N 1 O 2 Si 2 C 5\n"
    "Ala 232 232 2 29 H 20 N 1 O 1 Si 2 C 5\n"
    "Gly 246 246 2 27 H 18 N 1 O 2 Si 2 C 4\n";

// Runs findFragmentsIn on text; the log text it wrote goes to log.
bool find(const std::string& text, const std::string& identifier, FragmentTable& table,
          std::string* log = nullptr) {
  // Small chunks: no rule may depend on where the file's reads end.
  TokenReader in(7);
  in.openText(text);
  resetMessages();
  const bool found = findFragmentsIn(in, identifier, table);
  const std::string logged = takeLoggedText();
  if (log != nullptr) *log = logged;
  return found;
}

std::string describe(const FragmentDef& f) {
  std::ostringstream out;
  out << f.mass << ' ' << f.rangeFirst << ' ' << f.rangeSecond << ' ' << f.atomTotal << ':';
  for (int t = 0; t < f.atomTypeCount; ++t) out << ' ' << f.atomTypes[t].name << ' ' << f.atomTypes[t].count;
  return out.str();
}

TEST(FindFragments, ReadsTheExampleFile) {
  auto table = makeTable<FragmentTable>();
  std::string log;
  ASSERT_TRUE(find(exampleFile, "Ala", *table, &log));
  ASSERT_EQ(2, table->fragmentCount);
  EXPECT_EQ("260 260 3 30: H 20 N 1 O 2 Si 2 C 5", describe(table->fragments[0]));
  EXPECT_EQ("232 232 2 29: H 20 N 1 O 1 Si 2 C 5", describe(table->fragments[1]));
  EXPECT_EQ("", log);
  EXPECT_EQ(0, errorFlag);

  ASSERT_TRUE(find(exampleFile, "Gly", *table));
  ASSERT_EQ(1, table->fragmentCount);
  EXPECT_EQ("246 246 2 27: H 18 N 1 O 2 Si 2 C 4", describe(table->fragments[0]));
}

struct LookupCase {
  const char* name;
  const char* text;
  const char* identifier;
  bool found;
  const char* fragments;  // describe() of each fragment, joined by " | "
};
const LookupCase lookupCases[] = {
    {"only in the commentary", "Ala is mentioned here\n//EndofCommentary//\nGly 1 1 0 1 C 1\n", "Ala", false, ""},
    {"no marker", "Ala 260 260 3 1 C 1\n", "Ala", false, ""},
    {"no marker, identifier last", "Gly 1 1 0 1 C 1 Ala", "Ala", false, ""},
    {"empty file", "", "Erdbeerkuchen", false, ""},
    {"marker glued to text", "x//EndofCommentary//\nAla 1 1 0 1 C 1\n", "Ala", false, ""},
    {"case-sensitive identifier", "//EndofCommentary//\nAla 1 1 0 1 C 1\n", "ala", false, ""},
    {"two groups: first only", "//EndofCommentary//\nAla 1 1 0 1 C 1\nGly 5 5 0 1 C 1\nAla 2 2 0 1 C 1\n",
     "Ala", true, "1 1 0 1: C 1"},
    {"count 0 before the total", "//EndofCommentary//\nAla 1 1 0 2 H 0 N 2 C 0 O 0\n", "Ala", true,
     "1 1 0 2: H 0 N 2"},
    {"count 0 after the total ends the group", "//EndofCommentary//\nAla 1 1 0 1 C 1 H 0\nAla 2 2 0 1 C 1\n",
     "Ala", true, "1 1 0 1: C 1"},
    {"atomTotal 0 has no pairs", "//EndofCommentary//\nAla 1 1 0 0\nAla 2 2 0 1 C 1\n", "Ala", true,
     "1 1 0 0: | 2 2 0 1: C 1"},
    {"blank lines and no final line feed", "//EndofCommentary//\n\nAla 1 1 0 1 C 1\n\n\r\nAla 2 2 0 1 C 1", "Ala",
     true, "1 1 0 1: C 1 | 2 2 0 1: C 1"},
    {"record spread over lines", "//EndofCommentary//\nAla 1\n 1 0\n2 C\n 2\n", "Ala", true, "1 1 0 2: C 2"},
    {"mass written 0260", "//EndofCommentary//\nAla 0260 260 1 1 C 1\n", "Ala", true, "260 260 1 1: C 1"},
    {"last record with a final line feed", "//EndofCommentary//\nGly 1 1 0 1 C 1\n", "Gly", true, "1 1 0 1: C 1"},
    {"20 atom types", "//EndofCommentary//\nAla 1 1 0 20 a 1 b 1 c 1 d 1 e 1 f 1 g 1 h 1 i 1 j 1 k 1 l 1 m 1 n 1 o 1 p 1 q 1 r 1 s 1 t 1\n",
     "Ala", true, "1 1 0 20: a 1 b 1 c 1 d 1 e 1 f 1 g 1 h 1 i 1 j 1 k 1 l 1 m 1 n 1 o 1 p 1 q 1 r 1 s 1 t 1"},
};

TEST(FindFragments, FollowsTheLookupRules) {
  auto table = makeTable<FragmentTable>();
  for (const LookupCase& c : lookupCases) {
    ASSERT_EQ(c.found, find(c.text, c.identifier, *table)) << c.name;
    if (!c.found) continue;
    std::string joined;
    for (int f = 0; f < table->fragmentCount; ++f) joined += (f ? " | " : "") + describe(table->fragments[f]);
    EXPECT_EQ(c.fragments, joined) << c.name;
  }
}

std::string records(int count) {
  std::string text = "//EndofCommentary//\n";
  for (int i = 0; i < count; ++i) text += "Ser " + std::to_string(100 + i) + " 100 1 1 C 1\n";
  return text + "Thr 1 1 0 1 C 1\n";
}

TEST(FindFragments, WarnsAtTheFragmentLimit) {
  const std::string warning =
      "There may have been more than 15 known fragments for Ser which have been ignored due to program "
      "limitations.\n Please ask your developer to increase this limit or split the corrconfig.cfg!\n";
  auto table = makeTable<FragmentTable>();
  for (int count : {14, 15, 17}) {
    std::string log;
    ASSERT_TRUE(find(records(count), "Ser", *table, &log));
    EXPECT_EQ(count < 15 ? count : 15, table->fragmentCount) << count;
    EXPECT_EQ(count < 15 ? "" : warning, log) << count;
    EXPECT_EQ(count < 15 ? 0 : 1, errorFlag) << count;
    if (count >= 15) {
      EXPECT_EQ(114, table->fragments[14].mass);
    }
  }
}

TEST(FindFragments, RefusesInconsistentRecords) {
  struct BadCase {
    const char* text;
    const char* message;
  };
  const BadCase cases[] = {
      {"//EndofCommentary//\nAla 260 260 3 3 H 2 C 2\n",
       "Total number of atoms for Identifier Ala with mass 260 not consistent with numbers of each atom type in corrconfig.cfg!\n"},
      {"//EndofCommentary//\nAla 260 260 3 -1 H 0\n", "Total number of atoms for Identifier Ala with mass 260"},
      {"//EndofCommentary//\nAla 260 260 3 3 H 2147483647\n", "Total number of atoms for Identifier Ala with mass 260"},
      {"//EndofCommentary//\nAla 260 260 3 3 H -1 C 4\n", "the count -1 of atom type H is negative"},
      {"//EndofCommentary//\nAla 260 260 x 3 H 3\n", "\"x\" is not a whole number for the second range number"},
      {"//EndofCommentary//\nAla 260.5 260 1 3 H 3\n", "\".5\" is not a whole number for the first range number"},
      {"//EndofCommentary//\nAla 99999999999 260 1 3 H 3\n", "is not a whole number for the mass"},
      {"//EndofCommentary//\nAla 260 260 3 3 H 1", "the file ends before the atom counts reach the total for mass 260"},
      {"//EndofCommentary//\nAla 260 260 3 3 H\n", "the file ends before the count of atom type H"},
      {"//EndofCommentary//\nAla 260 260\n", "the file ends before the second range number"},
      {"//EndofCommentary//\nAla 1 1 0 1 C 1\nAla", "the file ends right after the identifier"},
      {"//EndofCommentary//\nAla\n", "the file ends before the mass"},
      {"//EndofCommentary//\nAla 1 1 0 21 a 1 b 1 c 1 d 1 e 1 f 1 g 1 h 1 i 1 j 1 k 1 l 1 m 1 n 1 o 1 p 1 q 1 r 1 s 1 t 1 u 1\n",
       "more than 20 atom types before the counts reach the total for mass 1"},
  };
  for (const BadCase& c : cases) {
    auto table = makeTable<FragmentTable>();
    TokenReader in(7);
    in.openText(c.text);
    EXPECT_FATAL(findFragmentsIn(in, "Ala", *table), ::testing::HasSubstr(c.message))
        << c.text;
  }
}

FragmentLine lookUp(const std::string& text, const std::string& identifier, int index, int mass) {
  TokenReader in(7);
  in.openText(text);
  FragmentDef fragment;
  fragment.mass = mass;
  return readFragmentLineIn(in, identifier, index, fragment);
}

TEST(ReadFragmentLine, ReadsTheRecordAtTheIndex) {
  FragmentLine line = lookUp(exampleFile, "Ala", 1, 232);
  EXPECT_EQ("232", line.massToken);
  EXPECT_EQ(5.0, line.lastAtomCount);
  line = lookUp(exampleFile, "Ala", 0, 260);
  EXPECT_EQ("260", line.massToken);
  EXPECT_EQ(5.0, line.lastAtomCount);

  const char* spread = "//EndofCommentary//\nSer 1 1 0 1 C 1\n\n\nSer 2 2 0 3 N 1 C 2\r\n\r\nSer 0260 260 0 3 C 1 H 2";
  line = lookUp(spread, "Ser", 2, 260);
  EXPECT_EQ("0260", line.massToken);
  EXPECT_EQ(2.0, line.lastAtomCount);
  line = lookUp(spread, "Ser", 1, 2);
  EXPECT_EQ("2", line.massToken);
  EXPECT_EQ(2.0, line.lastAtomCount);

  line = lookUp("//EndofCommentary//\nSer 7 7 0 0\n", "Ser", 0, 7);
  EXPECT_EQ("7", line.massToken);
  // An old record in the commentary is not the one read.
  line = lookUp("Ala 0 0 0 2 C 2\n//EndofCommentary//\nAla 260 260 3 3 C 3\n", "Ala", 0, 260);
  EXPECT_EQ("260", line.massToken);
  EXPECT_EQ(3.0, line.lastAtomCount);
}

TEST(ReadFragmentLine, RefusesRecordsItCannotReadAgain) {
  struct BadCase {
    const char* text;
    int index;
    int mass;
    const char* message;
  };
  const BadCase cases[] = {
      // Two records on one line: the line-wise lookup cannot find the second.
      {"//EndofCommentary//\nAla 1 1 0 1 C 1 Ala 2 2 0 1 C 1\n", 1, 2, "could not be read again line by line"},
      {"//EndofCommentary//\nAla 1 1 0 2 C 1", 0, 1, "could not be read again line by line"},
      {"//EndofCommentary//\nAla 1 1 0 2 C 3\n", 0, 1, "could not be read again line by line"},
      {"//EndofCommentary//\nGly 1 1 0 1 C 1\n", 0, 1, "record 1 (mass 1) of identifier Ala could not be read again"},
  };
  for (const BadCase& c : cases) {
    EXPECT_FATAL(lookUp(c.text, "Ala", c.index, c.mass), ::testing::HasSubstr(c.message))
        << c.text;
  }
}
}  // namespace
