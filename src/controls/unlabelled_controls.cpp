// The unlabelled controls: which samples are named, their series as read,
// and the Warning of a fragment whose samples lie off its natural pattern.
#include "controls/controls.h"

#include <cmath>
#include <iomanip>
#include <sstream>

#include "base/messages.h"

// Compares the series of the named samples, as they were before correction, with each fragment's
// natural pattern and warns when one is too far off. The patterns cut from the option's text are
// matched against the sample names in headerAccepted, which fixes the runs to watch. blockRead
// then copies these runs' values for one block, and fragmentCorrected takes its series from that
// copy, keeps a record of the worst sample and logs the warning. The calls must come in this
// order, since each uses members set by the one before.
std::vector<std::string> splitSamplePatterns(std::string_view text) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  // start may equal the size, as after a comma at the end; find then gives npos, nothing is added,
  // and start moves past the size and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) patterns.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return patterns;
}

bool matchesSamplePattern(std::string_view pattern, std::string_view name) {
  // Greedy matching with one remembered star: linear in the name for each star.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t afterStar = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for no characters at all; afterStar marks where in the name the text
      // after it is being tried.
      star = p++;
      afterStar = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // A mismatch lets the last star take one more character and tries again: for "a*b" and
      // "acbb" the star grows from nothing to "c" and then to "cb", and the pattern matches.
      p = star + 1;
      n = ++afterStar;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so whatever is left of the pattern other than stars had nothing to match.
  return p == pattern.size();
}

PatternDeviation findLargestDeviation(const double* measured, const double* pattern, int length) {
  PatternDeviation deviation;
  double measuredSum = 0.0;
  double patternSum = 0.0;
  for (int u = 0; u < length; ++u) {
    measuredSum = measuredSum + measured[u];
    patternSum = patternSum + pattern[u];
  }
  // Written as a negation so that a NaN sum, for which every comparison is false, also returns
  // with computed false.
  if (!(measuredSum > 0 && std::isfinite(measuredSum) && patternSum > 0)) return deviation;
  deviation.computed = true;
  for (int u = 0; u < length; ++u) {
    // Dividing by the sums makes a peak area comparable with a pattern: 80, 15, 5 against 0.90,
    // 0.08, 0.02 gives differences of 10, 7 and 3 points, so M+0 is reported.
    const double found = 100.0 * (measured[u] / measuredSum);
    const double expected = 100.0 * (pattern[u] / patternSum);
    const double points = std::fabs(found - expected);
    // The first row always fills the fields, even with a difference of 0; after it only a larger
    // difference replaces them.
    if (u == 0 || points > deviation.points) {
      deviation.isotopologue = u;
      deviation.measuredPercent = found;
      deviation.expectedPercent = expected;
      deviation.points = points;
    }
  }
  return deviation;
}

UnlabelledControls::UnlabelledControls(std::vector<std::string> patterns, double tolerancePoints)
    : patterns_(std::move(patterns)), tolerancePoints_(tolerancePoints) {}

void UnlabelledControls::headerAccepted(const RunHeader& header) {
  // Only the pointer is kept, and fragmentCorrected reads names through it, so the header's names
  // must outlive the run's fragments.
  names_ = header.names;
  runs_.clear();
  for (int run = 1; run <= header.runCount; ++run) {
    // Runs count from 1, and the name of a run stands at index run + 1.
    const std::string_view name = (*header.names)[run + 1];
    for (const std::string& pattern : patterns_) {
      if (matchesSamplePattern(pattern, name)) {
        runs_.push_back(run);
        // A sample that fits several patterns is taken once; otherwise it would be compared and
        // counted twice.
        break;
      }
    }
  }
  // A second pass is needed because the first stops at a sample's first fitting pattern: with
  // "a*,ab" the sample ab is credited to "a*", and "ab" would seem to match nothing.
  for (const std::string& pattern : patterns_) {
    bool matched = false;
    for (int run = 1; run <= header.runCount && !matched; ++run) {
      matched = matchesSamplePattern(pattern, (*header.names)[run + 1]);
    }
    if (!matched) {
      fatalError("Error in --unlabelled: \"" + pattern +
                 "\" names no sample of the input's first line; give the unlabelled samples' names as they stand "
                 "there, * for any run of characters!\n");
    }
  }
}

