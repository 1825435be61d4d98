// The text scanning of the check: number shapes, lines and words, invisible
// bytes, and the isotope configuration's findings on short texts.
#include "check/check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/token_reader.h"

namespace {
struct NumberCase {
  const char* word;
  bool plain;
  bool whole;
};
const NumberCase numberCases[] = {
    {"1500", true, true},     {"0.25", true, false},  {"-3", true, false},   {"1.2e5", true, false},
    {".5", true, false},      {"5.", true, false},    {"+7", true, false},   {"754133,5", false, false},
    {"1,234,567", false, false}, {"NA", false, false}, {"n.d.", false, false}, {"-", false, false},
    {"1e", false, false},     {"", false, false},     {".", false, false},   {"12/2", false, false},
};

TEST(NumberShapes, TellPlainAndWholeNumbers) {
  for (const NumberCase& c : numberCases) {
    EXPECT_EQ(c.plain, isPlainNumber(c.word)) << '"' << c.word << '"';
    EXPECT_EQ(c.whole, isWholeNumber(c.word)) << '"' << c.word << '"';
  }
}

TEST(SplitLines, CutsAtLineFeedsAndLoneCarriageReturns) {
  const TextLines text = splitLines("a b\r\n c\td \rx\n\ny");
  ASSERT_EQ(5u, text.words.size());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), text.words[0]);
  EXPECT_EQ((std::vector<std::string>{"c", "d"}), text.words[1]);
  EXPECT_EQ((std::vector<std::string>{"x"}), text.words[2]);
  EXPECT_TRUE(text.words[3].empty());
  EXPECT_EQ((std::vector<std::string>{"y"}), text.words[4]);
}

// A lone carriage return runs the input's column names on; in a
// configuration file it only joins two lines, and its finding says no more.
TEST(InvisibleBytes, ALoneCarriageReturnIsExplainedForItsFile) {
  for (const char* name : {"in.txt", "corrconfig.cfg", "isoconfig.cfg"}) {
    std::vector<Finding> findings;
    checkInvisibleBytes(name, "a b\rc d\n", findings);
    ASSERT_EQ(1u, findings.size()) << name;
    EXPECT_EQ(std::string(name) == "in.txt", findings[0].text.find("column names") != std::string::npos) << name;
  }
}

TEST(InvisibleBytes, AreReportedOncePerKindAndLineAndShown) {
  std::vector<Finding> findings;
  const std::string rest(checkInvisibleBytes("f", std::string("\xEF\xBB\xBFH\0\0 1\nC\xC2\xA0 2", 14), findings));
  EXPECT_EQ(std::string("H\0\0 1\nC\xC2\xA0 2", 11), rest);
  ASSERT_EQ(3u, findings.size());
  EXPECT_EQ(1, findings[0].line);
  EXPECT_EQ(1, findings[1].line);
  EXPECT_EQ(2, findings[2].line);
  EXPECT_EQ("H<NUL> C<U+00A0> <CR><0x1B>", showInvisibleBytes(std::string("H\0 C\xC2\xA0 \r\x1B", 9)));
}

// Windows line ends and a lone \xC2 are nothing to report; one NUL, one
// non-breaking space or one lone carriage return anywhere is.
TEST(InvisibleBytes, AreFoundWhereverTheyStand) {
  struct Case {
    std::string text;
    std::size_t findings;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "a b\r\nc \xC2\r\n", 1},
      {"a b\r\nc d\r\n", 0},
      {"a b\r\nc d\r", 1},
      {"a b\r\nc\rd\r\n", 1},
      {"a b\r\nc d\xC2\xA0\r\n", 1},
      {std::string("a b\r\nc d\0\r\n", 11), 1},
  };
  for (const Case& c : cases) {
    std::vector<Finding> findings;
    const std::string_view rest = checkInvisibleBytes("f", c.text, findings);
    EXPECT_EQ(c.findings, findings.size()) << showInvisibleBytes(c.text);
    EXPECT_EQ(c.text.substr(c.text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0), rest);
  }
}

// Overlong words anywhere in the text: at its start, across the places the
// search probes, at its end; a word of exactly the limit is no finding.
TEST(WordLengths, FindsEveryWordLongerThanTheLimit) {
  const std::string limit(maxTokenLength, 'x');
  const std::string text = limit + "y\n" + limit + " a\nb " + limit + "yz\n\n" + limit.substr(7) + " " + limit + "y";
  std::vector<Finding> findings;
  checkWordLengths("f", text, findings);
  ASSERT_EQ(3u, findings.size());
  EXPECT_EQ(1, findings[0].line);
  EXPECT_EQ(3, findings[1].line);
  EXPECT_EQ(5, findings[2].line);
  EXPECT_EQ(0u, findings[0].text.find("a word of 1048576 characters"));
  EXPECT_EQ(0u, findings[1].text.find("a word of 1048577 characters"));
  EXPECT_EQ(0u, findings[2].text.find("a word of 1048576 characters"));
}

