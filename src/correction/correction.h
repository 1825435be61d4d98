// The isotope correction: the natural mass-shift pattern of one atom type,
// the correction matrix, the in-place correction of a fragment's series and
// the scan of a block's rows for fragment masses.
#pragma once

#include <string>

#include "driver/tables.h"
#include "output/output.h"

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
// place by forward substitution with the zero test and clamping at zero.
void correctSeries(MassSeries& series, int firstRow, int seriesLength, int runCount,
                   const CorrectionMatrix& matrix);

// Corrects the fragment's series for every atom type but the last. Fatal when
// an atom type or the matrix would exceed the stores.
void correctFragment(MassSeries& series, int firstRow, int seriesLength, const FragmentDef& fragment,
                     int runCount, const std::string& identifier, CorrectionStores& stores);

// Walks rows 0..lastRow; at every row whose mass is a fragment's mass (first
// such fragment in configuration order) corrects and writes that fragment.
void scanFragmentRows(const std::string& identifier, MassSeries& series, const FragmentTable& table,
                      int runCount, int igzValue, CorrectionStores& stores, ResultStreams& out);

// Rows of a fragment's series: rangeFirst + rangeSecond - mass + 1, without overflow.
long long seriesLengthOf(const FragmentDef& fragment);

// For this folder and its tests: the memo slot of a key.
int patternMemoSlot(int n, int k, const double* abundance);

// For this folder and its tests: the largest atom count that fits the
// composition store, by isotope count k (index k, 0 for k < 2).
inline constexpr int largestAtomCount[maxIsotopes + 1] = {0, 0, 99, 49, 18, 9, 7, 5, 5, 4, 4};
