// The diversion of the run's messages that the check uses: nothing reaches
// error.log, the fatal path throws through the handler instead of ending the
// process, and clearing the handlers restores normal reporting.
#include "base/messages.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
std::vector<std::string> uncriticalSeen;

struct Stopped {
  std::string message;
};

void keep(const std::string& message) { uncriticalSeen.push_back(message); }
[[noreturn]] void stop(const std::string& message) { throw Stopped{message}; }

TEST(DivertMessages, HandsMessagesToTheHandlersAndRestores) {
  std::ostringstream log;
  redirectErrorLog(&log);
  errorFlag = false;
  uncriticalSeen.clear();
  divertMessages(keep, stop);
  logUncritical("first\n");
  std::string stoppedWith;
  try {
    fatalError("the end\n");
  } catch (const Stopped& stopped) {
    stoppedWith = stopped.message;
  }
  divertMessages(nullptr, nullptr);
  EXPECT_EQ(std::vector<std::string>{"first\n"}, uncriticalSeen);
  EXPECT_EQ("the end\n", stoppedWith);
  EXPECT_EQ("", log.str());
  EXPECT_FALSE(errorFlag);

  logUncritical("second\n");
  EXPECT_EQ("second\n", log.str());
  EXPECT_TRUE(errorFlag);
  EXPECT_EQ(1u, uncriticalSeen.size());
  redirectErrorLog(nullptr);
  errorFlag = false;
}
}  // namespace
