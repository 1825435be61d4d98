// The long table (--table): one tab-separated line per fragment, sample and
// isotopologue with the measured and corrected values, the fractions, the
// residuals of the forward model and the flags the run recorded. Everything
// here formats what the driver hands it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"

// The table file and the buffer its lines are built in.
struct TableStream {
  std::ostream& file;
  std::vector<char> line;
};

// One fragment as the run left it: the corrected series, what its correction
// and its enrichment scan recorded, and the names to write.
struct TableFragment {
  const std::string& identifier;
  const std::string& massToken;  // the fragment's mass as corrconfig.cfg writes it
  const std::vector<std::string_view>& headerNames;  // the counted names; samples from [2]
  const MassSeries& series;  // corrected
  int firstRow = 0;
  int runCount = 0;
  const FragmentTrace& trace;  // seriesLength rows
  const EnrichmentRow& enrichments;
};

// One sample's sums over the fragment's series, in row order: what its
// fractions and residuals divide by.
struct SampleSums {
  double area = 0.0;       // measured, before the correction
  double corrected = 0.0;  // after it
};
SampleSums sumSample(const TableFragment& fragment, int run);

// Whether the corrected series of a sample has fractions (corrected / sum):
// its sum is positive and finite.
bool hasFractions(const SampleSums& sums);

// Whether the sample has residuals: its measured sum is not 0.
bool hasResiduals(const SampleSums& sums);

// The forward model's residual of a sample at isotopologue u, over the
// measured sum: (area - sum over c = 0..u of model[u - c] * corrected[c]) / areaSum.
double residualOf(const TableFragment& fragment, int run, int u, double areaSum);

// The longest text writeShortest writes ("-2.2250738585072014e-308").
constexpr int maxShortestLength = 24;

// The shortest text that reads back as value (std::to_chars), "inf", "-inf",
// "nan" or "-nan" as C++ writes them; returns the end of the text.
char* writeShortest(char* out, double value);

// Writes the header line.
void writeTableHead(TableStream& out);

// Writes the lines of one fragment: per sample, per isotopologue U = 0 ..
// seriesLength - 1. Nothing for an empty series.
void writeTableRows(TableStream& out, const TableFragment& fragment);
