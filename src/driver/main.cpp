// The program: the command line, then either the check, or error.log, the
// run's files and the run itself with every output attached as a watcher.
// What a fatal error leaves behind follows from the order here and in the
// run: files opened before it stay as written so far, the others are untouched.
#include <malloc.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <new>

#include "base/messages.h"
#include "controls/controls.h"
#include "driver/driver.h"

namespace {
int takeUsagePath(ErrorLogWriter& errorLog) {
  std::cout << "Usage: ./mervanto10.exe [Optional: -igz [integer]] inputfile outputfile1(raw data) "
               "outputfile2(atom percentages) \n";
  std::cout.flush();
  std::cerr << "Run mervanto --help for every option.\n";
  errorLog.write(
      "Please state the options, the name of your input file and two output files (raw data and atom "
      "percentages)!\n");
  return usageExitStatus;
}

RunSettings settingsOf(const CommandLine& line) {
  RunSettings settings;
  settings.igz = line.igz;
  settings.igzGiven = line.igzGiven;
  settings.igzText = line.igzText;
  if (line.purityGiven) settings.purity = line.purity;
  settings.tracerNa = line.tracerNa;
  settings.leastSquares = line.leastSquares;
  return settings;
}

// The peers' models of the run as the report's head names them; empty
// without --tracer-na and --least-squares.
std::string correctionText(const CommandLine& line) {
  if (!line.tracerNa && !line.leastSquares) return "";
  std::string text = line.leastSquares ? "least-squares fit of the joint model with x >= 0 over every mass "
                                         "(--least-squares)"
                                       : "natural abundance of every atom type but the label by forward substitution";
  if (line.tracerNa) text += "; the label's natural abundance at its unlabelled positions (--tracer-na)";
  if (line.purityGiven && line.purity < 1) text += "; the tracer's purity " + line.purityText + " (--purity)";
  return text;
}

// A fatal error before the run: on the console, then in error.log.
int stopBeforeRun(ErrorLogWriter& errorLog, const std::string& message) {
  std::cout << message;
  std::cout.flush();
  errorLog.write(message);
  return fatalExitStatus;
}

// The run proper, from error.log to the closing message.
int runWithFiles(const CommandLine& line, const std::vector<std::string>& arguments, RunFiles& files) {
  files.errorLog.open();
  installStopSignals(true);
  if (!line.valid) return takeUsagePath(files.errorLog);
  try {
    openRunFiles(line, arguments, files);
  } catch (const FatalStop& stop) {
    return stopBeforeRun(files.errorLog, stop.message);
  } catch (const std::bad_alloc&) {
    return stopBeforeRun(files.errorLog, "Out of memory: the system gave the run less memory than it needs!\n");
  }

  // The order of the watchers is the order each step reaches the outputs:
  // the console's closing message comes once every file is through.
  ConsoleWatcher console(line.igz);
  std::vector<RunWatcher*> watchers = {&files.errorLog, &files.results};
  std::unique_ptr<UnlabelledControls> controls;
  if (line.unlabelled) {
    controls = std::make_unique<UnlabelledControls>(splitSamplePatterns(line.unlabelledNames), line.unlabelledTolerance);
    watchers.push_back(controls.get());
  }
  if (files.table != nullptr) watchers.push_back(files.table.get());
  if (files.report != nullptr) {
    files.report->setCorrection(correctionText(line));
    // The report's input check watches the same run.
    files.check = std::make_unique<InputCheck>(line.inputFile, line.igz);
    files.check->expectInputSize(files.report->inputSize());
    InputCheck* check = files.check.get();
    files.report->setFindingSource([check](std::string& note, std::vector<ReportUnlisted>& unlisted) {
      std::vector<UnlistedFindings> counted;
      std::vector<ReportFinding> findings;
      // As the check prints them: a NUL, a carriage return or a no-break
      // space would not show on the page.
      for (const Finding& f : check->findings(note, maxListedFindings, &counted)) {
        findings.push_back({showInvisibleBytes(f.file), f.line, showInvisibleBytes(f.text)});
      }
      for (const UnlistedFindings& u : counted) unlisted.push_back({u.kind, showInvisibleBytes(u.subject), u.count});
      return findings;
    });
    watchers.push_back(check);
    if (controls != nullptr) {
      const UnlabelledControls* source = controls.get();
      files.report->setControlSource([source]() {
        std::vector<ReportControl> shown;
        for (const ControlRecord& r : source->records()) {
          shown.push_back({r.identifier, r.mass, r.sample, r.measuredPercent, r.expectedPercent,
                           r.deviation.isotopologue, r.deviation.points, r.samplesAbove > 0,
                           r.samplesAbove, r.samplesCompared});
        }
        return shown;
      });
    }
    watchers.push_back(files.report.get());
  }
  watchers.push_back(&console);
  const RunOutcome outcome = runOver(files.input, settingsOf(line), watchers);

  bool written = files.results.close();
  if (files.table != nullptr && !files.table->close()) written = false;
  if (files.report != nullptr && !files.report->close()) written = false;
  files.input.close();
  files.errorLog.close();
  if (!outcome.completed) return fatalExitStatus;
  if (!written) {
    // error.log is closed by now: the message goes to the console and stderr.
    const std::string message = "Could not write the result files!\n";
    std::cout << message;
    std::cerr << message;
    return fatalExitStatus;
  }
  return line.strict && console.warned() ? warningExitStatus : 0;
}

int start(int argc, char** argv) {
  const CommandLine line = parseCommandLine(argc, argv);
  // Help and version touch no file, error.log included.
  if (line.help) {
    std::cout << helpText();
    return 0;
  }
  if (line.version) {
    std::cout << "mervanto " << programVersion << "\n";
    return 0;
  }
  if (line.configure) return runConfigure(line);
  // A purity that is not one is refused before any file is touched; a
  // wrong command line takes the usage path whatever its purity.
  const bool purityRefused = line.valid && line.purityGiven && !line.purityValid;
  if (purityRefused) {
    std::cerr << purityRefusalText(line.purityText);
    std::cerr.flush();
    return usageExitStatus;
  }
  // The check writes no file: it follows a run through the files with no
  // output but its findings.
  if (line.check) {
    if (!line.valid) {
      std::cout << checkUsageText();
      return usageExitStatus;
    }
    installStopSignals(false);
    return runCheck(line.inputFile, settingsOf(line), std::cout);
  }
  if (refuseErrorLogThatIsARunFile(line)) return fatalExitStatus;
  if (line.valid && refuseInputThatIsTheErrorLog(line.inputFile)) return fatalExitStatus;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::unique_ptr<RunFiles> files = std::make_unique<RunFiles>();
  const int status = runWithFiles(line, arguments, *files);
  if (files->errorLog.failed() && status == 0) return fatalExitStatus;
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  // Every thread allocates from the one heap: a thread's own malloc arena
  // would reserve tens of megabytes of address space, which a memory limit
  // (ulimit -v) counts, so that whether a run fits would depend on which
  // threads happened to allocate first.
  mallopt(M_ARENA_MAX, 1);
  // A write that fails is reported, not a signal that ends the run unseen.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  resetMessages();
  const bool standardOutputClosed = fillClosedStandardStreams();
  int status = fatalExitStatus;
  try {
    status = start(argc, argv);
  } catch (const std::bad_alloc&) {
    const std::string message = "Out of memory: the system gave the run less memory than it needs!\n";
    std::cout << message;
    std::cerr << message;
  }
  std::cout.flush();
  if (std::cout.fail() || standardOutputClosed) {
    std::cerr << "Could not write to standard output!\n";
    if (status == 0) status = fatalExitStatus;
  }
  std::cerr.flush();
  return status;
}
