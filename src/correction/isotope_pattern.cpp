// The natural mass-shift distribution of one atom type by explicit
// multinomial expansion. The enumeration order fixes the order of the
// floating-point sums: the compositions in ascending base-(n+1) order.
#include "correction/correction.h"

#include <cstdint>
#include <cstring>

double fac(double x) {
  if (x == 0.0) return 1.0;
  return x * fac(x - 1.0);
}

bool fitsCompositionStore(int n, int k) {
  if (k < 2 || k > maxIsotopes || n < 1) return false;
  return n <= largestAtomCount[k];
}

void enumerateCompositions(int n, int k, CompositionStore& store) {
  const int lastShift = n * (k - 1);
  for (int s = 0; s <= lastShift; ++s) store.compositionCount[s] = 0;
  IsotopeComposition& e = store.current;
  for (int i = 0; i < k; ++i) e[i] = 0;
  // The compositions in ascending order of e_0 .. e_{k-1} read as the digits
  // of a number in base n+1, e_{k-1} the highest: the order that fixes the
  // order of the sums. Each step goes to the next larger composition: one
  // atom moves up from the lowest non-zero digit j to digit j+1, and the rest
  // of digit j drops to digit 0.
  e[0] = n;
  for (;;) {
    int shift = 0;
    for (int i = 0; i < k; ++i) shift += i * e[i];
    IsotopeComposition& slot = store.compositions[shift][store.compositionCount[shift]];
    for (int i = 0; i < k; ++i) slot[i] = e[i];
    store.compositionCount[shift] += 1;
    if (e[k - 1] == n) break;
    int j = 0;
    while (e[j] == 0) ++j;
    const int rest = e[j] - 1;
    e[j] = 0;
    e[j + 1] += 1;
    e[0] = rest;
  }
}

void computeShiftDistribution(int n, int k, const double* abundance, CompositionStore& store,
                              ShiftDistribution& distribution) {
  enumerateCompositions(n, k, store);
  const int lastShift = n * (k - 1);
  for (int s = 0; s <= lastShift; ++s) {
    double p = 0.0;
    for (int c = 0; c < store.compositionCount[s]; ++c) {
      const IsotopeComposition& e = store.compositions[s][c];
      double prod = 1.0;
      int m = 0;
      for (int i = 0; i < k; ++i) {
        const double q = exactPower(abundance[i], e[i]) / fac(static_cast<double>(e[i]));
        prod = prod * q;
        m += e[i];
      }
      const double term = fac(static_cast<double>(m)) * prod;
      p = p + term;
    }
    distribution.probability[s] = p;
  }
  distribution.shiftCount = lastShift + 1;
}

int patternMemoSlot(int n, int k, const double* abundance) {
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](std::uint64_t value) { hash = (hash ^ value) * 1099511628211ull; };
  mix(static_cast<std::uint64_t>(n));
  mix(static_cast<std::uint64_t>(k));
  for (int i = 0; i < k; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &abundance[i], sizeof bits);
    mix(bits);
  }
  return static_cast<int>((hash ^ (hash >> 32)) % patternMemoSlots);
}

const ShiftDistribution& shiftDistributionOf(int n, int k, const double* abundance, CorrectionStores& stores) {
  // One slot per key; a different key in the slot is computed anew and
  // replaces it.
  PatternMemoEntry& slot = stores.memo[patternMemoSlot(n, k, abundance)];
  const std::size_t keyBytes = static_cast<std::size_t>(k) * sizeof(double);
  if (slot.used && slot.n == n && slot.k == k && std::memcmp(slot.abundance.data(), abundance, keyBytes) == 0) {
    return slot.distribution;
  }
  computeShiftDistribution(n, k, abundance, stores.compositions, slot.distribution);
  slot.used = true;
  slot.n = n;
  slot.k = k;
  std::memcpy(slot.abundance.data(), abundance, keyBytes);
  return slot.distribution;
}
