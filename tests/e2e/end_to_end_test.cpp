// Runs the real binary on every fixture folder (and the example) in a fresh
// temporary directory and compares exit status, console text and every file
// it wrote byte for byte with the folder's expected/ files; the clock text of
// title lines is compared by its shape. With a second binary (the other word
// size), every case must also give byte-identical results from both.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {
std::string binaryPath;
std::string peerBinaryPath;

std::vector<std::string> listCases() {
  std::vector<std::string> cases;
  for (const fs::directory_entry& entry : fs::directory_iterator(MERVANTO_FIXTURES)) {
    if (entry.is_directory()) cases.push_back(entry.path().string());
  }
  std::sort(cases.begin(), cases.end());
  cases.push_back(MERVANTO_EXAMPLES);
  return cases;
}

std::vector<std::string> readArgs(const std::string& dir) {
  std::vector<std::string> args;
  std::istringstream in(readFile(dir + "/args"));
  std::string line;
  while (std::getline(in, line)) args.push_back(line);
  return args;
}

// Every file and folder below dir, by its path from dir; symlinks are listed,
// not followed.
std::set<std::string> listFiles(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(entry.path(), dir).string());
  }
  return names;
}

// A fixture's optional file "setup" prepares the working directory and the
// run, one instruction per line:
//   symlink NAME TARGET | hardlink NAME TARGET | truncate NAME BYTES | mkdir PATH | append FILE COUNT CHARACTER
//   fifo NAME (a named pipe)
//   memory BYTES | file-size BYTES | stdout closed|closed-pipe|PATH
//   not-sanitized (the case is skipped in a sanitizer build)
struct Setup {
  RunOptions options;
  bool notSanitized = false;
};

