// The change watch of a configuration file: directory notification
// (F_NOTIFY) on the working directory raises SIGIO at the next write to one
// of its files, change of attributes, or name created, removed or renamed,
// so that a lookup stats the file only after a signal.
#include "config/config.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {
// Counts the SIGIO signals since the program started; only the handler writes it.
std::atomic<unsigned> signalCount{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handler needs a lock-free counter");

// Watches open, and the SIGIO disposition they replaced (restored when the
// last one closes).
int openWatches = 0;
struct sigaction previousAction {};

void countSignal(int) { signalCount.fetch_add(1, std::memory_order_relaxed); }

bool installHandler() {
  if (openWatches == 0) {
    // A signal the parent left blocked would never arrive.
    sigset_t blocked;
    if (::sigprocmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGIO) == 1) return false;
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes the signal interrupts go on as if it had not come.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGIO, &action, &previousAction) != 0) return false;
  }
  ++openWatches;
  return true;
}

void removeHandler() {
  if (--openWatches == 0) ::sigaction(SIGIO, &previousAction, nullptr);
}

// The file systems whose every change passes through this machine's kernel
// and so raises a notification; on a network or user-space file system
// another machine's change would not.
bool isLocalFileSystem(std::uint32_t type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlayfs
    case 0xF2F52010:  // f2fs
      return true;
    default:
      return false;
  }
}

// The working directory opened for the notification, with the handler in
// place; -1 when either fails.
int openWatchedDirectory() {
  if (!watchableFileSystem(".")) return -1;
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return -1;
  if (!installHandler()) {
    ::close(directory);
    return -1;
  }
  return directory;
}

// Asks for one SIGIO at the next change in the directory. One, not one per
// change: the result files may be written there at every block, and a
// signal costs more than the stat it saves. The signal goes to the process,
// whose one thread looks the files up, so that a change it makes itself is
// counted when the system call that made it returns.
bool armNotification(int directory) {
  return ::fcntl(directory, F_NOTIFY, DN_MODIFY | DN_ATTRIB | DN_CREATE | DN_DELETE | DN_RENAME) == 0;
}
}  // namespace

bool watchableFileSystem(const char* path) {
  struct statfs info {};
  // The magic numbers are 32 bits wide; the field is a signed word in both builds.
  return ::statfs(path, &info) == 0 && isLocalFileSystem(static_cast<std::uint32_t>(info.f_type));
}

ChangeWatch::~ChangeWatch() { stop(); }

void ChangeWatch::stop() {
  if (directory >= 0) {
    ::close(directory);
    removeHandler();
  }
  directory = -1;
}

bool ChangeWatch::quiet() {
  if (directory < 0 || signalCount.load(std::memory_order_relaxed) != signalsSeen) return false;
  ++quietChecks;
  return true;
}

bool ChangeWatch::prepare(const char* name, struct stat& info) {
  if (!enabled) return false;
  // A signal before a third of the lookups or more (the result files written
  // in the directory at almost every block) costs more than the stats it
  // saves.
  ++signalledChecks;
  if (signalledChecks >= minimumChecksToJudge && signalledChecks * 2 > quietChecks) {
    stop();
    enabled = false;
    return false;
  }
  // Taken first: a change from here on raises a signal the next quiet()
  // sees, while the stat that follows sees every change before.
  signalsSeen = signalCount.load(std::memory_order_relaxed);
  // The handler runs on this thread: only the compiler could move the count
  // past the stat, and this keeps it from doing so.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (directory < 0) {
    directory = openWatchedDirectory();
    struct stat folder {};
    if (directory >= 0 && ::fstat(directory, &folder) == 0) {
      directoryDevice = static_cast<unsigned long long>(folder.st_dev);
    } else {
      stop();
      enabled = false;
      return false;
    }
  }
  // Before the lstat, so that every change after it raises the signal.
  if (!armNotification(directory)) {
    stop();
    enabled = false;
    return false;
  }
  // The directory hears of a write only through the name the writer opened:
  // a symbolic link leads to a file of another directory, a second hard link
  // is another way in, and a file mounted over the name leaves no trace in
  // the directory when it is taken away. For those, one stat per lookup.
  if (::lstat(name, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      static_cast<unsigned long long>(info.st_dev) != directoryDevice) {
    stop();
    enabled = false;
    return false;
  }
  return true;
}
