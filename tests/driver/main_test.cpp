// The whole run in-process (main renamed), for paths that a run of the real
// binary cannot reach reliably, such as running out of memory at a known point.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

int mervantoMain(int argc, char** argv);

namespace {
#if !defined(__SANITIZE_ADDRESS__)
// Bytes of address space this process holds now.
long long addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  statm >> pages;
  return pages * sysconf(_SC_PAGESIZE);
}

// Runs the program in dir with room for the start of the run, not for its
// working tables.
void runWithLittleMemory(const std::string& dir) {
  if (chdir(dir.c_str()) != 0) _exit(99);
  const rlim_t bound = static_cast<rlim_t>(addressSpaceInUse() + (2 << 20));
  const struct rlimit limit = {bound, bound};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(98);
  char name[] = "mervanto", input[] = "input.txt", raw[] = "raw.txt", atom[] = "atom.txt";
  char* argv[] = {name, input, raw, atom, nullptr};
  _exit(mervantoMain(4, argv));
}

#endif

TEST(Run, OutOfMemoryIsAFatalErrorWithItsMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#else
  TempDir work;
  writeFile(work.file("input.txt"), "Name Mass R1 \nGly 218 100\n");
  writeFile(work.file("corrconfig.cfg"), "c\n//EndofCommentary//\nGly 218 218 1 3 C 3\n");
  writeFile(work.file("isoconfig.cfg"), "C 12 2 0.9893 0.0107\n");
  ::testing::FLAGS_gtest_death_test_style = "fast";
  EXPECT_EXIT(runWithLittleMemory(work.path()), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ("Out of memory: the system gave the run less memory than it needs!\n",
            readFile(work.file("error.log")));
#endif
}

// Runs the program in dir with the given arguments and exits with its status.
void runIn(const std::string& dir, std::vector<std::string> args) {
  if (chdir(dir.c_str()) != 0) _exit(99);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  _exit(mervantoMain(static_cast<int>(args.size()), argv.data()));
}

// The findings on the page are the check's as it prints them: a carriage
// return in the input's name, a no-break space and a NUL in an identifier are
// written out, never left raw.
TEST(Run, ReportShowsInvisibleBytesOfFindingsAsTheCheckPrintsThem) {
  TempDir work;
  const std::string input = "in\r.txt";
  writeFile(work.file(input), std::string("Name Mass R1 \nA\xC2\xA0" "B\0C 218 100\n", 29));
  writeFile(work.file("corrconfig.cfg"), "c\n//EndofCommentary//\nGly 218 218 1 3 C 3\n");
  writeFile(work.file("isoconfig.cfg"), "C 12 2 0.9893 0.0107\n");
  ::testing::FLAGS_gtest_death_test_style = "fast";
  EXPECT_EXIT(runIn(work.path(), {"mervanto", "--report", "report.html", input, "raw.txt", "atom.txt"}),
              ::testing::ExitedWithCode(0), "");
  const std::string page = readFile(work.file("report.html"));
  const std::size_t start = page.find("<ol class=\"findings\">");
  ASSERT_NE(std::string::npos, start);
  const std::string findings = page.substr(start, page.find("</ol>", start) - start);
  EXPECT_NE(std::string::npos,
            findings.find("<li><span class=\"where\">in&lt;CR&gt;.txt:2</span> the identifier "
                          "A&lt;U+00A0&gt;B&lt;NUL&gt;C (line 2) is not listed"))
      << findings;
  for (const std::string& raw : {std::string(1, '\0'), std::string("\r"), std::string("\xC2\xA0")}) {
    EXPECT_EQ(std::string::npos, findings.find(raw)) << findings;
  }
}

// A file without the lines and parts that hold the time of the run.
std::string withoutTimes(const std::string& text) {
  std::istringstream lines(text);
  std::string line, kept;
  while (std::getline(lines, line)) {
    if (line.find("by mervanto.exe v") != std::string::npos || line.find("start-time") != std::string::npos) continue;
    kept += line + '\n';
  }
  return kept;
}

// The outputs' threads (the long table's, the report's collection, the
// check's scan of the input) change no byte: a run on one processor, where
// none of them starts, writes the same files as a run with all of them.
TEST(Run, OutputsWriteTheSameBytesWithAndWithoutTheirThreads) {
  std::ostringstream input, fragments;
  input << "Name Mass";
  for (int s = 0; s < 40; ++s) input << " s" << s;
  input << " \n";
  fragments << "Generated fragments.\n//EndofCommentary//\n";
  unsigned long long seed = 20261225;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((seed >> 33) % 100000);
  };
  for (int f = 0; f < 400; ++f) {
    const std::string name = (f % 97 == 5 ? "Unlisted" : "F") + std::to_string(f);
    fragments << "F" << f << " 38 38 4 5 H 2 C 3\n";
    for (int m = 38; m < 43; ++m) {
      input << name << ' ' << m;
      // Zeros and negative values now and then, for clamps and early stops.
      for (int s = 0; s < 40; ++s) {
        const int value = next();
        input << ' ' << (value % 13 == 0 ? 0 : value % 29 == 0 ? -value / 100 : value >> (m - 38));
      }
      input << '\n';
    }
  }
  const std::vector<std::string> files = {"raw.txt", "atom.txt", "error.log", "table.tsv", "report.html"};
  std::vector<std::string> written[2];
  for (int oneProcessor = 0; oneProcessor < 2; ++oneProcessor) {
    TempDir work;
    writeFile(work.file("input.txt"), input.str());
    writeFile(work.file("corrconfig.cfg"), fragments.str());
    writeFile(work.file("isoconfig.cfg"), "H 1 2 0.999885 0.000115\nC 12 2 0.9893 0.0107\n");
    const std::vector<std::string> args = {"mervanto", "--table", "table.tsv", "--report", "report.html",
                                           "input.txt", "raw.txt", "atom.txt"};
    ::testing::FLAGS_gtest_death_test_style = "fast";
    if (oneProcessor == 1) {
      EXPECT_EXIT(
          {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(97);
            runIn(work.path(), args);
          },
          ::testing::ExitedWithCode(0), "");
    } else {
      EXPECT_EXIT(runIn(work.path(), args), ::testing::ExitedWithCode(0), "");
    }
    for (const std::string& name : files) written[oneProcessor].push_back(withoutTimes(readFile(work.file(name))));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_FALSE(written[0][i].empty()) << files[i];
    EXPECT_TRUE(written[0][i] == written[1][i]) << files[i] << " differs";
  }
  // The page lists events and findings from the whole run.
  EXPECT_NE(std::string::npos, written[0][4].find("Unlisted5")) << "the page names the unconfigured identifier";
}
}  // namespace