Setup prepareWorkingDirectory(const std::string& dir, const std::string& work) {
  Setup setup;
  if (!fileExists(dir + "/setup")) return setup;
  std::istringstream in(readFile(dir + "/setup"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string what;
    words >> what;
    if (what == "symlink") {
      std::string name, target;
      words >> name >> target;
      fs::create_symlink(target, fs::path(work) / name);
    } else if (what == "hardlink") {
      std::string name, target;
      words >> name >> target;
      fs::create_hard_link(fs::path(work) / target, fs::path(work) / name);
    } else if (what == "truncate") {
      // A sparse file of any size, without the disk space.
      std::string name;
      long long size = 0;
      words >> name >> size;
      std::ofstream(fs::path(work) / name, std::ios::binary | std::ios::app).close();
      fs::resize_file(fs::path(work) / name, static_cast<std::uintmax_t>(size));
    } else if (what == "fifo") {
      std::string name;
      words >> name;
      if (::mkfifo((fs::path(work) / name).c_str(), 0600) != 0) ADD_FAILURE() << dir << "/setup: no fifo " << name;
    } else if (what == "mkdir") {
      std::string path;
      words >> path;
      fs::create_directories(fs::path(work) / path);
    } else if (what == "append") {
      std::string file;
      long long count = 0;
      char character = 0;
      words >> file >> count >> character;
      std::ofstream out(fs::path(work) / file, std::ios::binary | std::ios::app);
      out << std::string(static_cast<std::size_t>(count), character);
    } else if (what == "memory") {
      words >> setup.options.memoryLimit;
    } else if (what == "file-size") {
      words >> setup.options.fileSizeLimit;
    } else if (what == "stdout") {
      words >> setup.options.standardOutput;
    } else if (what == "not-sanitized") {
      setup.notSanitized = true;
    } else if (!what.empty()) {
      ADD_FAILURE() << dir << "/setup: unknown instruction " << what;
    }
  }
  return setup;
}

// Everything one run leaves behind: status, console, and the files it wrote.
struct RunOutcome {
  bool skipped = false;
  RunResult console;
  std::vector<std::pair<std::string, std::string>> files;  // path, content
};

// Copies a case's files into work: first the shared configuration files it
// names in "configs" (tests/configs/<name>/), then its own, which win.
void copyCaseFiles(const std::string& dir, const std::string& work) {
  if (fileExists(dir + "/configs")) {
    std::string name = readFile(dir + "/configs");
    name.erase(name.find_last_not_of(" \n") + 1);
    copyFixture(std::string(MERVANTO_FIXTURES) + "/../configs/" + name, work);
  }
  copyFixture(dir, work);
}

// Runs the case with its own arguments, or with the given ones.
RunOutcome runCase(const std::string& binary, const std::string& dir,
                   const std::vector<std::string>* givenArgs = nullptr) {
  TempDir work;
  copyCaseFiles(dir, work.path());
  const Setup setup = prepareWorkingDirectory(dir, work.path());
  RunOutcome outcome;
#ifdef MERVANTO_SANITIZED
  if (setup.notSanitized) {
    outcome.skipped = true;
    return outcome;
  }
#endif
  const std::set<std::string> before = listFiles(work.path());
  outcome.console = runProgram(binary, givenArgs != nullptr ? *givenArgs : readArgs(dir), work.path(), setup.options);
  std::set<std::string> written = listFiles(work.path());
  // Inputs that the expected files name are compared too (a result file may
  // overwrite an existing file).
  if (fs::exists(dir + "/expected")) {
    for (const std::string& name : listFiles(dir + "/expected")) {
      if (name[0] != '@' && !fs::is_directory(dir + "/expected/" + name)) written.insert(name);
    }
  }
  for (const std::string& name : written) {
    const bool isNew = before.count(name) == 0;
    const bool expected = fs::exists(dir + "/expected/" + name);
    if (!isNew && !expected) continue;
    if (fs::is_directory(work.file(name))) continue;
    outcome.files.emplace_back(name, fileExists(work.file(name)) ? readFile(work.file(name)) : "<missing>");
  }
  return outcome;
}

// Writes expected/ from what the binary did (scripts/bless-fixture).
void bless(const std::string& dir, const RunOutcome& outcome) {
  const fs::path expected = fs::path(dir) / "expected";
  fs::remove_all(expected);
  fs::create_directories(expected);
  writeFile((expected / "@status").string(), std::to_string(outcome.console.status) + "\n");
  writeFile((expected / "@stdout").string(), outcome.console.out);
  if (!outcome.console.err.empty()) writeFile((expected / "@stderr").string(), outcome.console.err);
  for (const auto& [name, content] : outcome.files) {
    fs::create_directories((expected / name).parent_path());
    writeFile((expected / name).string(), content);
  }
}

std::string readExpected(const std::string& dir, const std::string& name, const std::string& absent) {
  const std::string path = dir + "/expected/" + name;
  return fileExists(path) ? readFile(path) : absent;
}

class EndToEnd : public ::testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, MatchesExpectedFiles) {
  const std::string dir = GetParam();
  const RunOutcome outcome = runCase(binaryPath, dir);
  if (outcome.skipped) GTEST_SKIP() << "not run in a sanitizer build";
  if (std::getenv("MERVANTO_BLESS") != nullptr) {
    bless(dir, outcome);
    return;
  }
  EXPECT_EQ(readExpected(dir, "@status", "0\n"), std::to_string(outcome.console.status) + "\n");
  EXPECT_EQ(readExpected(dir, "@stdout", ""), outcome.console.out);
  EXPECT_EQ(readExpected(dir, "@stderr", ""), outcome.console.err);
  std::set<std::string> times;
  for (const auto& [name, content] : outcome.files) {
    const std::string expectedPath = dir + "/expected/" + name;
    ASSERT_TRUE(fileExists(expectedPath)) << "unexpected file " << name << ":\n" << content;
    EXPECT_EQ(maskTitleTime(readFile(expectedPath)), maskTitleTime(content)) << "file " << name;
    if (!titleTime(content).empty()) times.insert(titleTime(content));
  }
  EXPECT_LE(times.size(), 1u) << "the title lines show different clock readings";
}

TEST_P(EndToEnd, BothWordSizesWriteTheSameBytes) {
  if (peerBinaryPath.empty()) GTEST_SKIP() << "no binary of the other word size given";
  const std::string dir = GetParam();
  const RunOutcome mine = runCase(binaryPath, dir);
  const RunOutcome peer = runCase(peerBinaryPath, dir);
  if (mine.skipped) GTEST_SKIP() << "not run in a sanitizer build";
  EXPECT_EQ(mine.console.status, peer.console.status);
  EXPECT_EQ(mine.console.out, peer.console.out);
  EXPECT_EQ(mine.console.err, peer.console.err);
  ASSERT_EQ(mine.files.size(), peer.files.size());
  for (std::size_t i = 0; i < mine.files.size(); ++i) {
    EXPECT_EQ(mine.files[i].first, peer.files[i].first);
    EXPECT_EQ(maskTitleTime(mine.files[i].second), maskTitleTime(peer.files[i].second))
        << "file " << mine.files[i].first;
  }
}

