// The correction matrix, the in-place correction of a fragment's series, and
// the scan of a block's rows that corrects and writes every fragment it meets.
#include "correction/correction.h"

#include <array>
#include <sstream>

#include "base/messages.h"

void checkCorrectionCapacity(const FragmentDef& fragment, int seriesLength, const std::string& identifier) {
  bool anyCorrected = false;
  for (int j = 0; j < fragment.atomTypeCount; ++j) {
    if (!isCorrectedAtomType(fragment, j)) continue;
    const AtomTypeEntry& type = fragment.atomTypes[j];
    const int n = type.count;
    const int k = type.isotopes.isotopeCount;
    if (!fitsCompositionStore(n, k)) {
      std::ostringstream message;
      message << "Atom type " << type.name << " of identifier " << identifier << " with mass "
              << fragment.mass << " has " << n << " atoms with " << k
              << " isotopes; its isotope pattern can be expanded for at most " << largestAtomCount[k]
              << " atoms of an atom type with " << k << " isotopes!\n";
      fatalError(message.str());
    }
    anyCorrected = true;
  }
  // A series longer than maxShift gets a matrix as large as the series.
  const int size = fragment.maxShift > seriesLength ? fragment.maxShift : seriesLength;
  if (anyCorrected && size > matrixSize) {
    std::ostringstream message;
    message << "The correction of identifier " << identifier << " with mass " << fragment.mass
            << " needs a " << size << " x " << size << " matrix (" << fragment.maxShift
            << " mass shifts, a series of " << seriesLength << " masses); at most " << matrixSize
            << " x " << matrixSize << " is possible!\n";
    fatalError(message.str());
  }
}

bool isCorrectedAtomType(const FragmentDef& fragment, int j) {
  const AtomTypeEntry& type = fragment.atomTypes[j];
  return j + 1 < fragment.atomTypeCount && type.count != 0 && type.isotopes.isotopeCount != 1;
}

int labelShiftOf(const FragmentDef& fragment) {
  if (fragment.atomTypeCount <= 0) return 0;
  const IsotopeData& isotopes = fragment.atomTypes[fragment.atomTypeCount - 1].isotopes;
  int heaviest = isotopes.isotopeCount - 1;
  while (heaviest > 0 && !(isotopes.abundance[heaviest] > 0)) --heaviest;
  return heaviest > 0 ? heaviest : 0;
}

long long seriesLengthOf(const FragmentDef& fragment) {
  return static_cast<long long>(fragment.rangeFirst) + fragment.rangeSecond - fragment.mass + 1;
}

void prepareSeries(MassSeries& series, int firstRow, long long length, int runCount, const FragmentDef& fragment,
                   const std::string& identifier) {
  if (length <= 0) return;
  if (firstRow + length - 1 >= seriesRows) {
    std::ostringstream message;
    message << "The series of identifier " << identifier << " with mass " << fragment.mass << " runs over "
            << length << " masses from row " << firstRow << " of its block; the mass table holds " << seriesRows
            << " rows (" << blockMasses << " masses and " << trailingRows << " trailing rows)!\n";
    fatalError(message.str());
  }
  // Rows after lastRow that the series needs continue the block as zero rows.
  const int lastNeededRow = firstRow + static_cast<int>(length) - 1;
  for (int r = series.extendedRow + 1; r <= lastNeededRow; ++r) {
    MassRow& row = series.rows[r];
    row[0] = series.rows[r - 1][0] + 1.0;
    for (int j = 1; j <= runCount; ++j) row[j] = 0.0;
  }
  if (lastNeededRow > series.extendedRow) series.extendedRow = lastNeededRow;
}

int fragmentWithMass(const FragmentTable& table, double mass) {
  for (int f = 0; f < table.fragmentCount; ++f) {
    if (static_cast<double>(table.fragments[f].mass) == mass) return f;
  }
  return -1;
}

int prepareFragmentSeries(MassSeries& series, int firstRow, int runCount, const FragmentDef& fragment,
                          const std::string& identifier) {
  const long long length = seriesLengthOf(fragment);
  prepareSeries(series, firstRow, length, runCount, fragment, identifier);
  return length > 0 ? static_cast<int>(length) : 0;
}

void buildCorrectionMatrix(const ShiftDistribution& distribution, int size, CorrectionMatrix& matrix) {
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      matrix.entry[r][c] = 0.0;
      if (r > 0 && c > 0) matrix.entry[r][c] = matrix.entry[r - 1][c - 1];
    }
    if (r < distribution.shiftCount) matrix.entry[r][0] = distribution.probability[r];
  }
  matrix.size = size;
}