void UnlabelledControls::blockRead(const RunBlock& block) {
  // The series as read: a fragment corrected earlier in the block changes
  // the rows it shares with a later one.
  blockRows_ = block.series->rows.data();
  lastRow_ = block.series->lastRow;
  const std::size_t width = runs_.size();
  measured_.resize(static_cast<std::size_t>(lastRow_ + 1) * width);
  for (int row = 0; row <= lastRow_; ++row) {
    for (std::size_t i = 0; i < width; ++i) measured_[row * width + i] = blockRows_[row][runs_[i]];
  }
}

void UnlabelledControls::fragmentCorrected(const RunFragment& fragment) {
  if (fragment.naturalPattern == nullptr || fragment.seriesLength <= 0 || runs_.empty()) return;
  // The distance between the pointers is the row number of M+0, which holds only while
  // fragment.corrected points into the rows of the block last read.
  const long long firstRow = fragment.corrected - blockRows_;
  const std::size_t width = runs_.size();
  std::vector<double> series(static_cast<std::size_t>(fragment.seriesLength));
  int above = 0;
  int compared = 0;
  PatternDeviation worst;
  int worstRun = 0;
  std::vector<double> worstSeries;
  for (std::size_t i = 0; i < width; ++i) {
    for (int u = 0; u < fragment.seriesLength; ++u) {
      const long long row = firstRow + u;
      // Rows past the end of the block count as 0: with lastRow_ 10, firstRow 8 and four masses,
      // rows 8 to 10 are read and the fourth value is 0.
      series[u] = row <= lastRow_ ? measured_[row * width + i] : 0.0;
    }
    const PatternDeviation deviation = findLargestDeviation(series.data(), fragment.naturalPattern, fragment.seriesLength);
    // A sample without a usable sum counts neither as compared nor as above.
    if (!deviation.computed) continue;
    ++compared;
    const bool isAbove = deviation.points > tolerancePoints_;
    if (isAbove) ++above;
    // The worst sample: the largest deviation, the first of equal ones.
    if (compared == 1 || deviation.points > worst.points) {
      worst = deviation;
      worstRun = runs_[i];
      worstSeries = series;
    }
  }
  // No sample could be compared, so there is no worst one to record and no sum to divide by.
  if (compared == 0) return;
  ControlRecord record;
  record.identifier = std::string(fragment.identifier);
  record.mass = fragment.mass;
  record.worstRun = worstRun;
  record.sample = std::string((*names_)[worstRun + 1]);
  record.deviation = worst;
  record.samplesAbove = above;
  record.samplesCompared = compared;
  // Both sums are positive here, because worstSeries comes from a deviation that was computed.
  double measuredSum = 0.0;
  double patternSum = 0.0;
  for (int u = 0; u < fragment.seriesLength; ++u) {
    measuredSum = measuredSum + worstSeries[u];
    patternSum = patternSum + fragment.naturalPattern[u];
  }
  for (int u = 0; u < fragment.seriesLength; ++u) {
    record.measuredPercent.push_back(100.0 * (worstSeries[u] / measuredSum));
    record.expectedPercent.push_back(100.0 * (fragment.naturalPattern[u] / patternSum));
  }
  records_.push_back(std::move(record));
  // The record is already stored, so fragments within the tolerance appear in records() too; only
  // the warning is left out.
  if (above == 0) return;
  std::ostringstream message;
  message << std::fixed << std::setprecision(2) << "Warning: the unlabelled sample " << (*names_)[worstRun + 1]
          << " of " << fragment.identifier << " with mass " << fragment.mass
          << " differs from the natural isotope pattern of the fragment's composition by " << worst.points
          << " percentage points at M+" << worst.isotopologue << " (" << worst.measuredPercent << " % measured, "
          << worst.expectedPercent << " % expected; " << above << " of " << compared
          << " unlabelled samples differ by more than " << tolerancePoints_
          << " points); check the fragment's atom counts in corrconfig.cfg, or look for another compound in the "
             "peak or a saturated detector!\n";
  logUncritical(message.str());
}