// The arguments without the option name and its value among the options
// (--table FILE, --report FILE, --purity P) that open them.
std::vector<std::string> withoutOption(std::vector<std::string> args, const std::string& name) {
  for (std::size_t i = 0; i + 1 < args.size() && (args[i] == "--table" || args[i] == "--report" || args[i] == "--purity");
       i += 2) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
  }
  return args;
}

// The table is an extra output: the run's status, console text and every
// other file must be the same bytes with and without it.
const char* const tableName = "table-of-the-run.tsv";

// Whether a case's arguments take no option in front: --help and --version
// stand alone, --check and --configure come first.
bool takesNoOptions(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) return true;
  return !args.empty() && (args[0] == "--check" || args[0] == "--configure");
}

// Two runs of a case, one with an option in front, end alike: the same
// status, console text and files, apart from the file the option writes
// (extraFile, none when empty).
void expectSameRunApartFrom(const RunOutcome& plain, const RunOutcome& other, const std::string& extraFile) {
  EXPECT_EQ(plain.console.status, other.console.status);
  EXPECT_EQ(plain.console.out, other.console.out);
  EXPECT_EQ(plain.console.err, other.console.err);
  std::vector<std::pair<std::string, std::string>> others;
  for (const auto& file : other.files) {
    if (file.first != extraFile) others.push_back(file);
  }
  ASSERT_EQ(plain.files.size(), others.size());
  for (std::size_t i = 0; i < others.size(); ++i) {
    EXPECT_EQ(plain.files[i].first, others[i].first);
    EXPECT_EQ(maskTitleTime(plain.files[i].second), maskTitleTime(others[i].second)) << "file " << others[i].first;
  }
}

TEST_P(EndToEnd, TableChangesNothingElse) {
  const std::string dir = GetParam();
  // A case's own table and report options are left out of both runs (the
  // report names the command line).
  const std::vector<std::string> plainArgs = withoutOption(withoutOption(readArgs(dir), "--table"), "--report");
  // --help and --version stand alone and --check comes first; with --table
  // before them they are the usage path.
  if (takesNoOptions(plainArgs)) GTEST_SKIP() << "help, version and the check take no table";
  std::vector<std::string> tableArgs = {"--table", tableName};
  tableArgs.insert(tableArgs.end(), plainArgs.begin(), plainArgs.end());
  const RunOutcome plain = runCase(binaryPath, dir, &plainArgs);
  const RunOutcome tabled = runCase(binaryPath, dir, &tableArgs);
  if (plain.skipped) GTEST_SKIP() << "not run in a sanitizer build";
  expectSameRunApartFrom(plain, tabled, tableName);
  // Both word sizes write the same table.
  if (peerBinaryPath.empty()) return;
  const RunOutcome peer = runCase(peerBinaryPath, dir, &tableArgs);
  ASSERT_EQ(tabled.files.size(), peer.files.size());
  for (std::size_t i = 0; i < peer.files.size(); ++i) {
    if (peer.files[i].first == tableName) {
      EXPECT_EQ(tabled.files[i].second, peer.files[i].second);
    }
  }
}

// The report is an extra output too: with it in front of a case's
// arguments, the status, the console text and every other file stay the
// same bytes; the report names the run and is the same page from both word
// sizes (apart from its time).
const char* const reportName = "report-of-the-run.html";

