// The table of fragments, the formula and derivative rules, the records and
// both files' texts, the library, and the placing of the files.
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configure/configure.h"
#include "support/test_support.h"

namespace {
// The formula as text, in its own order ("C2 H4 O2"), with the label ("| C3").
std::string describe(const Formula& formula, const Label& label = {}) {
  std::string text;
  for (const ElementCount& entry : formula) {
    text += (text.empty() ? "" : " ") + std::string(entry.element->symbol) + std::to_string(entry.count);
  }
  if (label.element != nullptr) text += " | " + std::string(label.element->symbol) + std::to_string(label.count);
  return text;
}

// The records of a table, each as corrconfig.cfg's line, or the problems.
std::string configure(const std::string& table) {
  std::vector<TableProblem> problems;
  const std::vector<ConfiguredFragment> records = readFragmentTable(table, problems);
  std::string text;
  for (const TableProblem& problem : problems) text += std::to_string(problem.line) + ": " + problem.text + "\n";
  for (const ConfiguredFragment& record : records) text += formatFragmentRecord(record);
  return text;
}

TEST(ParseFormula, ReadsCountsInFirstAppearanceOrderAndTheLabel) {
  struct Case {
    const char* text;
    const char* formula;
  };
  const Case cases[] = {
      {"C11H26NO2Si2", "C11 H26 N1 O2 Si2"},
      {"CH3COOH", "C2 H4 O2"},                   // an element may recur
      {"CCl4", "C1 Cl4"},                        // Cl is chlorine, not carbon and an l
      {"SiS", "Si1 S1"},
      {"C11H26N1O2Si2LabC3", "C11 H26 N1 O2 Si2 | C3"},  // IsoCorrectoR's notation
      {"C5H12N2O2LabN1", "C5 H12 N2 O2 | N1"},
      {"C999999", "C999999"},
  };
  for (const Case& c : cases) {
    Formula formula;
    Label label;
    std::string problem;
    EXPECT_TRUE(parseFormula(c.text, formula, label, problem)) << c.text << ": " << problem;
    EXPECT_EQ(c.formula, describe(formula, label)) << c.text;
  }
}

TEST(ApplyFragmentRule, DerivatisesAndCutsByTheRules) {
  struct Case {
    const char* metabolite;
    const char* derivative;
    const char* fragment;
    const char* ion;
    int keptCarbons;
  };
  const Case cases[] = {
      // Alanine, 2 TBDMS (each -H +C6H15Si): M C15H35NO2Si2.
      {"C3H7NO2", "2TBDMS", "M", "C15 H35 N1 O2 Si2", 3},
      {"C3H7NO2", "2TBDMS", "M-15", "C14 H32 N1 O2 Si2", 3},
      {"C3H7NO2", "2TBDMS", "M-57", "C11 H26 N1 O2 Si2", 3},
      {"C3H7NO2", "2TBDMS", "M-85", "C10 H26 N1 O1 Si2", 2},
      {"C3H7NO2", "2TBDMS", "m-159", "C8 H20 N1 Si1", 2},
      {"C5H11NO2", "2TBDMS", "f302", "C14 H32 N1 O2 Si2", 2},
      // TMS (-H +C3H9Si) and MOX (+CH3N); the other elements keep their order.
      {"C3H6O3", "2TMS", "M", "C9 H22 O3 Si2", 3},
      {"C5H6O5", "1MOX 2TMS", "M-15", "C11 H22 O5 N1 Si2", 5},
      {"C3H4O3", "MOX tms", "M", "C7 H15 O3 N1 Si1", 3},
      {"C3H8NO6P", "3TMS", "M-15", "C11 H29 N1 O6 P1 Si3", 3},
  };
  for (const Case& c : cases) {
    Formula metabolite;
    Label none;
    Derivative derivative;
    Formula ion;
    int kept = -1;
    std::string problem;
    ASSERT_TRUE(parseFormula(c.metabolite, metabolite, none, problem)) << problem;
    ASSERT_TRUE(parseDerivative(c.derivative, derivative, problem)) << problem;
    EXPECT_TRUE(applyFragmentRule(c.fragment, metabolite, derivative, ion, kept, problem)) << problem;
    EXPECT_EQ(c.ion, describe(ion)) << c.metabolite << " " << c.derivative << " " << c.fragment;
    EXPECT_EQ(c.keptCarbons, kept) << c.metabolite << " " << c.derivative << " " << c.fragment;
  }
}

// The record's atom types: H, N, O, S, Si, C, the others in the formula's
// order, the label last; the default series s * n + 1.
TEST(BuildFragmentRecord, OrdersTheAtomTypesAndSetsTheSeries) {
  EXPECT_EQ(configure("identifier\tformula\tlabel\n"
                      "iona\tClSiC4BrSNOH9\tC2\n"           // every fixed element, then Cl and Br in the formula's order
                      "ionb\tC5H12N2O2\tN1\n"               // the label's element loses its labelled atoms
                      "ionc\tC3H5O3\tO2\n"                  // 18O: two masses per label
                      "iond\tC2H6O\tH2\n"                   // deuterium
                      "ione\tC2H6OLabC2\n"                  // all carbons labelled: no C type
                      "ionf\tC2H3F3O2LabC2\n"),
            "iona 261 261 2 19 H 9 N 1 O 1 S 1 Si 1 C 2 Cl 1 Br 1 Clab 2\n"
            "ionb 132 132 1 21 H 12 N 1 O 2 C 5 Nlab 1\n"
            "ionc 89 89 4 11 H 5 O 1 C 3 Olab 2\n"
            "iond 46 46 2 9 H 4 O 1 C 2 Hlab 2\n"
            "ione 46 46 2 9 H 6 O 1 Clab 2\n"
            "ionf 116 116 2 10 H 3 O 2 F 3 Clab 2\n");
}

// Spreadsheet exports: any of the three separators, columns in any order
// and case, quoted fields with separators, quotes and line ends, a byte-order
// mark, Windows line ends, blank and empty rows, a trailing empty column.
TEST(ReadFragmentTable, ReadsEveryExportOfOneTable) {
  const std::string records =
      "Ala 260 260 3 42 H 26 N 1 O 2 Si 2 C 8 Clab 3\n"
      "Ala 232 232 2 40 H 26 N 1 O 1 Si 2 C 8 Clab 2\n";
  const char* const tables[] = {
      "identifier\tformula\tlabel\nAla\tC11H26NO2Si2\tC3\nAla\tC10H26NOSi2\tC2\n",
      "identifier,formula,label\nAla,C11H26NO2Si2,C3\nAla,C10H26NOSi2,C2",
      "\xEF\xBB\xBF\"Label\";\"Formula\";\"Identifier\";\"comment\";\r\n\"C3\";\"C11H26NO2Si2\";\"Ala\";"
      "\"[M-57]+; \"\"tert-butyl\"\"\r\nlost\";\r\n;;;;\r\n\r\nC2;C10H26NOSi2;Ala;;\r\n",
      "identifier , mz , formula , source\nAla , 260 , C11H26N1O2Si2LabC3 , \"Antoniewicz, 2007\"\n\n"
      "Ala , 232 , C10H26N1O1Si2LabC2 , \n",
      "IDENTIFIER\tmetabolite\tderivative\tfragment\tmass\tlength\n"
      "Ala\tC3H7NO2\t2TBDMS\tM-57\t260\t4\nAla\tC3H7NO2\t2TBDMS\tM-85\t\t\n",
  };
  for (const char* table : tables) EXPECT_EQ(records, configure(table)) << table;
}

// Rows of one identifier stand together in the order identifiers first
// appear; a given length replaces the default.
TEST(ReadFragmentTable, GroupsRowsByIdentifier) {
  EXPECT_EQ(configure("identifier,formula,label,length\nGly,C10H24NO2Si2,C2,\nAla,C11H26NO2Si2,C3,2\n"
                      "Gly,C9H24NOSi2,C1,3\n"),
            "Gly 246 246 2 39 H 24 N 1 O 2 Si 2 C 8 Clab 2\n"
            "Gly 218 218 2 37 H 24 N 1 O 1 Si 2 C 8 Clab 1\n"
            "Ala 260 260 1 42 H 26 N 1 O 2 Si 2 C 8 Clab 3\n");
}

// Problems of the table as a whole, of its header and of rows that only
// show in a table of their own; the line each is reported at.
TEST(ReadFragmentTable, RefusesTablesItCannotRead) {
  std::string sixteen = "identifier,formula\n";
  for (int n = 1; n <= 16; ++n) sixteen += "Ala,C" + std::to_string(n) + "H4LabC1\n";
  struct Case {
    std::string table;
    const char* problems;
  };
  const Case cases[] = {
      {"", "1: the table holds no header line; name the columns identifier, formula and label, or identifier, "
           "metabolite, derivative and fragment\n"},
      {"identifier,formula\n\n", "1: the table holds no fragment; write one row per fragment under the header\n"},
      {"formula,label\nC3H7NO2,C1\n", "1: the header names no column identifier; name the columns identifier, "
                                      "formula and label, or identifier, metabolite, derivative and fragment\n"},
      {"identifier,metabolite,derivative\nAla,C3H7NO2,2TBDMS\n",
       "1: the header names neither a column formula nor the columns metabolite, derivative and fragment; name one "
       "of them\n"},
      {"identifier,formula\nAla,\"C3H7NO2\n", "2: a quoted field opened here is not closed; end it with a quote\n"},
      {"identifier,formula,,\nAla,C3LabC1,,x\n",
       "2: the value \"x\" stands in a column without a name; name the column or remove the value\n"},
      {"identifier\tformula\nAla\tC1234567LabC1\nAla\tC3LabC1C\n",
       "2: the count \"1234567\" of C in the formula \"C1234567LabC1\" is too large; write counts from 1 to 999999\n"
       "3: the formula \"C3LabC1C\" goes on after its label at \"C\"; write the label last and only one, as in "
       "C11H26N1O2Si2LabC3\n"},
      {sixteen, "17: Ala has more than 15 fragments, and a run reads at most 15 of an identifier; remove the others\n"},
  };
  for (const Case& c : cases) {
    std::vector<TableProblem> problems;
    const std::vector<ConfiguredFragment> records = readFragmentTable(c.table, problems);
    std::string text;
    for (const TableProblem& problem : problems) text += std::to_string(problem.line) + ": " + problem.text + "\n";
    EXPECT_EQ(c.problems, text) << c.table;
  }
}

// Every built-in element: abundances adding up to 1, the mass number of its
// lightest isotope, which carries most of the abundance.
TEST(BuiltInElements, AreWholeCompositions) {
  std::map<std::string, int> massNumbers;
  for (const ElementData& element : builtInElements()) {
    const IsotopeData data = isotopesOf(element);
    double sum = 0;
    for (int i = 0; i < data.isotopeCount; ++i) sum += data.abundance[i];
    EXPECT_NEAR(1.0, sum, 1e-9) << element.symbol;
    EXPECT_GT(data.abundance[0], 0.5) << element.symbol;
    massNumbers[element.symbol] = element.massNumber;
  }
  const std::map<std::string, int> expected = {{"H", 1},   {"C", 12},  {"N", 14},  {"O", 16},
                                               {"F", 19},  {"Si", 28}, {"P", 31},  {"S", 32},
                                               {"Cl", 35}, {"Br", 79}, {"I", 127}};
  EXPECT_EQ(expected, massNumbers);
  EXPECT_EQ(2, labelShiftOf(*findElement("O")));
  EXPECT_EQ(4, labelShiftOf(*findElement("S")));
  EXPECT_EQ(1, labelShiftOf(*findElement("C")));
}

TEST(FormatIsotopeConfig, ListsTheUsedTypesInTheRecordsOrder) {
  std::vector<TableProblem> problems;
  const std::vector<ConfiguredFragment> records =
      readFragmentTable("identifier,formula\nx,C2H3BrClLabC1\ny,C2H6SLabN0\nz,CH3ILabC1\n", problems);
  ASSERT_EQ(1u, problems.size());  // y: the label of no position
  EXPECT_EQ(formatIsotopeConfig(records),
            "H 1 2 0.999885 0.000115\n"
            "C 12 2 0.9893 0.0107\n"
            "Br 79 3 0.5069 0 0.4931\n"
            "Cl 35 3 0.7576 0 0.2424\n"
            "I 127 1 1\n"
            "Clab 12 2 0.9893 0.0107\n");
}

// A library row, written by hand as the ion's formula with its label.
struct HandWritten {
  const char* identifier;
  int mass;
  const char* formula;
};
const HandWritten handWritten[] = {
    {"Ala", 260, "C11H26NO2Si2LabC3"},  {"Ala", 232, "C10H26NOSi2LabC2"},   {"Ala", 158, "C8H20NSiLabC2"},
    {"Gly", 246, "C10H24NO2Si2LabC2"},  {"Gly", 218, "C9H24NOSi2LabC1"},    {"Gly", 144, "C7H18NSiLabC1"},
    {"Val", 288, "C13H30NO2Si2LabC5"},  {"Val", 260, "C12H30NOSi2LabC4"},   {"Val", 186, "C10H24NSiLabC4"},
    {"Val", 302, "C14H32NO2Si2LabC2"},  {"Leu", 274, "C13H32NOSi2LabC5"},   {"Leu", 200, "C11H26NSiLabC5"},
    {"Ile", 274, "C13H32NOSi2LabC5"},   {"Ile", 200, "C11H26NSiLabC5"},     {"Pro", 286, "C13H28NO2Si2LabC5"},
    {"Pro", 258, "C12H28NOSi2LabC4"},   {"Pro", 184, "C10H22NSiLabC4"},     {"Met", 320, "C13H30NO2SSi2LabC5"},
    {"Met", 292, "C12H30NOSSi2LabC4"},  {"Met", 218, "C10H24NSSiLabC4"},    {"Met", 302, "C14H32NO2Si2LabC2"},
    {"Ser", 390, "C17H40NO3Si3LabC3"},  {"Ser", 362, "C16H40NO2Si3LabC2"},  {"Ser", 288, "C14H34NOSi2LabC2"},
    {"Ser", 302, "C14H32NO2Si2LabC2"},  {"Thr", 404, "C18H42NO3Si3LabC4"},  {"Thr", 376, "C17H42NO2Si3LabC3"},
    {"Phe", 336, "C17H30NO2Si2LabC9"},  {"Phe", 308, "C16H30NOSi2LabC8"},   {"Phe", 234, "C14H24NSiLabC8"},
    {"Phe", 302, "C14H32NO2Si2LabC2"},  {"Asp", 418, "C18H40NO4Si3LabC4"},  {"Asp", 390, "C17H40NO3Si3LabC3"},
    {"Asp", 316, "C15H34NO2Si2LabC3"},  {"Asp", 302, "C14H32NO2Si2LabC2"},  {"Glu", 432, "C19H42NO4Si3LabC5"},
    {"Glu", 404, "C18H42NO3Si3LabC4"},  {"Glu", 330, "C16H36NO2Si2LabC4"},  {"Glu", 302, "C14H32NO2Si2LabC2"},
    {"Lys", 431, "C20H47N2O2Si3LabC6"}, {"Lys", 329, "C17H41N2Si2LabC5"},   {"His", 440, "C20H42N3O2Si3LabC6"},
    {"His", 338, "C17H36N3Si2LabC5"},   {"Tyr", 466, "C23H44NO3Si3LabC9"},  {"Tyr", 438, "C22H44NO2Si3LabC8"},
    {"Tyr", 302, "C14H32NO2Si2LabC2"},
    {"Lac", 234, "C9H22O3Si2LabC3"},    {"Lac", 219, "C8H19O3Si2LabC3"},    {"Pyr", 189, "C7H15NO3SiLabC3"},
    {"Pyr", 174, "C6H12NO3SiLabC3"},    {"Suc", 262, "C10H22O4Si2LabC4"},   {"Suc", 247, "C9H19O4Si2LabC4"},
    {"Fum", 260, "C10H20O4Si2LabC4"},   {"Fum", 245, "C9H17O4Si2LabC4"},    {"Mal", 350, "C13H30O5Si3LabC4"},
    {"Mal", 335, "C12H27O5Si3LabC4"},   {"Cit", 480, "C18H40O7Si4LabC6"},   {"Cit", 465, "C17H37O7Si4LabC6"},
    {"AKG", 319, "C12H25NO5Si2LabC5"},  {"AKG", 304, "C11H22NO5Si2LabC5"},  {"Glyc", 322, "C12H30O4Si3LabC3"},
    {"Glyc", 307, "C11H27O4Si3LabC3"},
};

// The mz column of a library file, row by row, read here on its own.
std::vector<int> mzColumn(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> header;
  std::istringstream names(line);
  for (std::string name; std::getline(names, name, '\t');) header.push_back(name);
  const std::size_t at = static_cast<std::size_t>(std::find(header.begin(), header.end(), "mz") - header.begin());
  std::vector<int> mz;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (at < fields.size()) mz.push_back(std::stoi(fields[at]));
  }
  return mz;
}

