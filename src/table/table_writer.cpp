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

char* writeShortest(char* out, double value) {
  // Spelled here as C++ streams write them, whatever to_chars would do.
  if (std::isnan(value) || std::isinf(value)) {
    if (std::signbit(value)) *out++ = '-';
    return writeText(out, std::isnan(value) ? "nan" : "inf");
  }
  // Whole numbers (masses, most measured areas, every zero) are written from
  // their digits where to_chars would write them so: in fixed notation,
  // chosen when it is not longer than the scientific one (ties go to fixed).
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15 && magnitude == std::floor(magnitude) && !(value == 0 && std::signbit(value))) {
    const long long whole = static_cast<long long>(magnitude);
    char digits[16] = {};  // zeroed: to_chars sets every byte read, which optimized builds cannot see
    char* end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
    const int length = static_cast<int>(end - digits);
    int significant = length;
    while (significant > 1 && digits[significant - 1] == '0') --significant;
    // d[.ddd]e+XX: the exponent has two digits below 1e100.
    const int scientific = significant + (significant > 1 ? 1 : 0) + 4;
    if (length <= scientific) {
      if (value < 0) *out++ = '-';
      return writeText(out, std::string_view(digits, static_cast<std::size_t>(length)));
    }
  }
  return std::to_chars(out, out + maxShortestLength, value).ptr;
}

void writeTableHead(TableStream& out) { out.file << tableHead; }

TableFragment tableFragmentOf(std::string_view identifier, std::string_view massToken,
                              const std::vector<std::string_view>& headerNames, const MassSeries& series,
                              int firstRow, int runCount, const FragmentTrace& trace,
                              const EnrichmentRow& enrichments) {
  TableFragment fragment;
  fragment.identifier = identifier;
  fragment.massToken = massToken;
  fragment.headerNames = &headerNames;
  fragment.runCount = runCount;
  fragment.seriesLength = trace.seriesLength;
  fragment.corrected = series.rows.data() + firstRow;
  fragment.area = trace.area.data();
  fragment.clamped = trace.clamped.data();
  fragment.summed = trace.summed.data();
  fragment.skipped = trace.skipped.data();
  fragment.model = trace.model.data();
  fragment.purity = trace.purity;
  fragment.labelShift = trace.labelShift;
  fragment.labelCount = trace.labelCount;
  fragment.enrichments = &enrichments;
  return fragment;
}

SampleSums sumSample(const TableFragment& fragment, int run) {
  // The sums run over the series in row order.
  SampleSums sums;
  for (int u = 0; u < fragment.seriesLength; ++u) {
    sums.area = sums.area + fragment.area[u][run];
    sums.corrected = sums.corrected + fragment.corrected[u][run];
  }
  return sums;
}

bool hasFractions(const SampleSums& sums) { return sums.corrected > 0 && std::isfinite(sums.corrected); }

bool hasResiduals(const SampleSums& sums) { return sums.area != 0; }

void computeResiduals(const TableFragment& fragment, int run, double areaSum, double* residuals) {
  const int length = fragment.seriesLength;
  // What the label isotopologues would show at the tracer's purity: y =
  // (the purity matrix) x over the label rows, x elsewhere.
  std::array<double, seriesRows> labelled;
  for (int u = 0; u < length; ++u) labelled[u] = fragment.corrected[u][run];
  if (fragment.purity != nullptr) {
    const int shift = fragment.labelShift;
    for (int a = 0; a <= fragment.labelCount; ++a) {
      double sum = 0.0;
      for (int i = a; i <= fragment.labelCount; ++i) {
        sum = sum + fragment.purity->entry(a, i) * fragment.corrected[i * shift][run];
      }
      labelled[a * shift] = sum;
    }
  }
  for (int u = 0; u < length; ++u) {
    // The forward model at U = u: sum over c = 0..u of model[u - c] * y[c].
    double modelled = 0.0;
    for (int c = 0; c <= u; ++c) modelled = modelled + fragment.model[u - c] * labelled[c];
    residuals[u] = (fragment.area[u][run] - modelled) / areaSum;
  }
}

namespace {
// Appends the lines of sample j, growing text; returns the new end.
std::size_t formatSample(std::vector<char>& text, std::size_t used, const TableFragment& fragment, int j) {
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

void formatTableRows(std::vector<char>& text, const TableFragment& fragment, int firstSample, int lastSample) {
  std::size_t used = text.size();
  try {
    for (int j = firstSample; j <= lastSample; ++j) used = formatSample(text, used, fragment, j);
  } catch (...) {
    text.resize(used);  // whole lines only: the buffer grows ahead of the text
    throw;
  }
  text.resize(used);
}

void writeTableRows(TableStream& out, const TableFragment& fragment) {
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
