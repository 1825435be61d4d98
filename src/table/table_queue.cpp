// The long table's lines formatted on worker threads and written in order on
// a writer thread, so that a run with a table spends little more time than
// one without. The lines are the same bytes whoever formats them: each job
// is a run of whole samples of one fragment, formatted by the same code, and
// the writer takes the jobs in the order the run added them.
#include "table/table.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

#include "base/messages.h"
#include "base/output_thread.h"

namespace {
// One fragment copied out of the run's tables, and its jobs not yet written.
struct FragmentCopy {
  explicit FragmentCopy(const RunFragment& fragment) : copy(fragment) {}
  RunFragmentCopy copy;
  int unwrittenJobs = 0;  // set and counted down under the queue's lock
};

// Samples firstSample..lastSample of one fragment.
struct Job {
  std::shared_ptr<FragmentCopy> fragment;
  int firstSample = 0;
  int lastSample = 0;
  bool taken = false;  // a worker formats it
  bool done = false;   // its text is ready for the writer
  std::vector<char> text;
};

constexpr int linesPerJob = 2048;
constexpr std::size_t copiedBytesInFlight = 32u << 20;
constexpr unsigned maxWorkers = 4;
}  // namespace

struct TableQueue::State {
  explicit State(TableStream& out) : out(out) {}
  TableStream& out;
  std::mutex mutex;
  std::condition_variable changed;  // a job added, taken, done or written; stopping set
  std::deque<std::unique_ptr<Job>> jobs;  // in the run's order, the oldest unwritten first
  std::size_t copiedBytes = 0;
  std::size_t maxJobs = 0;
  bool stopping = false;
  bool failed = false;  // a worker ran out of memory: no line is written after that
  std::vector<std::unique_ptr<OutputThread>> threads;

  void work();
  void write();
};

void TableQueue::State::work() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    Job* job = nullptr;
    for (const std::unique_ptr<Job>& candidate : jobs) {
      if (!candidate->taken) {
        job = candidate.get();
        break;
      }
    }
    if (job == nullptr) {
      if (stopping) return;
      changed.wait(lock);
      continue;
    }
    job->taken = true;
    lock.unlock();
    bool formatted = true;
    try {
      formatTableRows(job->text, job->fragment->copy.view(), job->firstSample, job->lastSample);
    } catch (const std::bad_alloc&) {
      formatted = false;
    }
    lock.lock();
    if (!formatted) failed = true;
    job->done = true;
    changed.notify_all();
  }
}

void TableQueue::State::write() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (jobs.empty() || !jobs.front()->done) {
      if (jobs.empty() && stopping) return;
      changed.wait(lock);
      continue;
    }
    std::unique_ptr<Job> job = std::move(jobs.front());
    jobs.pop_front();
    // Once a job's lines are lost, none after it go out, so that the table
    // holds whole lines in the run's order up to a fragment before the loss.
    const bool writeIt = !failed;
    lock.unlock();
    if (writeIt) out.file.write(job->text.data(), static_cast<std::streamsize>(job->text.size()));
    lock.lock();
    if (--job->fragment->unwrittenJobs == 0) copiedBytes -= job->fragment->copy.bytes();
    lock.unlock();
    job.reset();
    lock.lock();
    changed.notify_all();
  }
}

TableQueue::TableQueue(TableStream& out) : state_(new State(out)) {
  const unsigned processors = OutputThread::usableProcessors();
  if (processors < 2) return;
  const unsigned workers = processors - 1 < maxWorkers ? processors - 1 : maxWorkers;
  // The writer first: without it the workers' lines would never go out.
  for (unsigned t = 0; t <= workers; ++t) {
    auto thread = std::make_unique<OutputThread>();
    State* state = state_;
    if (!thread->start([state, t] { t == 0 ? state->write() : state->work(); })) break;
    state_->threads.push_back(std::move(thread));
  }
  if (state_->threads.size() < 2) {
    finish();  // no worker: the lines are written by add itself
    return;
  }
  state_->maxJobs = 4 * (state_->threads.size() - 1);
}

TableQueue::~TableQueue() {
  finish();
  delete state_;
}

void TableQueue::add(const RunFragment& fragment) {
  if (fragment.seriesLength <= 0 || fragment.runCount <= 0) return;
  State& s = *state_;
  if (s.threads.empty()) {
    if (s.failed) throw std::bad_alloc();
    writeTableRows(s.out, fragment);
    return;
  }
  auto copy = std::make_shared<FragmentCopy>(fragment);
  const int samplesPerJob = linesPerJob / fragment.seriesLength > 0 ? linesPerJob / fragment.seriesLength : 1;
  copy->unwrittenJobs = (fragment.runCount + samplesPerJob - 1) / samplesPerJob;
  std::unique_lock<std::mutex> lock(s.mutex);
  // Bounded: at most maxJobs jobs and about copiedBytesInFlight of copies wait.
  s.changed.wait(lock, [&] { return s.failed || s.copiedBytes == 0 || s.copiedBytes + copy->copy.bytes() <= copiedBytesInFlight; });
  s.copiedBytes += copy->copy.bytes();
  for (int first = 1; first <= fragment.runCount; first += samplesPerJob) {
    s.changed.wait(lock, [&] { return s.failed || s.jobs.size() < s.maxJobs; });
    if (s.failed) throw std::bad_alloc();
    auto job = std::make_unique<Job>();
    job->fragment = copy;
    job->firstSample = first;
    job->lastSample = first + samplesPerJob - 1 < fragment.runCount ? first + samplesPerJob - 1 : fragment.runCount;
    s.jobs.push_back(std::move(job));
    s.changed.notify_all();
  }
}

void TableQueue::finish() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.changed.notify_all();
  for (const std::unique_ptr<OutputThread>& thread : s.threads) thread->join();
  s.threads.clear();
}

void TableWriter::open(const std::string& name) {
  name_ = name;
  if (!openResultFile(file_, buffer_, name)) fatalError("The table file " + name + " could not be created!\n");
}

void TableWriter::headerAccepted(const RunHeader&) {
  writeTableHead(stream_);
  queue_ = std::make_unique<TableQueue>(stream_);
}

void TableWriter::fragmentFinished(const RunFragment& fragment) {
  if (queue_ != nullptr) queue_->add(fragment);
}

void TableWriter::runCompleted() {
  if (queue_ != nullptr) queue_->finish();
  checkResultFile(file_, name_);
}

// The lines formatted so far go out before the file closes.
void TableWriter::runStopped(const std::string&) {
  if (queue_ != nullptr) queue_->finish();
  file_.flush();
}

bool TableWriter::close() {
  if (queue_ != nullptr) queue_->finish();
  if (!file_.is_open()) return true;
  file_.close();
  return !file_.fail();
}
