// The configuration files read through their index: every lookup gives what
// the plain search from the start gives; each file is read once per run, and
// a change after that is known, not read.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/messages.h"
#include "config/config.h"
#include "support/config_search.h"
#include "support/test_support.h"

namespace {
std::string describe(const FragmentTable& table) {
  std::ostringstream out;
  out << table.fragmentCount << " fragments";
  for (int f = 0; f < table.fragmentCount; ++f) {
    const FragmentDef& d = table.fragments[f];
    out << " | " << d.mass << ' ' << d.rangeFirst << ' ' << d.rangeSecond << ' ' << d.atomTotal << ':';
    for (int t = 0; t < d.atomTypeCount; ++t) out << ' ' << d.atomTypes[t].name << ' ' << d.atomTypes[t].count;
  }
  return out.str();
}

std::string describe(const IsotopeData& data) {
  std::ostringstream out;
  out.precision(17);
  out << data.isotopeCount << ':';
  for (int i = 0; i < data.isotopeCount; ++i) out << ' ' << data.abundance[i];
  return out.str();
}

// Runs in a fresh working directory, where the lookups find their files.
class ConfigIndex : public ::testing::Test {
 protected:
  void SetUp() override { files_ = std::make_unique<ConfigFiles>(); }
  void TearDown() override { files_.reset(); }
  // What the plain search from the start gives for identifier in text, and
  // for each of its fragments the line-wise lookup (or "not found").
  static std::string plainFragments(const std::string& text, const std::string& identifier) {
    TokenReader in(7);
    in.openText(text);
    auto table = makeTable<FragmentTable>();
    if (!findFragmentsIn(in, identifier, *table)) return "not found";
    std::string result = describe(*table);
    for (int f = 0; f < table->fragmentCount; ++f) {
      TokenReader again(7);
      again.openText(text);
      const FragmentLine line = readFragmentLineIn(again, identifier, f, table->fragments[f]);
      result += " / " + line.massToken + " " + std::to_string(line.lastAtomCount);
    }
    return result;
  }
  // The same through the index of corrconfig.cfg as it stands now.
  std::string indexedFragments(const std::string& identifier) {
    auto table = makeTable<FragmentTable>();
    if (!findFragments(*files_, identifier, *table)) return "not found";
    std::string result = describe(*table);
    for (int f = 0; f < table->fragmentCount; ++f) {
      const FragmentLine line = readFragmentLine(*files_, identifier, f, table->fragments[f]);
      result += " / " + line.massToken + " " + std::to_string(line.lastAtomCount);
    }
    return result;
  }
  static std::string plainIsotopes(const std::string& text, const std::string& name) {
    TokenReader in(5);
    in.openText(text);
    return describe(findIsotopesIn(in, name));
  }

