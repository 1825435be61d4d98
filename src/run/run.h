// The one run: the input's header, its identifier blocks, the fragment
// lookups, the correction and the enrichments, in the run's order, telling
// every attached watcher at each step. The outputs (result files, error.log,
// the long table, the report, the check) are watchers; none drives the run.
// This header names no reader and no correction, so that a watcher cannot
// repeat the run.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"
#include "base/token_reader.h"

// The first line of the input as the run counted it.
struct RunHeader {
  const std::vector<std::string_view>* names = nullptr;  // the counted names; samples from [2]
  std::string_view uncountedName;  // a last name the line ends right after, or empty
  int runCount = 0;                // counted names - 2
};

// One identifier block as the reader left it.
struct RunBlock {
  std::string_view identifier;
  int lineNumber = 0;       // input line of the block's first record
  long long firstByte = 0;  // input offset of the block's identifier
  long long endByte = 0;    // where the reader stood after the block
  const MassSeries* series = nullptr;
};

// Where a sample's enrichment sums stop early: at row stopRow (a value of 0
// or less after the first positive one, past the -igz tolerance) while the
// positive corrected values after it add up to at least 1e-3 of all the
// series' positive corrected values. Only the rows at multiples of the
// enrichment's shift count; a least-squares fit has no stop.
struct EarlyStop {
  bool found = false;
  int firstPositive = 0;  // row of the first positive value
  int stopRow = 0;        // the row the sums stop at
  int nextPositive = 0;   // the first positive row after it
  int igzToInclude = 0;   // the smallest -igz that includes every later positive value
  double laterShare = 0;  // the later positive values over all positive ones
};

// The early stops of every sample of a fragment: how many samples, the worst
// (the largest later share) and the -igz that includes every later positive
// value of every one of them.
struct EarlyStops {
  int samples = 0;      // samples whose sums stop early
  int worstRun = 0;     // run column of the worst one (1..runCount)
  EarlyStop worst;
  int igzToInclude = 0;
};

// One fragment as the run left it, by the rows its series spans: row u of
// each table points at isotopologue U = u.
struct RunFragment {
  std::string_view identifier;
  std::string_view massToken;  // the mass as corrconfig.cfg writes it (once looked up line by line)
  int mass = 0;
  const std::vector<std::string_view>* headerNames = nullptr;  // samples from [2]
  int runCount = 0;
  int seriesLength = 0;
  bool hasAtomTypes = true;            // false: every enrichment is NA
  const MassRow* corrected = nullptr;  // seriesLength rows of the corrected series
  // What the correction and the enrichment recorded (null unless a watcher
  // asked for traces):
  const MassRow* area = nullptr;  // the series before the correction
  const std::array<bool, maxRuns + 1>* clamped = nullptr;
  const std::array<bool, maxRuns + 1>* summed = nullptr;
  const std::array<bool, maxRuns + 1>* skipped = nullptr;  // ignored in the enrichment under -igz
  const double* model = nullptr;  // seriesLength values
  const PurityMatrix* purity = nullptr;
  int labelShift = 0;
  int labelCount = -1;
  // The forward model of --tracer-na or --least-squares at every row, in
  // place of model and purity (null when neither corrected the fragment).
  const MassRow* forwardModel = nullptr;
  const EnrichmentRow* enrichments = nullptr;  // set once the enrichments are computed
  // The run's findEarlyStops of the fragment under its -igz, set with the
  // enrichments (null: not looked for).
  const EarlyStops* earlyStops = nullptr;
  // The rows the enrichment sums step by: the label's shift when it is above 1.
  int enrichmentShift = 1;
  bool leastSquares = false;  // fitted by --least-squares: an enrichment without a stop
  // The natural pattern of the whole composition, every atom type at its
  // natural abundance (seriesLength values; null unless a watcher asked for
  // it, or when an atom type cannot be expanded).
  const double* naturalPattern = nullptr;
};

// A fragment copied out of the run's tables, so that an output's thread can
// use it while the run reuses them: its rows and records, and view, a
// RunFragment that points into the copy (the header's names and the purity
// matrix stay the run's, which live as long as it does).
class RunFragmentCopy {
 public:
  explicit RunFragmentCopy(const RunFragment& fragment);
  RunFragmentCopy(const RunFragmentCopy&) = delete;
  RunFragmentCopy& operator=(const RunFragmentCopy&) = delete;
  const RunFragment& view() const { return view_; }
  std::size_t bytes() const { return bytes_; }  // about what the copy holds

 private:
  std::string identifier_;
  std::string massToken_;
  std::vector<MassRow> corrected_;
  std::vector<MassRow> area_;
  std::vector<std::array<bool, maxRuns + 1>> clamped_;
  std::vector<std::array<bool, maxRuns + 1>> summed_;
  std::vector<std::array<bool, maxRuns + 1>> skipped_;
  std::vector<double> model_;
  std::vector<MassRow> forwardModel_;
  std::vector<double> naturalPattern_;
  EnrichmentRow enrichments_;
  EarlyStops earlyStops_;
  RunFragment view_;
  std::size_t bytes_ = 0;
};

