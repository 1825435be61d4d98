// Limits and working tables shared by every part of the program. The driver
// creates each table once, at full capacity, and hands it down by reference.
#pragma once

#include <array>
#include <string>

constexpr int maxFragments = 15;    // fragment records used per identifier
constexpr int atomTypeSlots = 20;   // atom types per fragment record
constexpr int maxIsotopes = 10;     // isotopes per atom type
constexpr int maxRuns = 500;        // runs (intensity columns) per input file
constexpr int blockMasses = 500;    // masses one block may span: first mass .. first mass + 499
constexpr int trailingRows = 10;    // zero rows appended after every block
constexpr int seriesRows = blockMasses + trailingRows;
constexpr int headerBufferSize = 1024 * 1024;  // first input line, terminating zero included
constexpr int matrixSize = 400;     // rows and columns of the correction matrix
constexpr int maxShifts = 100;      // mass shifts 0..99 of one atom type's pattern
constexpr int maxCompositions = 50; // isotope compositions stored per mass shift

// The run names of the input's first line. Each counted token is echoed into
// the result heads the moment it is taken, so only the line itself is kept.
struct RunLayout {
  std::array<char, headerBufferSize> headerLine{};  // zero-terminated first line
  int headerTokenCount = 0;  // counted tokens of the first line
  int runCount = 0;          // headerTokenCount - 2; -2 when no token counts
};

using MassRow = std::array<double, maxRuns + 1>;  // [0] mass, [1..runCount] runs

// One identifier block: row i holds the block's first mass + i.
struct MassSeries {
  std::array<MassRow, seriesRows> rows{};
  int lastRow = 0;      // last filled row, trailing zero rows included
  int extendedRow = 0;  // last row set up for this block (>= lastRow): further
                        // zero rows added for a series that reaches past lastRow
};

struct IsotopeData {
  int isotopeCount = 0;  // 1..maxIsotopes once loaded
  std::array<double, maxIsotopes> abundance{};  // index = mass shift over isotope 0
};

struct AtomTypeEntry {
  std::string name;
  int count = 0;  // atoms of this type in the fragment, >= 0
  IsotopeData isotopes;
};

struct FragmentDef {
  int mass = 0;
  int rangeFirst = 0;
  int rangeSecond = 0;  // the series ends at mass rangeFirst + rangeSecond
  int atomTotal = 0;
  std::array<AtomTypeEntry, atomTypeSlots> atomTypes;
  int atomTypeCount = 0;
  int maxShift = 0;  // 1 + sum of count * (isotopeCount - 1), saturated at the int range
};

struct FragmentTable {
  std::array<FragmentDef, maxFragments> fragments;
  int fragmentCount = 0;
};

// The isotope compositions of one atom type, grouped by mass shift in the
// order of their enumeration, and the composition being enumerated.
using IsotopeComposition = std::array<int, maxIsotopes>;
struct CompositionStore {
  std::array<int, maxShifts> compositionCount{};
  std::array<std::array<IsotopeComposition, maxCompositions>, maxShifts> compositions{};
  IsotopeComposition current{};
};

// P(s) of one atom type: probability of the mass shift s, s = 0..shiftCount-1.
struct ShiftDistribution {
  std::array<double, maxShifts> probability{};
  int shiftCount = 0;
};

// Lower-triangular matrix M[r][c] = P(r - c) of one corrected atom type.
struct CorrectionMatrix {
  std::array<std::array<double, matrixSize>, matrixSize> entry{};
  int size = 0;  // rows and columns built for the current atom type
};

// Distributions computed earlier in the run. The same atom type with the
// same atom count recurs in block after block, and its distribution depends
// on nothing but the count, the isotope count and the abundances, which are
// the key (the abundances bit for bit, as just read from isoconfig.cfg).
struct PatternMemoEntry {
  bool used = false;
  int n = 0;
  int k = 0;
  std::array<double, maxIsotopes> abundance{};
  ShiftDistribution distribution;
};
constexpr int patternMemoSlots = 256;

// The stores of the correction, one per run.
struct CorrectionStores {
  CompositionStore compositions;
  ShiftDistribution distribution;
  CorrectionMatrix matrix;
  std::array<PatternMemoEntry, patternMemoSlots> memo;
};

// The result of the second, line-wise lookup of a fragment record.
struct FragmentLine {
  std::string massToken;       // the record's mass field as written
  double lastAtomCount = 0.0;  // count of the record's last atom type
};
