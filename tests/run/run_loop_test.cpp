// The run loop with its watchers in-process: the check, the report and the
// run see one run and say the same; --purity reaches the check; a
// configuration changed while the input still arrives through a pipe is not
// read again, and the run says so.
#include "run/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <new>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "check/check.h"
#include "output/output.h"
#include "report/report.h"
#include "support/test_support.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

// Runs in a fresh working directory holding the given files.
class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override { resetMessages(); }

  static std::string check(const RunSettings& settings) {
    std::ostringstream out;
    runCheck("input.txt", settings, out);
    return out.str();
  }

  TempDir work_;
  InDirectory here_{work_.path()};
};

// Three label atoms and nothing else to correct: the measured values are the
// corrected ones, and the sums stop at the 0 after the 10 while 8 follows.
// (Masses as the atoms add up: three carbons of 12.)
const char* const stopsEarlyInput = "Name Mass s1 \nTri 36 -5\nTri 37 10\nTri 38 0\nTri 39 8\n";
const char* const threeLabels = "c\n//EndofCommentary//\nTri 36 36 3 3 C 3\n";
const char* const carbon = "C 12 2 0.9893 0.0107\n";

TEST_F(RunLoop, TheCheckTheReportsFindingsAndItsEventsShowTheSameEarlyStop) {
  writeFile("input.txt", stopsEarlyInput);
  writeFile("corrconfig.cfg", threeLabels);
  writeFile("isoconfig.cfg", carbon);
  const std::string finding =
      "input.txt:2: the enrichment of Tri at mass 36 stops early in 1 of 1 sample; worst in sample s1: it stops at "
      "mass 38, a value of 0 or less after its first positive value at mass 37, while the corrected values from "
      "mass 39 on hold 44.4 % of the series; run with -igz 1 to include every later value\n";
  // The measured -5 is a warning of the run, and so a finding at its line.
  const std::string negative =
      "input.txt:2: a run reports \"Warning in input line 2: Tri at mass 36 holds a measured intensity below 0 in 1 "
      "of 1 sample (lowest: -5 at mass 36 in sample s1); a measured peak area is never negative, so check how the "
      "peaks were integrated and exported!\"; see the README's list of messages for what to do\n";
  EXPECT_EQ(finding + negative + "Checked input.txt, corrconfig.cfg and isoconfig.cfg: 2 problems found.\n", check({}));

  // The report of a run: its check's findings and its events, from the same run.
  TokenReader input;
  ASSERT_TRUE(input.open("input.txt"));
  ReportWriter report;
  report.open("report.html", {"input.txt"}, "input.txt");
  InputCheck inputCheck("input.txt", 0);
  report.setFindingSource([&](std::string& note, std::vector<ReportUnlisted>&) {
    std::vector<ReportFinding> found;
    for (const Finding& f : inputCheck.findings(note)) found.push_back({f.file, f.line, f.text});
    return found;
  });
  const RunOutcome outcome = runOver(input, {}, {&inputCheck, &report});
  ASSERT_TRUE(outcome.completed) << outcome.fatalMessage;
  ASSERT_TRUE(report.close());
  const std::string page = readFile("report.html");
  EXPECT_THAT(page, HasSubstr("Findings of the input check (2)"));
  EXPECT_THAT(page, HasSubstr("stops at mass 38, a value of 0 or less after its first positive value at mass 37"));
  EXPECT_THAT(page, HasSubstr("1 enrichment that stops early"));
}

