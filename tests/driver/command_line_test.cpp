// The -igz conversion, the two forms of the command line and the options before them.
#include "driver/driver.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
// Checks how the program's arguments become a CommandLine, and how the -igz and purity texts
// become numbers. The tests pass word lists through parse(), which adds the program name, and then
// compare the fields. A run takes its options first, then an optional -igz with its value, then
// exactly three file names. --check, --configure, --help and --version are forms of their own,
// recognised by their first word. Mostly a refusal shows only as valid being false, so the other
// fields are compared just for accepted lines.
struct IgzCase {
  const char* text;
  int value;
};
// Leading white space and one sign are skipped, then digits are read up to the first other
// character. Without a digit the result is 0, so "- 5" gives 0, and "0x10" stops at the x. Values
// outside int go to the nearer limit: 2147483648 becomes INT_MAX.
const IgzCase igzCases[] = {
    {"3", 3},          {"  \t7", 7},         {"+12", 12},           {"-4", -4},
    {"12abc", 12},     {"abc", 0},           {"", 0},               {"-", 0},
    {"- 5", 0},        {"0x10", 0},          {"2147483647", INT_MAX}, {"2147483648", INT_MAX},
    {"99999999999", INT_MAX}, {"-2147483648", INT_MIN}, {"-2147483649", INT_MIN},
    {"-99999999999999999999999", INT_MIN},   {"000000000000000000042", 42}, {"\n\v\f\r 9", 9},
};

// Saturation is tested explicitly because the C standard leaves atoi undefined for values that
// don't fit.
TEST(ParseIgzValue, ConvertsLikeAtoiButSaturates) {
  for (const IgzCase& c : igzCases) EXPECT_EQ(c.value, parseIgzValue(c.text)) << '"' << c.text << '"';
}

// Takes the list by value, so adding argv[0] doesn't change the caller's words, which the tests
// print afterwards. The array has no closing null pointer, so the parser may rely only on the
// count.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "mervanto");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

// The word count decides the form: three words are all file names, five must begin with -igz and
// its value. The ASSERTs stop the test before fields of a refused line are read.
TEST(ParseCommandLine, AcceptsThreeOrFiveArguments) {
  const CommandLine three = parse({"in", "raw", "atom"});
  ASSERT_TRUE(three.valid);
  EXPECT_EQ("in", three.inputFile);
  EXPECT_EQ("raw", three.rawDataFile);
  EXPECT_EQ("atom", three.atomPercentFile);
  EXPECT_EQ(0, three.igz);

  const CommandLine five = parse({"-igz", "2", "in", "raw", "atom"});
  ASSERT_TRUE(five.valid);
  EXPECT_EQ(2, five.igz);
  EXPECT_EQ("in", five.inputFile);
  EXPECT_EQ("atom", five.atomPercentFile);

  // With three arguments "-igz" is just the input file's name.
  EXPECT_EQ("-igz", parse({"-igz", "raw", "atom"}).inputFile);
}

// Covers the counts zero, two, four and six, then five words whose first isn't exactly "-igz":
// both the case and the single dash matter.
TEST(ParseCommandLine, RefusesEveryOtherForm) {
  EXPECT_FALSE(parse({}).valid);
  EXPECT_FALSE(parse({"in", "raw"}).valid);
  EXPECT_FALSE(parse({"-igz", "2", "in", "raw"}).valid);
  EXPECT_FALSE(parse({"-igz", "2", "in", "raw", "atom", "x"}).valid);
  EXPECT_FALSE(parse({"-IGZ", "2", "in", "raw", "atom"}).valid);
  EXPECT_FALSE(parse({"--igz", "2", "in", "raw", "atom"}).valid);
}

