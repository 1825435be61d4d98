// The change watch of a configuration file: directory notification
// (F_NOTIFY) on the working directory raises SIGIO whenever one of its files
// is written or its attributes change and whenever a name in it is created,
// removed or renamed, so that a lookup stats the file only after a signal.
#include "config/config.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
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

// The working directory opened and set to raise SIGIO at this thread for
// every change in it; -1 when any step fails.
int openWatchedDirectory() {
  if (!watchableFileSystem(".")) return -1;
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return -1;
  if (!installHandler()) {
    ::close(directory);
    return -1;
  }
  const unsigned long events = DN_MODIFY | DN_ATTRIB | DN_CREATE | DN_DELETE | DN_RENAME | DN_MULTISHOT;
  // The signal goes to the thread that looks the files up, so that a change
  // it makes itself is counted when the system call that made it returns.
  struct f_owner_ex owner {};
  owner.type = F_OWNER_TID;
  owner.pid = static_cast<pid_t>(::syscall(SYS_gettid));
  if (::fcntl(directory, F_NOTIFY, events) != 0 || ::fcntl(directory, F_SETOWN_EX, &owner) != 0 ||
      ::fcntl(directory, F_SETSIG, SIGIO) != 0) {
    ::close(directory);
    removeHandler();
    return -1;
  }
  return directory;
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

bool ChangeWatch::quiet() const {
  return directory >= 0 && signalCount.load(std::memory_order_relaxed) == signalsSeen;
}

void ChangeWatch::prepare(const char* name) {
  if (!enabled) return;
  // Taken first: a change from here on raises a signal the next quiet()
  // sees, while the stat that follows sees every change before.
  signalsSeen = signalCount.load(std::memory_order_relaxed);
  // The handler runs on this thread: only the compiler could move the count
  // past the stat, and this keeps it from doing so.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (directory < 0) {
    directory = openWatchedDirectory();
    if (directory < 0) {
      enabled = false;
      return;
    }
  }
  // The directory hears of a write only through the name the writer opened:
  // a symbolic link leads to a file of another directory, a second hard link
  // is another way in, and a file mounted over the name leaves no trace in
  // the directory when it is taken away. For those, one stat per lookup.
  struct stat link {};
  struct stat folder {};
  if (::lstat(name, &link) != 0 || !S_ISREG(link.st_mode) || link.st_nlink != 1 ||
      ::fstat(directory, &folder) != 0 || link.st_dev != folder.st_dev) {
    stop();
    enabled = false;
  }
}
