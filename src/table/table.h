// The long table (--table): one tab-separated line per fragment, sample and
// isotopologue with the measured and corrected values, the fractions, the
// residuals of the forward model and the flags the run recorded, written as
// the run hands it each fragment.
#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"
#include "output/output.h"
#include "run/run.h"

// The table file and the buffer its lines are built in.
struct TableStream {
  std::ostream& file;
  std::vector<char> line;
};

// Writes the header line.
void writeTableHead(TableStream& out);

// Appends the lines of samples firstSample..lastSample (1-based run columns)
// of one fragment to text, per sample per isotopologue U = 0 ..
// seriesLength - 1, growing text as needed.
void formatTableRows(std::vector<char>& text, const RunFragment& fragment, int firstSample, int lastSample);

// Writes the lines of one fragment: per sample, per isotopologue U = 0 ..
// seriesLength - 1. Nothing for an empty series.
void writeTableRows(TableStream& out, const RunFragment& fragment);

// The table's lines formatted by worker threads while the run goes on, and
// written in the run's order by a thread of their own. A fragment handed to
// add is copied, so the run may reuse its tables at once. Without threads
// (none could be started, or a single processor) add writes the lines
// itself. finish (also called when it is destroyed) waits until every line
// is written and stops the threads.
class TableQueue {
 public:
  explicit TableQueue(TableStream& out);
  ~TableQueue();
  TableQueue(const TableQueue&) = delete;
  TableQueue& operator=(const TableQueue&) = delete;
  // Throws std::bad_alloc when a worker ran out of memory.
  void add(const RunFragment& fragment);
  void finish();
  struct State;  // the threads' shared state, known only to the queue's own file

 private:
  State* state_;
};

// The long table as a watcher of the run: its head once the first line is
// accepted, every fragment's lines through a TableQueue, and the check of
// the file when the run is through (the queue's lines are all out first, on
// every way the run ends).
class TableWriter : public RunWatcher {
 public:
  // Opens the table file, emptied; fatal when it cannot be created.
  void open(const std::string& name);
  bool wantsTraces() const override { return true; }
  void headerAccepted(const RunHeader& header) override;
  void fragmentFinished(const RunFragment& fragment) override;
  void runCompleted() override;
  void runStopped(const std::string& message) override;
  // Closes the file; false when a write was lost.
  bool close();

 private:
  std::string name_;
  std::vector<char> buffer_;
  std::ofstream file_;
  TableStream stream_{file_, {}};
  std::unique_ptr<TableQueue> queue_;
};