// The options before the design's arguments: each case the words after the
// program name and what they must give.
struct OptionCase {
  // Without the program name, which parse() adds.
  std::vector<const char*> args;
  bool valid;
  bool table;
  const char* tableFile;
  int igz;
  const char* inputFile;
  const char* reportFile = nullptr;  // nullptr: no report
};
// An option with a value takes the next word, even "-igz", but not one of the long options. What
// is left must still be a complete form: in "--table in raw atom" the value uses up "in" and only
// two file names remain. An unknown word such as "--tables" is an ordinary word, so it is accepted
// as a file name when the count is three.
const OptionCase optionCases[] = {
    {{"--table", "t.tsv", "in", "raw", "atom"}, true, true, "t.tsv", 0, "in"},
    {{"--table", "t.tsv", "-igz", "2", "in", "raw", "atom"}, true, true, "t.tsv", 2, "in"},
    {{"--table", "-igz", "in", "raw", "atom"}, true, true, "-igz", 0, "in"},
    {{"--table", "in", "raw", "atom"}, false, false, "", 0, ""},              // the value taken from the files
    {{"--table"}, false, false, "", 0, ""},                                   // no value
    {{"--table", "--help", "in", "raw", "atom"}, false, false, "", 0, ""},    // an option as its value
    {{"--table", "a", "--table", "b", "in", "raw", "atom"}, false, false, "", 0, ""},  // twice
    {{"in", "raw", "atom", "--table", "t.tsv"}, false, false, "", 0, ""},     // after the files
    {{"-igz", "2", "--table", "t.tsv", "in", "raw", "atom"}, false, false, "", 0, ""},
    {{"in", "raw", "--table"}, false, false, "", 0, ""},                      // among the files
    {{"--help", "in", "raw", "atom"}, false, false, "", 0, ""},               // not alone
    {{"--table", "t.tsv", "--version"}, false, false, "", 0, ""},
    {{"--help", "--help"}, false, false, "", 0, ""},
    {{"--tables", "t.tsv", "in", "raw", "atom"}, false, false, "", 0, ""},    // not an option: six words
    {{"--tables", "raw", "atom"}, true, false, "", 0, "--tables"},            // just a file name, as before
    {{"--report", "r.html", "in", "raw", "atom"}, true, false, "", 0, "in", "r.html"},
    {{"--report", "r.html", "--table", "t.tsv", "-igz", "3", "in", "raw", "atom"}, true, true, "t.tsv", 3, "in", "r.html"},
    {{"--table", "t.tsv", "--report", "r.html", "in", "raw", "atom"}, true, true, "t.tsv", 0, "in", "r.html"},
    {{"--report", "in", "raw", "atom"}, false, false, "", 0, ""},             // the value taken from the files
    {{"--report"}, false, false, "", 0, ""},                                  // no value
    {{"--report", "--table", "t.tsv", "in", "raw", "atom"}, false, false, "", 0, ""},  // an option as its value
    {{"--report", "a", "--report", "b", "in", "raw", "atom"}, false, false, "", 0, ""},  // twice
    {{"in", "raw", "atom", "--report", "r.html"}, false, false, "", 0, ""},   // after the files
    {{"-igz", "1", "--report", "r.html", "in", "raw", "atom"}, false, false, "", 0, ""},
    {{"--report", "r.html", "--help"}, false, false, "", 0, ""},
};

TEST(ParseCommandLine, TakesOptionsBeforeTheDesignsArguments) {
  for (const OptionCase& c : optionCases) {
    const CommandLine line = parse(c.args);
    std::string words;
    for (const char* w : c.args) words += std::string(w) + " ";
    EXPECT_EQ(c.valid, line.valid) << words;
    // Checked for refused lines too: --help or --version among other words must not switch to
    // those modes.
    EXPECT_FALSE(line.help) << words;
    EXPECT_FALSE(line.version) << words;
    // The rows of refused lines hold only placeholders from here on, so their fields aren't
    // compared.
    if (!c.valid) continue;
    EXPECT_EQ(c.table, line.table) << words;
    EXPECT_EQ(c.tableFile, line.tableFile) << words;
    EXPECT_EQ(c.reportFile != nullptr, line.report) << words;
    // Without --report the file name must be empty as well, not just the flag false.
    EXPECT_EQ(c.reportFile != nullptr ? c.reportFile : "", line.reportFile) << words;
    EXPECT_EQ(c.igz, line.igz) << words;
    EXPECT_EQ(c.inputFile, line.inputFile) << words;
    EXPECT_EQ("raw", line.rawDataFile) << words;
    EXPECT_EQ("atom", line.atomPercentFile) << words;
  }
}