TEST_P(EndToEnd, ReportChangesNothingElse) {
  const std::string dir = GetParam();
  // A case's own report option is left out of both runs.
  const std::vector<std::string> plainArgs = withoutOption(readArgs(dir), "--report");
  if (takesNoOptions(plainArgs)) GTEST_SKIP() << "help, version and the check take no report";
  std::vector<std::string> reportArgs = {"--report", reportName};
  reportArgs.insert(reportArgs.end(), plainArgs.begin(), plainArgs.end());
  const RunOutcome plain = runCase(binaryPath, dir, &plainArgs);
  const RunOutcome reported = runCase(binaryPath, dir, &reportArgs);
  if (plain.skipped) GTEST_SKIP() << "not run in a sanitizer build";
  expectSameRunApartFrom(plain, reported, reportName);
  std::string report;
  bool written = false;
  for (const auto& file : reported.files) {
    if (file.first == reportName) {
      report = file.second;
      written = true;
    }
  }
  // A run that gets as far as opening its result files leaves a whole page
  // (unless the case limits the size of every file): the report of the run,
  // which names its command line, or the page of its fatal error.
  const bool sizeLimited = fileExists(dir + "/setup") && readFile(dir + "/setup").find("file-size") != std::string::npos;
  if (written && report != "<missing>" && !sizeLimited) {
    EXPECT_EQ(0u, report.find("<!DOCTYPE html>")) << report.substr(0, 200);
    EXPECT_EQ(report.size() - 8, report.rfind("</html>\n")) << "the page is cut short";
    EXPECT_NE("", maskTitleTime(report)) << "the page names a malformed time";
    EXPECT_NE(std::string::npos, report.find("<code id=\"command-line\">mervanto --report " + std::string(reportName)));
    const bool whole = report.find("<script type=\"application/json\" id=\"report-data\">") != std::string::npos;
    const bool fatal = report.find("The run ended with a fatal error") != std::string::npos;
    EXPECT_NE(whole, fatal) << "status " << reported.console.status;
    if (reported.console.status == 0) {
      EXPECT_TRUE(whole);
    }
  } else if (!written || report == "<missing>") {
    EXPECT_NE(0, reported.console.status) << "a run that ended well wrote no report";
  }
  // Both word sizes write the same page.
  if (peerBinaryPath.empty()) return;
  const RunOutcome peer = runCase(peerBinaryPath, dir, &reportArgs);
  ASSERT_EQ(reported.files.size(), peer.files.size());
  for (std::size_t i = 0; i < peer.files.size(); ++i) {
    if (peer.files[i].first == reportName) {
      EXPECT_EQ(maskTitleTime(reported.files[i].second), maskTitleTime(peer.files[i].second));
    }
  }
}

// A tracer purity of 1 changes no number: every case gives the same bytes
// with "--purity 1" before its arguments.
TEST_P(EndToEnd, PurityOneChangesNothing) {
  const std::string dir = GetParam();
  // A case's own report option is left out of both runs (the report names
  // the command line).
  const std::vector<std::string> plainArgs = withoutOption(readArgs(dir), "--report");
  if (std::find(plainArgs.begin(), plainArgs.end(), "--purity") != plainArgs.end()) {
    GTEST_SKIP() << "the case sets its own purity";
  }
  if (takesNoOptions(plainArgs)) GTEST_SKIP() << "help, version and the check take no purity";
  std::vector<std::string> purityArgs = {"--purity", "1"};
  purityArgs.insert(purityArgs.end(), plainArgs.begin(), plainArgs.end());
  const RunOutcome plain = runCase(binaryPath, dir, &plainArgs);
  const RunOutcome pure = runCase(binaryPath, dir, &purityArgs);
  if (plain.skipped) GTEST_SKIP() << "not run in a sanitizer build";
  expectSameRunApartFrom(plain, pure, "");
}

// Every file below dir with its content (a folder or a symlink by its kind
// and target), to tell whether a run created, changed or removed anything.
std::map<std::string, std::string> snapshotFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink()) {
      files[name] = "<symlink to " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_directory()) {
      files[name] = "<folder>";
    } else {
      files[name] = readFile(entry.path().string());
    }
  }
  return files;
}

// A run of the case's files with args writes no file (the check, a refused
// command line): the working directory holds the same files with the same
// contents after it.
void expectFilesLeftAlone(const std::string& dir, const std::vector<std::string>& args, RunResult* result) {
  TempDir work;
  copyCaseFiles(dir, work.path());
  const std::map<std::string, std::string> before = snapshotFiles(work.path());
  *result = runProgram(binaryPath, args, work.path());
  EXPECT_EQ(before, snapshotFiles(work.path())) << "the check changed the files of " << dir;
}

TEST_P(EndToEnd, CheckWritesNoFile) {
  const std::string dir = GetParam();
  const std::vector<std::string> args = readArgs(dir);
  if (args.empty() || args[0] != "--check") GTEST_SKIP() << "not a check";
  RunResult result;
  expectFilesLeftAlone(dir, args, &result);
}

