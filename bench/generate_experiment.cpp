// Writes a large, deterministic mervanto experiment: input table,
// corrconfig.cfg and isoconfig.cfg, in the folder given.
//
//   generate_experiment DIR [--runs N] [--identifiers N] [--masses N]
//                           [--fragments N] [--seed N]
//
// Each identifier is a TBDMS-like derivative: its block covers `masses`
// consecutive nominal masses, split evenly into `fragments` fragment series.
// The configuration lists the identifiers in a shuffled order, so lookups
// meet them anywhere in the file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {
// With these defaults the input table has 700 * 20 = 14000 rows of 500 intensities, seven million
// numbers, and each identifier's 20 masses fall into 4 series of 5.
struct Parameters {
  std::string folder;
  int runs = 500;
  int identifiers = 700;
  int masses = 20;
  int fragments = 4;
  std::uint64_t seed = 20261222;
};

[[noreturn]] void usage() {
  std::cerr << "usage: generate_experiment DIR [--runs N] [--identifiers N] [--masses N] "
               "[--fragments N] [--seed N]\n";
  std::exit(2);
}

// Flags come in pairs with their values, so a flag at the end without one leads to the usage
// message, as an unknown flag does. A later repeat of a flag replaces the earlier value.
Parameters parse(int argc, char** argv) {
  Parameters p;
  if (argc < 2) usage();
  p.folder = argv[1];
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) usage();
    const std::string flag = argv[i];
    const long long value = std::atoll(argv[i + 1]);
    if (flag == "--runs") p.runs = static_cast<int>(value);
    else if (flag == "--identifiers") p.identifiers = static_cast<int>(value);
    else if (flag == "--masses") p.masses = static_cast<int>(value);
    else if (flag == "--fragments") p.fragments = static_cast<int>(value);
    else if (flag == "--seed") p.seed = static_cast<std::uint64_t>(value);
    else usage();
  }
  // The upper limits are those of src/base/tables.h: maxRuns, blockMasses and maxFragments. Having
  // no more fragments than masses keeps the series length in main at 1 or more, which the
  // remainder taken there needs.
  if (p.runs < 0 || p.runs > 500 || p.identifiers < 1 || p.masses < 1 || p.masses > 500 ||
      p.fragments < 1 || p.fragments > 15 || p.fragments > p.masses) {
    std::cerr << "generate_experiment: parameters out of range\n";
    std::exit(2);
  }
  return p;
}

// One line of corrconfig.cfg: mass is the first mass of the series, c to s are atom counts, and
// label is the count written for atom type Cb.
struct Fragment {
  int mass;
  int seriesLength;
  int c, h, n, o, si, s, label;
};

// An intensity as an instrument export writes it: mostly whole counts, some
// with decimals, some in exponent form, now and then an empty peak.
std::string intensity(std::mt19937_64& random, double expected) {
  std::uniform_real_distribution<double> noise(0.9, 1.1);
  const double value = expected * noise(random);
  char text[40];
  // Drawn before the test for small values, so that a value written as "0" uses up as many random
  // numbers as any other.
  const unsigned form = static_cast<unsigned>(random() % 20);
  if (value < 1.0 || form == 0) return "0";
  // Of the 20 equally likely forms, 0 gives an empty peak, 1 to 13 a whole count, 14 to 17 two
  // decimals and 18 and 19 an exponent: 12345.678 becomes 12346, 12345.68 or 1.23457e+04.
  if (form < 14) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else if (form < 18) {
    std::snprintf(text, sizeof text, "%.2f", value);
  } else {
    std::snprintf(text, sizeof text, "%.5e", value);
  }
  return text;
}
}  // namespace

