// The least-squares fit of a fragment's series with the joint model
// (--least-squares): every row of the series is data, the label
// isotopologues are the unknowns, and they are held at x >= 0.
#include "correction/correction.h"

#include <cmath>
#include <limits>

namespace {
std::size_t at(int row, int column, int columns) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column);
}

// Householder QR of the rows x columns row-major matrix a in place, columns
// in order: on and below the diagonal the vectors v (v_k at a[k][k]), above
// it R; beta[k] = 2 / (v . v), diagonal[k] = R[k][k]. A column that is 0 on
// and below the diagonal gets beta 0 and diagonal 0.
void factorQr(double* a, int rows, int columns, double* beta, double* diagonal) {
  for (int k = 0; k < columns; ++k) {
    double norm2 = 0.0;
    for (int i = k; i < rows; ++i) norm2 = norm2 + a[at(i, k, columns)] * a[at(i, k, columns)];
    if (!(norm2 > 0)) {
      beta[k] = 0.0;
      diagonal[k] = 0.0;
      continue;
    }
    const double norm = std::sqrt(norm2);
    const double head = a[at(k, k, columns)];
    // The sign that adds magnitudes, so that v_k loses nothing to cancellation.
    const double alpha = head > 0 ? -norm : norm;
    const double v0 = head - alpha;
    a[at(k, k, columns)] = v0;
    double vv = v0 * v0;
    for (int i = k + 1; i < rows; ++i) vv = vv + a[at(i, k, columns)] * a[at(i, k, columns)];
    beta[k] = 2.0 / vv;
    diagonal[k] = alpha;
    for (int c = k + 1; c < columns; ++c) {
      double dot = 0.0;
      for (int i = k; i < rows; ++i) dot = dot + a[at(i, k, columns)] * a[at(i, c, columns)];
      const double f = beta[k] * dot;
      for (int i = k; i < rows; ++i) a[at(i, c, columns)] = a[at(i, c, columns)] - f * a[at(i, k, columns)];
    }
  }
}

// The least-squares solution x of the factored system for y (which becomes
// Q^T y): the reflections in order, then back substitution with R; an
// unknown whose column was 0 gets 0.
void solveQr(const double* a, int rows, int columns, const double* beta, const double* diagonal, double* y,
             double* x) {
  for (int k = 0; k < columns; ++k) {
    if (beta[k] == 0) continue;
    double dot = 0.0;
    for (int i = k; i < rows; ++i) dot = dot + a[at(i, k, columns)] * y[i];
    const double f = beta[k] * dot;
    for (int i = k; i < rows; ++i) y[i] = y[i] - f * a[at(i, k, columns)];
  }
  for (int r = columns - 1; r >= 0; --r) {
    if (diagonal[r] == 0) {
      x[r] = 0.0;
      continue;
    }
    double sum = 0.0;
    for (int c = r + 1; c < columns; ++c) sum = sum + a[at(r, c, columns)] * x[c];
    x[r] = (y[r] - sum) / diagonal[r];
  }
}

// trial = the least-squares solution over the passive columns of m (rows x
// columns), 0 for the others.
void solvePassive(PeerModelStore& store, int rows, int columns, const double* y) {
  int free = 0;
  for (int j = 0; j < columns; ++j) free += store.passive[j];
  store.activeMatrix.assign(static_cast<std::size_t>(rows) * free, 0.0);
  for (int i = 0; i < rows; ++i) {
    int f = 0;
    for (int j = 0; j < columns; ++j) {
      if (store.passive[j]) store.activeMatrix[at(i, f++, free)] = store.matrix[at(i, j, columns)];
    }
  }
  store.activeBeta.assign(static_cast<std::size_t>(free), 0.0);
  store.activeDiagonal.assign(static_cast<std::size_t>(free), 0.0);
  factorQr(store.activeMatrix.data(), rows, free, store.activeBeta.data(), store.activeDiagonal.data());
  for (int i = 0; i < rows; ++i) store.scratch[i] = y[i];
  // The free unknowns in store.gradient's place for the moment; trial gets them in column order.
  double* const z = store.gradient.data();
  solveQr(store.activeMatrix.data(), rows, free, store.activeBeta.data(), store.activeDiagonal.data(),
          store.scratch.data(), z);
  int f = free;
  for (int j = columns - 1; j >= 0; --j) store.trial[j] = store.passive[j] ? z[--f] : 0.0;
}

