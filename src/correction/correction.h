// The isotope correction, tables in and tables out: the natural mass-shift
// pattern of one atom type, the correction matrix, the in-place correction
// of a fragment's series and the enrichment sums. No file, no writer, no
// lookup; problems are reported through the message helpers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/tables.h"

constexpr int matrixSize = 400;     // rows and columns of the correction matrix
constexpr int maxShifts = 100;      // mass shifts 0..99 of one atom type's pattern
constexpr int maxCompositions = 50; // isotope compositions stored per mass shift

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
constexpr int patternMemoSlots = 1024;

// The scratch of the peers' models (--tracer-na, --least-squares), sized for
// each fragment and kept for the next.
struct PeerModelStore {
  std::vector<double> natural;   // row m: the label type's pattern of m atoms, cut to the columns' length
  std::vector<double> columns;   // column i at i * columnLength: the label part of i labelled positions
  int columnLength = 0;
  std::vector<double> matrix;    // the fragment's system, row-major
  std::vector<double> factored;  // the same, factored: LU (tracer-NA) or Householder QR (least squares)
  std::vector<double> beta;      // per column: the pivot row (LU) or the Householder scale (QR)
  std::vector<double> diagonal;  // QR: the diagonal of R
  std::vector<double> activeMatrix, activeBeta, activeDiagonal;  // the active-set method's free columns
  std::vector<double> values, scratch, residual;  // one run's series
  std::vector<double> solution, trial, gradient;  // one run's unknowns
  std::vector<int> passive, blocked;              // the active-set method's sets
  std::array<double, seriesRows> other{};  // the pattern of every atom type but the label, cut to the series
};

// The stores of the correction, one per run.
struct CorrectionStores {
  CompositionStore compositions;
  ShiftDistribution distribution;
  CorrectionMatrix matrix;
  std::array<PatternMemoEntry, patternMemoSlots> memo;
  std::array<double, maxRuns + 1> divided{};  // one row's quotients in the substitution
  PeerModelStore peer;
};

// What a peers' model did with a fragment's series.
enum class PeerModelOutcome {
  applied,     // the series holds the model's result
  noLabel,     // the label has no atoms or no isotope above its lightest: nothing done
  tooShort,    // fewer rows than the label's s * n + 1: nothing done
};

// base raised to exponent (>= 0), correctly rounded (so the same bits in
// every build); base^0 = 1 for every base, 0 included.
double exactPower(double base, int exponent);

// Factorial of a non-negative whole number, formed from the bottom up with a
// rounding after every product.
double fac(double x);

// Whether n atoms of an atom type with k isotopes fit the composition store
// (at most maxShifts shifts and maxCompositions compositions per shift).
bool fitsCompositionStore(int n, int k);

// Enumerates the isotope compositions of n atoms (n >= 1) over k isotopes
// (2 <= k, within fitsCompositionStore) into store, grouped by mass shift.
void enumerateCompositions(int n, int k, CompositionStore& store);

// P(0) .. P(n*(k-1)) by multinomial expansion, summed in enumeration order.
void computeShiftDistribution(int n, int k, const double* abundance, CompositionStore& store,
                              ShiftDistribution& distribution);

// The distribution of n atoms with k isotopes and the given abundances, from
// the stores' memo when the same key was computed before, else computed (as
// computeShiftDistribution) into the memo; the same bits either way.
const ShiftDistribution& shiftDistributionOf(int n, int k, const double* abundance, CorrectionStores& stores);

// M[r][c] = P(r - c) for 0 <= c <= r < size, 0 above the diagonal.
void buildCorrectionMatrix(const ShiftDistribution& distribution, int size, CorrectionMatrix& matrix);

// Corrects rows firstRow .. firstRow + seriesLength - 1 of runs 1..runCount in
// place by forward substitution with the zero test and clamping at zero;
// divided is the scratch row of one row's quotients. With a trace, every
// value set to 0 from below zero is marked in trace->clamped (never cleared).
void correctSeries(MassSeries& series, int firstRow, int seriesLength, int runCount,
                   const CorrectionMatrix& matrix, std::array<double, maxRuns + 1>& divided,
                   FragmentTrace* trace = nullptr);

