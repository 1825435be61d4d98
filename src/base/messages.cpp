// Run state, the message helpers and the files that every exit path closes.
#include "base/messages.h"

#include <cstdlib>
#include <iostream>

bool errorFlag = false;

namespace {
std::ostream* errorLogRedirect = nullptr;
ProcessEndHandler processEndHandler = nullptr;
MessageHandler uncriticalDiversion = nullptr;
MessageHandler fatalDiversion = nullptr;
std::vector<std::string>* capturedMessages = nullptr;
FatalErrorHook fatalErrorHook = nullptr;

std::ostream& errorLogStream() {
  if (errorLogRedirect != nullptr) return *errorLogRedirect;
  RunFiles& files = runFiles();
  if (files.errorLogOpen && !files.errorLogFailed) return files.errorLog;
  return std::cerr;
}
}  // namespace

RunFiles& runFiles() {
  static RunFiles files;
  return files;
}

void redirectErrorLog(std::ostream* stream) { errorLogRedirect = stream; }

void setProcessEndHandler(ProcessEndHandler handler) { processEndHandler = handler; }

void divertMessages(MessageHandler uncritical, MessageHandler fatal) {
  uncriticalDiversion = uncritical;
  fatalDiversion = fatal;
}

void captureMessages(std::vector<std::string>* messages) { capturedMessages = messages; }

void setFatalErrorHook(FatalErrorHook hook) { fatalErrorHook = hook; }

void endProcess(int status) {
  RunFiles& files = runFiles();
  std::cout.flush();
  if (std::cout.fail() || files.standardOutputClosed) {
    std::cerr << "Could not write to standard output!\n";
    if (status == 0) status = fatalExitStatus;
  }
  if (files.errorLogFailed && status == 0) status = fatalExitStatus;
  std::cerr.flush();
  if (processEndHandler != nullptr) processEndHandler(status);
  std::exit(status);
}

void writeErrorLog(const std::string& message) {
  RunFiles& files = runFiles();
  if (capturedMessages != nullptr) capturedMessages->push_back(message);
  if (errorLogRedirect == nullptr && files.errorLogOpen && !files.errorLogFailed) {
    files.errorLog << message;
    files.errorLog.flush();
    if (!files.errorLog.fail()) return;
    // Nothing is lost: this message and every later one go to stderr.
    files.errorLogFailed = true;
    std::cerr << "Could not write error.log; its messages follow here instead:\n";
  }
  std::ostream& log = errorLogStream();
  log << message;
  log.flush();
}

void logUncritical(const std::string& message) {
  if (uncriticalDiversion != nullptr) {
    uncriticalDiversion(message);
    return;
  }
  writeErrorLog(message);
  errorFlag = true;
}

namespace {
BeforeCloseHook beforeCloseHook = nullptr;
}  // namespace

void setBeforeCloseHook(BeforeCloseHook hook) { beforeCloseHook = hook; }

bool closeRunFiles() {
  if (beforeCloseHook != nullptr) {
    const BeforeCloseHook hook = beforeCloseHook;
    beforeCloseHook = nullptr;
    hook();
  }
  RunFiles& files = runFiles();
  bool written = true;
  files.input.close();
  if (files.rawData.is_open()) {
    files.rawData.close();
    if (files.rawData.fail()) written = false;
  }
  if (files.atomPercent.is_open()) {
    files.atomPercent.close();
    if (files.atomPercent.fail()) written = false;
  }
  if (files.table.is_open()) {
    files.table.close();
    if (files.table.fail()) written = false;
  }
  if (files.report.is_open()) {
    files.report.close();
    if (files.report.fail()) written = false;
  }
  if (files.errorLogOpen) {
    files.errorLog.close();
    files.errorLogOpen = false;
  }
  return written;
}

void fatalError(const std::string& message) {
  if (fatalDiversion != nullptr) fatalDiversion(message);
  std::cout << message;
  std::cout.flush();
  writeErrorLog(message);
  // The hook runs once: a fatal error inside it ends the run without it.
  if (fatalErrorHook != nullptr) {
    const FatalErrorHook hook = fatalErrorHook;
    fatalErrorHook = nullptr;
    hook(message);
  }
  closeRunFiles();
  endProcess(fatalExitStatus);
}