  TempDir work_;
  InDirectory here_{work_.path()};
  std::unique_ptr<ConfigFiles> files_;
};

const char* const groups =
    "Fragments; Ser is named here, in the commentary, and Ala too.\n"
    "//EndofCommentary//\n"
    "Ala 260 260 3 30 H 20 N 1 O 2 Si 2 C 5\n"
    "\n"
    "Ala 232 232 2 29 H 20 N 1 O 1 Si 2 C 5\n"
    "Gly 246 246 2 27 H 18 N 1 O 2\n"
    "   Si 2 C 4\n"
    "Ala 300 300 1 3 C 3\n"
    "Pro 200 200 1 0\n"
    "Ser 300 300 2 2 Gly 1 C 1\n";

TEST_F(ConfigIndex, FragmentLookupsAreThoseOfThePlainSearch) {
  writeFile("corrconfig.cfg", groups);
  // Several occurrences (Ala in two groups and in the commentary, Gly as an
  // atom type later), a record over two lines, one without atom types, an
  // identifier that is not there, the marker itself.
  for (const char* identifier : {"Gly", "Pro", "Kiwi"}) {
    EXPECT_EQ(plainFragments(groups, identifier), indexedFragments(identifier)) << identifier;
  }
  // The marker as an identifier starts its records right after the marker.
  const char* const noRecord = "\"Ala\" is not a whole number for the mass in a record of identifier //EndofCommentary//";
  EXPECT_FATAL(indexedFragments("//EndofCommentary//"), noRecord);
  EXPECT_FATAL(plainFragments(groups, "//EndofCommentary//"), noRecord);
  // Ala's commentary occurrence breaks its line-wise lookup, so only its records are compared.
  auto table = makeTable<FragmentTable>();
  TokenReader in(7);
  in.openText(groups);
  ASSERT_TRUE(findFragmentsIn(in, "Ala", *table));
  auto indexed = makeTable<FragmentTable>();
  ASSERT_TRUE(findFragments(*files_, "Ala", *indexed));
  EXPECT_EQ(describe(*table), describe(*indexed));
}

// Records the indexed lookups read straight from the bytes and records they
// leave to the token reader (signs, long numbers, a number run into a word,
// the end of the file, the fragment limit, other white space): every one
// reads as the plain search reads it.
const char* const unusualRecords[] = {
    "//EndofCommentary//\nX 375 375 0 3 H 2 C 1\nY 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX +375 375 -1 3 H 2 C 1\nX 376 376 0 1 C +1\nY 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX 0375 00375 0 003 H 2 C 1\nX 0000000376 376 0 1 C 1\nY 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX 375 375 -1 3 H 2 C 1\nY 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX 375 375 0 3 H 2C 1\nY 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX 375 375 0 3 H 2 C 1",
    "//EndofCommentary//\nX 375 375 0 3 H 2 C 1\nX 376 376 0 0",
    "//EndofCommentary//\nX\t375\t375\t0\t3\tH\t2\tC\t1\r\nX\v376 376\f0 1 C 1\r\nY 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX 200 200 1 0\nX 201 201 1 0\n   Y 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX 375 375 0 1999999998 H 999999999 C 999999999\nY 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX 375 375 0 2000000000 H 1000000000 C 1000000000\nY 1 1 1 1 C 1\n",
    "//EndofCommentary//\nX 375 375 0 3 H 2 C 1\nX 376 376 0 1 C 1\nX 377 377 0 1 C 1\nX 378 378 0 1 C 1\n"
    "X 379 379 0 1 C 1\nX 380 380 0 1 C 1\nX 381 381 0 1 C 1\nX 382 382 0 1 C 1\nX 383 383 0 1 C 1\n"
    "X 384 384 0 1 C 1\nX 385 385 0 1 C 1\nY 1 1 1 1 C 1\n",
};

TEST_F(ConfigIndex, UnusualRecordsReadAsThePlainSearchReadsThem) {
  std::vector<std::string> texts(std::begin(unusualRecords), std::end(unusualRecords));
  // Exactly as many records as are used, and one more (the warning's case).
  for (const int count : {maxFragments, maxFragments + 1}) {
    std::string text = "//EndofCommentary//\n";
    for (int f = 0; f < count; ++f) text += "X " + std::to_string(300 + f) + " 300 0 1 C 1\n";
    texts.push_back(text + "Y 1 1 1 1 C 1\n");
  }
  for (const std::string& text : texts) {
    std::remove("corrconfig.cfg");
    writeFile("corrconfig.cfg", text);
    files_ = std::make_unique<ConfigFiles>();
    EXPECT_EQ(plainFragments(text, "X"), indexedFragments("X")) << text;
  }
}

// Records that end the run, with the message both lookups give.
struct FatalRecord {
  const char* text;
  int lineWise;  // the fragment looked up line by line, or -1 for the first lookup
  const char* message;
};
const FatalRecord fatalRecords[] = {
    {"//EndofCommentary//\nX 375 375 0 3 H 2 C 2\nY 1 1 1 1 C 1\n", -1, "not consistent with numbers of each atom type"},
    {"//EndofCommentary//\nX 375 375 0 3 H 2 C 1\nX", -1, "the file ends right after the identifier"},
    {"//EndofCommentary//\nX 375 375 0 3 H 2 C\n", -1, "the file ends before the count of atom type C"},
    {"//EndofCommentary//\nX 375 375 0 3 H 2 C x1\nY 1 1 1 1 C 1\n", -1, "\"x1\" is not a whole number for the count of atom type C"},
    {"//EndofCommentary//\nX 375 375 0 3 H -2 C 5\nY 1 1 1 1 C 1\n", -1, "the count -2 of atom type H is negative"},
    {"//EndofCommentary//\nX 375 375 0 21 A 1 B 1 C 1 D 1 E 1 F 1 G 1 H 1 I 1 J 1 K 1 L 1 M 1 N 1 O 1 P 1 Q 1 "
     "R 1 S 1 T 1 U 1\nY 1 1 1 1 C 1\n",
     -1, "more than 20 atom types before the counts reach the total"},
    {"//EndofCommentary//\nX 375 375 0 3 H 2\n C 1\nX 376 376 0 1 C 1\nY 1 1 1 1 C 1\n", 1,
     "record 2 \\(mass 376\\) of identifier X"},
    {"//EndofCommentary//\nX 375 375 0 3 H 2 C 1 X 376 376 0 1 C 1\nY 1 1 1 1 C 1\n", 1,
     "the line-wise lookup of record 2 \\(mass 376\\) of identifier X found the mass field \"1\""},
    {"//EndofCommentary//\nX 375 375 0 3 H 2 C 1\nX 9999999999 376 0 1 C 1\nY 1 1 1 1 C 1\n", -1,
     "\"9999999999\" is not a whole number for the mass"},
    {"//EndofCommentary//\nX 375 375 0 3.0 H 2 C 1\nY 1 1 1 1 C 1\n", -1, "\"H\" is not a whole number for the count of atom type .0"},
};

TEST_F(ConfigIndex, RecordsThatEndTheRunEndItWithThePlainSearchsMessage) {
  for (const FatalRecord& c : fatalRecords) {
    std::remove("corrconfig.cfg");
    writeFile("corrconfig.cfg", c.text);
    files_ = std::make_unique<ConfigFiles>();
    if (c.lineWise < 0) {
      auto table = makeTable<FragmentTable>();
      EXPECT_FATAL(findFragments(*files_, "X", *table), c.message) << c.text;
      TokenReader in(7);
      in.openText(c.text);
      EXPECT_FATAL(findFragmentsIn(in, "X", *table), c.message) << c.text;
      continue;
    }
    auto table = makeTable<FragmentTable>();
    ASSERT_TRUE(findFragments(*files_, "X", *table)) << c.text;
    const FragmentDef& fragment = table->fragments[c.lineWise];
    EXPECT_FATAL(readFragmentLine(*files_, "X", c.lineWise, fragment), c.message) << c.text;
    TokenReader in(7);
    in.openText(c.text);
    EXPECT_FATAL(readFragmentLineIn(in, "X", c.lineWise, fragment), c.message) << c.text;
  }
}

TEST_F(ConfigIndex, TheLineWiseLookupOfAnotherMassEndsTheRunAsThePlainSearchDoes) {
  const char* const text = "//EndofCommentary//\nX 375 375 0 3 H 2 C 1\nX 376 376 0 1 C 1\nY 1 1 1 1 C 1\n";
  writeFile("corrconfig.cfg", text);
  auto table = makeTable<FragmentTable>();
  ASSERT_TRUE(findFragments(*files_, "X", *table));
  FragmentDef other = table->fragments[1];
  other.mass = 377;
  const char* const message = "the line-wise lookup of record 2 \\(mass 377\\) of identifier X found the mass field \"376\"";
  EXPECT_FATAL(readFragmentLine(*files_, "X", 1, other), message);
  TokenReader in(7);
  in.openText(text);
  EXPECT_FATAL(readFragmentLineIn(in, "X", 1, other), message);
}

TEST_F(ConfigIndex, TheLineWiseLookupTakesTheRecordsAfterTheCommentaryAsThePlainSearchDoes) {
  writeFile("corrconfig.cfg", groups);
  auto table = makeTable<FragmentTable>();
  ASSERT_TRUE(findFragments(*files_, "Ser", *table));
  const FragmentLine line = readFragmentLine(*files_, "Ser", 0, table->fragments[0]);
  EXPECT_EQ("300", line.massToken);
  TokenReader in(7);
  in.openText(groups);
  const FragmentLine plain = readFragmentLineIn(in, "Ser", 0, table->fragments[0]);
  EXPECT_EQ(line.massToken, plain.massToken);
  EXPECT_EQ(line.lastAtomCount, plain.lastAtomCount);
  EXPECT_EQ(1, commentaryLineOf(*files_, "Ser"));
  EXPECT_EQ(0, commentaryLineOf(*files_, "Gly"));
}

// Rewrites corrconfig.cfg in one of the ways a file changes during a run.
enum class Change { longer, sameSizeNewTime, renamedOver };

void change(const std::string& text, Change how) {
  if (how == Change::renamedOver) {
    writeFile("replacement", text);
    ASSERT_EQ(0, std::rename("replacement", "corrconfig.cfg"));
    return;
  }
  struct stat before {};
  ASSERT_EQ(0, stat("corrconfig.cfg", &before));
  writeFile("corrconfig.cfg", text);
  if (how == Change::sameSizeNewTime) {
    // A modification time that differs even where the clock is coarse.
    const struct timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec + 5, before.st_mtim.tv_nsec}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, "corrconfig.cfg", times, 0));
  }
}

