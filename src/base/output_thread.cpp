/*
 * Runs one body at a time on a POSIX thread that is handed the object's own address, so the object
 * must outlive the body, which join, also called by the destructor, ensures.
 */
#include "base/output_thread.h"

#include <sched.h>
#include <signal.h>

#include <thread>

namespace {
// Enough for what the outputs do on their threads, also under the sanitizers.
constexpr std::size_t threadStackSize = 512u << 10;
}  // namespace

void* OutputThread::runBody(void* self) {
  static_cast<OutputThread*>(self)->body_();
  return nullptr;
}

bool OutputThread::start(std::function<void()> body) {
  if (running_) return false;
  body_ = std::move(body);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, threadStackSize);
  // The thread starts with every signal blocked.
  sigset_t allSignals;
  sigset_t runSignals;
  sigfillset(&allSignals);
  // A new thread inherits its creator's signal mask, so everything is blocked just around the
  // creation and the caller's mask is put back afterwards, also when no thread could be created.
  pthread_sigmask(SIG_SETMASK, &allSignals, &runSignals);
  running_ = pthread_create(&thread_, &attributes, &OutputThread::runBody, this) == 0;
  pthread_sigmask(SIG_SETMASK, &runSignals, nullptr);
  pthread_attr_destroy(&attributes);
  return running_;
}

void OutputThread::join() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

unsigned OutputThread::usableProcessors() {
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) return static_cast<unsigned>(CPU_COUNT(&usable));
  return std::thread::hardware_concurrency();
}
