// The run: start-up, one pass over the identifier blocks of the input, closing.
// What a fatal error leaves behind follows from the order here: files opened
// before it stay as written so far, the others are untouched.
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>

#include "base/messages.h"
#include "base/tables.h"
#include "check/check.h"
#include "config/config.h"
#include "correction/correction.h"
#include "driver/driver.h"
#include "input/input.h"
#include "output/output.h"
#include "table/table.h"

namespace {
// Every table of the run, created once at full capacity.
struct WorkingTables {
  RunLayout layout;
  InputCursor cursor;
  MassSeries series;
  FragmentTable fragments;
  CorrectionStores stores;
  EnrichmentRow enrichments;
  ConfigFiles config;
};

[[noreturn]] void takeUsagePath() {
  std::cout << "Usage: ./mervanto10.exe [Optional: -igz [integer]] inputfile outputfile1(raw data) "
               "outputfile2(atom percentages) \n";
  std::cout.flush();
  writeErrorLog(
      "Please state the options, the name of your input file and two output files (raw data and atom "
      "percentages)!\n");
  closeRunFiles();
  endProcess(usageExitStatus);
}

[[noreturn]] void refuseOverlongToken(const std::string& fileName, long long line) {
  std::ostringstream message;
  message << "Error in " << fileName << " line " << line << ": a word of more than " << maxTokenLength
          << " characters; no name or number is that long!\n";
  fatalError(message.str());
}

void printBanner() {
  std::ostringstream banner;
  banner << "Mervanto 1.6: natural isotope abundance correction, by the mervanto developers\n"
         << "Contact: the mervanto developers, see README.md for how to report a problem\n"
         << "Program limitations\n 1. Fragments per identifier are limited to " << maxFragments
         << " and number of atom types limited to 10.\n 2. Program is very strict with input format.\n"
            " 3. Range of mass is set to (minimum mass in data)+500.\n 4. First line in input must not "
            "exceed 1024*1024 characters.\n######################\nAvailable options:\n-igz [integer] : "
            "will ignore up to [integer] empty or negative mass peaks for the enrichment calculation "
            "(atom percentages) after the first positive mass peak. Useful for high enrichment "
            "experiments with a leading peak followed by a series of empty peaks. Default is 0.\n"
            "######################\nEnjoy!\n";
  std::cout << banner.str();
  std::cout.flush();
}

void printClosingMessage(int igz) {
  if (errorFlag && igz > 0) {
    std::cout << "There were uncritical errors or values ignored due to igz > 0! Please look up "
                 "error.log for details.\n";
  } else if (errorFlag) {
    std::cout << "There were uncritical errors! Please look up error.log for details.\n";
  } else {
    std::cout << "No errors occured, your error.log should be empty.\n";
  }
  std::cout << "Reached end of input file. Thank you for using Mervanto v1.6!\n";
  std::cout.flush();
}

// The run proper, from the result files to the closing message.
void run(const CommandLine& line, int argc, const char* const* argv) {
  RunFiles& files = runFiles();
  const std::unique_ptr<WorkingTables> tables = std::make_unique<WorkingTables>();
  // The report takes every message from here on.
  std::unique_ptr<ReportRun> report;
  if (line.report) {
    report = std::make_unique<ReportRun>();
    startReportRun(*report, line, argc, argv);
  }
  openRunFiles(line);
  checkConfigurationFile(fragmentConfigName, "No corrconfig.cfg found in working directory!\n");
  checkConfigurationFile(isotopeConfigName, "No isoconfig.cfg found in working directory!\n");
  printBanner();

  // The heads: title lines, then every counted name as it stands, a name
  // that does not count, then the run count's checks; a refused count
  // leaves the names without a line end.
  ResultStreams out{files.rawData, files.atomPercent, {}};
  const std::time_t startTime = std::time(nullptr);
  writeTitleLines(out, startTime);
  if (report) setReportStartTime(*report, startTime);
  RunLayout& layout = tables->layout;
  readHeaderLine(files.input, layout);
  for (const std::string_view name : layout.headerTokens) echoHeaderToken(out, name);
  reportUncountedName(layout);
  checkRunCount(layout);
  endHeaderLines(out);

  // The trace is allocated only for a run that writes a table or a report.
  std::unique_ptr<FragmentTrace> trace;
  std::unique_ptr<TableStream> tableStream;
  std::unique_ptr<FragmentRecords> records;
  if (line.table || line.report) {
    trace = std::make_unique<FragmentTrace>();
    records.reset(new FragmentRecords{*trace, layout.headerTokens, nullptr});
  }
  if (line.table) {
    tableStream.reset(new TableStream{files.table, {}});
    writeTableHead(*tableStream);
    records->queue = std::make_unique<TableQueue>(*tableStream);
  }
  if (report) {
    startReport(report->collector, layout.headerTokens, writeNumber);
    records->report = &report->collector;
  }

  // The purity matrix is built only for a run that corrects for the tracer's
  // impurity; P = 1 leaves every number as it is.
  std::unique_ptr<PurityMatrix> purity;
  if (line.purityGiven && line.purity < 1) {
    purity = std::make_unique<PurityMatrix>();
    buildPurityMatrix(line.purity, *purity);
  }

  InputCursor& cursor = tables->cursor;
  readFirstIdentifier(files.input, cursor);
  while (!files.input.eof()) {
    if (!findFragments(tables->config, cursor.currentToken, tables->fragments)) {
      std::ostringstream message;
      message << "Identifier in input line " << cursor.lineNumber
              << " was not found in the corrconfig.cfg! The line has been ignored.\n";
      logUncritical(message.str());
      if (report) addUnconfiguredIdentifier(report->collector, cursor.currentToken, cursor.lineNumber);
      skipLine(files.input, layout, cursor);
      continue;
    }
    loadIsotopes(tables->config, tables->fragments);
    readBlock(files.input, layout, cursor, tables->series);
    scanFragmentRows(cursor.blockIdentifier, tables->series, tables->fragments, layout.runCount, line.igz,
                     tables->stores, tables->config, tables->enrichments, out, records.get(), purity.get());
  }

  if (records != nullptr && records->queue != nullptr) records->queue->finish();
  checkResultFile(files.rawData, line.rawDataFile);
  checkResultFile(files.atomPercent, line.atomPercentFile);
  if (line.table) checkResultFile(files.table, line.tableFile);
  if (report) finishReportRun(*report, line);
  printClosingMessage(line.igz);
  if (!closeRunFiles()) fatalError("Could not write the result files!\n");
}
}  // namespace

