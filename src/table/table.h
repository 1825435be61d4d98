// The long table (--table): one tab-separated line per fragment, sample and
// isotopologue with the measured and corrected values, the fractions, the
// residuals of the forward model and the flags the run recorded. Everything
// here formats what the driver hands it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"

// The table file and the buffer its lines are built in.
struct TableStream {
  std::ostream& file;
  std::vector<char> line;
};

// One fragment as the run left it, by the rows it spans: the corrected
// series, what its correction and its enrichment scan recorded, and the
// names to write. Row u of each points at isotopologue U = u.
struct TableFragment {
  std::string_view identifier;
  std::string_view massToken;  // the fragment's mass as corrconfig.cfg writes it
  const std::vector<std::string_view>* headerNames = nullptr;  // the counted names; samples from [2]
  int runCount = 0;
  int seriesLength = 0;
  const MassRow* corrected = nullptr;  // seriesLength rows
  const MassRow* area = nullptr;       // seriesLength rows: the series before the correction
  const std::array<bool, maxRuns + 1>* clamped = nullptr;
  const std::array<bool, maxRuns + 1>* summed = nullptr;
  const std::array<bool, maxRuns + 1>* skipped = nullptr;  // ignored in the enrichment under -igz
  const double* model = nullptr;  // seriesLength values
  const PurityMatrix* purity = nullptr;
  int labelShift = 0;
  int labelCount = -1;
  const EnrichmentRow* enrichments = nullptr;
};

// The view of a fragment whose corrected series starts at firstRow of series,
// with what trace recorded of it.
TableFragment tableFragmentOf(std::string_view identifier, std::string_view massToken,
                              const std::vector<std::string_view>& headerNames, const MassSeries& series,
                              int firstRow, int runCount, const FragmentTrace& trace,
                              const EnrichmentRow& enrichments);

// One sample's sums over the fragment's series, in row order: what its
// fractions and residuals divide by.
struct SampleSums {
  double area = 0.0;       // measured, before the correction
  double corrected = 0.0;  // after it
};
SampleSums sumSample(const TableFragment& fragment, int run);

// Whether the corrected series of a sample has fractions (corrected / sum):
// its sum is positive and finite.
bool hasFractions(const SampleSums& sums);

// Whether the sample has residuals: its measured sum is not 0.
bool hasResiduals(const SampleSums& sums);

// The forward model's residuals of a sample at every isotopologue u, over the
// measured sum: (area - sum over c = 0..u of model[u - c] * y[c]) / areaSum.
// With the purity step, the model applies to the corrected series as the
// label isotopologues would show at the tracer's purity. residuals gets
// seriesLength values.
void computeResiduals(const TableFragment& fragment, int run, double areaSum, double* residuals);

// The longest text writeShortest writes ("-2.2250738585072014e-308").
constexpr int maxShortestLength = 24;

// The shortest text that reads back as value (std::to_chars), "inf", "-inf",
// "nan" or "-nan" as C++ writes them; returns the end of the text.
char* writeShortest(char* out, double value);

// Writes the header line.
void writeTableHead(TableStream& out);

// Appends the lines of samples firstSample..lastSample (1-based run columns)
// of one fragment to text, per sample per isotopologue U = 0 ..
// seriesLength - 1, growing text as needed.
void formatTableRows(std::vector<char>& text, const TableFragment& fragment, int firstSample, int lastSample);

// Writes the lines of one fragment: per sample, per isotopologue U = 0 ..
// seriesLength - 1. Nothing for an empty series.
void writeTableRows(TableStream& out, const TableFragment& fragment);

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
  void add(const TableFragment& fragment);
  void finish();
  struct State;  // the threads' shared state, known only to the queue's own file

 private:
  State* state_;
};
