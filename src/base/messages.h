// Run state and the two ways every part of the program reports a problem.
#pragma once

#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/token_reader.h"

// Set once anything uncritical was logged; chooses the closing message.
extern bool errorFlag;

// The files of the run. fatalError flushes and closes whichever are open.
struct RunFiles {
  std::ofstream errorLog;
  bool errorLogOpen = false;    // when false, messages for error.log go to stderr
  bool errorLogFailed = false;  // a write failed; later messages go to stderr
  bool standardOutputClosed = false;  // the run started without a standard output
  static constexpr std::size_t inputChunkSize = 1 << 18;
  TokenReader input{inputChunkSize};
  // The result files are written in few large writes; their buffers are
  // declared first so that they outlive the streams.
  static constexpr std::size_t resultBufferSize = 1 << 20;
  std::vector<char> rawDataBuffer;
  std::vector<char> atomPercentBuffer;
  std::vector<char> tableBuffer;
  std::ofstream rawData;
  std::ofstream atomPercent;
  std::ofstream table;  // the long table, when the run writes one
  std::ofstream report;  // the report page, when the run writes one
};
RunFiles& runFiles();

// Exit status of a run that was refused or failed, and of the usage path.
constexpr int fatalExitStatus = 1;
constexpr int usageExitStatus = 2;

// Writes message to the console, then to error.log, closes every file and
// ends the process with fatalExitStatus.
[[noreturn]] void fatalError(const std::string& message);

// Appends message to error.log and sets errorFlag.
void logUncritical(const std::string& message);

// Writes message to error.log only (stderr when it is not open).
void writeErrorLog(const std::string& message);

// While a report is written: every message that goes to error.log (or in
// its place to stderr) is also appended to messages, in order (nullptr: none).
void captureMessages(std::vector<std::string>* messages);

// Runs hook with the message of a fatal error after it is logged and before
// the run files close (nullptr: none); the report uses it to leave a page
// that names the error. The hook must not end the process.
using FatalErrorHook = void (*)(const std::string& message);
void setFatalErrorHook(FatalErrorHook hook);

// Flushes and closes every open file; returns false when a result file lost a
// write. Used on every way out of the process.
bool closeRunFiles();

// Sets what closeRunFiles runs first, once (nullptr: nothing); the table's
// writer threads write their last lines there.
using BeforeCloseHook = void (*)();
void setBeforeCloseHook(BeforeCloseHook hook);

// Ends the process with status (std::exit unless a handler was set). A
// failed write of standard output or error.log is reported on stderr and
// turns status 0 into fatalExitStatus.
[[noreturn]] void endProcess(int status);

// For the fuzz target: runs handler instead of std::exit at the end of a run
// that stops early; the handler must not return (it throws).
using ProcessEndHandler = void (*)(int status);
void setProcessEndHandler(ProcessEndHandler handler);

// For tests: sends what would go to error.log to stream instead (nullptr
// restores the normal destination).
void redirectErrorLog(std::ostream* stream);

// For the check, which runs the readers and the correction without a run's
// files: while handlers are set, logUncritical hands its message to
// uncritical (error.log and errorFlag untouched) and fatalError hands its
// message to fatal, which must not return (it throws), before anything
// reaches the console, error.log or an open file. Null handlers restore the
// normal reporting.
using MessageHandler = void (*)(const std::string& message);
void divertMessages(MessageHandler uncritical, MessageHandler fatal);
