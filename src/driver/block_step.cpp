// The per-block step: the row scan that, for every fragment met in the
// block, corrects its series (for the tracer's purity too, when asked),
// writes its raw rows, writes its identifier,
// looks its record up line by line and writes its atom-percent line.
#include "driver/driver.h"

#include <algorithm>

void scanFragmentRows(const std::string& identifier, MassSeries& series, const FragmentTable& table,
                      int runCount, int igzValue, CorrectionStores& stores, ConfigFiles& config,
                      EnrichmentRow& enrichments, ResultStreams& out, FragmentRecords* records,
                      const PurityMatrix* purity) {
  FragmentTrace* trace = records != nullptr ? &records->trace : nullptr;
  for (int row = 0; row <= series.lastRow; ++row) {
    const double mass = series.rows[row][0];
    const int f = fragmentWithMass(table, mass);
    if (f < 0) continue;
    const FragmentDef& fragment = table.fragments[f];
    const int seriesLength = prepareFragmentSeries(series, row, runCount, fragment, identifier);
    if (trace != nullptr) {
      for (int u = 0; u < seriesLength; ++u) {
        std::copy_n(series.rows[row + u].begin(), runCount + 1, trace->area[u].begin());
      }
    }
    correctFragment(series, row, seriesLength, fragment, runCount, identifier, stores, trace);
    if (purity != nullptr) {
      correctTracerPurity(series, row, seriesLength, fragment, runCount, *purity, stores.divided, trace);
    }
    writeRawDataRows(out, identifier, series, row, seriesLength, runCount);
    // The identifier goes out before the record is looked up again, so a
    // lookup that fails leaves it as the atom-percent file's last text; the
    // enrichments (and their messages) follow the lookup.
    startAtomPercentLine(out, identifier);
    const FragmentLine record = readFragmentLine(config, identifier, f, fragment);
    computeEnrichments(series, row, seriesLength, runCount, igzValue, record.lastAtomCount, fragment, identifier,
                       enrichments, trace);
    writeAtomPercentLine(out, record.massToken, enrichments, runCount);
    if (records != nullptr) {
      const TableFragment recorded =
          tableFragmentOf(identifier, record.massToken, records->headerNames, series, row, runCount, *trace, enrichments);
      if (records->queue != nullptr) records->queue->add(recorded);
      if (records->report != nullptr) addReportFragment(*records->report, recorded);
    }
  }
}
