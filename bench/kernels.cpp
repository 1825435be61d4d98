// Google Benchmark of the kernels of a run: number extraction, the token
// search of a configuration lookup, the series correction and the number
// writer, each on data shaped like the large benchmark experiment.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "correction/correction.h"
#include "base/token_reader.h"
#include "output/output.h"

namespace {
// The seed is fixed, so every run of the benchmark reads the same text. Every fifth number has two
// decimals, and each one, the last included, is followed by a space, which the reader's short path
// for plain numbers requires.
std::string intensityText(int count) {
  std::mt19937_64 random(1);
  std::string text;
  char number[32];
  for (int i = 0; i < count; ++i) {
    const double v = std::exp(std::uniform_real_distribution<double>(std::log(1e3), std::log(1e7))(random));
    std::snprintf(number, sizeof number, i % 5 == 4 ? "%.2f " : "%.0f ", v);
    text += number;
  }
  return text;
}

void readDoubles(benchmark::State& state) {
  const std::string text = intensityText(100000);
  TokenReader reader;
  for (auto _ : state) {
    // Reading to the end leaves the reader in its end state; opening the text again clears that.
    // The copy openText makes is part of the measured time.
    reader.openText(text);
    double v = 0.0, sum = 0.0;
    while (reader >> v) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(readDoubles);

void correctFragmentSeries(benchmark::State& state) {
  // On the heap because a MassSeries takes about 2 MB: 510 rows of 501 doubles.
  auto series = std::make_unique<MassSeries>();
  auto stores = std::make_unique<CorrectionStores>();
  const double abundance[] = {0.9893, 0.0107};
  computeShiftDistribution(12, 2, abundance, stores->compositions, stores->distribution);
  buildCorrectionMatrix(stores->distribution, 13, stores->matrix);
  // Every pass corrects the same measured rows again.
  std::mt19937_64 random(2);
  auto measured = std::make_unique<MassSeries>();
  for (int r = 0; r < 5; ++r) {
    // Column 0 is the mass and stays 0; the runs are columns 1 to 500. Rows fall off by the same
    // factor as in the generated experiment.
    for (int j = 1; j <= 500; ++j) measured->rows[r][j] = static_cast<double>(random() % 1000000) / (1.0 + 2.5 * r);
  }
  for (auto _ : state) {
    // The correction changes the series in place, so without this copy later passes would correct
    // already corrected values. The copy is timed too.
    for (int r = 0; r < 5; ++r) series->rows[r] = measured->rows[r];
    correctSeries(*series, 0, 5, 500, stores->matrix, stores->divided);
    benchmark::DoNotOptimize(series->rows[4][500]);
  }
  state.SetItemsProcessed(state.iterations() * 500 * 5);
}
BENCHMARK(correctFragmentSeries);

void writeNumbers(benchmark::State& state) {
  std::mt19937_64 random(3);
  std::vector<double> values(4096);
  // Spreads the values evenly in the logarithm from about 0.14 to 8.9 million.
  for (double& v : values) v = std::exp(std::uniform_real_distribution<double>(-2.0, 16.0)(random));
  char text[32];
  for (auto _ : state) {
    for (const double v : values) benchmark::DoNotOptimize(writeNumber(text, v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(values.size()));
}
BENCHMARK(writeNumbers);

void writeNumbersWithPrintf(benchmark::State& state) {
  // Seed, range and count must stay those of writeNumbers: both then format the same values, and
  // their rates can be compared.
  std::mt19937_64 random(3);
  std::vector<double> values(4096);
  for (double& v : values) v = std::exp(std::uniform_real_distribution<double>(-2.0, 16.0)(random));
  char text[32];
  for (auto _ : state) {
    for (const double v : values) benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%g", v));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(values.size()));
}
BENCHMARK(writeNumbersWithPrintf);
}  // namespace

BENCHMARK_MAIN();