TEST_F(ConfigIndex, EachFileIsReadOnceAndAChangeIsKnownAtTheEnd) {
  const std::string first = "c\n//EndofCommentary//\nGly 218 218 3 3 C 3\nAla 232 232 2 5 H 2 C 3\n";
  const std::string longer = first + "Ser 300 300 1 2 C 2\n";
  const std::string sameSize = "c\n//EndofCommentary//\nGly 218 218 3 3 C 3\nAla 233 233 2 5 H 2 C 3\n";
  const std::string renamed = "c\n//EndofCommentary//\nAla 240 240 1 1 C 1\n";
  struct Step {
    Change how;
    const std::string* text;
  };
  const Step steps[] = {{Change::longer, &longer}, {Change::sameSizeNewTime, &sameSize}, {Change::renamedOver, &renamed}};
  for (const Step& step : steps) {
    std::remove("corrconfig.cfg");
    writeFile("corrconfig.cfg", first);
    files_ = std::make_unique<ConfigFiles>();
    EXPECT_FALSE(changedSinceRead(files_->fragmentIndex, "corrconfig.cfg"));  // not read yet
    EXPECT_EQ(plainFragments(first, "Ala"), indexedFragments("Ala"));
    EXPECT_FALSE(changedSinceRead(files_->fragmentIndex, "corrconfig.cfg"));
    change(*step.text, step.how);
    // Every later lookup reads the version read first.
    for (const char* identifier : {"Ala", "Gly", "Ser"}) {
      EXPECT_EQ(plainFragments(first, identifier), indexedFragments(identifier))
          << identifier << " after change " << static_cast<int>(step.how);
    }
    EXPECT_TRUE(changedSinceRead(files_->fragmentIndex, "corrconfig.cfg")) << static_cast<int>(step.how);
  }
  // A file removed counts as changed.
  std::remove("corrconfig.cfg");
  EXPECT_TRUE(changedSinceRead(files_->fragmentIndex, "corrconfig.cfg"));
}