// The example's files are clean under its own -igz: the check prints the
// summary line only and exits 0.
TEST(CheckExample, FindsNothingUnderItsIgz) {
  RunResult result;
  expectFilesLeftAlone(MERVANTO_EXAMPLES, {"--check", "-igz", "4", "input.txt"}, &result);
  EXPECT_EQ(0, result.status);
  EXPECT_EQ("Checked input.txt, corrconfig.cfg and isoconfig.cfg: no problems found.\n", result.out);
  EXPECT_EQ("", result.err);
}

// A --purity value that is not a fraction above 0 and at most 1 is refused
// with status 2 and a message naming it, before any file is touched (the
// files of the run are all there and valid).
TEST(Purity, RefusesEveryValueThatIsNoPurityAndTouchesNoFile) {
  const std::string dir = std::string(MERVANTO_FIXTURES) + "/purityWorkedExamples";
  for (const char* value : {"0", "0.0", "-0.5", "1.5", "99", "abc", "0,99", "nan", "inf", "", "1e-400", "0x1p-1"}) {
    RunResult result;
    expectFilesLeftAlone(dir, {"--purity", value, "input.txt", "raw.txt", "atom.txt"}, &result);
    EXPECT_EQ(2, result.status) << value;
    EXPECT_EQ("", result.out) << value;
    EXPECT_EQ(std::string("mervanto: \"") + value +
                  "\" is not a tracer purity for --purity; give it as a fraction above 0 and at most 1, such as "
                  "0.99 for a tracer of 99 % purity!\n",
              result.err);
  }
}

// The example's fragments written as ion formulas (examples/fragments.tsv)
// give a configuration with which the example's run writes the example's
// files, byte for byte.
TEST(ConfigureExample, GivesTheExamplesResults) {
  TempDir work;
  const std::string examples = MERVANTO_EXAMPLES;
  writeFile(work.file("fragments.tsv"), readFile(examples + "/fragments.tsv"));
  writeFile(work.file("input.txt"), readFile(examples + "/input.txt"));
  const RunResult configured = runProgram(binaryPath, {"--configure", "fragments.tsv"}, work.path());
  EXPECT_EQ(0, configured.status);
  EXPECT_EQ("Wrote corrconfig.cfg (8 fragments of 5 identifiers) and isoconfig.cfg (7 atom types).\n",
            configured.out);
  EXPECT_EQ("", configured.err);
  EXPECT_FALSE(fileExists(work.file("error.log")));
  const RunResult run = runProgram(binaryPath, readArgs(examples), work.path());
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(readFile(examples + "/expected/@stdout"), run.out);
  for (const char* name : {"atom.txt", "raw.txt", "error.log", "table.tsv"}) {
    EXPECT_EQ(maskTitleTime(readFile(examples + "/expected/" + name)), maskTitleTime(readFile(work.file(name))))
        << name;
  }
}

// The library's tables configure as they stand (every row's m/z is its
// formula's nominal mass, or the row would be refused).
TEST(ConfigureLibrary, EveryTableConfiguresAsItStands) {
  const std::pair<const char*, const char*> tables[] = {
      {"tbdms-amino-acids.tsv", "Wrote corrconfig.cfg (46 fragments of 15 identifiers) and isoconfig.cfg (7 atom types).\n"},
      {"tms-organic-acids.tsv", "Wrote corrconfig.cfg (16 fragments of 8 identifiers) and isoconfig.cfg (6 atom types).\n"},
  };
  for (const auto& [table, message] : tables) {
    TempDir work;
    const RunResult result =
        runProgram(binaryPath, {"--configure", std::string(MERVANTO_EXAMPLES) + "/../fragments/" + table}, work.path());
    EXPECT_EQ(0, result.status) << table;
    EXPECT_EQ(message, result.out);
    EXPECT_EQ("", result.err) << table;
  }
}

std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = fs::path(info.param).filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEnd, ::testing::ValuesIn(listCases()), caseName);
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <mervanto binary> [<binary of the other word size>]\n", argv[0]);
    return 2;
  }
  binaryPath = fs::absolute(argv[1]).string();
  if (argc >= 3) peerBinaryPath = fs::absolute(argv[2]).string();
  return RUN_ALL_TESTS();
}