// Whether atom type j of fragment is corrected for: every atom type but the
// last (the labelled one), unless it has no atoms or a single isotope.
bool isCorrectedAtomType(const FragmentDef& fragment, int j);

// The mass shift s of the label (the fragment's last atom type): the index of
// its heaviest isotope with an abundance above 0, 0 without atom types or
// when only its lightest isotope has one. Its isotopologues stand at rows 0, s, 2s, ...
int labelShiftOf(const FragmentDef& fragment);

// Rows of a fragment's series: rangeFirst + rangeSecond - mass + 1, without overflow.
long long seriesLengthOf(const FragmentDef& fragment);

// Makes rows firstRow .. firstRow + length - 1 of the block ready for the
// fragment's series: rows after lastRow continue it as zero rows. Fatal when
// the series would pass the last row of the table.
void prepareSeries(MassSeries& series, int firstRow, long long length, int runCount, const FragmentDef& fragment,
                   const std::string& identifier);

// The first fragment of table (configuration order) whose mass is mass, or -1.
int fragmentWithMass(const FragmentTable& table, double mass);

// prepareSeries for the fragment's series from firstRow; returns its length
// (0 for an empty series).
int prepareFragmentSeries(MassSeries& series, int firstRow, int runCount, const FragmentDef& fragment,
                          const std::string& identifier);

// Corrects the fragment's series for every corrected atom type. Fatal when an
// atom type or the matrix would exceed the stores. With a trace, records the
// clamped values of every atom type's pass and the combined pattern (the
// convolution of the corrected atom types' patterns, cut to the series).
void correctFragment(MassSeries& series, int firstRow, int seriesLength, const FragmentDef& fragment,
                     int runCount, const std::string& identifier, CorrectionStores& stores,
                     FragmentTrace* trace = nullptr);

// Fills matrix for the tracer purity purity (0 < purity <= 1): the powers
// correctly rounded, each entry C(i, j) * P^j * (1 - P)^(i - j) in that order.
void buildPurityMatrix(double purity, PurityMatrix& matrix);

// Corrects the label isotopologues of a corrected fragment series for the
// tracer's impurity, in place: rows 0, s, 2s, ..., n*s of the series that it
// holds (n the last atom type's count, s the mass shift of its heaviest
// isotope: the last one with an abundance above 0), by back substitution from the highest one down, a negative result
// set to 0. Nothing for a fragment whose last atom type has no atoms or a
// single isotope. sum is the scratch row of one row's sums. With a trace,
// values set to 0 are marked in trace->clamped and the label rows recorded.
void correctTracerPurity(MassSeries& series, int firstRow, int seriesLength, const FragmentDef& fragment,
                         int runCount, const PurityMatrix& matrix, std::array<double, maxRuns + 1>& sum,
                         FragmentTrace* trace = nullptr);

// Corrects the label isotopologues (rows 0, s, ..., n*s) of a series already
// corrected for every other atom type for the label type's natural abundance
// at the unlabelled positions: column i of the system (i of n positions
// labelled) is the natural pattern of the other n - i positions, with purity
// (nullptr: a pure tracer) convolved i times with (1 - P, P) at shift s. A
// pure tracer's system is lower triangular and solved by forward
// substitution; with a purity the full system is factored once by LU with
// partial pivoting. The exact solution's negative values are set to 0 and
// marked in trace->clamped; other rows stay. Nothing is done for noLabel and
// tooShort. With a trace, records the label rows and the forward model.
PeerModelOutcome correctTracerNaturalAbundance(MassSeries& series, int firstRow, int seriesLength,
                                               const FragmentDef& fragment, int runCount, const PurityMatrix* purity,
                                               CorrectionStores& stores, FragmentTrace* trace = nullptr);

