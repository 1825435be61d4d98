// The report's records of a run: per fragment the enrichment texts, the
// measured and corrected fraction levels, and the events the run's own
// records show (clamped values, large residuals, inf and nan, -igz skips,
// enrichments that stop early).
#include "report/report.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {
// Residuals above this share of the measured sum are events.
constexpr double residualLimit = 0.01;

void appendShortest(std::string& out, double value) {
  char text[maxShortestLength];
  out.append(text, static_cast<std::size_t>(writeShortest(text, value) - text));
}

// One record of a rarer event; detail is plain ASCII the report wrote itself.
// Counts an event beyond the listed ones by kind and fragment.
void countUnlisted(ReportCollector& report, EventKind kind, const std::string& subject) {
  static const char* const names[eventKindCount] = {"values set to 0", "large residuals", "inf or nan values",
                                                     "values ignored under -igz", "enrichments that stop early",
                                                     "identifiers not in corrconfig.cfg"};
  std::vector<ReportUnlisted>& counts = report.unlistedEvents;
  const std::string name = names[static_cast<int>(kind)];
  for (auto i = counts.rbegin(); i != counts.rend(); ++i) {
    if (i->kind == name && i->subject == subject) {
      ++i->count;
      return;
    }
    // Events of one fragment come together: no need to look further back.
    if (i->subject != subject) break;
  }
  if (counts.size() < maxUnlistedRows) {
    counts.push_back({name, subject, 1});
    return;
  }
  // Beyond the table's rows, one row per kind counts the rest.
  const std::string others = "every other fragment or identifier";
  for (std::size_t row = maxUnlistedRows; row < counts.size(); ++row) {
    if (counts[row].kind == name) {
      ++counts[row].count;
      return;
    }
  }
  counts.push_back({name, others, 1});
}

// Whether the next event is listed one by one; beyond the listing it is only
// counted, so its detail need not be written.
bool listsNextEvent(const ReportCollector& report) { return report.listedEvents < maxListedEvents; }

// Records an event; describe() gives its detail (plain ASCII the report
// writes itself) and is called only for an event that is listed.
template <typename Describe>
void appendEvent(ReportCollector& report, EventKind kind, long long sample, int isotopologue, Describe describe) {
  ++report.eventCounts[static_cast<int>(kind)];
  if (!listsNextEvent(report)) {
    countUnlisted(report, kind, report.fragmentName);
    return;
  }
  ++report.listedEvents;
  std::string& out = report.events;
  out += out.empty() ? "[" : ",[";
  appendInteger(out, static_cast<int>(kind));
  out += ',';
  appendInteger(out, report.fragmentCount);
  out += ',';
  appendInteger(out, sample);
  out += ',';
  appendInteger(out, isotopologue);
  out += ',';
  appendJsonString(out, describe());
  out += ']';
}

std::string shortest(double value) {
  std::string text;
  appendShortest(text, value);
  return text;
}

// Appends the marks of the next isotopologue.
void appendMarks(ReportCollector& report, int marks) {
  if (report.markedCount % 2 == 0) {
    report.marks += static_cast<char>(marks);
  } else {
    report.marks.back() = static_cast<char>(static_cast<unsigned char>(report.marks.back()) | marks << 4);
  }
  ++report.markedCount;
}

int identifierIndex(ReportCollector& report, std::string_view identifier) {
  // Blocks of one identifier mostly follow each other: look from the back.
  for (std::size_t i = report.identifiers.size(); i > 0; --i) {
    if (report.identifiers[i - 1] == identifier) return static_cast<int>(i - 1);
  }
  report.identifiers.emplace_back(identifier);
  return static_cast<int>(report.identifiers.size() - 1);
}