// What the run is told to do beyond the design's defaults.
struct RunSettings {
  int igz = 0;
  bool igzGiven = false;
  std::string igzText;  // -igz as given, for its warning
  double purity = 1.0;  // below 1: the tracer's purity is corrected for
  bool tracerNa = false;      // the label's natural abundance at its unlabelled positions too
  bool leastSquares = false;  // the joint model fitted with x >= 0 over every row
};

// The interface every output implements: one call per step of the run, in
// the run's order. A step may end the run with fatalError; the run then
// tells every watcher runStopped.
class RunWatcher {
 public:
  virtual ~RunWatcher() = default;
  // Whether the run must record a FragmentTrace of every fragment for it.
  virtual bool wantsTraces() const { return false; }
  // Whether the run must compute every fragment's natural pattern for it.
  virtual bool wantsNaturalPattern() const { return false; }
  // Whether it wants every byte the run reads of the input (inputRead).
  virtual bool wantsInput() const { return false; }
  virtual void inputRead(std::string_view /*bytes*/) {}
  // The configuration file name was read whole (once per run).
  virtual void configurationRead(const char* /*name*/, const std::string& /*content*/) {}
  // The configuration files are there; startTime is the run's one clock reading.
  virtual void runStarted(std::time_t /*startTime*/) {}
  // The first line is read and its names counted (not yet checked).
  virtual void headerRead(const RunHeader& /*header*/) {}
  // The run count is accepted.
  virtual void headerAccepted(const RunHeader& /*header*/) {}
  // An identifier corrconfig.cfg does not list; its line is skipped.
  virtual void identifierNotConfigured(std::string_view /*identifier*/, int /*line*/) {}
  virtual void blockRead(const RunBlock& /*block*/) {}
  // The fragment's series is corrected; its record is looked up line by line next.
  virtual void fragmentCorrected(const RunFragment& /*fragment*/) {}
  // Its enrichments are computed (fragment.enrichments, fragment.massToken).
  virtual void fragmentFinished(const RunFragment& /*fragment*/) {}
  // An uncritical message, in the order logged.
  virtual void uncriticalMessage(const std::string& /*message*/) {}
  // The input is through; the watcher finishes its output (fatal on a lost write).
  virtual void runCompleted() {}
  // A fatal message ended the run (after every uncritical one before it).
  virtual void runStopped(const std::string& /*message*/) {}
};

// How a run ended.
struct RunOutcome {
  bool completed = false;
  std::string fatalMessage;  // when it did not
  bool restRead = true;      // false when the rest of the input could not be read after a fatal stop
};

// The run over input (open, read from its start) with the configuration
// files of the working directory: tells watchers
// (in their order) every step. A fatal message anywhere ends the run: every
// uncritical message before it is handed on, then every watcher is told
// runStopped (a fatal message while watchers are being told so is dropped).
// At the end of every run a configuration file that changed since it was read
// gets its uncritical warning. With readRestAfterStop, a stopped run reads
// the rest of the input for the watchers that want bytes.
RunOutcome runOver(TokenReader& input, const RunSettings& settings, const std::vector<RunWatcher*>& watchers,
                   bool readRestAfterStop = false);

// The view of a fragment whose corrected series starts at firstRow of
// series, with what trace recorded of it (trace->seriesLength rows).
RunFragment viewOfFragment(std::string_view identifier, std::string_view massToken,
                           const std::vector<std::string_view>& headerNames, const MassSeries& series, int firstRow,
                           int runCount, const FragmentTrace& trace, const EnrichmentRow& enrichments);

// The rules several watchers need.

EarlyStop findEarlyStop(const RunFragment& fragment, int run, int igz);

EarlyStops findEarlyStops(const RunFragment& fragment, int igz);

// The text that names a fragment's early stops, shared by the run's warning
// and the check's finding: "the enrichment of X at mass M stops early in K of
// N samples; worst in sample S: ..., run with -igz Z to include them".
std::string describeEarlyStops(const RunFragment& fragment, const EarlyStops& stops);

// One sample's sums over the fragment's series, in row order: what its
// fractions and residuals divide by (needs the traces).
struct SampleSums {
  double area = 0.0;       // measured, before the correction
  double corrected = 0.0;  // after it
};
SampleSums sumSample(const RunFragment& fragment, int run);

// Whether the corrected series of a sample has fractions (corrected / sum):
// its sum is positive and finite.
bool hasFractions(const SampleSums& sums);

// Whether the sample has residuals: its measured sum is not 0.
bool hasResiduals(const SampleSums& sums);

// The forward model's residuals of a sample at every isotopologue u, over the
// measured sum: (area - sum over c = 0..u of model[u - c] * y[c]) / areaSum.
// With the purity step, the model applies to the corrected series as the
// label isotopologues would show at the tracer's purity; with --tracer-na or
// --least-squares it is their forward model. residuals gets seriesLength values.
void computeResiduals(const RunFragment& fragment, int run, double areaSum, double* residuals);