// Fits the uncorrected series with the joint model: column i is the pattern
// of every corrected atom type convolved with the label part of i labelled
// positions (purity and, with tracerNa, the label's natural abundance folded
// in), x = argmin |y - M x| subject to x >= 0 over every row of the series.
// M is factored once (Householder QR) and solved for every run; where that
// solution has a negative value, Lawson-Hanson's active-set method finds the
// constrained one. The label rows get x, the other rows 0; values held at 0
// by the constraint are marked in trace->clamped. Fatal as correctFragment
// for an atom type beyond the stores. Nothing is done for noLabel and
// tooShort. With a trace, records it as correctFragment does plus the fit.
PeerModelOutcome fitLeastSquares(MassSeries& series, int firstRow, int seriesLength, const FragmentDef& fragment,
                                 int runCount, const PurityMatrix* purity, bool tracerNa, const std::string& identifier,
                                 CorrectionStores& stores, FragmentTrace* trace = nullptr);

// The enrichment of a fitted series as the peers compute it, per run
// 100 * sum of i * x_i / (lastAtomCount * sum of x_i) over its label rows
// (rows i * s), without a stop; NA where the sum is 0. With a trace, the label
// rows are marked as summed.
void computeFitEnrichments(const MassSeries& series, int firstRow, int seriesLength, int runCount,
                           double lastAtomCount, const FragmentDef& fragment, EnrichmentRow& row,
                           FragmentTrace* trace = nullptr);

// model[0..length-1] becomes its convolution with distribution, cut to
// length: new[s] = sum over t = 0..s of model[t] * P(s - t), t ascending.
void convolveWithPattern(std::array<double, seriesRows>& model, int length, const ShiftDistribution& distribution);

// Mean label enrichment of run j in atom percent over the series rows, or no
// value when nothing was summed. Logs every value tolerated under igz. With a
// labelShift s > 1 only rows at multiples of s take part (the others neither
// count nor stop the sums) and row U counts U / s labels. With a trace, trace->summed[u][run] tells whether row u entered the sums and
// trace->skipped[u][run] whether it was tolerated under igz.
std::optional<double> computeAtomPercent(const MassSeries& series, int firstRow, int seriesLength,
                                         int run, int igzValue, double lastAtomCount, int labelShift, int mass,
                                         const std::string& identifier, FragmentTrace* trace = nullptr);

// The atom percent of every run into row (NA for a fragment without atom
// types, whose series is scanned all the same for the messages), with the
// label's shift (labelShiftOf); the trace as for computeAtomPercent.
void computeEnrichments(const MassSeries& series, int firstRow, int seriesLength, int runCount, int igzValue,
                        double lastAtomCount, const FragmentDef& fragment, const std::string& identifier,
                        EnrichmentRow& row, FragmentTrace* trace = nullptr);

// The natural mass-shift pattern of the fragment's whole composition (every
// atom type, the last one included, at its natural abundances) at shifts
// 0..length-1 (length <= seriesRows); false when an atom type cannot be
// expanded (beyond fitsCompositionStore).
bool computeNaturalPattern(const FragmentDef& fragment, int length, CorrectionStores& stores,
                           std::array<double, seriesRows>& pattern);

// For this folder and its tests: refuses, before any expansion runs, an
// atom type the composition store cannot hold and a matrix beyond matrixSize.
void checkCorrectionCapacity(const FragmentDef& fragment, int seriesLength, const std::string& identifier);

// For this folder and its tests: a fragment's label as the peers' models
// see it (shift s, count n) and whether they apply to a series of seriesLength rows.
struct PeerLabel {
  PeerModelOutcome outcome = PeerModelOutcome::noLabel;
  int shift = 0;
  int count = 0;
};
PeerLabel peerLabelOf(const FragmentDef& fragment, int seriesLength);

// For this folder and its tests: fills stores.peer.columns with the label
// part of the n + 1 columns over mass shifts 0..length-1 (shift s, natural:
// the label type's pattern at the unlabelled positions, purity: nullptr for
// a pure tracer).
void buildLabelColumns(const AtomTypeEntry& label, int shift, int length, bool natural, const PurityMatrix* purity,
                       PeerModelStore& store);

// For this folder and its tests: the memo slot of a key.
int patternMemoSlot(int n, int k, const double* abundance);

// For this folder and its tests: the largest atom count that fits the
// composition store, by isotope count k (index k, 0 for k < 2).
inline constexpr int largestAtomCount[maxIsotopes + 1] = {0, 0, 99, 49, 18, 9, 7, 5, 5, 4, 4};
