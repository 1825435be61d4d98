// Random valid experiments (identifiers, fragments, atom compositions within
// the capacities, abundances, gaps, up to 500 runs, -igz values), each run by
// the 64-bit and the 32-bit binary: both must end cleanly and write
// byte-identical console output, error.log, result files, long table and
// report (apart from the time it names; half of them correct for a random
// tracer purity, a third each for the label's natural abundance and by the
// least-squares fit); table and report change nothing else of the run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "correction/correction.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {
std::string firstBinary;
std::string secondBinary;
int caseCount = 300;

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // A whole number from lo to hi inclusive (the engine's output is the same
  // on every platform; the distributions of <random> are not).
  int between(int lo, int hi) {
    return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return between(1, 100) <= percent; }
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1p-53; }

 private:
  std::mt19937_64 engine_;
};

std::string number(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

struct AtomType {
  std::string name;
  std::vector<double> abundance;
};

// The natural abundances, and a few made-up atom types with up to 10 isotopes.
std::vector<AtomType> makeAtomTypes(Random& random) {
  std::vector<AtomType> types = {
      {"H", {0.999885, 0.000115}},
      {"C", {0.9893, 0.0107}},
      {"N", {0.99636, 0.00364}},
      {"O", {0.99757, 0.00038, 0.00205}},
      {"Si", {0.92223, 0.04685, 0.03092}},
      {"S", {0.9499, 0.0075, 0.0425, 0, 0.0001}},
      {"P", {1.0}},
  };
  const int invented = random.between(1, 4);
  for (int i = 0; i < invented; ++i) {
    AtomType type{"X" + std::to_string(i), {}};
    const int k = random.between(1, maxIsotopes);
    double rest = 1.0;
    for (int j = 0; j < k; ++j) {
      double a = j + 1 == k ? rest : rest * random.unit();
      if (random.chance(10)) a = 0;  // an isotope position without an isotope
      type.abundance.push_back(std::stod(number(a, random.between(3, 17))));
      rest -= type.abundance.back();
      if (rest < 0) rest = 0;
    }
    types.push_back(type);
  }
  return types;
}

struct Experiment {
  std::string input;
  std::string corrconfig;
  std::string isoconfig;
  std::vector<std::string> args;
};

std::string intensity(Random& random) {
  switch (random.between(0, 11)) {
    case 10: {
      // More than 53 bits, with a positive decimal exponent: the values a
      // conversion that is not correctly rounded gets wrong.
      std::string mantissa = std::to_string(random.between(1, 9)) + ".";
      for (int d = random.between(6, 20); d > 0; --d) mantissa += static_cast<char>('0' + random.between(0, 9));
      return mantissa + "e" + std::to_string(random.between(19, 40));
    }
    case 11: {
      // More than nineteen digits, leading zeros included.
      std::string digits(static_cast<std::size_t>(random.between(0, 12)), '0');
      for (int d = random.between(12, 24); d > 0; --d) digits += static_cast<char>('0' + random.between(0, 9));
      return digits;
    }
    case 0: return "0";
    case 1: return std::to_string(random.between(-500, 500));
    case 2: return number(random.unit() * 1e7, random.between(1, 12));
    case 3: return number(random.unit() * 1e-3, 6);
    case 4: return number(1 + 9 * random.unit(), 8) + "e" + std::to_string(random.between(-3, 3));
    default: return std::to_string(random.between(0, 2000000));
  }
}

Experiment makeExperiment(std::uint64_t seed) {
  Random random(seed);
  const std::vector<AtomType> types = makeAtomTypes(random);
  Experiment e;
  for (const AtomType& t : types) {
    e.isoconfig += t.name + " 1 " + std::to_string(t.abundance.size());
    for (double a : t.abundance) e.isoconfig += " " + number(a, 17);
    e.isoconfig += random.chance(20) ? "\n\n" : "\n";
  }

  const int runCounts[] = {0, 1, 2, 3, 4, 6, 10, 25, 60, 500};
  const int runCount = random.chance(3) ? 500 : runCounts[random.between(0, 8)];
  e.input = "Name Mass";
  for (int r = 1; r <= runCount; ++r) e.input += " s" + std::to_string(r);
  e.input += random.chance(50) ? " \n" : " \r\n";

  e.corrconfig = "Generated fragments, one record per line.\n//EndofCommentary//\n";
  const int identifiers = random.between(1, 5);
  std::vector<std::pair<std::string, int>> blocks;  // identifier, first mass
  for (int id = 0; id < identifiers; ++id) {
    const std::string name = "Q" + std::to_string(seed % 1000) + "_" + std::to_string(id);
    const int base = random.between(50, 900);
    int fragments = random.between(1, 4);
    if (random.chance(5)) fragments = random.between(15, 17);
    for (int f = 0; f < fragments; ++f) {
      const int mass = base + random.between(0, 40);
      int length = random.between(1, 9);
      if (random.chance(5)) length = random.between(-3, 0);
      e.corrconfig += name + " " + std::to_string(mass) + " " + std::to_string(mass) + " " +
                      std::to_string(length - 1);
      std::string pairs;
      int total = 0;
      int shifts = 0;  // mass shifts of the types before the last, kept below 290
      // so that maxShift (the last type adds at most 12 * 9) stays within the matrix
      const int typeCount = random.chance(3) ? 0 : random.between(1, 6);
      for (int t = 0; t < typeCount; ++t) {
        const AtomType& type = types[random.between(0, static_cast<int>(types.size()) - 1)];
        const int k = static_cast<int>(type.abundance.size());
        const bool last = t + 1 == typeCount;
        int count = last ? random.between(1, 12) : random.between(0, k >= 2 ? largestAtomCount[k] : 30);
        if (!last && random.chance(60)) count = random.between(0, std::min(count, 12));
        while (!last && shifts + count * (k - 1) > 290) count /= 2;
        shifts += count * (k - 1);
        pairs += " " + type.name + " " + std::to_string(count);
        total += count;
      }
      e.corrconfig += " " + std::to_string(total) + pairs + "\n";
    }
    blocks.emplace_back(name, base);
  }
  // An identifier may come back later; an unlisted line in between keeps the
  // two blocks apart when it would follow itself.
  if (random.chance(30)) blocks.push_back(blocks[random.between(0, static_cast<int>(blocks.size()) - 1)]);

  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const auto& [name, base] = blocks[b];
    const bool follows = b > 0 && blocks[b - 1].first == name;
    if (follows || random.chance(20)) {
      e.input += "Unlisted" + std::to_string(random.between(0, 9)) + " 100";
      for (int r = 0; r < runCount; ++r) e.input += " " + intensity(random);
      e.input += "\n";
    }
    const int first = base - random.between(0, 3);
    const int last = base + random.between(0, 60);
    for (int m = first; m <= last; ++m) {
      if (m > first && random.chance(20)) continue;  // a gap
      e.input += name + " " + std::to_string(m);
      for (int r = 0; r < runCount; ++r) e.input += " " + intensity(random);
      e.input += "\n";
    }
  }
  if (random.chance(20)) e.input.pop_back();  // no final line feed

  if (random.chance(50)) {
    const int igzValues[] = {0, 1, 2, 3, 5, -1, -4};
    e.args = {"-igz", random.chance(5) ? "99999999999" : std::to_string(igzValues[random.between(0, 6)])};
  }
  // Half the experiments correct for a tracer purity: 0.5 to 1, with up to
  // nine digits, now and then the bounds themselves.
  if (random.chance(50)) {
    std::string purity = "0." + std::to_string(random.between(500000000, 999999999));
    if (random.chance(10)) purity = random.chance(50) ? "1" : "0.5";
    e.args.insert(e.args.begin(), {"--purity", purity});
  }
  // A third of them correct for the label's natural abundance, a third are
  // fitted by least squares (the active-set method where a value is negative).
  if (random.chance(33)) e.args.insert(e.args.begin(), "--tracer-na");
  if (random.chance(33)) e.args.insert(e.args.begin(), "--least-squares");
  e.args.insert(e.args.end(), {"input.txt", "raw.txt", "atom.txt"});
  return e;
}

