// The result files and error.log as watchers of the run: what each step of
// the run writes to them, and their checks.
#include "output/output.h"

#include <iostream>

#include "base/messages.h"

namespace {
constexpr std::size_t resultBufferSize = 1 << 20;
}  // namespace

bool openResultFile(std::ofstream& file, std::vector<char>& buffer, const std::string& name) {
  // The files are written in few large writes; the buffer is set before opening.
  buffer.resize(resultBufferSize);
  file.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  file.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  return file.is_open();
}

// Result files lose writes silently until they are flushed; a loss found here
// is fatal and names the file.
void checkResultFile(std::ofstream& file, const std::string& name) {
  file.flush();
  if (file.fail()) fatalError("Could not write the result file " + name + "!\n");
}

void ResultFilesWriter::open(const std::string& rawDataName, const std::string& atomPercentName) {
  rawDataName_ = rawDataName;
  atomPercentName_ = atomPercentName;
  if (!openResultFile(rawData_, rawDataBuffer_, rawDataName)) {
    fatalError("The raw-data file " + rawDataName + " could not be created!\n");
  }
  if (!openResultFile(atomPercent_, atomPercentBuffer_, atomPercentName)) {
    fatalError("The atom-percent file " + atomPercentName + " could not be created!\n");
  }
}

void ResultFilesWriter::runStarted(std::time_t startTime) { writeTitleLines(out_, startTime); }

void ResultFilesWriter::headerRead(const RunHeader& header) {
  for (const std::string_view name : *header.names) echoHeaderToken(out_, name);
}

void ResultFilesWriter::headerAccepted(const RunHeader&) { endHeaderLines(out_); }

void ResultFilesWriter::fragmentCorrected(const RunFragment& fragment) {
  writeRawDataRows(out_, fragment.identifier, fragment.corrected, fragment.seriesLength, fragment.runCount);
  startAtomPercentLine(out_, fragment.identifier);
}

void ResultFilesWriter::fragmentFinished(const RunFragment& fragment) {
  writeAtomPercentLine(out_, fragment.massToken, *fragment.enrichments, fragment.runCount);
}

void ResultFilesWriter::runCompleted() {
  checkResultFile(rawData_, rawDataName_);
  checkResultFile(atomPercent_, atomPercentName_);
}

bool ResultFilesWriter::close() {
  bool written = true;
  for (std::ofstream* file : {&rawData_, &atomPercent_}) {
    if (!file->is_open()) continue;
    file->close();
    if (file->fail()) written = false;
  }
  return written;
}

void ErrorLogWriter::open() {
  file_.open(errorLogName, std::ios::out | std::ios::trunc | std::ios::binary);
  open_ = file_.is_open();
  failed_ = false;
}

void ErrorLogWriter::write(const std::string& message) {
  if (open_ && !failed_) {
    file_ << message;
    file_.flush();
    if (!file_.fail()) return;
    // Nothing is lost: this message and every later one go to stderr.
    failed_ = true;
    std::cerr << "Could not write error.log; its messages follow here instead:\n";
  }
  std::cerr << message;
  std::cerr.flush();
}

void ErrorLogWriter::close() {
  if (open_) file_.close();
  open_ = false;
}