int main(int argc, char** argv) {
  // A write that fails is reported, not a signal that ends the run unseen.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Running out of memory at any step is a fatal error like any other,
  // never an abort.
  try {
    runFiles().standardOutputClosed = fillClosedStandardStreams();
    setOverlongTokenHandler(refuseOverlongToken);
    errorFlag = false;
    captureMessages(nullptr);
    setFatalErrorHook(nullptr);

    const CommandLine line = parseCommandLine(argc, argv);
    // Help and version touch no file, error.log included.
    if (line.help) {
      std::cout << helpText();
      endProcess(0);
    }
    if (line.version) {
      std::cout << "mervanto 1.6\n";
      endProcess(0);
    }
    if (line.configure) endProcess(runConfigure(line));
    // The check writes no file: it scans the three files and follows a run
    // through them in memory.
    if (line.check) {
      if (!line.valid) {
        std::cout << checkUsageText();
        endProcess(usageExitStatus);
      }
      endProcess(runCheck(line.inputFile, line.igz, std::cout));
    }
    // A purity that is not one is refused before any file is touched; a
    // wrong command line takes the usage path whatever its purity.
    if (line.valid && line.purityGiven && !line.purityValid) {
      std::cerr << purityRefusalText(line.purityText);
      std::cerr.flush();
      endProcess(usageExitStatus);
    }
    if (line.valid) refuseInputThatIsTheErrorLog(line.inputFile);
    openErrorLog();
    if (!line.valid) takeUsagePath();
    run(line, argc, argv);
  } catch (const std::bad_alloc&) {
    fatalError("Out of memory: the system gave the run less memory than it needs!\n");
  }
  endProcess(0);
}
