// The report's collection on a thread of its own, so that a run with a
// report spends little more time than one without. The collector gets the
// same calls in the same order as without the thread, so the page is the
// same bytes.
#include "report/report.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "base/output_thread.h"

namespace {
// Copies waiting beyond this many bytes hold up the run until the thread
// has caught up.
constexpr std::size_t waitingBytesLimit = 8u << 20;

// A fragment or an unconfigured identifier, in the run's order.
struct Item {
  std::unique_ptr<RunFragmentCopy> fragment;  // null: an unconfigured identifier
  std::string identifier;
  int line = 0;
  std::size_t bytes() const { return fragment != nullptr ? fragment->bytes() : sizeof(Item) + identifier.size(); }
};

}  // namespace

struct ReportCollection::State {
  explicit State(ReportCollector& collector) : collector(collector) {}
  ReportCollector& collector;
  std::mutex mutex;
  std::condition_variable changed;  // an item added or collected; ending set
  std::deque<Item> items;
  std::size_t waitingBytes = 0;
  bool ending = false;      // no more items come
  bool abandoning = false;  // what waits is dropped
  bool failed = false;      // the thread ran out of memory
  OutputThread thread;

  void collect(const Item& item) {
    if (item.fragment != nullptr) {
      addReportFragment(collector, item.fragment->view());
    } else {
      addUnconfiguredIdentifier(collector, item.identifier, item.line);
    }
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !items.empty() || ending; });
      if (items.empty() || abandoning || failed) return;
      Item item = std::move(items.front());
      items.pop_front();
      lock.unlock();
      bool collected = true;
      try {
        collect(item);
      } catch (const std::bad_alloc&) {
        collected = false;
      }
      const std::size_t bytes = item.bytes();
      item = Item{};
      lock.lock();
      waitingBytes -= bytes;
      if (!collected) failed = true;
      changed.notify_all();
    }
  }

  void add(Item item) {
    if (!thread.running()) {
      if (failed) throw std::bad_alloc();
      collect(item);
      return;
    }
    const std::size_t bytes = item.bytes();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return failed || waitingBytes == 0 || waitingBytes + bytes <= waitingBytesLimit; });
    if (failed) throw std::bad_alloc();
    waitingBytes += bytes;
    items.push_back(std::move(item));
    changed.notify_all();
  }

  void end(bool abandon) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ending = true;
      abandoning = abandoning || abandon;
    }
    changed.notify_all();
    thread.join();
    items.clear();
    waitingBytes = 0;
  }
};

ReportCollection::ReportCollection(ReportCollector& collector) : state_(std::make_unique<State>(collector)) {
  State* state = state_.get();
  if (OutputThread::severalProcessors()) state->thread.start([state] { state->work(); });
}

ReportCollection::~ReportCollection() { abandon(); }

void ReportCollection::addFragment(const RunFragment& fragment) {
  Item item;
  if (state_->thread.running()) {
    item.fragment = std::make_unique<RunFragmentCopy>(fragment);
    state_->add(std::move(item));
    return;
  }
  if (state_->failed) throw std::bad_alloc();
  addReportFragment(state_->collector, fragment);
}

void ReportCollection::addUnconfigured(std::string_view identifier, int line) {
  Item item;
  item.identifier = identifier;
  item.line = line;
  state_->add(std::move(item));
}

void ReportCollection::finish() {
  state_->end(false);
  if (state_->failed) throw std::bad_alloc();
}

void ReportCollection::abandon() { state_->end(true); }