// purityGiven tells whether the option was there, and purityValid whether its text was a usable
// number. A caller needs both to tell a missing purity from a bad one.
TEST(ParseCommandLine, TakesThePurityBeforeTheFilesAtMostOnce) {
  const CommandLine both = parse({"--purity", "0.99", "--table", "t.tsv", "-igz", "1", "in", "raw", "atom"});
  ASSERT_TRUE(both.valid);
  EXPECT_TRUE(both.purityGiven);
  EXPECT_TRUE(both.purityValid);
  EXPECT_EQ(0.99, both.purity);
  EXPECT_EQ("t.tsv", both.tableFile);
  EXPECT_EQ(1, both.igz);
  EXPECT_FALSE(parse({"in", "raw", "atom"}).purityGiven);
  EXPECT_FALSE(parse({"--purity", "0.9", "--purity", "0.9", "in", "raw", "atom"}).valid);
  EXPECT_FALSE(parse({"--purity"}).valid);
  EXPECT_FALSE(parse({"in", "raw", "atom", "--purity", "0.9"}).valid);
  // A value that is no purity is still read, so that it can be refused.
  const CommandLine wrong = parse({"--purity", "99", "in", "raw", "atom"});
  EXPECT_TRUE(wrong.purityGiven);
  EXPECT_FALSE(wrong.purityValid);
  // The original text is kept beside the flag, so a message can quote what was typed.
  EXPECT_EQ("99", wrong.purityText);
}

// The accepted range is above 0 up to and including 1. The whole text must be the number: no sign,
// blank, comma, percent mark, hexadecimal form or name such as "nan".
TEST(ParsePurity, TakesPlainDecimalsAboveZeroUpToOne) {
  struct Case {
    const char* text;
    bool valid;
    double value;
  };
  // The limit is judged on the decimal digits, not on the rounded double. So
  // 0.99999999999999999999 is accepted and gives 1.0, while 1.00000000000000000001 is refused
  // although it rounds to 1.0 as well. "5." is well formed but above 1, and 1e-400 is refused
  // because it is too small for a double.
  const Case cases[] = {
      {"0.99", true, 0.99},  {"1", true, 1.0},       {"1.000", true, 1.0},   {".5", true, 0.5},
      {"1.", true, 1.0}, {"9.9e-1", true, 0.99}, {"1E0", true, 1.0}, {"0.999999999999", true, 0.999999999999},
      {"1e-300", true, 1e-300},
      {"0", false, 0},       {"0.0", false, 0},      {"1.0000001", false, 0}, {"99", false, 0},
      {"-0.5", false, 0},    {"+0.5", false, 0},     {"0,99", false, 0},     {"abc", false, 0},
      {"", false, 0},        {".", false, 0},        {"0.9 ", false, 0},     {" 0.9", false, 0},
      {"nan", false, 0},     {"inf", false, 0},      {"0x1p-1", false, 0},   {"1e-400", false, 0},
      {"0.9e", false, 0},    {"0.9%", false, 0},     {"5.", false, 0},
      // Above 1 by the digits, though the nearest double is 1; and the forms of 1.
      {"1.00000000000000000001", false, 0}, {"0.11e1", false, 0}, {"1e999999999999999", false, 0},
      {"1e-999999999999", false, 0}, {"0.99999999999999999999", true, 1.0}, {"10e-1", true, 1.0},
      {"0.1e1", true, 1.0}, {"001", true, 1.0}, {"0000.5", true, 0.5}, {"100e-2", true, 1.0},
  };
  for (const Case& c : cases) {
    // Starts outside the accepted range, so a call that reports success without storing a value
    // fails the comparison below.
    double value = -1;
    EXPECT_EQ(c.valid, parsePurity(c.text, value)) << '"' << c.text << '"';
    if (c.valid) {
      EXPECT_EQ(c.value, value) << c.text;
    }
  }
}

