// The run loop: the configuration files' presence, the first line, then per
// identifier block the lookups, the reading, the correction of every
// fragment met and its enrichments, each step told to every watcher in the
// run's order. A fatal message ends the loop here and nowhere else.
#include "run/run.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sstream>

#include "base/messages.h"
#include "config/config.h"
#include "correction/correction.h"
#include "input/input.h"

namespace {
// Every table of the run, created once at full capacity.
struct RunTables {
  RunLayout layout;
  InputCursor cursor;
  MassSeries series;
  FragmentTable fragments;
  CorrectionStores stores;
  EnrichmentRow enrichments;
  ConfigFiles config;
};

class Run {
 public:
  Run(TokenReader& input, const RunSettings& settings, const std::vector<RunWatcher*>& watchers)
      : input_(input), settings_(settings), watchers_(watchers) {}

  void prepare() {
    tables_ = std::make_unique<RunTables>();
    bool traces = false;
    for (RunWatcher* watcher : watchers_) {
      if (watcher->wantsTraces()) traces = true;
      if (watcher->wantsNaturalPattern() && naturalPattern_ == nullptr) {
        naturalPattern_ = std::make_unique<std::array<double, seriesRows>>();
      }
      if (watcher->wantsInput()) byteWatchers_.push_back(watcher);
    }
    if (traces) trace_ = std::make_unique<FragmentTrace>();
    if (!byteWatchers_.empty()) input_.setByteSink(passBytes, this);
    // P = 1 leaves every number as it is: no purity step.
    if (settings_.purity < 1) {
      purity_ = std::make_unique<PurityMatrix>();
      buildPurityMatrix(settings_.purity, *purity_);
    }
  }

  void run() {
    requireConfigurationFile(fragmentConfigName, "No corrconfig.cfg found in working directory!\n");
    requireConfigurationFile(isotopeConfigName, "No isoconfig.cfg found in working directory!\n");
    const std::time_t startTime = std::time(nullptr);
    tell([&](RunWatcher& w) { w.runStarted(startTime); });
    readHeader();
    walkBlocks();
    warnOfChangedConfiguration();
    tell([](RunWatcher& w) { w.runCompleted(); });
  }

  // Tells every watcher that the run stopped with message.
  void stop(const std::string& message) {
    try {
      passMessages();
      warnOfChangedConfiguration();
      passMessages();
    } catch (const FatalStop&) {
    } catch (const std::bad_alloc&) {
    }
    for (RunWatcher* watcher : watchers_) {
      try {
        watcher->runStopped(message);
      } catch (const FatalStop&) {
      } catch (const std::bad_alloc&) {
      }
    }
  }

  void readRest() {
    if (!byteWatchers_.empty()) input_.readRestOfSource();
  }

  void detach() { input_.setByteSink(nullptr, nullptr); }

 private:
  static void passBytes(void* context, std::string_view bytes) {
    for (RunWatcher* watcher : static_cast<Run*>(context)->byteWatchers_) watcher->inputRead(bytes);
  }

  // Hands every queued uncritical message on, in order, before the next step.
  void passMessages() {
    takeUncriticalMessages(messages_);
    for (const std::string& message : messages_) {
      for (RunWatcher* watcher : watchers_) watcher->uncriticalMessage(message);
    }
    messages_.clear();
  }

  template <typename Step>
  void tell(const Step& step) {
    passMessages();
    for (RunWatcher* watcher : watchers_) step(*watcher);
  }

  static void requireConfigurationFile(const char* name, const char* missingMessage) {
    // Only opened, never read: the smallest buffer does.
    TokenReader config(1);
    if (!openConfigFile(config, name)) fatalError(missingMessage);
  }

  // Each configuration file is handed on once, right after the run read it.
  void announceConfiguration() {
    ConfigFiles& config = tables_->config;
    if (!fragmentsAnnounced_ && config.fragmentIndex.built) {
      fragmentsAnnounced_ = true;
      tell([&](RunWatcher& w) { w.configurationRead(fragmentConfigName, config.fragmentIndex.content); });
    }
    if (!isotopesAnnounced_ && config.isotopeIndex.built) {
      isotopesAnnounced_ = true;
      tell([&](RunWatcher& w) { w.configurationRead(isotopeConfigName, config.isotopeIndex.content); });
    }
  }

  void warnOfChangedConfiguration() {
    if (tables_ == nullptr || changeWarned_) return;
    changeWarned_ = true;
    const ConfigFiles& config = tables_->config;
    for (const auto& [index, name] : {std::pair{&config.fragmentIndex, fragmentConfigName},
                                      std::pair{&config.isotopeIndex, isotopeConfigName}}) {
      if (!changedSinceRead(*index, name)) continue;
      logUncritical(std::string("Warning: ") + name +
                    " changed while the run read the input; every result of this run comes from the version read "
                    "at its start!\n");
    }
  }

  // The names are echoed before the count is checked, so a refused count
  // leaves them without a line end.
  void readHeader() {
    RunLayout& layout = tables_->layout;
    readHeaderLine(input_, layout);
    header_.names = &layout.headerTokens;
    header_.uncountedName = layout.uncountedName;
    header_.runCount = layout.runCount;
    tell([&](RunWatcher& w) { w.headerRead(header_); });
    reportUncountedName(layout);
    checkRunCount(layout);
    tell([&](RunWatcher& w) { w.headerAccepted(header_); });
  }