TEST_F(ConfigIndex, IsotopeLookupsAreThoseOfThePlainSearch) {
  // Records over several lines and sharing one, a name listed twice (the
  // first counts), a name that also stands inside another record, the
  // reserved start word.
  const std::string text =
      "H 1 2 0.999885 0.000115 C 12\n2\n0.9893 0.0107\n"
      "O 16 3 0.99757\n 0.00038 0.00205\n"
      "H 1 2 0.5 0.5\n"
      "Erdbeerkuchen 9 1 1\n"
      "Si 28 3 0.92223 0.04685 0.03092\n";
  writeFile("isoconfig.cfg", text);
  for (const char* name : {"H", "C", "O", "Si"}) {
    EXPECT_EQ(plainIsotopes(text, name), describe(findIsotopes(*files_, name))) << name;
  }
  // The start word takes the record from the file's start.
  const char* const fromStart = "\"H\" is not a number for the whole number after the name in the record of atom "
                                "type Erdbeerkuchen";
  EXPECT_FATAL(findIsotopes(*files_, "Erdbeerkuchen"), fromStart);
  EXPECT_FATAL(plainIsotopes(text, "Erdbeerkuchen"), fromStart);
  EXPECT_FATAL(findIsotopes(*files_, "N"), "Atom type N was not found in isoconfig.cfg!");
  // A change is not read again, but known.
  const std::string changed = "N 14 2 0.99636 0.00364\n" + text;
  writeFile("replacement", changed);
  ASSERT_EQ(0, std::rename("replacement", "isoconfig.cfg"));
  EXPECT_FATAL(findIsotopes(*files_, "N"), "Atom type N was not found in isoconfig.cfg!");
  EXPECT_TRUE(changedSinceRead(files_->isotopeIndex, "isoconfig.cfg"));
}

TEST_F(ConfigIndex, ShortNamesOfEveryKindAreTheirOwnTokens) {
  // One and two characters from both ends of the visible ones, bytes beyond
  // them, names that are numbers, and a longer name: every one finds its own
  // record, as the plain search does.
  const std::string characters = "!\"Az}~";
  std::vector<std::string> names = {"\x7f", "\xff", "\xc3\xa9", "\x01", "Cb1", "08", "8", "0008"};
  for (const char a : characters) {
    names.push_back(std::string(1, a));
    for (const char b : characters) names.push_back(std::string{a, b});
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += names[i] + " 900 2 0." + std::to_string(100 + i) + " 0." + std::to_string(500 + i) + "\n";
  }
  writeFile("isoconfig.cfg", text);
  for (const std::string& name : names) {
    EXPECT_EQ(plainIsotopes(text, name), describe(findIsotopes(*files_, name))) << name;
  }
}
}  // namespace
