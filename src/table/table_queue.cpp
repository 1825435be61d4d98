// The long table's lines formatted on worker threads and written in order on
// a writer thread, so that a run with a table spends little more time than
// one without. The lines are the same bytes whoever formats them: each job
// is a run of whole samples of one fragment, formatted by the same code, and
// the writer takes the jobs in the order the run added them.
#include "table/table.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "base/messages.h"

namespace {
// One fragment copied out of the run's tables: its rows and records, and a
// view of them for the formatting.
struct FragmentCopy {
  std::string identifier;
  std::string massToken;
  std::vector<MassRow> corrected;
  std::vector<MassRow> area;
  std::vector<std::array<bool, maxRuns + 1>> clamped;
  std::vector<std::array<bool, maxRuns + 1>> summed;
  std::vector<std::array<bool, maxRuns + 1>> skipped;
  std::vector<double> model;
  std::vector<MassRow> forwardModel;
  EnrichmentRow enrichments;
  RunFragment view;
  std::size_t bytes = 0;  // what the copy holds, for the bound on copies in flight
  int unwrittenJobs = 0;  // set and counted down under the queue's lock
};

std::shared_ptr<FragmentCopy> copyFragment(const RunFragment& fragment) {
  auto copy = std::make_shared<FragmentCopy>();
  const auto rows = static_cast<std::size_t>(fragment.seriesLength);
  copy->identifier = fragment.identifier;
  copy->massToken = fragment.massToken;
  copy->corrected.assign(fragment.corrected, fragment.corrected + rows);
  copy->area.assign(fragment.area, fragment.area + rows);
  copy->clamped.assign(fragment.clamped, fragment.clamped + rows);
  copy->summed.assign(fragment.summed, fragment.summed + rows);
  copy->skipped.assign(fragment.skipped, fragment.skipped + rows);
  copy->model.assign(fragment.model, fragment.model + rows);
  if (fragment.forwardModel != nullptr) copy->forwardModel.assign(fragment.forwardModel, fragment.forwardModel + rows);
  copy->enrichments = *fragment.enrichments;
  copy->view = fragment;
  copy->view.identifier = copy->identifier;
  copy->view.massToken = copy->massToken;
  copy->view.corrected = copy->corrected.data();
  copy->view.area = copy->area.data();
  copy->view.clamped = copy->clamped.data();
  copy->view.summed = copy->summed.data();
  copy->view.skipped = copy->skipped.data();
  copy->view.model = copy->model.data();
  if (fragment.forwardModel != nullptr) copy->view.forwardModel = copy->forwardModel.data();
  copy->view.enrichments = &copy->enrichments;
  copy->bytes = rows * ((fragment.forwardModel != nullptr ? 3 : 2) * sizeof(MassRow) + 3 * sizeof(std::array<bool, maxRuns + 1>)) + sizeof(FragmentCopy);
  return copy;
}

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
constexpr std::size_t threadStackSize = 256u << 10;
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
  std::vector<pthread_t> threads;

  void work();
  void write();
};

namespace {
template <void (TableQueue::State::*member)()>
void* runThread(void* state) {
  (static_cast<TableQueue::State*>(state)->*member)();
  return nullptr;
}
}  // namespace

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
      formatTableRows(job->text, job->fragment->view, job->firstSample, job->lastSample);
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
    if (--job->fragment->unwrittenJobs == 0) copiedBytes -= job->fragment->bytes;
    lock.unlock();
    job.reset();
    lock.lock();
    changed.notify_all();
  }
}

TableQueue::TableQueue(TableStream& out) : state_(new State(out)) {
  // The processors the run may use (its affinity), not all the machine has.
  unsigned processors = std::thread::hardware_concurrency();
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) processors = static_cast<unsigned>(CPU_COUNT(&usable));
  if (processors < 2) return;
  const unsigned workers = processors - 1 < maxWorkers ? processors - 1 : maxWorkers;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_attr_setstacksize(&attributes, threadStackSize);
  // The threads start with every signal blocked, so that signals meant for
  // the run reach the run's thread.
  sigset_t allSignals;
  sigset_t runSignals;
  sigfillset(&allSignals);
  pthread_sigmask(SIG_SETMASK, &allSignals, &runSignals);
  // The writer first: without it the workers' lines would never go out.
  pthread_t thread;
  if (pthread_create(&thread, &attributes, runThread<&State::write>, state_) == 0) {
    state_->threads.push_back(thread);
    for (unsigned w = 0; w < workers; ++w) {
      if (pthread_create(&thread, &attributes, runThread<&State::work>, state_) != 0) break;
      state_->threads.push_back(thread);
    }
  }
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &runSignals, nullptr);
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
  std::shared_ptr<FragmentCopy> copy = copyFragment(fragment);
  const int samplesPerJob = linesPerJob / fragment.seriesLength > 0 ? linesPerJob / fragment.seriesLength : 1;
  copy->unwrittenJobs = (fragment.runCount + samplesPerJob - 1) / samplesPerJob;
  std::unique_lock<std::mutex> lock(s.mutex);
  // Bounded: at most maxJobs jobs and about copiedBytesInFlight of copies wait.
  s.changed.wait(lock, [&] { return s.failed || s.copiedBytes == 0 || s.copiedBytes + copy->bytes <= copiedBytesInFlight; });
  s.copiedBytes += copy->bytes;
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
  for (const pthread_t thread : s.threads) pthread_join(thread, nullptr);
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