TEST_F(RunLoop, TheCheckFollowsThePurityOfTheRunItChecks) {
  // Positive all through, but the purity step sets M+3 to 0 below the M+4 of
  // a nearly pure tracer: the sums stop there only with the purity.
  writeFile("input.txt", "Name Mass s1 \nQ 48 50\nQ 49 20\nQ 50 30\nQ 51 0.1\nQ 52 10\n");
  writeFile("corrconfig.cfg", "c\n//EndofCommentary//\nQ 48 48 4 4 C 4\n");
  writeFile("isoconfig.cfg", carbon);
  EXPECT_EQ("Checked input.txt, corrconfig.cfg and isoconfig.cfg: no problems found.\n", check({}));
  RunSettings purity;
  purity.purity = 0.99;
  EXPECT_THAT(check(purity), HasSubstr("input.txt:2: the enrichment of Q at mass 48 stops early in 1 of 1 sample; "
                                      "worst in sample s1: it stops at mass 51"));
}

TEST_F(RunLoop, TheCheckFollowsTheLabelsRowsAndTheFitOfTheRunItChecks) {
  const char* const clean = "Checked input.txt, corrconfig.cfg and isoconfig.cfg: no problems found.\n";
  // The fit has no stop rule.
  writeFile("input.txt", stopsEarlyInput);
  writeFile("corrconfig.cfg", threeLabels);
  writeFile("isoconfig.cfg", carbon);
  RunSettings fit;
  fit.leastSquares = true;
  EXPECT_THAT(check(fit), Not(HasSubstr("stops early")));
  RunSettings tracerNa;
  tracerNa.tracerNa = true;
  EXPECT_THAT(check(tracerNa), HasSubstr("in sample s1: it stops at mass 38"));

  // Two 18O labels: the empty M+1 and M+3 between the label's rows neither
  // count nor stop the sums; an empty M+2 before a full M+4 does.
  writeFile("corrconfig.cfg", "c\n//EndofCommentary//\nO 32 32 4 2 O 2\n");
  writeFile("isoconfig.cfg", "O 16 3 0.99757 0.00038 0.00205\n");
  writeFile("input.txt", "Name Mass s1 \nO 32 50\nO 33 0\nO 34 30\nO 35 0\nO 36 20\n");
  EXPECT_EQ(clean, check({}));
  writeFile("input.txt", "Name Mass s1 \nO 32 50\nO 33 3\nO 34 0\nO 35 3\nO 36 20\n");
  EXPECT_THAT(check({}), HasSubstr("in sample s1: it stops at mass 34, a value of 0 or less after its first "
                                   "positive value at mass 32, while the corrected values from mass 36 on hold "
                                   "28.6 % of the series; run with -igz 1"));
}

// A watcher that rewrites corrconfig.cfg once the first block was read.
class ChangesTheConfiguration : public RunWatcher {
 public:
  void blockRead(const RunBlock&) override {
    if (changed_) return;
    changed_ = true;
    writeFile("replacement", "c\n//EndofCommentary//\nTri 36 36 3 3 C 3\nDi 24 24 2 2 C 2\n");
    ASSERT_EQ(0, std::rename("replacement", "corrconfig.cfg"));
  }

 private:
  bool changed_ = false;
};

TEST_F(RunLoop, AConfigurationChangedDuringARunThroughAPipeIsNotReadAgainAndIsNamed) {
  writeFile("corrconfig.cfg", "c\n//EndofCommentary//\nTri 36 36 3 3 C 3\n");
  writeFile("isoconfig.cfg", carbon);
  ASSERT_EQ(0, mkfifo("input.fifo", 0600));
  // The second block's identifier is known only to the new version.
  std::thread writer([] {
    std::ofstream pipe("input.fifo", std::ios::binary);
    pipe << "Name Mass s1 \nTri 36 80\nTri 37 20\nTri 38 0\nTri 39 0\n";
    pipe.flush();
    pipe << "Di 24 50\nDi 25 50\nDi 26 0\n";
  });
  TokenReader input;
  ASSERT_TRUE(input.open("input.fifo"));
  ResultFilesWriter results;
  results.open("raw.txt", "atom.txt");
  ErrorLogWriter errorLog;
  errorLog.open();
  ChangesTheConfiguration change;
  const RunOutcome outcome = runOver(input, {}, {&errorLog, &results, &change});
  writer.join();
  ASSERT_TRUE(outcome.completed) << outcome.fatalMessage;
  ASSERT_TRUE(results.close());
  errorLog.close();
  const std::string atom = readFile("atom.txt");
  EXPECT_THAT(atom, HasSubstr("\nTri 36 6.66667%\n"));
  EXPECT_THAT(atom, Not(HasSubstr("Di")));
  EXPECT_EQ(
      "Identifier in input line 6 was not found in the corrconfig.cfg! The line has been ignored.\n"
      "Identifier in input line 7 was not found in the corrconfig.cfg! The line has been ignored.\n"
      "Identifier in input line 8 was not found in the corrconfig.cfg! The line has been ignored.\n"
      "Warning: corrconfig.cfg changed while the run read the input; every result of this run comes from the "
      "version read at its start!\n",
      readFile("error.log"));
}

