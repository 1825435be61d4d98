// The correction for the label type's natural abundance at the positions the
// tracer does not label (--tracer-na): the label isotopologues of a series,
// once every other atom type is corrected for, are a matrix of the label
// type's natural patterns times the true ones, solved exactly per run.
#include "correction/correction.h"

#include <cmath>

namespace {
// A purity of 1 leaves the label part of a pure tracer.
bool isImpure(const PurityMatrix* purity) { return purity != nullptr && purity->purity < 1; }

// Factors the n x n row-major matrix a in place into L and U with partial
// pivoting (the row of the largest magnitude, the first of equal ones), in
// the fixed order of Doolittle's elimination; pivot[k] is the row swapped
// with row k at step k.
void factorLu(double* a, int n, double* pivot) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int r = k + 1; r < n; ++r) {
      if (std::fabs(a[r * n + k]) > std::fabs(a[p * n + k])) p = r;
    }
    pivot[k] = p;
    if (p != k) {
      for (int c = 0; c < n; ++c) {
        const double t = a[k * n + c];
        a[k * n + c] = a[p * n + c];
        a[p * n + c] = t;
      }
    }
    for (int r = k + 1; r < n; ++r) {
      const double m = a[r * n + k] / a[k * n + k];
      a[r * n + k] = m;
      for (int c = k + 1; c < n; ++c) a[r * n + c] = a[r * n + c] - m * a[k * n + c];
    }
  }
}

// Solves the factored system for b in place: the swaps in order, then L
// (unit diagonal) forward and U backward, each sum in ascending columns.
void solveLu(const double* a, int n, const double* pivot, double* b) {
  for (int k = 0; k < n; ++k) {
    const int p = static_cast<int>(pivot[k]);
    const double t = b[k];
    b[k] = b[p];
    b[p] = t;
  }
  for (int r = 1; r < n; ++r) {
    double sum = 0.0;
    for (int c = 0; c < r; ++c) sum = sum + a[r * n + c] * b[c];
    b[r] = b[r] - sum;
  }
  for (int r = n - 1; r >= 0; --r) {
    double sum = 0.0;
    for (int c = r + 1; c < n; ++c) sum = sum + a[r * n + c] * b[c];
    b[r] = (b[r] - sum) / a[r * n + r];
  }
}

// Forward substitution of the lower-triangular n x n matrix a for b in place.
void solveLower(const double* a, int n, double* b) {
  for (int r = 0; r < n; ++r) {
    double sum = 0.0;
    for (int c = 0; c < r; ++c) sum = sum + a[r * n + c] * b[c];
    b[r] = (b[r] - sum) / a[r * n + r];
  }
}
}  // namespace

PeerLabel peerLabelOf(const FragmentDef& fragment, int seriesLength) {
  PeerLabel label;
  if (fragment.atomTypeCount <= 0) return label;
  label.shift = labelShiftOf(fragment);
  label.count = fragment.atomTypes[fragment.atomTypeCount - 1].count;
  if (label.count <= 0 || label.shift == 0) return label;
  const bool fits = static_cast<long long>(label.shift) * label.count + 1 <= seriesLength;
  label.outcome = fits ? PeerModelOutcome::applied : PeerModelOutcome::tooShort;
  return label;
}