namespace {
// The steps of the substitution for every run of one row at once, each a
// plain loop over the runs that the compiler vectorizes; the rows passed
// never overlap.

// v[q] /= diagonal, remembering the quotient in divided[q].
void divideRow(double* __restrict__ v, double* __restrict__ divided, int runCount, double diagonal) {
  for (int q = 1; q <= runCount; ++q) {
    v[q] = v[q] / diagonal;
    divided[q] = v[q];
  }
}

// v[q] -= (x[q] * m) / diagonal.
void subtractRow(double* __restrict__ v, const double* __restrict__ x, int runCount, double m,
                 double diagonal) {
  for (int q = 1; q <= runCount; ++q) v[q] = v[q] - (x[q] * m) / diagonal;
}

// A value that was zero after the division gets that zero back (its
// substitution does not count); any other negative value becomes 0.
void settleRow(double* __restrict__ v, const double* __restrict__ divided, int runCount) {
  for (int q = 1; q <= runCount; ++q) {
    const double clamped = v[q] < 0 ? 0.0 : v[q];
    v[q] = divided[q] == 0 ? divided[q] : clamped;
  }
}

// Marks the values settleRow is about to set from below zero to 0 (the ones
// whose quotient was zero get that zero back and are not marked).
void markClampedValues(const double* v, const double* divided, int runCount,
                       std::array<bool, maxRuns + 1>& clamped) {
  for (int q = 1; q <= runCount; ++q) {
    if (divided[q] != 0 && v[q] < 0) clamped[q] = true;
  }
}
}  // namespace

void convolveWithPattern(std::array<double, seriesRows>& model, int length, const ShiftDistribution& distribution) {
  // From the top down, so that every sum reads the model before this pattern.
  for (int s = length - 1; s >= 0; --s) {
    double sum = 0.0;
    for (int t = 0; t <= s; ++t) {
      const int shift = s - t;
      const double p = shift < distribution.shiftCount ? distribution.probability[shift] : 0.0;
      sum = sum + model[t] * p;
    }
    model[s] = sum;
  }
}

void correctSeries(MassSeries& series, int firstRow, int seriesLength, int runCount,
                   const CorrectionMatrix& matrix, std::array<double, maxRuns + 1>& divided,
                   FragmentTrace* trace) {
  // Row by row over all runs at once: row r of a run depends only on that
  // run's rows before r, so every value passes through the same operations in
  // the same order as in a substitution run by run.
  for (int r = 0; r < seriesLength; ++r) {
    const double diagonal = matrix.entry[r][r];
    double* v = series.rows[firstRow + r].data();
    divideRow(v, divided.data(), runCount, diagonal);
    if (r == 0) continue;
    for (int c = 0; c < r; ++c) {
      subtractRow(v, series.rows[firstRow + c].data(), runCount, matrix.entry[r][c], diagonal);
    }
    if (trace != nullptr) markClampedValues(v, divided.data(), runCount, trace->clamped[r]);
    settleRow(v, divided.data(), runCount);
  }
}

void correctFragment(MassSeries& series, int firstRow, int seriesLength, const FragmentDef& fragment,
                     int runCount, const std::string& identifier, CorrectionStores& stores,
                     FragmentTrace* trace) {
  if (trace != nullptr) {
    trace->seriesLength = seriesLength;
    trace->purity = nullptr;
    trace->labelCount = -1;
    trace->hasFitted = false;
    for (int r = 0; r < seriesLength; ++r) {
      trace->clamped[r].fill(false);
      trace->model[r] = r == 0 ? 1.0 : 0.0;
    }
  }
  if (seriesLength <= 0) return;
  checkCorrectionCapacity(fragment, seriesLength, identifier);
  for (int j = 0; j < fragment.atomTypeCount; ++j) {
    if (!isCorrectedAtomType(fragment, j)) continue;
    const AtomTypeEntry& type = fragment.atomTypes[j];
    const int n = type.count;
    const int k = type.isotopes.isotopeCount;
    const ShiftDistribution& distribution = shiftDistributionOf(n, k, type.isotopes.abundance.data(), stores);
    // The matrix is maxShift (or the series, if longer) square; the
    // substitution reads only its first seriesLength rows and columns, which
    // are the same whatever the size, so only those are built.
    buildCorrectionMatrix(distribution, seriesLength, stores.matrix);
    correctSeries(series, firstRow, seriesLength, runCount, stores.matrix, stores.divided, trace);
    if (trace != nullptr) convolveWithPattern(trace->model, seriesLength, distribution);
  }
}