TEST_F(RunLoop, AFatalStopTellsEveryWatcherOnceAfterTheMessagesBeforeIt) {
  writeFile("input.txt", "Name Mass s1 \nNone 1 1\nTri 36 1\nTri 35 1\n");
  writeFile("corrconfig.cfg", threeLabels);
  writeFile("isoconfig.cfg", carbon);
  struct Recorder : RunWatcher {
    std::vector<std::string> steps;
    void uncriticalMessage(const std::string& m) override { steps.push_back("uncritical " + m); }
    void runCompleted() override { steps.push_back("completed"); }
    void runStopped(const std::string& m) override { steps.push_back("stopped " + m); }
  } recorder;
  TokenReader input;
  ASSERT_TRUE(input.open("input.txt"));
  const RunOutcome outcome = runOver(input, {}, {&recorder});
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ("Error in input line 4, probably doubled or unsorted masses!\n", outcome.fatalMessage);
  EXPECT_EQ((std::vector<std::string>{
                "uncritical Identifier in input line 2 was not found in the corrconfig.cfg! The line has been ignored.\n",
                "stopped Error in input line 4, probably doubled or unsorted masses!\n"}),
            recorder.steps);
}
}  // namespace

namespace {
// Runs out of memory at the first fragment, as an allocation would.
class RunsOutOfMemory : public RunWatcher {
 public:
  void fragmentFinished(const RunFragment&) override { throw std::bad_alloc(); }
};

TEST_F(RunLoop, RunningOutOfMemoryLeavesTheShortPageOfAFatalRun) {
  writeFile("input.txt", stopsEarlyInput);
  writeFile("corrconfig.cfg", threeLabels);
  writeFile("isoconfig.cfg", carbon);
  TokenReader input;
  ASSERT_TRUE(input.open("input.txt"));
  ReportWriter report;
  report.open("report.html", {"input.txt"}, "input.txt");
  ErrorLogWriter errorLog;
  errorLog.open();
  RunsOutOfMemory outOfMemory;
  const RunOutcome outcome = runOver(input, {}, {&errorLog, &outOfMemory, &report});
  EXPECT_FALSE(outcome.completed);
  const std::string message = "Out of memory: the system gave the run less memory than it needs!\n";
  EXPECT_EQ(message, outcome.fatalMessage);
  ASSERT_TRUE(report.close());
  errorLog.close();
  const std::string page = readFile("report.html");
  EXPECT_THAT(page, HasSubstr("<h2>The run ended with a fatal error</h2>\n<p class=\"fatal\">" +
                              message.substr(0, message.size() - 1)));
  EXPECT_THAT(page, HasSubstr("</html>\n"));
  EXPECT_THAT(readFile("error.log"), ::testing::EndsWith(message));
}
}  // namespace

