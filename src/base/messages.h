// Run state and the two ways every part of the program reports a problem.
// A fatal problem travels as a FatalStop to the one place that ends the run;
// uncritical messages wait here until the run hands them to its outputs.
#pragma once

#include <string>
#include <vector>

// Set once anything uncritical was logged; chooses the closing message.
extern bool errorFlag;

// Exit status of a run that was refused or failed, and of the usage path.
constexpr int fatalExitStatus = 1;
constexpr int usageExitStatus = 2;

// What fatalError throws: the message that ends the run. The run loop and
// main catch it; nothing else throws.
struct FatalStop {
  std::string message;
};

// Ends the run with message: throws FatalStop.
[[noreturn]] void fatalError(const std::string& message);

// Queues message for error.log (the run hands it to its outputs in order)
// and sets errorFlag.
void logUncritical(const std::string& message);

// Moves the messages queued by logUncritical since the last call into
// messages (appended, in order).
void takeUncriticalMessages(std::vector<std::string>& messages);

// Drops every queued message and clears errorFlag: the state of a run that
// has not started.
void resetMessages();
