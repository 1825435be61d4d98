// The report of a run: its head, the capture of the run's messages, the page
// a fatal error leaves, and the page written once the run is through.
#include "driver/driver.h"

#include <sys/stat.h>

#include "base/messages.h"

namespace {
// The report of the run under way, for the fatal error's page.
ReportRun* activeReport = nullptr;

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
  if (activeReport == nullptr || !files.report.is_open()) return;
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
  std::vector<ReportFinding> findings;
  for (const Finding& finding : collectFindings(line.inputFile, line.igz)) {
    findings.push_back({finding.file, finding.line, finding.text});
  }
  RunFiles& files = runFiles();
  writeReport(files.report, report.head, report.collector, report.messages, findings);
  checkResultFile(files.report, line.reportFile);
}
