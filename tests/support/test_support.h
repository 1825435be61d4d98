// Helpers shared by the tests: temporary directories, whole-file I/O, runs of
// the real binary and the comparison of result files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/messages.h"

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes path the working directory while it lives, then the one before.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// Copies every file and folder of from into to, except a folder named expected.
void copyFixture(const std::string& from, const std::string& to);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// How the child of runProgram is started beyond its arguments.
struct RunOptions {
  long long memoryLimit = 0;    // bytes of address space (RLIMIT_AS), 0 for none
  long long fileSizeLimit = 0;  // bytes per written file (RLIMIT_FSIZE), 0 for none
  // Standard output: "" captured, "closed" (no descriptor 1), "closed-pipe"
  // (a pipe nobody reads) or a path to write to (such as /dev/full).
  std::string standardOutput;
};

// Runs binary with args in workingDirectory, capturing both console streams
// (standard output only when options leave it to the capture).
RunResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& workingDirectory, const RunOptions& options = {});

// The text with the ctime text of a result file's title line (or of a
// report page's start time) replaced by "<time>"; an empty return when line
// 1 is a title line, or the report names a time, of a malformed shape.
std::string maskTitleTime(const std::string& content);

// The ctime text of a title line or of a report page's start time, with a
// line end ("" when content has none).
std::string titleTime(const std::string& content);

// Allocates a zeroed table on the heap (working tables never go on the stack).
template <typename T>
std::unique_ptr<T> makeTable() {
  return std::make_unique<T>();
}

// The message of the fatal error that running statement ends with, or
// "(no fatal error)" when it returns.
template <typename Statement>
std::string fatalMessageOf(const Statement& statement) {
  try {
    statement();
  } catch (const FatalStop& stop) {
    return stop.message;
  }
  return "(no fatal error)";
}

// A fatal message matches a regular expression given as text, or a matcher.
inline ::testing::Matcher<const std::string&> fatalMatcher(const char* regex) { return ::testing::ContainsRegex(regex); }
inline ::testing::Matcher<const std::string&> fatalMatcher(const std::string& regex) {
  return ::testing::ContainsRegex(regex);
}
template <typename M>
::testing::Matcher<const std::string&> fatalMatcher(const M& matcher) {
  return ::testing::SafeMatcherCast<const std::string&>(matcher);
}

// Expects statement to end with a fatal error whose message matches matcher.
#define EXPECT_FATAL(statement, matcher) \
  EXPECT_THAT(fatalMessageOf([&] { statement; }), fatalMatcher(matcher))

// The uncritical messages logged since the last call, joined.
std::string takeLoggedText();
