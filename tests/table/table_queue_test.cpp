// The table's lines written through the worker threads are the bytes the
// plain writer writes, in the same order, also when a fragment is split into
// several jobs, when more fragments wait than the queue holds, and when the
// run reuses its tables right after handing a fragment over.
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "correction/correction.h"
#include "support/test_support.h"
#include "table/table.h"

namespace {
TEST(TableQueue, WritesWhatThePlainWriterWritesInTheRunsOrder) {
  constexpr int runCount = 300;
  std::vector<std::string> names = {"Name", "Mass"};
  for (int j = 1; j <= runCount; ++j) names.push_back("s" + std::to_string(j));
  const std::vector<std::string_view> headerNames(names.begin(), names.end());
  std::unique_ptr<MassSeries> series = makeTable<MassSeries>();
  std::unique_ptr<FragmentTrace> trace = makeTable<FragmentTrace>();
  std::unique_ptr<EnrichmentRow> enrichments = makeTable<EnrichmentRow>();
  PurityMatrix purity;
  buildPurityMatrix(0.9, purity);

  std::ostringstream queued;
  std::ostringstream plain;
  TableStream queuedStream{queued, {}};
  TableStream plainStream{plain, {}};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-50.0, 1e6);
  {
    TableQueue queue(queuedStream);
    // Series of 1 to 12 rows (one to several jobs each), an empty one, and
    // one of every row the table holds (a job of a few samples).
    const int lengths[] = {12, 1, 7, 0, seriesRows, 3, 12, 9};
    for (int f = 0; f < 24; ++f) {
      const int length = lengths[f % 8];
      const int firstRow = f % 8 == 4 ? 0 : f % 5;
      for (int u = 0; u < length; ++u) {
        series->rows[firstRow + u][0] = 200 + u;
        for (int j = 1; j <= runCount; ++j) {
          series->rows[firstRow + u][j] = value(random);
          trace->area[u][j] = value(random);
          trace->clamped[u][j] = random() % 7 == 0;
          trace->summed[u][j] = random() % 3 != 0;
        }
        trace->model[u] = u == 0 ? 0.98 : 0.01 / u;
      }
      for (int j = 1; j <= runCount; ++j) {
        enrichments->percent[j] = value(random) / 1e4;
        enrichments->computed[j] = random() % 5 != 0;
      }
      trace->seriesLength = length;
      trace->purity = f % 3 == 0 ? &purity : nullptr;
      trace->labelShift = 1 + f % 2;
      trace->labelCount = length > 0 ? (length - 1) / trace->labelShift : -1;
      const std::string identifier = "Id" + std::to_string(f);
      const std::string massToken = "2" + std::to_string(f);
      const RunFragment fragment =
          viewOfFragment(identifier, massToken, headerNames, *series, firstRow, runCount, *trace, *enrichments);
      queue.add(fragment);
      writeTableRows(plainStream, fragment);
      // The run goes on with its tables at once: the queue holds copies.
      for (int u = 0; u < length; ++u) series->rows[firstRow + u].fill(-1.0);
    }
    queue.finish();
  }
  EXPECT_GT(plain.str().size(), 1000000u);
  EXPECT_TRUE(queued.str() == plain.str()) << "the queued table differs from the plain writer's";
}
}  // namespace