// Both forms leave valid false, since there are no files to run on. Code that uses the result must
// therefore look at help and version before it treats the line as a usage error.
TEST(ParseCommandLine, ReadsHelpAndVersionAlone) {
  const CommandLine help = parse({"--help"});
  EXPECT_TRUE(help.help);
  EXPECT_FALSE(help.version);
  EXPECT_FALSE(help.valid);
  const CommandLine version = parse({"--version"});
  EXPECT_TRUE(version.version);
  EXPECT_FALSE(version.help);
  EXPECT_FALSE(version.valid);
  EXPECT_FALSE(parse({"-help"}).help);
  EXPECT_FALSE(parse({"in", "raw", "atom"}).table);
}

// --tracer-na and --least-squares take no value: anywhere among the options,
// at most once each, never among the files; the check takes them too.
TEST(ParseCommandLine, TakesTheModelOptionsWithoutValues) {
  struct ModelCase {
    std::vector<const char*> args;
    bool valid;
    bool tracerNa;
    bool leastSquares;
  };
  // After --check a single file name follows instead of three, and the options may stand between
  // --check and that name. A repeated option is refused there too.
  const ModelCase cases[] = {
      {{"--tracer-na", "in", "raw", "atom"}, true, true, false},
      {{"--least-squares", "-igz", "2", "in", "raw", "atom"}, true, false, true},
      {{"--purity", "0.99", "--least-squares", "--table", "t", "--tracer-na", "in", "raw", "atom"}, true, true, true},
      {{"--tracer-na", "--tracer-na", "in", "raw", "atom"}, false, false, false},
      {{"--least-squares", "--least-squares", "in", "raw", "atom"}, false, false, false},
      {{"in", "raw", "atom", "--tracer-na"}, false, false, false},
      {{"-igz", "1", "--least-squares", "in", "raw", "atom"}, false, false, false},
      {{"--table", "--tracer-na", "in", "raw", "atom"}, false, false, false},  // an option as the table's name
      {{"--tracer-na"}, false, false, false},
      {{"--check", "--tracer-na", "--least-squares", "-igz", "2", "in"}, true, true, true},
      {{"--check", "--least-squares", "--purity", "0.9", "in"}, true, false, true},
      {{"--check", "--tracer-na", "--tracer-na", "in"}, false, false, false},
  };
  for (const ModelCase& c : cases) {
    const CommandLine line = parse(c.args);
    std::string words;
    for (const char* w : c.args) words += std::string(w) + " ";
    EXPECT_EQ(c.valid, line.valid) << words;
    if (!c.valid) continue;
    EXPECT_EQ(c.tracerNa, line.tracerNa) << words;
    EXPECT_EQ(c.leastSquares, line.leastSquares) << words;
    // Shows that the options without a value didn't take the word after them: in every accepted
    // row the input file is still "in".
    EXPECT_EQ("in", line.inputFile) << words;
  }
}

// Searches for plain substrings, so the wording and layout of the help may change, but each option
// must keep its placeholder as spelled here, such as "--table FILE".
TEST(HelpText, NamesEveryOptionAndTheManual) {
  const std::string text = helpText();
  for (const char* word : {"--table FILE", "--report FILE", "--purity P", "--tracer-na", "--least-squares", "--help", "--version", "-igz N", "inputfile",
                           "rawdatafile", "atompercentfile", "corrconfig.cfg", "isoconfig.cfg", "error.log", "README.md"}) {
    EXPECT_NE(std::string::npos, text.find(word)) << word;
  }
}
}  // namespace

// From here on the tests stand outside the unnamed namespace; parse() can still be used because it
// is in the same source file. --configure needs exactly one word after it, the fragment table.
TEST(ParseCommandLine, ReadsTheConfigureWithItsTableAlone) {
  const CommandLine line = parse({"--configure", "fragments.tsv"});
  EXPECT_TRUE(line.configure);
  ASSERT_TRUE(line.valid);
  EXPECT_EQ("fragments.tsv", line.fragmentsFile);
  const std::vector<std::vector<const char*>> wrong = {
      {"--configure"}, {"--configure", "a.tsv", "b.tsv"}, {"--configure", "--table", "t"}};
  for (const auto& args : wrong) {
    const CommandLine refused = parse(args);
    // The mode is recognised by the first word even when the rest is wrong, so the caller can tell
    // a bad --configure line from a bad run.
    EXPECT_TRUE(refused.configure) << args.size();
    EXPECT_FALSE(refused.valid) << args.size();
  }
  // Anywhere but first it is an option among the others: the usage path of a run.
  const CommandLine late = parse({"--table", "t", "--configure", "f", "in", "raw", "atom"});
  EXPECT_FALSE(late.configure);
  EXPECT_FALSE(late.valid);
}

