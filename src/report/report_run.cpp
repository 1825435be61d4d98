// The report as a watcher of the run: its head, what each step of the run
// hands it, the page when the run is through and the page of a fatal run.
#include "report/report.h"

#include <sys/stat.h>

#include <new>

#include "base/messages.h"

namespace {
// Memory held back from the start, so that a run that ran out of it can
// still write the short page that names the error.
constexpr std::size_t pageReserve = 1 << 20;

ReportFile describeFile(const std::string& name) {
  ReportFile file{name, -1};
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) file.size = static_cast<long long>(info.st_size);
  return file;
}
}  // namespace

void ReportWriter::open(const std::string& name, const std::vector<std::string>& arguments,
                        const std::string& inputFile, int igz) {
  name_ = name;
  igz_ = igz;
  head_.version = std::string("mervanto ") + programVersion;
  head_.arguments = arguments;
  head_.files = {describeFile(inputFile), describeFile(fragmentConfigName), describeFile(isotopeConfigName)};
  reserve_.reserve(pageReserve);
  file_.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_.is_open()) fatalError("The report file " + name + " could not be created!\n");
}

void ReportWriter::runStarted(std::time_t startTime) {
  const char* text = std::ctime(&startTime);
  std::string clock = text != nullptr ? text : "(time unknown)\n";
  if (!clock.empty() && clock.back() == '\n') clock.pop_back();
  head_.startTime = clock;
}

void ReportWriter::headerAccepted(const RunHeader& header) {
  startReport(collector_, *header.names, writeNumber, igz_);
  collection_ = std::make_unique<ReportCollection>(collector_);
}

void ReportWriter::identifierNotConfigured(std::string_view identifier, int line) {
  if (collection_ != nullptr) collection_->addUnconfigured(identifier, line);
}

// error.log holds every message; the page lists the first ones.
void ReportWriter::uncriticalMessage(const std::string& message) {
  if (messages_.size() < maxListedMessages) {
    messages_.push_back(message);
  } else {
    ++head_.unlistedMessages;
  }
}

void ReportWriter::fragmentFinished(const RunFragment& fragment) {
  if (collection_ != nullptr) collection_->addFragment(fragment);
}

std::vector<ReportFinding> ReportWriter::findings(std::vector<ReportUnlisted>& unlisted) {
  head_.checkNote.clear();
  if (!findingSource_) return {};
  return findingSource_(head_.checkNote, unlisted);
}

void ReportWriter::runCompleted() {
  if (collection_ != nullptr) collection_->finish();
  std::vector<ReportUnlisted> unlisted;
  const std::vector<ReportFinding> found = findings(unlisted);
  const std::vector<ReportControl> controls = controlSource_ ? controlSource_() : std::vector<ReportControl>{};
  writeReport(file_, head_, collector_, messages_, found, unlisted, controls);
  checkResultFile(file_, name_);
}

// The file is emptied again, so that a page cut short by the error gives way
// to one that names it; the messages so far include the error.
void ReportWriter::runStopped(const std::string& message) {
  // What the run collected goes first: the short page needs little memory.
  if (collection_ != nullptr) collection_->abandon();
  std::string().swap(reserve_);
  collector_ = ReportCollector{};
  messages_.push_back(message);
  std::vector<ReportFinding> found;
  std::vector<ReportUnlisted> unlisted;
  try {
    found = findings(unlisted);
  } catch (const std::bad_alloc&) {
    found.clear();
    unlisted.clear();
  }
  if (!file_.is_open()) return;
  file_.close();
  file_.clear();
  file_.open(name_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_.is_open()) return;
  writeFatalReport(file_, head_, messages_, message, found, unlisted);
  file_.flush();
}

bool ReportWriter::close() {
  if (!file_.is_open()) return true;
  file_.close();
  return !file_.fail();
}
