// The report of a run: its head, the capture of the run's messages, the page
// a fatal error leaves, and the page written once the run is through.
#include "driver/driver.h"

#include <sys/stat.h>

#include <new>

#include "base/messages.h"

namespace {
// The report of the run under way, for the fatal error's page.
ReportRun* activeReport = nullptr;

// The check reads each file whole; a larger input is left unchecked.
constexpr long long largestCheckedInput = 1LL << 30;

// The check of the run's files, which must not change the run: an input
// that is not a regular file (inputSize < 0) or too large to read whole, or
// a check that runs out of memory, leaves a note instead.
CheckOutcome checkRunFiles(const std::string& inputFile, int igz, long long inputSize) {
  // A pipe would lose to the check what the run must read.
  if (inputSize < 0) return {{}, "The input check was not run: the input is not a regular file."};
  if (inputSize > largestCheckedInput) {
    return {{}, "The input check was not run: the input is larger than 1 GiB. Run mervanto --check on it."};
  }
  try {
    return {collectFindings(inputFile, igz), ""};
  } catch (const std::bad_alloc&) {
    return {{}, "The input check ran out of memory. Run mervanto --check on the files."};
  }
}

ReportFile describeFile(const std::string& name) {
  ReportFile file{name, -1};
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) file.size = static_cast<long long>(info.st_size);
  return file;
}

// The report file is emptied again, so that a page cut short by the error
// gives way to one that names it; the messages so far include the error.
void writeFatalPage(const std::string& message) {
  RunFiles& files = runFiles();
  if (activeReport == nullptr) return;
  if (!files.report.is_open()) return;
  files.report.close();
  files.report.clear();
  files.report.open(activeReport->fileName, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!files.report.is_open()) return;
  writeFatalReport(files.report, activeReport->head, activeReport->messages, message);
}
}  // namespace

ReportRun::~ReportRun() {
  if (activeReport != this) return;
  activeReport = nullptr;
  captureMessages(nullptr);
  setFatalErrorHook(nullptr);
}

void startReportRun(ReportRun& report, const CommandLine& line, int argc, const char* const* argv) {
  report.fileName = line.reportFile;
  report.head.version = "mervanto 1.6";
  for (int i = 1; i < argc; ++i) report.head.arguments.emplace_back(argv[i]);
  report.head.files = {describeFile(line.inputFile), describeFile(fragmentConfigName), describeFile(isotopeConfigName)};
  activeReport = &report;
  captureMessages(&report.messages);
  setFatalErrorHook(writeFatalPage);
}

void setReportStartTime(ReportRun& report, std::time_t startTime) {
  const char* text = std::ctime(&startTime);
  std::string clock = text != nullptr ? text : "(time unknown)\n";
  if (!clock.empty() && clock.back() == '\n') clock.pop_back();
  report.head.startTime = clock;
}

void finishReportRun(ReportRun& report, const CommandLine& line) {
  // The check follows a run through the files in memory with the run's own
  // readers and message helpers, so it runs once the run is through.
  const CheckOutcome outcome = checkRunFiles(line.inputFile, line.igz, report.head.files[0].size);
  std::vector<ReportFinding> findings;
  // Shown as the check prints them: a NUL, a carriage return or a no-break
  // space would not show on the page.
  for (const Finding& finding : outcome.findings) {
    findings.push_back({showInvisibleBytes(finding.file), finding.line, showInvisibleBytes(finding.text)});
  }
  report.head.checkNote = outcome.note;
  RunFiles& files = runFiles();
  writeReport(files.report, report.head, report.collector, report.messages, findings);
  checkResultFile(files.report, line.reportFile);
}
