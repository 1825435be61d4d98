// The run loop: the configuration files' presence, the first line, then per
// identifier block the lookups, the reading, the correction of every
// fragment met and its enrichments, each step told to every watcher in the
// run's order. A fatal message ends the loop here and nowhere else.
#include "run/run.h"

#include <algorithm>
#include <memory>
#include <new>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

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
  // A fragment whose atoms do not add up to its mass, for the composition check.
  struct CompositionMiss {
    std::string identifier;
    int mass;
    long long sum;
    std::string guess;  // an atom type of the fragment whose mass number is the difference
    long long line;     // of its record in corrconfig.cfg, 0 when not known
  };
 public:
  Run(TokenReader& input, const RunSettings& settings, const std::vector<RunWatcher*>& watchers)
      : input_(input), settings_(settings), watchers_(watchers) {}

  void prepare() {
    // The watchers of the input's bytes first: a run that runs out of memory
    // for its tables can still hand them the whole input.
    for (RunWatcher* watcher : watchers_) {
      if (watcher->wantsInput()) byteWatchers_.push_back(watcher);
    }
    if (!byteWatchers_.empty()) input_.setByteSink(passBytes, this);
    tables_ = std::make_unique<RunTables>();
    bool traces = false;
    for (RunWatcher* watcher : watchers_) {
      if (watcher->wantsTraces()) traces = true;
      if (watcher->wantsNaturalPattern() && naturalPattern_ == nullptr) {
        naturalPattern_ = std::make_unique<std::array<double, seriesRows>>();
      }
    }
    if (traces) trace_ = std::make_unique<FragmentTrace>();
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
    warnOfIgz();
    readHeader();
    walkBlocks();
    warnOfCompositions();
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
      mapRecordLines(config.fragmentIndex.content);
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
        // Another identifier's line between two blocks of one makes the second a repeat.
        lastBlockIdentifier_ = cursor.currentToken;
        skipLine(input_, t.layout, cursor);
        continue;
      }
      loadIsotopes(t.config, t.fragments);
      announceConfiguration();
      warnOfAbundances();
      warnOfCommentary(cursor.currentToken);
      warnOfRecordGroups(cursor.currentToken);
      // The reader stands right after the block's first identifier.
      RunBlock block;
      block.lineNumber = cursor.lineNumber;
      block.firstByte = std::max(0LL, input_.position() - 1);
      readBlock(input_, t.layout, cursor, t.series);
      block.identifier = cursor.blockIdentifier;
      block.endByte = input_.position();
      block.series = &t.series;
      warnOfRepeatedBlock(block);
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
      warnOfMeasuredSeries(identifier, fragment, row, seriesLength);
      noteComposition(identifier, fragment);
      if (trace != nullptr) {
        for (int u = 0; u < seriesLength; ++u) {
          std::copy_n(series.rows[row + u].begin(), runCount + 1, trace->area[u].begin());
        }
      }
      const bool fitted = correctSeriesOfFragment(fragment, row, seriesLength);
      RunFragment view = viewOf(identifier, fragment, row, seriesLength);
      if (naturalPattern_ != nullptr &&
          computeNaturalPattern(fragment, seriesLength, t.stores, *naturalPattern_)) {
        view.naturalPattern = naturalPattern_->data();
      }
      view.leastSquares = fitted;
      tell([&](RunWatcher& w) { w.fragmentCorrected(view); });
      const FragmentLine record = readFragmentLine(t.config, identifier, f, fragment);
      if (fitted) {
        computeFitEnrichments(series, row, seriesLength, runCount, record.lastAtomCount, fragment, t.enrichments,
                              trace);
      } else {
        computeEnrichments(series, row, seriesLength, runCount, settings_.igz, record.lastAtomCount, fragment,
                           identifier, t.enrichments, trace);
      }
      view.massToken = record.massToken;
      view.enrichments = &t.enrichments;
      earlyStops_ = findEarlyStops(view, settings_.igz);
      view.earlyStops = &earlyStops_;
      warnOfEarlyStops(view, row);
      tell([&](RunWatcher& w) { w.fragmentFinished(view); });
    }
  }

  // The one correction of a fragment's series: the least-squares fit, or the
  // natural-abundance correction of every atom type but the label followed
  // by the label's natural abundance (with the purity folded in) or the
  // purity alone. A series too short for the model asked for is corrected as
  // without it, with a warning. Returns whether the fit corrected it.
  bool correctSeriesOfFragment(const FragmentDef& fragment, int row, int seriesLength) {
    RunTables& t = *tables_;
    const std::string& identifier = t.cursor.blockIdentifier;
    const int runCount = t.layout.runCount;
    FragmentTrace* trace = trace_.get();
    if (settings_.leastSquares) {
      const PeerModelOutcome fit = fitLeastSquares(t.series, row, seriesLength, fragment, runCount, purity_.get(),
                                                   settings_.tracerNa, identifier, t.stores, trace);
      if (fit == PeerModelOutcome::applied) return true;
      if (fit == PeerModelOutcome::tooShort) warnOfShortSeries(fragment, row, seriesLength);
    }
    correctFragment(t.series, row, seriesLength, fragment, runCount, identifier, t.stores, trace);
    if (settings_.tracerNa) {
      const PeerModelOutcome exact = correctTracerNaturalAbundance(t.series, row, seriesLength, fragment, runCount,
                                                                   purity_.get(), t.stores, trace);
      if (exact == PeerModelOutcome::applied) return false;
      if (exact == PeerModelOutcome::tooShort && !settings_.leastSquares) warnOfShortSeries(fragment, row, seriesLength);
    }
    if (purity_ != nullptr) {
      correctTracerPurity(t.series, row, seriesLength, fragment, runCount, *purity_, t.stores.divided, trace);
    }
    return false;
  }

  void warnOfShortSeries(const FragmentDef& fragment, int row, int seriesLength) {
    const AtomTypeEntry& label = fragment.atomTypes[fragment.atomTypeCount - 1];
    const int shift = labelShiftOf(fragment);
    const char* options = settings_.leastSquares && settings_.tracerNa ? "--least-squares and --tracer-na"
                          : settings_.leastSquares                     ? "--least-squares"
                                                                       : "--tracer-na";
    std::ostringstream message;
    message << "Warning in input line " << lineOfRow(row) << ": the series of identifier "
            << tables_->cursor.blockIdentifier << " at mass " << fragment.mass << " holds " << seriesLength
            << " masses, fewer than the " << static_cast<long long>(shift) * label.count + 1
            << " that the isotopologues of its " << label.count << " label atoms of " << label.name
            << " span; it was corrected without " << options
            << ". Give the fragment's record in corrconfig.cfg a longer series!\n";
    logUncritical(message.str());
  }

  // The input line of the record at row of the block, or of the record
  // before it when the input does not hold that mass.
  int lineOfRow(int row) const {
    const MassSeries& series = tables_->series;
    for (int r = row; r >= 0; --r) {
      if (series.recordLine[r] > 0) return series.recordLine[r];
    }
    return tables_->cursor.lineNumber;
  }

  void warnOfIgz() {
    const std::string& text = settings_.igzText;
    if (!settings_.igzGiven) return;
    std::size_t i = 0;
    while (i < text.size() && isTokenSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool whole = i < text.size();
    for (; i < text.size(); ++i) whole = whole && text[i] >= '0' && text[i] <= '9';
    if (!whole) {
      std::ostringstream message;
      message << "Warning: -igz \"" << text << "\" is not a whole number; the run takes it as " << settings_.igz
              << ": give a whole number of 0 or more!\n";
      logUncritical(message.str());
    }
    if (settings_.igz < 0) {
      std::ostringstream message;
      message << "Warning: -igz " << settings_.igz
              << " is negative, so the run sums nothing and every enrichment is NA: give -igz 0 or more!\n";
      logUncritical(message.str());
    }
  }

  // A block of an identifier seen before, with other identifiers between.
  void warnOfRepeatedBlock(const RunBlock& block) {
    const std::string identifier(block.identifier);
    if (identifier == lastBlockIdentifier_) return;
    lastBlockIdentifier_ = identifier;
    if (blockIdentifiers_.insert(identifier).second) return;
    std::ostringstream message;
    message << "Warning in input line " << block.lineNumber << ": the block of " << identifier
            << " starts again here, after other identifiers; its fragments are corrected and written once per "
               "block, so keep all lines of an identifier together!\n";
    logUncritical(message.str());
  }

  // The measured series: intensities below 0, masses the input does not hold.
  void warnOfMeasuredSeries(const std::string& identifier, const FragmentDef& fragment, int firstRow, int length) {
    const MassSeries& series = tables_->series;
    const RunLayout& layout = tables_->layout;
    const int runCount = layout.runCount;
    int negativeSamples = 0, worstRow = 0, worstRun = 0;
    double worst = 0.0;
    // Row by row (the rows lie one after the other in memory); the lowest
    // value is the first one met at its level, in the order of runs then rows.
    std::array<unsigned char, maxRuns + 1> negative{};
    for (int u = 0; u < length; ++u) {
      const MassRow& values = series.rows[firstRow + u];
      for (int j = 1; j <= runCount; ++j) negative[j] |= values[j] < 0;
    }
    for (int j = 1; j <= runCount; ++j) {
      if (!negative[j]) continue;
      ++negativeSamples;
      for (int u = 0; u < length; ++u) {
        const double v = series.rows[firstRow + u][j];
        if (v < worst) {
          worst = v;
          worstRow = firstRow + u;
          worstRun = j;
        }
      }
    }
    if (negativeSamples > 0) {
      std::ostringstream message;
      message << "Warning in input line " << lineOfRow(worstRow) << ": " << identifier << " at mass "
              << fragment.mass << " holds a measured intensity below 0 in " << negativeSamples << " of " << runCount
              << (runCount == 1 ? " sample" : " samples") << " (lowest: " << worst << " at mass "
              << static_cast<long long>(series.rows[worstRow][0]) << " in sample "
              << layout.headerTokens[static_cast<std::size_t>(worstRun) + 1]
              << "); a measured peak area is never negative, so check how the peaks were integrated and exported!\n";
      logUncritical(message.str());
    }
    // Masses of the series the block does not hold: gaps between its
    // records, and masses past its last record (the rows after it are zeros).
    const int lastRecordRow = series.lastRow - trailingRows;
    int gaps = 0, firstGap = -1, past = 0;
    for (int u = 0; u < length; ++u) {
      const int row = firstRow + u;
      if (row > lastRecordRow) {
        ++past;
      } else if (series.recordLine[row] == 0) {
        if (firstGap < 0) firstGap = row;
        ++gaps;
      }
    }
    if (gaps > 0) {
      std::ostringstream message;
      message << "Warning in input line " << lineOfRow(firstGap) << ": the series of " << identifier << " at mass "
              << fragment.mass << " needs mass " << static_cast<long long>(series.rows[firstGap][0]);
      if (gaps > 1) message << " and " << gaps - 1 << (gaps == 2 ? " other mass" : " other masses");
      message << ", which the input does not hold, and takes 0 there; add every mass of the series, with 0 for an "
                 "empty peak!\n";
      logUncritical(message.str());
    }
    if (past > 0) {
      std::ostringstream message;
      message << "Warning in input line " << lineOfRow(lastRecordRow) << ": the series of " << identifier
              << " at mass " << fragment.mass << " runs to mass "
              << static_cast<long long>(series.rows[firstRow + length - 1][0]) << ", past the block's last mass "
              << static_cast<long long>(series.rows[lastRecordRow][0]) << ", and takes 0 for the " << past
              << (past == 1 ? " mass" : " masses")
              << " after it; add them to the input, with 0 for an empty peak, or shorten the series!\n";
      logUncritical(message.str());
    }
  }

  void warnOfEarlyStops(const RunFragment& view, int firstRow) {
    const EarlyStops& stops = *view.earlyStops;
    if (stops.samples == 0) return;
    std::ostringstream message;
    message << "Warning in input line " << lineOfRow(firstRow) << ": " << describeEarlyStops(view, stops)
            << ", or check the series!\n";
    logUncritical(message.str());
  }

  // The record lines of corrconfig.cfg after the commentary: lines whose
  // first word is followed by a whole number. A line of another identifier
  // between two of one identifier's lines starts a new group of it; a line
  // of a mass it had before repeats that mass.
  void mapRecordLines(const std::string& content) {
    const std::size_t marker = content.find(commentaryMarker);
    if (marker == std::string::npos) return;
    std::size_t start = content.find('\n', marker);
    long long line = 1 + static_cast<long long>(std::count(content.begin(), content.begin() + static_cast<long>(marker), '\n'));
    std::string previous;
    while (start != std::string::npos && start < content.size()) {
      ++line;
      const std::size_t from = start + 1;
      std::size_t end = content.find('\n', from);
      if (end == std::string::npos) end = content.size();
      start = end;
      const std::string_view text = std::string_view(content).substr(from, end - from);
      const FirstWords found = firstWordsOf(text);
      const std::string_view words[2] = {found.first, found.second};
      if (words[0].empty() || words[1].empty() || words[1].size() > 9 ||
          words[1].find_first_not_of("0123456789") != std::string_view::npos) {
        continue;
      }
      const std::string identifier(words[0]);
      RecordLines& records = recordLines_[identifier];
      if (records.groups == 0 || previous != identifier) {
        ++records.groups;
        if (records.groups == 2) records.secondGroupLine = line;
      }
      previous = identifier;
      const int mass = std::stoi(std::string(words[1]));
      for (const auto& [seenMass, seenLine] : records.masses) {
        if (seenMass == mass && records.repeatedMassLine == 0) {
          records.repeatedMassLine = line;
          records.repeatedMass = mass;
          records.firstMassLine = seenLine;
        }
      }
      records.masses.emplace_back(mass, line);
    }
  }

  // An identifier whose records stand in more than one group, or repeat a
  // mass, once each.
  void warnOfRecordGroups(const std::string& identifier) {
    const auto found = recordLines_.find(identifier);
    if (found == recordLines_.end() || !groupsChecked_.insert(identifier).second) return;
    const RecordLines& records = found->second;
    if (records.groups > 1) {
      std::ostringstream message;
      message << "Warning in " << fragmentConfigName << " line " << records.secondGroupLine << ": the records of "
              << identifier << " stand in " << records.groups
              << " groups, and the run reads only the first: keep all records of an identifier together!\n";
      logUncritical(message.str());
    }
    if (records.repeatedMassLine > 0) {
      std::ostringstream message;
      message << "Warning in " << fragmentConfigName << " line " << records.repeatedMassLine << ": " << identifier
              << " has a second record of mass " << records.repeatedMass << " (the first at line "
              << records.firstMassLine << "), and the run uses the first only: remove one of them!\n";
      logUncritical(message.str());
    }
  }

  // An identifier that stands in the commentary as well, once each.
  void warnOfCommentary(const std::string& identifier) {
    if (!commentaryChecked_.insert(identifier).second) return;
    const long long line = commentaryLineOf(tables_->config, identifier);
    if (line == 0) return;
    std::ostringstream message;
    message << "Warning in " << fragmentConfigName << " line " << line << ": " << identifier
            << " stands in the commentary too; the run takes its records after " << commentaryMarker
            << ", so remove an old record or the word from the commentary!\n";
    logUncritical(message.str());
  }

  // The abundances of every atom type the run uses, once each.
  void warnOfAbundances() {
    const FragmentTable& table = tables_->fragments;
    for (int f = 0; f < table.fragmentCount; ++f) {
      const FragmentDef& fragment = table.fragments[f];
      for (int a = 0; a < fragment.atomTypeCount; ++a) {
        const AtomTypeEntry& type = fragment.atomTypes[a];
        if (!checkedAtomTypes_.insert(type.name).second) continue;
        double sum = 0.0;
        for (int i = 0; i < type.isotopes.isotopeCount; ++i) sum = sum + type.isotopes.abundance[i];
        if (type.isotopes.followedByNumber) {
          std::ostringstream message;
          message << "Warning in isoconfig.cfg: the record of atom type " << type.name
                  << " is followed directly by a number, so it lists more abundances than its isotope count of "
                  << type.isotopes.isotopeCount << " says and the last ones are not read: correct the count!\n";
          logUncritical(message.str());
        }
        if (!(sum > 1 - 1e-4 && sum < 1 + 1e-4)) {
          std::ostringstream message;
          message.precision(10);
          message << "Warning in isoconfig.cfg: the " << type.isotopes.isotopeCount << " abundances of atom type "
                  << type.name << " add up to " << sum
                  << ", not 1; check each abundance's digits and that the count before them matches them!\n";
          logUncritical(message.str());
        }
      }
    }
  }

  // The line of identifier's first record of mass in corrconfig.cfg (the one
  // the run reads); 0 when it is not known.
  long long recordLineOf(const std::string& identifier, int mass) const {
    const auto found = recordLines_.find(identifier);
    if (found == recordLines_.end()) return 0;
    for (const auto& [seenMass, line] : found->second.masses) {
      if (seenMass == mass) return line;
    }
    return 0;
  }

  // "Warning in corrconfig.cfg line N: ", without the line when it is not known.
  static std::string fragmentWarningStart(long long line) {
    std::string start = std::string("Warning in ") + fragmentConfigName;
    if (line > 0) start += " line " + std::to_string(line);
    return start + ": ";
  }

  // The composition check: the atom counts times the whole numbers after the
  // atom types' names, against the fragment's mass, once per record; judged
  // when the run is through.
  void noteComposition(const std::string& identifier, const FragmentDef& fragment) {
    if (!compositionsSeen_.insert(identifier + " " + std::to_string(fragment.mass)).second) return;
    const long long line = recordLineOf(identifier, fragment.mass);
    if (fragment.lineGoesOn) {
      std::ostringstream message;
      message << fragmentWarningStart(line) << "the record of " << identifier << " at mass " << fragment.mass
              << " reaches its total of " << fragment.atomTotal
              << " atoms before its line ends, so the words after it are not read and its last atom type read ("
              << (fragment.atomTypeCount > 0 ? fragment.atomTypes[fragment.atomTypeCount - 1].name : "none")
              << ") is taken as the label: correct the total!\n";
      logUncritical(message.str());
    }
    long long sum = 0;
    bool numbered = true;
    for (int a = 0; a < fragment.atomTypeCount; ++a) {
      const AtomTypeEntry& type = fragment.atomTypes[a];
      if (type.isotopes.massNumber <= 0) numbered = false;
      sum += static_cast<long long>(type.count) * type.isotopes.massNumber;
    }
    if (!numbered) compositionNumbered_ = false;
    ++compositionsChecked_;
    if (sum == fragment.mass) {
      ++compositionsAddingUp_;
      return;
    }
    // The message is written only if the check turns out to be on.
    compositionMisses_.push_back(CompositionMiss{identifier, fragment.mass, sum, {}, line});
    CompositionMiss& miss = compositionMisses_.back();
    const long long difference = fragment.mass - sum;
    for (int a = 0; a < fragment.atomTypeCount; ++a) {
      if (fragment.atomTypes[a].isotopes.massNumber == (difference > 0 ? difference : -difference)) {
        miss.guess = fragment.atomTypes[a].name;
        break;
      }
    }
  }

  static std::string compositionMessage(const CompositionMiss& miss) {
    const long long difference = miss.mass - miss.sum;
    std::ostringstream message;
    message << fragmentWarningStart(miss.line) << "the atoms of " << miss.identifier << ' ' << miss.mass
            << " add up to " << miss.sum << ", " << (difference > 0 ? difference : -difference)
            << (difference > 0 ? " less" : " more") << " than its mass";
    // Elements with one stable isotope change no corrected value when left out.
    static const std::pair<int, const char*> singleIsotope[] = {{19, "F"}, {23, "Na"}, {27, "Al"}, {31, "P"},
                                                                {55, "Mn"}, {59, "Co"}, {75, "As"}, {127, "I"}};
    if (!miss.guess.empty()) {
      message << ": one " << miss.guess << (difference > 0 ? " missing?" : " too many?");
    } else {
      for (const auto& [mass, name] : singleIsotope) {
        if (mass != difference) continue;
        message << ": one " << name << " missing? (" << name
                << " has one stable isotope, so leaving it out changes no corrected value)";
      }
    }
    message << "; check the record's atom types and counts!\n";
    return message.str();
  }

  void warnOfCompositions() {
    if (compositionsChecked_ == 0) return;
    if (compositionNumbered_ && 2 * compositionsAddingUp_ >= compositionsChecked_) {
      for (const CompositionMiss& miss : compositionMisses_) logUncritical(compositionMessage(miss));
      return;
    }
    std::ostringstream message;
    message << "Warning in " << isotopeConfigName << ": the whole numbers after the atom types' names are not their "
            << "mass numbers (the atoms of " << compositionsAddingUp_ << " of " << compositionsChecked_
            << " fragments add up to their masses), so the fragments' compositions are not checked; write each atom "
               "type's mass number there (12 for C, 28 for Si) to have them checked!\n";
    logUncritical(message.str());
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
    const int shift = labelShiftOf(fragment);
    view.enrichmentShift = shift > 1 ? shift : 1;
    if (const FragmentTrace* trace = trace_.get()) {
      view.forwardModel = trace->hasFitted ? trace->fitted.data() : nullptr;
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
  EarlyStops earlyStops_;  // of the fragment the watchers are told of
  std::unique_ptr<RunTables> tables_;
  std::unique_ptr<FragmentTrace> trace_;
  std::unique_ptr<PurityMatrix> purity_;
  std::unique_ptr<std::array<double, seriesRows>> naturalPattern_;
  std::vector<std::string> messages_;
  RunHeader header_;
  bool fragmentsAnnounced_ = false;
  bool isotopesAnnounced_ = false;
  bool changeWarned_ = false;
  std::string lastBlockIdentifier_;
  std::unordered_set<std::string> blockIdentifiers_;
  std::unordered_set<std::string> checkedAtomTypes_;
  std::unordered_set<std::string> commentaryChecked_;
  struct RecordLines {
    int groups = 0;
    long long secondGroupLine = 0;
    std::vector<std::pair<int, long long>> masses;  // mass, line
    long long repeatedMassLine = 0, firstMassLine = 0;
    int repeatedMass = 0;
  };
  std::unordered_map<std::string, RecordLines> recordLines_;
  std::unordered_set<std::string> groupsChecked_;
  std::unordered_set<std::string> compositionsSeen_;
  std::vector<CompositionMiss> compositionMisses_;
  long long compositionsChecked_ = 0;
  long long compositionsAddingUp_ = 0;
  bool compositionNumbered_ = true;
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
        outcome.restRead = false;
      } catch (const std::bad_alloc&) {
        outcome.restRead = false;
      }
    }
  }
  run.detach();
  return outcome;
}