void buildLabelColumns(const AtomTypeEntry& label, int shift, int length, bool natural, const PurityMatrix* purity,
                       PeerModelStore& store) {
  const int n = label.count;
  const std::size_t width = static_cast<std::size_t>(length);
  store.columnLength = length;
  // The label type's pattern of m atoms, m = 0..n, each the one before
  // convolved with the single atom's abundances (cut to length; the entries
  // kept do not depend on the ones cut).
  store.natural.assign(static_cast<std::size_t>(n + 1) * width, 0.0);
  double* const natural0 = store.natural.data();
  natural0[0] = 1.0;
  const int k = label.isotopes.isotopeCount;
  for (int m = 1; natural && m <= n; ++m) {
    const double* before = natural0 + static_cast<std::size_t>(m - 1) * width;
    double* now = natural0 + static_cast<std::size_t>(m) * width;
    for (int t = 0; t < length; ++t) {
      double sum = 0.0;
      for (int e = 0; e < k && e <= t; ++e) sum = sum + before[t - e] * label.isotopes.abundance[e];
      now[t] = sum;
    }
  }
  // Column i: the n - i unlabelled positions' pattern (a single 1 at shift 0
  // without natural), placed at shift s * h with the probability that h of
  // the i labelled positions carry the tracer's heavy isotope, h ascending.
  store.columns.assign(static_cast<std::size_t>(n + 1) * width, 0.0);
  for (int i = 0; i <= n; ++i) {
    const double* rest = natural0 + static_cast<std::size_t>(natural ? n - i : 0) * width;
    double* column = store.columns.data() + static_cast<std::size_t>(i) * width;
    for (int t = 0; t < length; ++t) {
      double sum = 0.0;
      for (int h = isImpure(purity) ? 0 : i; h <= i; ++h) {
        const long long offset = static_cast<long long>(shift) * h;
        if (offset > t) break;
        const double heavy = isImpure(purity) ? purity->entry(h, i) : 1.0;
        sum = sum + heavy * rest[t - offset];
      }
      column[t] = sum;
    }
  }
}

PeerModelOutcome correctTracerNaturalAbundance(MassSeries& series, int firstRow, int seriesLength,
                                               const FragmentDef& fragment, int runCount, const PurityMatrix* purity,
                                               CorrectionStores& stores, FragmentTrace* trace) {
  const PeerLabel label = peerLabelOf(fragment, seriesLength);
  if (label.outcome != PeerModelOutcome::applied) return label.outcome;
  const int n = label.count;
  const int s = label.shift;
  const int size = n + 1;
  PeerModelStore& store = stores.peer;
  buildLabelColumns(fragment.atomTypes[fragment.atomTypeCount - 1], s, s * n + 1, true, purity, store);
  // A[r][i]: column i at the label row r * s.
  store.matrix.assign(static_cast<std::size_t>(size) * size, 0.0);
  for (int r = 0; r < size; ++r) {
    for (int i = 0; i < size; ++i) {
      store.matrix[static_cast<std::size_t>(r) * size + i] =
          store.columns[static_cast<std::size_t>(i) * store.columnLength + static_cast<std::size_t>(r) * s];
    }
  }
  const bool impure = isImpure(purity);
  store.factored = store.matrix;
  store.beta.assign(static_cast<std::size_t>(size), 0.0);
  if (impure) factorLu(store.factored.data(), size, store.beta.data());
  store.solution.assign(static_cast<std::size_t>(size), 0.0);
  double* const x = store.solution.data();
  for (int q = 1; q <= runCount; ++q) {
    for (int r = 0; r < size; ++r) x[r] = series.rows[firstRow + r * s][q];
    if (impure) {
      solveLu(store.factored.data(), size, store.beta.data(), x);
    } else {
      solveLower(store.factored.data(), size, x);
    }
    for (int r = 0; r < size; ++r) {
      double v = x[r];
      if (v < 0) {
        v = 0.0;
        if (trace != nullptr) trace->clamped[r * s][q] = true;
      }
      series.rows[firstRow + r * s][q] = v;
    }
  }
  if (trace != nullptr) {
    trace->purity = nullptr;
    trace->labelShift = s;
    trace->labelCount = n;
    trace->hasFitted = true;
    // What the corrected series shows: the label rows through the system,
    // then every row through the other atom types' pattern.
    std::array<double, seriesRows> shown;
    for (int q = 1; q <= runCount; ++q) {
      for (int u = 0; u < seriesLength; ++u) shown[u] = series.rows[firstRow + u][q];
      for (int r = 0; r < size; ++r) {
        double sum = 0.0;
        for (int i = 0; i < size; ++i) {
          sum = sum + store.matrix[static_cast<std::size_t>(r) * size + i] * series.rows[firstRow + i * s][q];
        }
        shown[r * s] = sum;
      }
      for (int u = 0; u < seriesLength; ++u) {
        double modelled = 0.0;
        for (int c = 0; c <= u; ++c) modelled = modelled + trace->model[u - c] * shown[c];
        trace->fitted[u][q] = modelled;
      }
    }
  }
  return PeerModelOutcome::applied;
}
