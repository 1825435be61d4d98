// The two ways of reporting: a fatal error travels as FatalStop with its
// message; uncritical messages wait, in order, until the run takes them.
#include "base/messages.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
TEST(Messages, FatalErrorThrowsItsMessageAndUncriticalOnesWaitInOrder) {
  resetMessages();
  EXPECT_FALSE(errorFlag);
  logUncritical("first\n");
  logUncritical("second\n");
  EXPECT_TRUE(errorFlag);
  std::string stoppedWith;
  try {
    fatalError("the end\n");
  } catch (const FatalStop& stop) {
    stoppedWith = stop.message;
  }
  EXPECT_EQ("the end\n", stoppedWith);
  std::vector<std::string> taken = {"earlier\n"};
  takeUncriticalMessages(taken);
  EXPECT_EQ((std::vector<std::string>{"earlier\n", "first\n", "second\n"}), taken);
  taken.clear();
  takeUncriticalMessages(taken);
  EXPECT_TRUE(taken.empty());
  resetMessages();
  EXPECT_FALSE(errorFlag);
}
}  // namespace
