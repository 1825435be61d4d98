// --unlabelled: unlabelled samples as proof of each fragment's composition.
// A watcher of the run that compares every named sample's measured series
// with the natural isotope pattern of the fragment's whole composition.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/run.h"

// The sample names and patterns of "a,b*,c" ('*' matches any run of
// characters), empty ones left out.
std::vector<std::string> splitSamplePatterns(std::string_view text);

// Whether name matches pattern, '*' matching any run of characters.
bool matchesSamplePattern(std::string_view pattern, std::string_view name);

// The largest difference between a measured series' fractions and a
// pattern's fractions over length rows (each divided by its own sum), in
// percentage points, at the first isotopologue where it is largest.
struct PatternDeviation {
  bool computed = false;  // false: the measured sum is not positive and finite
  int isotopologue = 0;
  double measuredPercent = 0.0;
  double expectedPercent = 0.0;
  double points = 0.0;
};
PatternDeviation findLargestDeviation(const double* measured, const double* pattern, int length);

// Per fragment and named sample: the measured fractions of the series (as
// read, before any correction) against those of the natural pattern; a
// Warning in error.log for a fragment where a sample differs by more than
// tolerancePoints percentage points. Fatal at the first line when a pattern
// matches no sample.
// What the controls found for one fragment: the named sample farthest off
// the pattern (fractions in percent, row u at M+u) and how many lie above
// the tolerance.
struct ControlRecord {
  std::string identifier;
  int mass = 0;
  int worstRun = 0;
  std::string sample;
  std::vector<double> measuredPercent;
  std::vector<double> expectedPercent;
  PatternDeviation deviation;
  int samplesAbove = 0;
  int samplesCompared = 0;
};

class UnlabelledControls : public RunWatcher {
 public:
  UnlabelledControls(std::vector<std::string> patterns, double tolerancePoints);
  bool wantsNaturalPattern() const override { return true; }
  void headerAccepted(const RunHeader& header) override;
  void blockRead(const RunBlock& block) override;
  void fragmentCorrected(const RunFragment& fragment) override;
  // Every fragment compared so far, in the run's order.
  const std::vector<ControlRecord>& records() const { return records_; }

 private:
  std::vector<ControlRecord> records_;
  std::vector<std::string> patterns_;
  double tolerancePoints_;
  std::vector<int> runs_;  // the named samples' runs (MassRow columns)
  const std::vector<std::string_view>* names_ = nullptr;
  const MassRow* blockRows_ = nullptr;
  int lastRow_ = -1;
  std::vector<double> measured_;  // row r, named sample i at r * runs_.size() + i, as read
};