struct Outcome {
  RunResult console;
  std::string errorLog;
  std::string rawData;
  std::string atomPercent;
  std::string table;
  std::string report;
};

// With withTable, the run also writes the long table and the report (their
// options before the others).
Outcome runExperiment(const std::string& binary, const Experiment& e, bool withTable) {
  TempDir work;
  writeFile(work.file("input.txt"), e.input);
  writeFile(work.file("corrconfig.cfg"), e.corrconfig);
  writeFile(work.file("isoconfig.cfg"), e.isoconfig);
  Outcome outcome;
  std::vector<std::string> args = e.args;
  if (withTable) args.insert(args.begin(), {"--report", "report.html", "--table", "table.tsv"});
  outcome.console = runProgram(binary, args, work.path());
  outcome.errorLog = readFile(work.file("error.log"));
  outcome.rawData = maskTitleTime(readFile(work.file("raw.txt")));
  outcome.atomPercent = maskTitleTime(readFile(work.file("atom.txt")));
  if (withTable) {
    outcome.table = readFile(work.file("table.tsv"));
    outcome.report = maskTitleTime(readFile(work.file("report.html")));
  }
  return outcome;
}

// Status, console, error.log and both result files of two runs are the same.
void expectSameResults(const Outcome& a, const Outcome& b) {
  EXPECT_EQ(a.console.status, b.console.status);
  EXPECT_EQ(a.console.out, b.console.out);
  EXPECT_EQ(a.console.err, b.console.err);
  EXPECT_EQ(a.errorLog, b.errorLog);
  EXPECT_EQ(a.rawData, b.rawData);
  EXPECT_EQ(a.atomPercent, b.atomPercent);
}

TEST(Parity, BothWordSizesWriteTheSameBytesOnGeneratedExperiments) {
  int corrected = 0;
  for (int c = 0; c < caseCount; ++c) {
    const Experiment e = makeExperiment(static_cast<std::uint64_t>(c) * 7919 + 1);
    const Outcome first = runExperiment(firstBinary, e, true);
    const Outcome second = runExperiment(secondBinary, e, true);
    const Outcome plain = runExperiment(firstBinary, e, false);
    SCOPED_TRACE("generated case " + std::to_string(c));
    EXPECT_EQ(0, first.console.status) << first.console.out.substr(first.console.out.size() > 300 ? first.console.out.size() - 300 : 0);
    expectSameResults(first, second);
    EXPECT_EQ(first.table, second.table);
    EXPECT_EQ(first.report, second.report);
    EXPECT_NE(std::string::npos, first.report.find("<span id=\"start-time\"><time></span>"));
    expectSameResults(plain, first);
    if (first.rawData.find('\n', first.rawData.find('\n') + 1) + 1 < first.rawData.size()) ++corrected;
    if (HasFailure()) break;
  }
  // The generator must really produce experiments with corrected rows.
  EXPECT_GT(corrected, caseCount / 2);
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <mervanto binary> <binary of the other word size> [cases]\n", argv[0]);
    return 2;
  }
  firstBinary = fs::absolute(argv[1]).string();
  secondBinary = fs::absolute(argv[2]).string();
  if (argc >= 4) caseCount = std::stoi(argv[3]);
  return RUN_ALL_TESTS();
}
