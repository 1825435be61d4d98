// The change watch of a configuration file: inotify on the file and on the
// working directory, its descriptor set to raise SIGIO for every event, so
// that a lookup stats the file only after something happened.
#include "config/config.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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
// and so raises an inotify event; on a network or user-space file system
// another machine's change would not.
bool isLocalFileSystem(long long type) {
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

// Reads every queued event, so that the next one is queued alone and raises
// a signal again (an event equal to the last one still queued raises none).
void drainEvents(int descriptor) {
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, events, sizeof events);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

// The inotify instance with its watch of the working directory's names, set
// to raise SIGIO at this thread; -1 when any step fails.
int openInstance() {
  if (!watchableFileSystem(".")) return -1;
  const int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor < 0) return -1;
  if (!installHandler()) {
    ::close(descriptor);
    return -1;
  }
  // A file created, removed or renamed in the directory: the name may lead
  // to another file now.
  const unsigned directoryEvents =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  // The signal goes to the thread that looks the files up, so that a change
  // it makes itself is counted when the system call that made it returns.
  struct f_owner_ex owner {};
  owner.type = F_OWNER_TID;
  owner.pid = static_cast<pid_t>(::syscall(SYS_gettid));
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (::inotify_add_watch(descriptor, ".", directoryEvents) < 0 || ::fcntl(descriptor, F_SETOWN_EX, &owner) != 0 ||
      ::fcntl(descriptor, F_SETSIG, SIGIO) != 0 || flags < 0 ||
      ::fcntl(descriptor, F_SETFL, flags | O_ASYNC | O_NONBLOCK) != 0) {
    ::close(descriptor);
    removeHandler();
    return -1;
  }
  return descriptor;
}
}  // namespace

bool watchableFileSystem(const char* path) {
  struct statfs info {};
  return ::statfs(path, &info) == 0 && isLocalFileSystem(static_cast<long long>(info.f_type));
}

ChangeWatch::~ChangeWatch() { stop(); }

void ChangeWatch::stop() {
  if (descriptor >= 0) {
    ::close(descriptor);
    removeHandler();
  }
  descriptor = -1;
  fileWatch = -1;
}

bool ChangeWatch::quiet() const {
  return descriptor >= 0 && signalCount.load(std::memory_order_relaxed) == signalsSeen;
}

void ChangeWatch::prepare(const char* name) {
  if (!enabled) return;
  // Read before anything else: a change from here on raises a signal the
  // next quiet() sees, while the stat that follows sees every change before.
  signalsSeen = signalCount.load(std::memory_order_relaxed);
  if (descriptor < 0) {
    descriptor = openInstance();
    if (descriptor < 0) {
      enabled = false;
      return;
    }
  }
  drainEvents(descriptor);
  // A symbolic link leads to a file whose own directory is not watched, and
  // a file mounted over the name leaves no trace in the directory when it is
  // taken away: for those, one stat per lookup.
  struct stat link {};
  struct stat directory {};
  if (::lstat(name, &link) != 0 || !S_ISREG(link.st_mode) || ::stat(".", &directory) != 0 ||
      link.st_dev != directory.st_dev) {
    stopWatching();
    return;
  }
  const unsigned fileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW;
  const int watch = ::inotify_add_watch(descriptor, name, fileEvents);
  if (watch < 0) {
    stopWatching();
    return;
  }
  // The file that stood there before no longer matters.
  if (fileWatch >= 0 && fileWatch != watch) ::inotify_rm_watch(descriptor, fileWatch);
  fileWatch = watch;
}

void ChangeWatch::stopWatching() {
  stop();
  enabled = false;
}
