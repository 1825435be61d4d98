// A thread that works for the run's outputs beside the run: a small stack
// (a memory limit counts every thread's stack) and every signal blocked, so
// that the stop signals reach the run's own thread.
#pragma once

#include <pthread.h>

#include <functional>

class OutputThread {
 public:
  OutputThread() = default;
  ~OutputThread() { join(); }
  OutputThread(const OutputThread&) = delete;
  OutputThread& operator=(const OutputThread&) = delete;
  // Starts body on a thread of its own; false when no thread could be
  // started (body then never runs). body catches what it throws.
  bool start(std::function<void()> body);
  // Whether the thread was started and is not joined yet.
  bool running() const { return running_; }
  // Waits until body has returned; nothing when it is not running.
  void join();
  // The processors the run may use (its affinity), not all the machine has.
  static unsigned usableProcessors();
  // Whether a thread beside the run's can work at the same time as it.
  static bool severalProcessors() { return usableProcessors() > 1; }

 private:
  static void* runBody(void* self);
  std::function<void()> body_;
  pthread_t thread_{};
  bool running_ = false;
};
