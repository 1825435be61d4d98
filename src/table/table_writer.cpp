// The long table's lines: fractions of the corrected series, residuals of the
// forward model, and the flags the correction and the enrichment recorded.
#include "table/table.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {
// Bytes of lines collected before they are written.
constexpr std::size_t lineBatchSize = 1 << 16;

constexpr const char* tableHead =
    "sample\tmetabolite\tfragment\tisotopologue\tmass\tarea\tcorrected_area\tisotopologue_fraction\t"
    "residuum\tclamped\tin_enrichment\tmean_enrichment\n";

char* writeText(char* out, std::string_view text) {
  text.copy(out, text.size());
  return out + text.size();
}

char* writeMissing(char* out) { return writeText(out, "NA"); }
}  // namespace

void writeTableHead(TableStream& out) { out.file << tableHead; }

namespace {
// Appends the lines of sample j, growing text; returns the new end.
std::size_t formatSample(std::vector<char>& text, std::size_t used, const RunFragment& fragment, int j) {
  const int length = fragment.seriesLength;
  const std::string_view sample = (*fragment.headerNames)[static_cast<std::size_t>(j) + 1];
  const std::size_t longest =
      sample.size() + fragment.identifier.size() + fragment.massToken.size() + 12 * (maxShortestLength + 1) + 2;
  const std::size_t needed = used + longest * static_cast<std::size_t>(length);
  if (text.size() < needed) text.resize(needed + needed / 2);
  char* p = text.data() + used;
  const SampleSums sums = sumSample(fragment, j);
  const bool fractions = hasFractions(sums);
  const bool residuals = hasResiduals(sums);
  // The sample's enrichment stands on every one of its lines.
  const EnrichmentRow& enrichments = *fragment.enrichments;
  char enrichment[maxShortestLength + 1];
  char* const enrichmentEnd =
      enrichments.computed[j] ? writeShortest(enrichment, enrichments.percent[j] / 100.0) : writeMissing(enrichment);
  const std::string_view enrichmentText(enrichment, static_cast<std::size_t>(enrichmentEnd - enrichment));
  std::array<double, seriesRows> residuum;
  if (residuals) computeResiduals(fragment, j, sums.area, residuum.data());
  for (int u = 0; u < length; ++u) {
    const MassRow& row = fragment.corrected[u];
    const double corrected = row[j];
    const double area = fragment.area[u][j];
    p = writeText(p, sample);
    *p++ = '\t';
    p = writeText(p, fragment.identifier);
    *p++ = '\t';
    p = writeText(p, fragment.massToken);
    *p++ = '\t';
    p = std::to_chars(p, p + maxShortestLength, u).ptr;
    *p++ = '\t';
    p = writeShortest(p, row[0]);
    *p++ = '\t';
    p = writeShortest(p, area);
    *p++ = '\t';
    p = writeShortest(p, corrected);
    *p++ = '\t';
    p = fractions ? writeShortest(p, corrected / sums.corrected) : writeMissing(p);
    *p++ = '\t';
    p = residuals ? writeShortest(p, residuum[u]) : writeMissing(p);
    *p++ = '\t';
    *p++ = fragment.clamped[u][j] ? '1' : '0';
    *p++ = '\t';
    *p++ = fragment.summed[u][j] && enrichments.computed[j] ? '1' : '0';
    *p++ = '\t';
    p = writeText(p, enrichmentText);
    *p++ = '\n';
  }
  return static_cast<std::size_t>(p - text.data());
}
}  // namespace

void formatTableRows(std::vector<char>& text, const RunFragment& fragment, int firstSample, int lastSample) {
  std::size_t used = text.size();
  try {
    for (int j = firstSample; j <= lastSample; ++j) used = formatSample(text, used, fragment, j);
  } catch (...) {
    text.resize(used);  // whole lines only: the buffer grows ahead of the text
    throw;
  }
  text.resize(used);
}

void writeTableRows(TableStream& out, const RunFragment& fragment) {
  if (fragment.seriesLength <= 0) return;
  // The lines go out in batches of whole samples.
  std::vector<char>& text = out.line;
  std::size_t used = 0;
  for (int j = 1; j <= fragment.runCount; ++j) {
    used = formatSample(text, used, fragment, j);
    if (used > lineBatchSize || j == fragment.runCount) {
      out.file.write(text.data(), static_cast<std::streamsize>(used));
      used = 0;
    }
  }
}