TEST(IsotopeConfigCheck, FindsSumsCountsDoublesAndZeros) {
  FragmentConfigSummary configured;
  configured.correctedTypes = {"Si"};
  std::vector<Finding> findings;
  checkIsotopeConfigText("C 12 2 0.9893 0.107\nO 16 2 0.99757 0.00038 0.00205\nSi 28 2 0 1\nC 12 2 0.5 0.5\n"
                         "H 1 2 0.9995 0.0001\nN 14 2 0.99636 0.00363\n",
                         &configured, findings);
  // The tolerance is 1e-4: H's 0.9996 is off, N's 0.99999 is not.
  ASSERT_EQ(5u, findings.size());
  EXPECT_EQ(1, findings[0].line);
  EXPECT_NE(std::string::npos, findings[0].text.find("add up to 1.0963"));
  EXPECT_EQ(2, findings[1].line);
  EXPECT_NE(std::string::npos, findings[1].text.find("holds 3 abundances but its isotope count is 2"));
  EXPECT_EQ(3, findings[2].line);
  EXPECT_NE(std::string::npos, findings[2].text.find("first abundance of Si is 0"));
  EXPECT_EQ(4, findings[3].line);
  EXPECT_NE(std::string::npos, findings[3].text.find("listed again (first at line 1)"));
  EXPECT_EQ(5, findings[4].line);
  EXPECT_NE(std::string::npos, findings[4].text.find("add up to 0.9996"));
}

// The findings of the input's text, scanned at once or fed to the scan in
// growing pieces cut every `piece` bytes (as the scan's thread sees a run
// read the input), must be the same.
std::vector<std::string> scanInPieces(const std::string& text, std::size_t piece,
                                      const FragmentConfigSummary* configured) {
  InputTextScan scan("in.txt");
  for (std::size_t end = piece; piece > 0 && end < text.size(); end += piece) {
    scan.scan(std::string_view(text).substr(0, end), false);
  }
  scan.scan(text, true);
  std::vector<Finding> findings;
  scan.finish(configured, findings);
  std::vector<std::string> shown;
  for (const Finding& f : findings) shown.push_back(f.file + ":" + std::to_string(f.line) + ": " + f.text);
  return shown;
}

TEST(InputTextScan, FindsTheSameInPiecesAsAtOnce) {
  const std::string hand[] = {
      "Name Mass A B \nAla 100 1 2\nAla 101 3\r\nAla 102 x 4\rGly 10 1 2\nAla 5 1 2 3\n",
      "Name Mass A B",
      "Name Mass A B\r\r\nAla 100 1,5 n.d.\n\nAla\nAla 100.5 1 1e999",
      "Name Mass A;B;C\nAla 100 1\0 2\nAla 101 1\xC2\xA0" "2 3\n",
      "",
      "\n\n\n",
  };
  std::vector<std::string> texts(std::begin(hand), std::end(hand));
  const std::string fixtures = std::string(MERVANTO_TEST_DATA) + "/fixtures";
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(fixtures)) folders.push_back(entry.path().string());
  std::sort(folders.begin(), folders.end());
  for (const std::string& folder : folders) {
    for (const char* name : {"/input.txt", "/in.txt"}) {
      std::ifstream file(folder + name, std::ios::binary);
      if (file) texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  ASSERT_GT(texts.size(), 100u);
  std::vector<Finding> configFindings;
  const FragmentConfigSummary configured =
      checkFragmentConfigText("Test.\n//EndofCommentary//\nAla 100 100 3 3 C 3\n", configFindings);
  for (const std::string& text : texts) {
    const std::vector<std::string> whole = scanInPieces(text, 0, &configured);
    std::vector<Finding> direct;
    checkInputText("in.txt", text, &configured, direct);
    EXPECT_EQ(whole.size(), direct.size());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, std::size_t{4099}}) {
      // Single bytes on the large fixtures would only repeat the small pieces' cases, slowly.
      if (text.size() / piece > 20000) continue;
      EXPECT_EQ(whole, scanInPieces(text, piece, &configured)) << "pieces of " << piece << " bytes of:\n"
                                                               << text.substr(0, 200);
    }
  }
}
}  // namespace