// The list of names is kept as typed, with its comma and star, and isn't split here. The tolerance
// is 1.0 unless given, and may stand before or after the list it belongs to.
TEST(ParseCommandLine, ReadsTheUnlabelledControlsAndTheirTolerance) {
  const CommandLine plain = parse({"--unlabelled", "unlab_*,blank", "in", "raw", "atom"});
  ASSERT_TRUE(plain.valid);
  EXPECT_TRUE(plain.unlabelled);
  EXPECT_EQ("unlab_*,blank", plain.unlabelledNames);
  EXPECT_EQ(1.0, plain.unlabelledTolerance);
  const CommandLine tolerant = parse({"--unlabelled-tolerance", "2.5", "--unlabelled", "u1", "in", "raw", "atom"});
  ASSERT_TRUE(tolerant.valid);
  EXPECT_EQ(2.5, tolerant.unlabelledTolerance);
  // The tolerance has a narrower form than the purity: "1e2" is refused here, while an exponent is
  // allowed there. In the last row --unlabelled takes "in" as its list and leaves two file names.
  const std::vector<std::vector<const char*>> wrong = {
      {"--unlabelled-tolerance", "2", "in", "raw", "atom"},  // without the controls
      {"--unlabelled", ",,", "in", "raw", "atom"},           // no name
      {"--unlabelled", "u1", "--unlabelled-tolerance", "-1", "in", "raw", "atom"},
      {"--unlabelled", "u1", "--unlabelled-tolerance", "1e2", "in", "raw", "atom"},
      {"--unlabelled", "u1", "--unlabelled", "u2", "in", "raw", "atom"},
      {"--unlabelled", "in", "raw", "atom"},
  };
  // The message reads args[1], so every row added above needs at least two words.
  for (const auto& args : wrong) EXPECT_FALSE(parse(args).valid) << args[0] << " " << args[1];
}

// The check reads only the input file, so one name is enough. -igz keeps its place directly before
// the file names, and igz is 0 without it.
TEST(ParseCommandLine, ReadsTheCheckWithOrWithoutIgz) {
  const CommandLine plain = parse({"--check", "in"});
  EXPECT_TRUE(plain.check);
  ASSERT_TRUE(plain.valid);
  EXPECT_EQ("in", plain.inputFile);
  EXPECT_EQ(0, plain.igz);

  const CommandLine igz = parse({"--check", "-igz", "3", "in"});
  ASSERT_TRUE(igz.valid);
  EXPECT_EQ("in", igz.inputFile);
  EXPECT_EQ(3, igz.igz);
}

TEST(ParseCommandLine, RefusesOtherCheckForms) {
  // Either the number of names is wrong, as with three files or with none left after "-igz 3", or
  // another option stands where it isn't taken, such as --table or --help.
  const std::vector<std::vector<const char*>> wrong = {
      {"--check"}, {"--check", "in", "raw", "atom"}, {"--check", "-igz", "3"}, {"--check", "--table", "t"},
      {"--check", "in", "raw"}, {"--check", "-igz", "3", "--help"}};
  for (const auto& args : wrong) {
    const CommandLine line = parse(args);
    // As with --configure, check stays true for a refused form, so both flags have to be read
    // together.
    EXPECT_TRUE(line.check) << args.size();
    EXPECT_FALSE(line.valid) << args.size();
  }
  // Anywhere but first it is an option among the others: the usage path of a run.
  const CommandLine late = parse({"--table", "t", "--check", "in", "raw", "atom"});
  EXPECT_FALSE(late.check);
  EXPECT_FALSE(late.valid);
}
