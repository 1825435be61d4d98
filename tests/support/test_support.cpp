// Temporary directories, file helpers and runs of the real binary for tests.
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// mkdtemp replaces the six X characters in place, so pattern holds the name of the created
// directory afterwards and path_ takes it only once the call succeeded.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "mervanto-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// getcwd with a null buffer allocates the text itself, hence the free. When chdir fails, the
// constructor throws with the directory unchanged, and no destructor runs.
InDirectory::InDirectory(const std::string& path) {
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) throw std::runtime_error("getcwd failed");
  previous_ = here;
  std::free(here);
  if (chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed: " + path);
}

InDirectory::~InDirectory() {
  // A destructor must not throw, and going on would run later tests in the wrong directory, so a
  // failed return ends the process.
  if (chdir(previous_.c_str()) != 0) std::abort();
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A file that can't be opened gives "", the same as an empty one; fileExists tells them apart.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool fileExists(const std::string& path) { return fs::exists(path); }

// Only the top level is filtered: an entry named expected deeper down is copied with its folder.
// Files already in to are overwritten.
void copyFixture(const std::string& from, const std::string& to) {
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    if (entry.path().filename() == "expected") continue;
    fs::copy(entry.path(), fs::path(to) / entry.path().filename(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

// Forks, sets up streams and limits in the child, then reads the capture files back once it has
// ended. workingDirectory must be absolute, because the child opens the capture paths after its
// chdir. Status 126 means the setup failed, 127 that execv did.
RunResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& workingDirectory, const RunOptions& options) {
  const std::string outPath = workingDirectory + "/.stdout-capture";
  const std::string errPath = workingDirectory + "/.stderr-capture";
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, which neither flushes stdio buffers copied from the parent
    // nor runs its exit handlers.
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    // Both captures are attached first, even if standard output is redirected below; result.out is
    // then read from an empty file.
    dup2(out, 1);
    dup2(err, 2);
    if (options.standardOutput == "closed") {
      close(1);
    } else if (options.standardOutput == "closed-pipe") {
      int ends[2];
      if (pipe(ends) != 0) _exit(126);
      // With the only read end closed, a write to descriptor 1 raises SIGPIPE, or fails with EPIPE
      // if that signal is ignored.
      close(ends[0]);
      dup2(ends[1], 1);
      close(ends[1]);
    } else if (!options.standardOutput.empty()) {
      const int target = open(options.standardOutput.c_str(), O_WRONLY);
      if (target < 0) _exit(126);
      dup2(target, 1);
      close(target);
    }
    close(out);
    close(err);
    auto limit = [](int resource, long long value) {
      if (value <= 0) return;
      // Soft and hard limit are equal, so an unprivileged program can't raise its own bound. Both
      // survive execv.
      const struct rlimit bound = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      if (setrlimit(resource, &bound) != 0) _exit(126);
    };
    limit(RLIMIT_AS, options.memoryLimit);
    limit(RLIMIT_FSIZE, options.fileSizeLimit);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  // A run killed by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return result;
}

namespace {
// Matched byte for byte, version included: a title line that differs here counts as none, and
// maskTitleTime returns its content unmasked.
const char* const titlePrefixes[] = {"This file is isotope corrected by mervanto.exe v1.6 at ",
                                     "This file was created by mervanto.exe v1.6 at "};
// ctime's text: "Www Mmm dd hh:mm:ss yyyy\n"; in the pattern A stands for an
// upper-case letter, a for a lower-case one, 9 for a digit, d for a digit or blank.
bool hasCtimeShape(const std::string& text) {
  // Checks the shape only, so "99:99:99" passes as a time. The d admits the blank that pads a day
  // below 10.
  const std::string pattern = "Aaa Aaa d9 99:99:99 9999\n";
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char p = pattern[i];
    const bool digit = c >= '0' && c <= '9';
    const bool ok = p == 'A'   ? (c >= 'A' && c <= 'Z')
                    : p == 'a' ? (c >= 'a' && c <= 'z')
                    : p == '9' ? digit
                    : p == 'd' ? (digit || c == ' ')
                               : c == p;
    if (!ok) return false;
  }
  return true;
}
}  // namespace

namespace {
// The report names the run's start time in one element of its head.
const std::string reportTimeStart = "<span id=\"start-time\">";
const std::string reportTimeEnd = "</span>";
// 15 is the length of the doctype text; shorter content compares unequal.
bool isReport(const std::string& content) { return content.compare(0, 15, "<!DOCTYPE html>") == 0; }
}  // namespace

std::string titleTime(const std::string& content) {
  if (isReport(content)) {
    const std::size_t start = content.find(reportTimeStart);
    if (start == std::string::npos) return "";
    const std::size_t from = start + reportTimeStart.size();
    const std::size_t end = content.find(reportTimeEnd, from);
    if (end == std::string::npos) return "";
    // In the clock text of a title line, with its line end.
    return content.substr(from, end - from) + "\n";
  }
  for (const char* prefix : titlePrefixes) {
    const std::string p = prefix;
    if (content.compare(0, p.size(), p) == 0) {
      const std::size_t end = content.find('\n', p.size());
      // Without a line end the text fails hasCtimeShape, so maskTitleTime returns "".
      if (end == std::string::npos) return content.substr(p.size());
      return content.substr(p.size(), end + 1 - p.size());
    }
  }
  return "";
}

std::string maskTitleTime(const std::string& content) {
  if (isReport(content)) {
    const std::string time = titleTime(content);
    if (time.empty()) return content;
    // A page of a run that ended before its start was taken names no time.
    if (!hasCtimeShape(time) && time != "(the run ended before its start time was taken)\n") return "";
    const std::size_t from = content.find(reportTimeStart) + reportTimeStart.size();
    // titleTime added a line end that the page doesn't have, hence the - 1: a clock text of 24
    // characters comes back as 25, and from + 24 is where the closing tag starts.
    return content.substr(0, from) + "<time>" + content.substr(from + time.size() - 1);
  }
  for (const char* prefix : titlePrefixes) {
    const std::string p = prefix;
    if (content.compare(0, p.size(), p) == 0) {
      const std::string time = titleTime(content);
      if (!hasCtimeShape(time)) return "";
      // Here the line end is part of time and is skipped with it, so it is written again after the
      // placeholder.
      return p + "<time>\n" + content.substr(p.size() + time.size());
    }
  }
  return content;
}

// The messages are joined in order with nothing put between them.
std::string takeLoggedText() {
  std::vector<std::string> messages;
  takeUncriticalMessages(messages);
  std::string text;
  for (const std::string& message : messages) text += message;
  return text;
}
