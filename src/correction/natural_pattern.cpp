// The natural isotope pattern of a fragment's whole composition: what an
// unlabelled sample of the fragment shows.
#include "correction/correction.h"

bool computeNaturalPattern(const FragmentDef& fragment, int length, CorrectionStores& stores,
                           std::array<double, seriesRows>& pattern) {
  for (int s = 0; s < length; ++s) pattern[s] = s == 0 ? 1.0 : 0.0;
  // Every atom type, the labelled one too, in record order.
  for (int j = 0; j < fragment.atomTypeCount; ++j) {
    const AtomTypeEntry& type = fragment.atomTypes[j];
    const int n = type.count;
    const int k = type.isotopes.isotopeCount;
    if (n == 0 || k == 1) continue;
    if (!fitsCompositionStore(n, k)) return false;
    convolveWithPattern(pattern, length, shiftDistributionOf(n, k, type.isotopes.abundance.data(), stores));
  }
  return true;
}