int main(int argc, char** argv) {
  const Parameters p = parse(argc, argv);
  // Everything random comes from this one engine in program order, so adding, removing or moving a
  // draw changes all that is generated after it for the same seed.
  std::mt19937_64 random(p.seed);

  std::ofstream iso(p.folder + "/isoconfig.cfg", std::ios::binary);
  // A record holds the name, the mass number, the isotope count and that many abundances. Cb
  // repeats the values of C under its own name, so that the two kinds of carbon are counted apart.
  iso << "H 1 2 0.999885 0.000115\n"
         "C 12 2 0.9893 0.0107\n"
         "Cb 12 2 0.9893 0.0107\n"
         "N 14 2 0.99636 0.00364\n"
         "O 16 3 0.99757 0.00038 0.00205\n"
         "Si 28 3 0.92223 0.04685 0.03092\n"
         "S 32 4 0.9499 0.0075 0.0425 0.0001\n";

  // Rounded down: 20 masses in 4 fragments give 5 each, and so do 22, where the last two masses
  // get input rows but belong to no fragment.
  const int seriesLength = p.masses / p.fragments;
  std::vector<std::string> names;
  std::vector<int> firstMass;
  std::vector<std::vector<Fragment>> fragments(p.identifiers);
  for (int i = 0; i < p.identifiers; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Cmpd%05d_TBDMS", i + 1);
    names.push_back(name);
    const int base = 150 + static_cast<int>(random() % 400);
    firstMass.push_back(base);
    for (int f = 0; f < p.fragments; ++f) {
      Fragment fragment{};
      // The series follow each other without a gap: base 150 and length 5 give first masses 150,
      // 155, 160 and 165.
      fragment.mass = base + f * seriesLength;
      fragment.seriesLength = seriesLength;
      fragment.c = 6 + static_cast<int>(random() % 15);
      fragment.h = 15 + static_cast<int>(random() % 40);
      fragment.n = static_cast<int>(random() % 3);
      fragment.o = 1 + static_cast<int>(random() % 4);
      fragment.si = 1 + static_cast<int>(random() % 3);
      fragment.s = static_cast<int>(random() % 4 == 0);
      // A series of 5 masses gets 4 or 3 labelled atoms; the lower bound of 1 matters for series
      // of one or two masses.
      fragment.label = std::max(1, seriesLength - 1 - static_cast<int>(random() % 2));
      fragments[i].push_back(fragment);
    }
  }

  std::vector<int> order(p.identifiers);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random);
  std::ofstream config(p.folder + "/corrconfig.cfg", std::ios::binary);
  config << "Generated benchmark experiment: TBDMS-like derivatives, the backbone carbons\n"
            "(atom type Cb) listed last as the labelled atoms.\n//EndofCommentary//\n";
  for (const int i : order) {
    for (const Fragment& f : fragments[i]) {
      // The total tells where a record's counts end, so it must cover every count written below. A
      // zero N or S is left out of the line and adds nothing here.
      const int total = f.c + f.h + f.n + f.o + f.si + f.s + f.label;
      // The second number of the range is an offset, not a mass: a series of 5 from mass 150 is
      // written as 150 150 4 and ends at 154.
      config << names[i] << ' ' << f.mass << ' ' << f.mass << ' ' << f.seriesLength - 1 << ' ' << total
             << " H " << f.h;
      if (f.n > 0) config << " N " << f.n;
      config << " O " << f.o;
      if (f.s > 0) config << " S " << f.s;
      config << " Si " << f.si << " C " << f.c << " Cb " << f.label << '\n';
    }
  }

  std::ofstream input(p.folder + "/input.txt", std::ios::binary);
  input << "Compound Mass";
  for (int r = 0; r < p.runs; ++r) input << " run_" << r + 1;
  input << " \n";
  std::vector<double> level(p.runs);
  std::string line;
  for (int i = 0; i < p.identifiers; ++i) {
    for (int r = 0; r < p.runs; ++r) {
      // Uniform in the logarithm, so each decade from 1e3 to 1e7 is equally likely. The level is
      // drawn once per identifier and run, and all rows of the block share it.
      level[r] = std::exp(std::uniform_real_distribution<double>(std::log(1e3), std::log(1e7))(random));
    }
    for (int m = 0; m < p.masses; ++m) {
      // Intensities fall along a series and start again at the next fragment: factors 1, 0.286,
      // 0.167, 0.118 and 0.091 for a length of 5.
      const double fall = 1.0 / (1.0 + 2.5 * (m % seriesLength));
      line = names[i] + ' ' + std::to_string(firstMass[i] + m);
      for (int r = 0; r < p.runs; ++r) {
        line += ' ';
        line += intensity(random, level[r] * fall);
      }
      line += '\n';
      input << line;
    }
  }
  // A stream stays failed after an open or write that failed, so this also sees earlier failures.
  // The folder is not created here and must exist.
  if (!input || !config || !iso) {
    std::cerr << "generate_experiment: could not write into " << p.folder << "\n";
    return 1;
  }
  return 0;
}
