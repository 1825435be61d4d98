// Limits and working tables that several folders share. The driver creates
// each table once, at full capacity, and hands it down by reference.
#pragma once

#include <array>
#include <string>
#include <vector>

constexpr int maxFragments = 15;    // fragment records used per identifier
constexpr int atomTypeSlots = 20;   // atom types per fragment record
constexpr int maxIsotopes = 10;     // isotopes per atom type
constexpr int maxRuns = 500;        // runs (intensity columns) per input file
constexpr int blockMasses = 500;    // masses one block may span: first mass .. first mass + 499
constexpr int trailingRows = 10;    // zero rows appended after every block
constexpr int seriesRows = blockMasses + trailingRows;
constexpr int headerBufferSize = 1024 * 1024;  // first input line, terminating zero included

// The files every run has in its working directory.
inline constexpr const char* fragmentConfigName = "corrconfig.cfg";
inline constexpr const char* isotopeConfigName = "isoconfig.cfg";
inline constexpr const char* commentaryMarker = "//EndofCommentary//";
inline constexpr const char* errorLogName = "error.log";

// The program's version, as the banner, the closing line, --version and the
// report name it.
inline constexpr const char* programVersion = "1.6";

using MassRow = std::array<double, maxRuns + 1>;  // [0] mass, [1..runCount] runs

// One identifier block: row i holds the block's first mass + i. Filled by the
// input reader, corrected in place, written by the result writers.
struct MassSeries {
  std::array<MassRow, seriesRows> rows{};
  int lastRow = 0;      // last filled row, trailing zero rows included
  int extendedRow = 0;  // last row set up for this block (>= lastRow): further
                        // zero rows added for a series that reaches past lastRow
  // The input line each row was read from; 0 for a row the input does not
  // hold (a gap in the masses, the zero rows after the block).
  std::array<int, seriesRows> recordLine{};
};

struct IsotopeData {
  int massNumber = 0;    // the whole number after the atom type's name (its mass number, as a rule)
  int isotopeCount = 0;  // 1..maxIsotopes once loaded
  std::array<double, maxIsotopes> abundance{};  // index = mass shift over isotope 0
  bool followedByNumber = false;  // the record's next word is a number: an abundance more than its count
};

struct AtomTypeEntry {
  std::string name;
  int count = 0;  // atoms of this type in the fragment, >= 0
  IsotopeData isotopes;
};

// One fragment record of corrconfig.cfg with its isotopes.
struct FragmentDef {
  int mass = 0;
  int rangeFirst = 0;
  int rangeSecond = 0;  // the series ends at mass rangeFirst + rangeSecond
  int atomTotal = 0;
  std::array<AtomTypeEntry, atomTypeSlots> atomTypes;
  int atomTypeCount = 0;
  int maxShift = 0;  // 1 + sum of count * (isotopeCount - 1), saturated at the int range
  bool lineGoesOn = false;  // words follow the record on its line after its counts reach the total
  long long recordEnd = 0;  // offset in corrconfig.cfg right after the record's last count
};

struct FragmentTable {
  std::array<FragmentDef, maxFragments> fragments;
  int fragmentCount = 0;
};

// Per run the atom percent of one fragment, or NA where nothing was summed.
struct EnrichmentRow {
  std::array<double, maxRuns + 1> percent{};  // [1..runCount]
  std::array<bool, maxRuns + 1> computed{};   // false: NA
};

// The tracer's purity P as a matrix over label isotopologues: entry(j, i) =
// C(i, j) * P^j * (1 - P)^(i - j), the probability that a molecule with i
// labelled positions carries j heavy atoms of the tracer, for 0 <= j <= i <
// seriesRows (0 below the diagonal). Built once per run that corrects for it.
struct PurityMatrix {
  double purity = 1.0;
  std::vector<double> entries;  // row j, column i at j * seriesRows + i
  double entry(int j, int i) const {
    return entries[static_cast<std::size_t>(j) * seriesRows + static_cast<std::size_t>(i)];
  }
};


// What one fragment's correction and enrichment scan did, recorded while they
// run (only when an output of the run wants it). Row u is the series'
// isotopologue U = u; run columns as in MassRow.
struct FragmentTrace {
  std::array<MassRow, seriesRows> area{};  // the series before this fragment's correction
  std::array<std::array<bool, maxRuns + 1>, seriesRows> clamped{};  // a negative value set to 0
  std::array<std::array<bool, maxRuns + 1>, seriesRows> summed{};   // entered the atom-percent sums
  std::array<std::array<bool, maxRuns + 1>, seriesRows> skipped{};  // a value ignored under -igz
  std::array<double, seriesRows> model{};  // P(0..) of all corrected atom types together, cut to the series
  int seriesLength = 0;
  // The purity step, when it ran: label isotopologues 0..labelCount at rows
  // 0, labelShift, 2 * labelShift, ... of the series, corrected with purity.
  const PurityMatrix* purity = nullptr;
  int labelShift = 0;
  int labelCount = -1;
  // The tracer-NA correction or the least-squares fit, when one ran: the
  // forward model of the corrected series at every row (the residual's
  // subtrahend), in place of model and purity.
  bool hasFitted = false;
  std::array<MassRow, seriesRows> fitted{};
};