// Every row of the library configures, its nominal mass is the literature's
// m/z, its record is that of the ion's formula written by hand, and its
// atom counts times the mass numbers in isoconfig.cfg add up to its mass.
TEST(Library, EveryRowIsTheRecordOfItsIonFormula) {
  std::map<std::pair<std::string, int>, int> unused;
  for (const HandWritten& row : handWritten) unused[{row.identifier, row.mass}] += 1;
  for (const char* file : {"tbdms-amino-acids.tsv", "tms-organic-acids.tsv"}) {
    const std::string text = readFile(std::string(MERVANTO_TEST_DATA) + "/../fragments/" + file);
    std::vector<TableProblem> problems;
    const std::vector<ConfiguredFragment> records = readFragmentTable(text, problems);
    for (const TableProblem& problem : problems) ADD_FAILURE() << file << ":" << problem.line << ": " << problem.text;
    const std::vector<int> mz = mzColumn(text);
    ASSERT_EQ(mz.size(), records.size()) << file;
    std::map<std::string, int> massNumbers;
    std::istringstream isotopes(formatIsotopeConfig(records));
    for (std::string line; std::getline(isotopes, line);) {
      std::istringstream words(line);
      std::string name;
      int massNumber = 0;
      words >> name >> massNumber;
      massNumbers[name] = massNumber;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      const ConfiguredFragment& record = records[i];
      // The table's rows of one identifier stand together, so the order is the table's.
      EXPECT_EQ(mz[i], record.mass) << file << " line " << record.line;
      int composition = 0;
      for (const AtomTypeCount& type : record.atomTypes) composition += type.count * massNumbers.at(type.name);
      EXPECT_EQ(record.mass, composition) << file << " line " << record.line;
      const HandWritten* hand = nullptr;
      for (const HandWritten& row : handWritten) {
        if (record.identifier == row.identifier && record.mass == row.mass) hand = &row;
      }
      ASSERT_NE(nullptr, hand) << file << " line " << record.line << ": no hand-written formula";
      unused[{hand->identifier, hand->mass}] -= 1;
      EXPECT_EQ(configure(std::string("identifier\tformula\n") + hand->identifier + "\t" + hand->formula + "\n"),
                formatFragmentRecord(record))
          << file << " line " << record.line;
    }
  }
  for (const auto& [row, count] : unused) EXPECT_EQ(0, count) << row.first << " " << row.second;
}

// Neither file is left behind when the second cannot be linked into place,
// and no temporary file either.
TEST(PlaceConfiguration, LeavesNoHalfPair) {
  TempDir work;
  writeFile(work.file("isoconfig.cfg"), "mine\n");
  std::string problem;
  EXPECT_FALSE(placeConfiguration(work.path(), "records\n", "isotopes\n", problem));
  EXPECT_EQ("isoconfig.cfg: the file exists already; move it away first, since --configure writes no "
            "configuration over another\n",
            problem);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{"isoconfig.cfg"}, names);
  EXPECT_EQ("mine\n", readFile(work.file("isoconfig.cfg")));

  std::filesystem::remove(work.file("isoconfig.cfg"));
  EXPECT_TRUE(placeConfiguration(work.path(), "records\n", "isotopes\n", problem));
  EXPECT_EQ("records\n", readFile(work.file("corrconfig.cfg")));
  EXPECT_EQ("isotopes\n", readFile(work.file("isoconfig.cfg")));
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(work.path()), std::filesystem::directory_iterator()));
}
}  // namespace