// gradient = M^T (y - M x), each sum in ascending order.
void computeGradient(PeerModelStore& store, int rows, int columns, const double* y) {
  for (int i = 0; i < rows; ++i) {
    double sum = 0.0;
    for (int j = 0; j < columns; ++j) sum = sum + store.matrix[at(i, j, columns)] * store.solution[j];
    store.residual[i] = y[i] - sum;
  }
  for (int j = 0; j < columns; ++j) {
    double sum = 0.0;
    for (int i = 0; i < rows; ++i) sum = sum + store.matrix[at(i, j, columns)] * store.residual[i];
    store.gradient[j] = sum;
  }
}

// Lawson and Hanson's active-set method for min |y - M x| with x >= 0, from
// x = 0, into store.solution; store.passive tells the unknowns it left free.
// Every step either frees one unknown or fixes one at 0, and the outer steps
// are bounded, so it ends on any input (nan included).
void solveNonNegative(PeerModelStore& store, int rows, int columns, const double* y) {
  double scale = 0.0;
  for (int i = 0; i < rows; ++i) scale = scale + std::fabs(y[i]);
  // A gradient this small is rounding: the entries of M are at most 1.
  const double tolerance = 10.0 * rows * std::numeric_limits<double>::epsilon() * scale;
  for (int j = 0; j < columns; ++j) {
    store.solution[j] = 0.0;
    store.passive[j] = 0;
    store.blocked[j] = 0;
  }
  for (int step = 0; step < 3 * columns; ++step) {
    computeGradient(store, rows, columns, y);
    int t = -1;
    for (int j = 0; j < columns; ++j) {
      if (store.passive[j] || store.blocked[j] || !(store.gradient[j] > tolerance)) continue;
      if (t < 0 || store.gradient[j] > store.gradient[t]) t = j;
    }
    if (t < 0) break;
    store.passive[t] = 1;
    for (int inner = 0; inner <= columns; ++inner) {
      solvePassive(store, rows, columns, y);
      if (inner == 0 && !(store.trial[t] > 0)) {
        // Freeing t does not help (rounding): leave it fixed until x moves.
        store.passive[t] = 0;
        store.blocked[t] = 1;
        break;
      }
      bool positive = true;
      for (int j = 0; j < columns; ++j) {
        if (store.passive[j] && !(store.trial[j] > 0)) positive = false;
      }
      if (positive) {
        for (int j = 0; j < columns; ++j) store.solution[j] = store.trial[j];
        for (int j = 0; j < columns; ++j) store.blocked[j] = 0;
        break;
      }
      // Step from x towards the trial as far as every free unknown stays >= 0.
      double alpha = 1.0;
      int q = -1;
      for (int j = 0; j < columns; ++j) {
        if (!store.passive[j] || store.trial[j] > 0) continue;
        const double a = store.solution[j] / (store.solution[j] - store.trial[j]);
        if (q < 0 || a < alpha) {
          alpha = a;
          q = j;
        }
      }
      for (int j = 0; j < columns; ++j) {
        if (store.passive[j]) store.solution[j] = store.solution[j] + alpha * (store.trial[j] - store.solution[j]);
      }
      if (q >= 0) store.solution[q] = 0.0;
      for (int j = 0; j < columns; ++j) {
        if (store.passive[j] && !(store.solution[j] > 0)) {
          store.passive[j] = 0;
          store.solution[j] = 0.0;
        }
      }
      for (int j = 0; j < columns; ++j) store.blocked[j] = 0;
    }
  }
}
}  // namespace

