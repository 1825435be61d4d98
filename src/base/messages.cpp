// The message helpers: a fatal problem as an exception, uncritical ones
// queued for the run's outputs.
#include "base/messages.h"

#include <utility>

bool errorFlag = false;

namespace {
std::vector<std::string> queuedMessages;
}  // namespace

void fatalError(const std::string& message) { throw FatalStop{message}; }

void logUncritical(const std::string& message) {
  queuedMessages.push_back(message);
  errorFlag = true;
}

void takeUncriticalMessages(std::vector<std::string>& messages) {
  if (messages.empty()) {
    messages.swap(queuedMessages);
  } else {
    for (std::string& message : queuedMessages) messages.push_back(std::move(message));
  }
  queuedMessages.clear();
}

void resetMessages() {
  queuedMessages.clear();
  errorFlag = false;
}