  void walkBlocks() {
    RunTables& t = *tables_;
    InputCursor& cursor = t.cursor;
    readFirstIdentifier(input_, cursor);
    while (!input_.eof()) {
      const bool configured = findFragments(t.config, cursor.currentToken, t.fragments);
      announceConfiguration();
      if (!configured) {
        std::ostringstream message;
        message << "Identifier in input line " << cursor.lineNumber
                << " was not found in the corrconfig.cfg! The line has been ignored.\n";
        logUncritical(message.str());
        tell([&](RunWatcher& w) { w.identifierNotConfigured(cursor.currentToken, cursor.lineNumber); });
        skipLine(input_, t.layout, cursor);
        continue;
      }
      loadIsotopes(t.config, t.fragments);
      announceConfiguration();
      // The reader stands right after the block's first identifier.
      RunBlock block;
      block.lineNumber = cursor.lineNumber;
      block.firstByte = std::max(0LL, input_.position() - 1);
      readBlock(input_, t.layout, cursor, t.series);
      block.identifier = cursor.blockIdentifier;
      block.endByte = input_.position();
      block.series = &t.series;
      tell([&](RunWatcher& w) { w.blockRead(block); });
      scanFragmentRows();
    }
  }

  // Walks the block's rows; at every row whose mass is a fragment's mass (the
  // first such fragment in configuration order) corrects that fragment, looks
  // its record up line by line and computes its enrichments.
  void scanFragmentRows() {
    RunTables& t = *tables_;
    MassSeries& series = t.series;
    const FragmentTable& table = t.fragments;
    const std::string& identifier = t.cursor.blockIdentifier;
    const int runCount = t.layout.runCount;
    FragmentTrace* trace = trace_.get();
    for (int row = 0; row <= series.lastRow; ++row) {
      const int f = fragmentWithMass(table, series.rows[row][0]);
      if (f < 0) continue;
      const FragmentDef& fragment = table.fragments[f];
      const int seriesLength = prepareFragmentSeries(series, row, runCount, fragment, identifier);
      if (trace != nullptr) {
        for (int u = 0; u < seriesLength; ++u) {
          std::copy_n(series.rows[row + u].begin(), runCount + 1, trace->area[u].begin());
        }
      }
      correctFragment(series, row, seriesLength, fragment, runCount, identifier, t.stores, trace);
      if (purity_ != nullptr) {
        correctTracerPurity(series, row, seriesLength, fragment, runCount, *purity_, t.stores.divided, trace);
      }
      RunFragment view = viewOf(identifier, fragment, row, seriesLength);
      if (naturalPattern_ != nullptr &&
          computeNaturalPattern(fragment, seriesLength, t.stores, *naturalPattern_)) {
        view.naturalPattern = naturalPattern_->data();
      }
      tell([&](RunWatcher& w) { w.fragmentCorrected(view); });
      const FragmentLine record = readFragmentLine(t.config, identifier, f, fragment);
      computeEnrichments(series, row, seriesLength, runCount, settings_.igz, record.lastAtomCount, fragment,
                         identifier, t.enrichments, trace);
      view.massToken = record.massToken;
      view.enrichments = &t.enrichments;
      tell([&](RunWatcher& w) { w.fragmentFinished(view); });
    }
  }

  RunFragment viewOf(const std::string& identifier, const FragmentDef& fragment, int firstRow, int seriesLength) {
    RunFragment view;
    view.identifier = identifier;
    view.mass = fragment.mass;
    view.headerNames = &tables_->layout.headerTokens;
    view.runCount = tables_->layout.runCount;
    view.seriesLength = seriesLength;
    view.hasAtomTypes = fragment.atomTypeCount != 0;
    view.corrected = tables_->series.rows.data() + firstRow;
    if (const FragmentTrace* trace = trace_.get()) {
      view.area = trace->area.data();
      view.clamped = trace->clamped.data();
      view.summed = trace->summed.data();
      view.skipped = trace->skipped.data();
      view.model = trace->model.data();
      view.purity = trace->purity;
      view.labelShift = trace->labelShift;
      view.labelCount = trace->labelCount;
    }
    return view;
  }

  TokenReader& input_;
  const RunSettings& settings_;
  const std::vector<RunWatcher*>& watchers_;
  std::vector<RunWatcher*> byteWatchers_;
  std::unique_ptr<RunTables> tables_;
  std::unique_ptr<FragmentTrace> trace_;
  std::unique_ptr<PurityMatrix> purity_;
  std::unique_ptr<std::array<double, seriesRows>> naturalPattern_;
  std::vector<std::string> messages_;
  RunHeader header_;
  bool fragmentsAnnounced_ = false;
  bool isotopesAnnounced_ = false;
  bool changeWarned_ = false;
};
}  // namespace

RunOutcome runOver(TokenReader& input, const RunSettings& settings, const std::vector<RunWatcher*>& watchers,
                   bool readRestAfterStop) {
  Run run(input, settings, watchers);
  RunOutcome outcome;
  try {
    try {
      run.prepare();
      run.run();
      outcome.completed = true;
    } catch (const std::bad_alloc&) {
      fatalError("Out of memory: the system gave the run less memory than it needs!\n");
    }
  } catch (const FatalStop& stop) {
    outcome.fatalMessage = stop.message;
    run.stop(stop.message);
    if (readRestAfterStop) {
      try {
        run.readRest();
      } catch (const FatalStop&) {
      } catch (const std::bad_alloc&) {
      }
    }
  }
  run.detach();
  return outcome;
}
