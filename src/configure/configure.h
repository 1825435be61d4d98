// --configure: a table of fragments (ion formulas, or metabolites with their
// derivative and fragment) turned into corrconfig.cfg and isoconfig.cfg, with
// built-in isotope abundances. Reads and writes nothing but the table and
// the two new files; every problem comes back as text, nothing is logged.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"

// One element of the built-in table: the representative isotopic composition
// (IUPAC/CIAAW), lightest isotope first, a mass without an isotope as 0.
struct ElementData {
  const char* symbol;
  int massNumber;  // of the lightest isotope, which is also the most abundant one
  int isotopeCount;
  const char* abundances;  // the isotopeCount fractions as isoconfig.cfg gets them
};

// The element of symbol (exact, case-sensitive), or nullptr.
const ElementData* findElement(std::string_view symbol);
// Every element of the built-in table, in the table's order.
const std::vector<ElementData>& builtInElements();
// The element's abundances as numbers, index = mass shift over the lightest isotope.
IsotopeData isotopesOf(const ElementData& element);
// The mass shift a label of the element counts: that of its heaviest isotope
// with an abundance above 0 (0 for an element of one isotope).
int labelShiftOf(const ElementData& element);

// Element counts in the order the elements first appear (each element once).
struct ElementCount {
  const ElementData* element = nullptr;
  int count = 0;
};
using Formula = std::vector<ElementCount>;

// The labelled positions: an element and how many of its atoms can carry the tracer.
struct Label {
  const ElementData* element = nullptr;  // nullptr: no label given
  int count = 0;
};

// Parses an elemental formula ("C11H26NO2Si2", a count of 1 left out; an
// element may recur and its counts add up), optionally ending in a label
// "Lab" + element + count ("C11H26N1O2Si2LabC3"). False with problem set
// ("...; what to do") when it is malformed or names an unknown element.
bool parseFormula(std::string_view text, Formula& formula, Label& label, std::string& problem);
// Parses a label column ("C3", "N1", "H2", "O1"): an element and a count of at least 1.
bool parseLabel(std::string_view text, Label& label, std::string& problem);
// Count of element in formula (0 when absent).
int countOf(const Formula& formula, const ElementData* element);
// Sum of count * mass number over the formula.
long long nominalMassOf(const Formula& formula);

// Silyl and oxime groups added to a metabolite: each TBDMS replaces one H by
// C6H15Si, each TMS one H by C3H9Si, each MOX turns a C=O into C=N-OCH3 (a
// net gain of CH3N).
struct Derivative {
  int tbdms = 0;
  int tms = 0;
  int mox = 0;
};
// Parses "2TBDMS", "3TMS", "1MOX 2TMS" (groups separated by blanks, each
// name at most once, a count of 1 may be left out; names in any case).
bool parseDerivative(std::string_view text, Derivative& derivative, std::string& problem);

// The fragment ion of a derivatised metabolite by rule (M, M-15, M-57, M-85,
// M-159, f302), with the number of the metabolite's carbons it keeps, which
// are the default label. False with problem when the rule does not apply to
// the derivative or the metabolite.
bool applyFragmentRule(std::string_view fragment, const Formula& metabolite, const Derivative& derivative,
                       Formula& ion, int& keptCarbons, std::string& problem);

// One fragment record of corrconfig.cfg as --configure writes it.
struct AtomTypeCount {
  std::string name;  // the element's symbol, or symbol + "lab" for the label
  const ElementData* element = nullptr;
  int count = 0;
};
struct ConfiguredFragment {
  std::string identifier;
  int mass = 0;
  int seriesLength = 0;  // rows from mass on: mass .. mass + seriesLength - 1
  std::vector<AtomTypeCount> atomTypes;  // record order, the label last
  int line = 0;  // of the table
};

// The record of an ion with its label: atom types H, N, O, S, Si, C, the
// other elements in the formula's order, then the label type (name + "lab");
// types without atoms are left out. length 0 takes the default, shift * n + 1
// for n labelled positions. False with problem when the label does not fit
// the formula or the series or correction exceed what a run can do.
bool buildFragmentRecord(const Formula& ion, const Label& label, int length, ConfiguredFragment& record,
                         std::string& problem);

// A problem of the table at a line (0: of the file as a whole).
struct TableProblem {
  int line = 0;
  std::string text;  // "problem; what to do"
};

// Reads the whole table text (header line first; tab-, semicolon- or
// comma-separated, told from the header; quoted fields, a byte-order mark
// and Windows line ends allowed) into records, grouped by identifier in the
// order identifiers first appear. Every bad row adds a problem.
std::vector<ConfiguredFragment> readFragmentTable(std::string_view text, std::vector<TableProblem>& problems);

// The texts of both files for the records.
std::string formatFragmentConfig(const std::vector<ConfiguredFragment>& records);
std::string formatIsotopeConfig(const std::vector<ConfiguredFragment>& records);
// For this folder and its tests: corrconfig.cfg's commentary with its
// marker line, and one record's line.
std::string formatFragmentConfigHead();
std::string formatFragmentRecord(const ConfiguredFragment& record);

// Writes both files into directory under temporary names and links each into
// place, never over an existing file; on any failure neither is left
// behind. False with problem naming the file and the cause.
bool placeConfiguration(const std::string& directory, const std::string& fragmentText,
                        const std::string& isotopeText, std::string& problem);

// The whole command: reads tablePath, writes both files into the working
// directory; reports to out what it wrote, to err every problem, as
// "tablePath:line: problem; what to do". Returns the exit status (0 or 1).
int configureFromTable(const std::string& tablePath, std::ostream& out, std::ostream& err);
