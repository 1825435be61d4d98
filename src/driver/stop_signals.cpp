// What a run stopped by SIGTERM, SIGINT or SIGHUP leaves: one line in
// error.log and on standard error saying that the result files are
// incomplete, then death by the same signal for the caller to see.
#include "driver/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {
constexpr int stopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// error.log opened once more for appending, so the handler needs no stream;
// -1 when the run keeps no error.log.
int errorLogDescriptor = -1;

// Set by the first stop signal, so that a second one only ends the process.
volatile std::sig_atomic_t stopping = 0;

void writeAll(int descriptor, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(descriptor, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

// Only async-signal-safe work: the text is built in a local buffer, written
// with write, and the signal raised again with its default action, which takes
// effect once the handler returns and the signal is no longer blocked. The
// table's threads are not waited for.
void stopRun(int signalNumber) {
  if (stopping == 0) {
    stopping = 1;
    char text[96];
    std::size_t length = 0;
    auto append = [&](const char* part) {
      while (*part != '\0' && length < sizeof text) text[length++] = *part++;
    };
    append("The run was stopped by signal ");
    char digits[12];
    int count = 0;
    for (int value = signalNumber; count == 0 || value > 0; value /= 10) {
      digits[count++] = static_cast<char>('0' + value % 10);
    }
    while (count > 0 && length < sizeof text) text[length++] = digits[--count];
    append("; the result files are incomplete!\n");
    if (errorLogDescriptor >= 0) writeAll(errorLogDescriptor, text, length);
    writeAll(STDERR_FILENO, text, length);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signalNumber, &action, nullptr);
  ::raise(signalNumber);
}
}  // namespace

void installStopSignals(bool toErrorLog) {
  if (errorLogDescriptor >= 0) ::close(errorLogDescriptor);
  errorLogDescriptor = toErrorLog ? ::open("error.log", O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK) : -1;
  stopping = 0;
  struct sigaction action {};
  action.sa_handler = stopRun;
  // While one stop signal is handled, the others wait.
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : stopSignals) sigaddset(&action.sa_mask, signalNumber);
  for (const int signalNumber : stopSignals) {
    // A signal the run was started to ignore (nohup, a background job's
    // SIGINT) stays ignored.
    struct sigaction current {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signalNumber, &action, nullptr);
  }
}