// The events of one sample: the marks of every isotopologue (before its
// levels go out), the rarer events as records.
void collectSampleEvents(ReportCollector& report, const RunFragment& fragment, int run, const SampleSums& sums,
                         int igz) {
  const int length = fragment.seriesLength;
  std::array<double, seriesRows> residuals;
  if (hasResiduals(sums)) computeResiduals(fragment, run, sums.area, residuals.data());
  int summedCount = 0;
  int firstSummed = -1;
  for (int u = 0; u < length; ++u) {
    const double area = fragment.area[u][run];
    const double corrected = fragment.corrected[u][run];
    int marks = 0;
    if (fragment.clamped[u][run]) {
      marks |= clampedMark;
      // Its residual is what setting it to 0 left unexplained: the value
      // before, spread by the pattern's unshifted share, over the sum.
      const int units = hasResiduals(sums) ? residualUnits(residuals[u] / fragment.model[0]) : clampedShareUnknown;
      report.clampedShares += static_cast<char>(units & 0xFF);
      report.clampedShares += static_cast<char>((units >> 8) & 0xFF);
      ++report.eventCounts[static_cast<int>(EventKind::clamped)];
    }
    if (hasResiduals(sums)) {
      const double residual = residuals[u];
      if (std::fabs(residual) > residualLimit) {
        marks |= residualMark;
        const int units = residualUnits(residual);
        report.residuals += static_cast<char>(units & 0xFF);
        report.residuals += static_cast<char>((units >> 8) & 0xFF);
        ++report.eventCounts[static_cast<int>(EventKind::residual)];
      }
    }
    if (fragment.skipped[u][run]) {
      marks |= igzSkipMark;
      ++report.eventCounts[static_cast<int>(EventKind::igzSkip)];
    }
    appendMarks(report, marks);
    if (!std::isfinite(area)) {
      appendEvent(report, EventKind::notFinite, run, u, [&] { return "measured area " + shortest(area); });
    }
    if (!std::isfinite(corrected)) {
      appendEvent(report, EventKind::notFinite, run, u, [&] { return "corrected value " + shortest(corrected); });
    }
    if (fragment.summed[u][run]) {
      if (firstSummed < 0) firstSummed = u;
      ++summedCount;
    }
  }
  if (!fragment.enrichments->computed[run]) return;
  const double percent = fragment.enrichments->percent[run];
  if (!std::isfinite(percent)) {
    appendEvent(report, EventKind::notFinite, run, -1, [&] { return "enrichment " + shortest(percent); });
  }
  // An enrichment whose sums stop early, by the rule the check and the run use.
  const EarlyStop stop = findEarlyStop(fragment, run, igz);
  if (!stop.found) return;
  const int stopRow = stop.stopRow;
  appendEvent(report, EventKind::earlyStop, run, stopRow, [&] {
    double later = 0.0;
    for (int u = stopRow + 1; u < length; ++u) later = later + fragment.corrected[u][run];
    return "stops at " + shortest(fragment.corrected[stopRow][run]) + " after " + std::to_string(summedCount) +
           (summedCount == 1 ? " summed value" : " summed values") + "; later isotopologues hold " + shortest(later) +
           " of " + shortest(sums.corrected) + "; -igz " + std::to_string(stop.igzToInclude) + " includes them";
  });
}
}  // namespace

int residualUnits(double residual) {
  const double units = residual * 10000.0;
  if (!(units < residualUnitsLimit)) return residualUnitsLimit;
  if (!(units > -residualUnitsLimit)) return -residualUnitsLimit;
  return static_cast<int>(units < 0 ? units - 0.5 : units + 0.5);
}

int fractionLevel(double fraction, bool exists) {
  if (!exists || std::isnan(fraction)) return fractionMissing;
  if (fraction < 0) return fractionBelowZero;
  if (fraction > 1) return fractionAboveOne;
  return static_cast<int>(fraction * fractionLevels + 0.5);
}

void startReport(ReportCollector& report, const std::vector<std::string_view>& headerNames,
                 NumberWriter writeEnrichment, int igz) {
  report.writeEnrichment = writeEnrichment;
  report.igz = igz;
  for (std::size_t i = 2; i < headerNames.size(); ++i) report.samples.emplace_back(headerNames[i]);
}

void addReportFragment(ReportCollector& report, const RunFragment& fragment) {
  const int length = fragment.seriesLength > 0 ? fragment.seriesLength : 0;
  report.fragmentName.assign(fragment.identifier);
  report.fragmentName += ' ';
  report.fragmentName.append(fragment.massToken);
  std::string& records = report.fragments;
  records += records.empty() ? "[" : ",[";
  appendInteger(records, identifierIndex(report, fragment.identifier));
  records += ',';
  appendJsonString(records, fragment.massToken);
  records += ',';
  appendInteger(records, length);
  records += ']';

  std::string& texts = report.enrichments;
  texts += texts.empty() ? "\"" : ",\"";
  for (int j = 1; j <= fragment.runCount; ++j) {
    if (j > 1) texts += ' ';
    if (!fragment.enrichments->computed[j]) {
      texts += "NA";
      continue;
    }
    char text[maxReportNumberLength];
    texts.append(text, static_cast<std::size_t>(report.writeEnrichment(text, fragment.enrichments->percent[j]) - text));
  }
  texts += '"';

  for (int j = 1; j <= fragment.runCount; ++j) {
    const SampleSums sums = sumSample(fragment, j);
    const bool measuredFractions = sums.area > 0 && std::isfinite(sums.area);
    const bool correctedFractions = hasFractions(sums);
    for (int u = 0; u < length; ++u) {
      const double area = fragment.area[u][j];
      const double corrected = fragment.corrected[u][j];
      // Only a sum that gives fractions is divided by.
      report.measured += static_cast<char>(fractionLevel(measuredFractions ? area / sums.area : 0.0, measuredFractions));
      report.corrected +=
          static_cast<char>(fractionLevel(correctedFractions ? corrected / sums.corrected : 0.0, correctedFractions));
    }
    collectSampleEvents(report, fragment, j, sums, report.igz);
  }
  ++report.fragmentCount;
}

void addUnconfiguredIdentifier(ReportCollector& report, std::string_view identifier, long long line) {
  if (report.listedEvents >= maxListedEvents) {
    countUnlisted(report, EventKind::unconfigured, std::string(identifier));
    ++report.eventCounts[static_cast<int>(EventKind::unconfigured)];
    return;
  }
  ++report.listedEvents;
  std::string& out = report.unconfigured;
  out += out.empty() ? "[" : ",[";
  appendJsonString(out, identifier);
  out += ',';
  appendInteger(out, line);
  out += ']';
  ++report.eventCounts[static_cast<int>(EventKind::unconfigured)];
}