namespace {
TEST_F(RunLoop, TheReportStaysBoundedWhateverTheInput) {
  // 12 000 lines of identifiers corrconfig.cfg does not list: as many
  // messages and events, each about another identifier.
  std::string input = "Name Mass s1 \n";
  for (int i = 0; i < 12000; ++i) input += "Q" + std::to_string(i) + " 1 1\n";
  writeFile("input.txt", input);
  writeFile("corrconfig.cfg", threeLabels);
  writeFile("isoconfig.cfg", carbon);
  TokenReader reader;
  ASSERT_TRUE(reader.open("input.txt"));
  ReportWriter report;
  report.open("report.html", {"input.txt"}, "input.txt");
  const RunOutcome outcome = runOver(reader, {}, {&report});
  ASSERT_TRUE(outcome.completed) << outcome.fatalMessage;
  ASSERT_TRUE(report.close());
  const std::string page = readFile("report.html");
  EXPECT_THAT(page, HasSubstr("<h2>Messages of error.log (12000)</h2>\n<p class=\"explain\">The first 10000 messages"));
  std::size_t listed = 0;
  for (std::size_t at = page.find("<li>Identifier in input line "); at != std::string::npos;
       at = page.find("<li>Identifier in input line ", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(10000u, listed);
  // The events beyond the first 10 000: a row per identifier up to the
  // table's rows, then one row for the rest of the kind.
  EXPECT_THAT(page, HasSubstr("<td>identifiers not in corrconfig.cfg</td><td>every other fragment or identifier</td>"
                              "<td class=\"number\">1000</td>"));
  EXPECT_LT(page.size(), 4u << 20);
}
}  // namespace

namespace {
// The row-by-row scan of every sample gives what the rule gives one sample
// at a time, on random series with zeros, negatives, NaN and both steps.
TEST(EarlyStops, TheScanOfAllSamplesIsTheRuleForEachSample) {
  auto series = makeTable<MassSeries>();
  std::vector<std::string_view> names(2 + 40, "s");
  EnrichmentRow enrichments;
  unsigned state = 12345;
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
  int found = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int length = 2 + static_cast<int>(next() % 9);
    for (int u = 0; u < length; ++u) {
      for (int j = 1; j <= 40; ++j) {
        const unsigned pick = next() % 10;
        series->rows[u][j] = pick < 3 ? 0.0 : pick == 3 ? -1.0 : pick == 4 ? std::nan("") : (next() % 1000) * 0.25;
      }
    }
    RunFragment fragment;
    fragment.headerNames = &names;
    fragment.runCount = 40;
    fragment.seriesLength = length;
    fragment.corrected = series->rows.data();
    fragment.enrichments = &enrichments;
    fragment.enrichmentShift = trial % 3 == 0 ? 2 : 1;
    const int igz = static_cast<int>(trial % 4) - 1;
    const EarlyStops all = findEarlyStops(fragment, igz);
    EarlyStops one;
    for (int run = 1; run <= 40; ++run) {
      const EarlyStop stop = findEarlyStop(fragment, run, igz);
      if (!stop.found) continue;
      ++one.samples;
      if (one.samples == 1 || stop.laterShare > one.worst.laterShare) {
        one.worst = stop;
        one.worstRun = run;
      }
      one.igzToInclude = std::max(one.igzToInclude, stop.igzToInclude);
    }
    ASSERT_EQ(one.samples, all.samples) << trial;
    found += all.samples;
    EXPECT_EQ(one.worstRun, all.worstRun) << trial;
    EXPECT_EQ(one.igzToInclude, all.igzToInclude) << trial;
    EXPECT_EQ(one.worst.stopRow, all.worst.stopRow) << trial;
    EXPECT_EQ(one.worst.firstPositive, all.worst.firstPositive) << trial;
    EXPECT_EQ(one.worst.nextPositive, all.worst.nextPositive) << trial;
    EXPECT_EQ(one.worst.laterShare, all.worst.laterShare) << trial;
  }
  EXPECT_GT(found, 1000);  // the cases do stop early, often
}
}  // namespace