PeerModelOutcome fitLeastSquares(MassSeries& series, int firstRow, int seriesLength, const FragmentDef& fragment,
                                 int runCount, const PurityMatrix* purity, bool tracerNa, const std::string& identifier,
                                 CorrectionStores& stores, FragmentTrace* trace) {
  const PeerLabel label = peerLabelOf(fragment, seriesLength);
  if (label.outcome != PeerModelOutcome::applied) return label.outcome;
  checkCorrectionCapacity(fragment, seriesLength, identifier);
  const int rows = seriesLength;
  const int columns = label.count + 1;
  const int s = label.shift;
  PeerModelStore& store = stores.peer;
  // The pattern of every corrected atom type together, cut to the series.
  store.other.fill(0.0);
  store.other[0] = 1.0;
  for (int j = 0; j < fragment.atomTypeCount; ++j) {
    if (!isCorrectedAtomType(fragment, j)) continue;
    const AtomTypeEntry& type = fragment.atomTypes[j];
    convolveWithPattern(store.other, rows,
                        shiftDistributionOf(type.count, type.isotopes.isotopeCount, type.isotopes.abundance.data(), stores));
  }
  buildLabelColumns(fragment.atomTypes[fragment.atomTypeCount - 1], s, rows, tracerNa, purity, store);
  // M[u][i] = sum over t = 0..u of other[u - t] * column_i[t], t ascending.
  store.matrix.assign(static_cast<std::size_t>(rows) * columns, 0.0);
  for (int i = 0; i < columns; ++i) {
    const double* column = store.columns.data() + static_cast<std::size_t>(i) * store.columnLength;
    for (int u = 0; u < rows; ++u) {
      double sum = 0.0;
      for (int t = 0; t <= u; ++t) sum = sum + store.other[u - t] * column[t];
      store.matrix[at(u, i, columns)] = sum;
    }
  }
  store.factored = store.matrix;
  store.beta.assign(static_cast<std::size_t>(columns), 0.0);
  store.diagonal.assign(static_cast<std::size_t>(columns), 0.0);
  factorQr(store.factored.data(), rows, columns, store.beta.data(), store.diagonal.data());
  store.values.assign(static_cast<std::size_t>(rows), 0.0);
  store.scratch.assign(static_cast<std::size_t>(rows), 0.0);
  store.residual.assign(static_cast<std::size_t>(rows), 0.0);
  store.solution.assign(static_cast<std::size_t>(columns), 0.0);
  store.trial.assign(static_cast<std::size_t>(columns), 0.0);
  store.gradient.assign(static_cast<std::size_t>(columns), 0.0);
  store.passive.assign(static_cast<std::size_t>(columns), 0);
  store.blocked.assign(static_cast<std::size_t>(columns), 0);
  if (trace != nullptr) {
    trace->seriesLength = seriesLength;
    trace->purity = nullptr;
    trace->labelShift = s;
    trace->labelCount = label.count;
    trace->hasFitted = true;
    for (int u = 0; u < seriesLength; ++u) {
      trace->clamped[u].fill(false);
      trace->model[u] = store.other[u];
    }
  }
  for (int q = 1; q <= runCount; ++q) {
    for (int u = 0; u < rows; ++u) store.values[u] = series.rows[firstRow + u][q];
    for (int u = 0; u < rows; ++u) store.scratch[u] = store.values[u];
    solveQr(store.factored.data(), rows, columns, store.beta.data(), store.diagonal.data(), store.scratch.data(),
            store.solution.data());
    bool negative = false;
    for (int i = 0; i < columns; ++i) negative = negative || store.solution[i] < 0;
    if (negative) {
      solveNonNegative(store, rows, columns, store.values.data());
      if (trace != nullptr) {
        for (int i = 0; i < columns; ++i) trace->clamped[i * s][q] = !store.passive[i];
      }
    }
    if (trace != nullptr) {
      for (int u = 0; u < rows; ++u) {
        double sum = 0.0;
        for (int i = 0; i < columns; ++i) sum = sum + store.matrix[at(u, i, columns)] * store.solution[i];
        trace->fitted[u][q] = sum;
      }
    }
    for (int u = 0; u < rows; ++u) series.rows[firstRow + u][q] = 0.0;
    // + 0.0 turns the -0 of a reflected zero into 0.
    for (int i = 0; i < columns; ++i) series.rows[firstRow + i * s][q] = store.solution[i] + 0.0;
  }
  return PeerModelOutcome::applied;
}

void computeFitEnrichments(const MassSeries& series, int firstRow, int seriesLength, int runCount,
                           double lastAtomCount, const FragmentDef& fragment, EnrichmentRow& row,
                           FragmentTrace* trace) {
  const PeerLabel label = peerLabelOf(fragment, seriesLength);
  const int s = label.shift;
  for (int j = 1; j <= runCount; ++j) {
    double sum = 0.0;
    double weightedSum = 0.0;
    for (int i = 0; s > 0 && i <= label.count && i * s < seriesLength; ++i) {
      const double v = series.rows[firstRow + i * s][j];
      sum = sum + v;
      weightedSum = weightedSum + v * static_cast<double>(i);
    }
    row.computed[j] = sum != 0 && fragment.atomTypeCount != 0;
    row.percent[j] = row.computed[j] ? (weightedSum * 100.0) / (lastAtomCount * sum) : 0.0;
    if (trace != nullptr) {
      for (int u = 0; u < seriesLength; ++u) {
        trace->summed[u][j] = s > 0 && u % s == 0 && u / s <= label.count;
        trace->skipped[u][j] = false;
      }
    }
  }
}
