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
    char digits[16];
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

void writeTableRows(TableStream& out, const TableFragment& fragment) {
  const FragmentTrace& trace = fragment.trace;
  const int length = trace.seriesLength;
  if (length <= 0) return;
  const std::size_t nameLimit = fragment.identifier.size() + fragment.massToken.size();
  std::vector<char>& text = out.line;
  for (int j = 1; j <= fragment.runCount; ++j) {
    const std::string_view sample = fragment.headerNames[static_cast<std::size_t>(j) + 1];
    // The lines go out in batches, from the stream's buffer, which grows
    // only for longer names than any before.
    const std::size_t longest = sample.size() + nameLimit + 12 * (maxShortestLength + 1) + 2;
    if (text.size() < lineBatchSize + longest) text.resize(lineBatchSize + longest);
    char* p = text.data();
    // The sums run over the series in row order.
    double areaSum = 0.0;
    double correctedSum = 0.0;
    for (int u = 0; u < length; ++u) {
      areaSum = areaSum + trace.area[u][j];
      correctedSum = correctedSum + fragment.series.rows[fragment.firstRow + u][j];
    }
    const bool hasFractions = correctedSum > 0 && std::isfinite(correctedSum);
    // The sample's enrichment stands on every one of its lines.
    char enrichment[maxShortestLength + 1];
    char* const enrichmentEnd = fragment.enrichments.computed[j]
                                    ? writeShortest(enrichment, fragment.enrichments.percent[j] / 100.0)
                                    : writeMissing(enrichment);
    const std::string_view enrichmentText(enrichment, static_cast<std::size_t>(enrichmentEnd - enrichment));
    // What the label isotopologues would show at the tracer's purity: y =
    // (the purity matrix) x over the label rows, x elsewhere.
    std::array<double, seriesRows> labelled;
    for (int u = 0; u < length; ++u) labelled[u] = fragment.series.rows[fragment.firstRow + u][j];
    if (trace.purity != nullptr) {
      const int shift = trace.labelShift;
      for (int a = 0; a <= trace.labelCount; ++a) {
        double sum = 0.0;
        for (int i = a; i <= trace.labelCount; ++i) {
          sum = sum + trace.purity->entry(a, i) * fragment.series.rows[fragment.firstRow + i * shift][j];
        }
        labelled[a * shift] = sum;
      }
    }
    for (int u = 0; u < length; ++u) {
      const MassRow& row = fragment.series.rows[fragment.firstRow + u];
      const double corrected = row[j];
      // The forward model at U = u: sum over c = 0..u of model[u - c] * y[c].
      double modelled = 0.0;
      for (int c = 0; c <= u; ++c) modelled = modelled + trace.model[u - c] * labelled[c];
      if (static_cast<std::size_t>(p - text.data()) > lineBatchSize) {
        out.file.write(text.data(), p - text.data());
        p = text.data();
      }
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
      p = writeShortest(p, trace.area[u][j]);
      *p++ = '\t';
      p = writeShortest(p, corrected);
      *p++ = '\t';
      p = hasFractions ? writeShortest(p, corrected / correctedSum) : writeMissing(p);
      *p++ = '\t';
      p = areaSum != 0 ? writeShortest(p, (trace.area[u][j] - modelled) / areaSum) : writeMissing(p);
      *p++ = '\t';
      *p++ = trace.clamped[u][j] ? '1' : '0';
      *p++ = '\t';
      *p++ = trace.summed[u][j] && fragment.enrichments.computed[j] ? '1' : '0';
      *p++ = '\t';
      p = writeText(p, enrichmentText);
      *p++ = '\n';
    }
    out.file.write(text.data(), p - text.data());
  }
}
