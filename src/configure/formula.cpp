// The built-in isotope abundances and the formula and label parsers.
#include "configure/configure.h"

#include <cstdlib>
#include <sstream>

namespace {
// The representative isotopic compositions of the elements (IUPAC, Isotopic
// compositions of the elements 2009, Berglund and Wieser, Pure Appl. Chem.
// 83 (2011) 397-410, as CIAAW publishes them).
const std::vector<ElementData> elements = {
    {"H", 1, 2, "0.999885 0.000115"},
    {"C", 12, 2, "0.9893 0.0107"},
    {"N", 14, 2, "0.99636 0.00364"},
    {"O", 16, 3, "0.99757 0.00038 0.00205"},
    {"F", 19, 1, "1"},
    {"Si", 28, 3, "0.92223 0.04685 0.03092"},
    {"P", 31, 1, "1"},
    {"S", 32, 5, "0.9499 0.0075 0.0425 0 0.0001"},
    {"Cl", 35, 3, "0.7576 0 0.2424"},
    {"Br", 79, 3, "0.5069 0 0.4931"},
    {"I", 127, 1, "1"},
};

// Counts above this are refused, so that no sum of counts or masses overflows.
constexpr int largestCount = 999999;

// Plain ASCII ranges, so the result depends on neither the locale nor the sign of char.
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Kept by hand in step with the elements table; an element added there has to be named here too,
// or the message leaves it out.
const char* const knownElements = "H, C, N, O, F, Si, P, S, Cl, Br or I";

// Reads one element symbol and its count at text[at]; false with problem.
bool readElementCount(std::string_view text, std::size_t& at, bool countRequired, const char* what,
                      ElementCount& result, std::string& problem) {
  // at moves past what is read, so the caller goes on from there. It may equal the text's size on
  // entry; the test below catches that, and substr(at) then gives an empty string instead of
  // throwing.
  const std::size_t start = at;
  if (at >= text.size() || !isUpper(text[at])) {
    problem = "malformed " + std::string(what) + " " + quoted(text) + " at " + quoted(text.substr(at)) +
              "; write element symbols with an upper-case first letter, each followed by its count, such as " +
              (countRequired ? "C3" : "C11H26NO2Si2");
    return false;
  }
  ++at;
  // A lower-case letter belongs to the symbol before it. "Si2" is therefore silicon, while "SI2"
  // is one sulfur and two iodine, and "Co" is refused as unknown instead of being read as C and O.
  if (at < text.size() && isLower(text[at])) ++at;
  const std::string_view symbol = text.substr(start, at - start);
  result.element = findElement(symbol);
  if (result.element == nullptr) {
    problem = "unknown element " + quoted(symbol) + " in the " + what + " " + quoted(text) + "; write " +
              knownElements + ", each with an upper-case first letter";
    return false;
  }
  const std::size_t digits = at;
  while (at < text.size() && isDigit(text[at])) ++at;
  // A formula may leave out a count of 1, but a label must say how many positions it means.
  if (at == digits) {
    if (countRequired) {
      problem = "the " + std::string(what) + " " + quoted(text) + " gives no number of positions; write the " +
                "element and how many of its atoms can carry the tracer, such as C3";
      return false;
    }
    result.count = 1;
    return true;
  }
  const std::string_view number = text.substr(digits, at - digits);
  // The length is tested first, so atoi sees at most six digits and cannot overflow; the largest
  // such number is 999999, which equals largestCount.
  if (number.size() > 6 || std::atoi(std::string(number).c_str()) == 0) {
    problem = "the count " + quoted(number) + " of " + std::string(symbol) + " in the " + what + " " +
              quoted(text) + " is " + (number.size() > 6 ? "too large" : "0") + "; write counts from 1 to " +
              std::to_string(largestCount);
    return false;
  }
  result.count = std::atoi(std::string(number).c_str());
  return true;
}
}  // namespace

const std::vector<ElementData>& builtInElements() { return elements; }

// Returns a pointer into the constant table, which stays valid while the program runs. The same
// element gives the same pointer each time, so the other functions compare elements by address.
const ElementData* findElement(std::string_view symbol) {
  for (const ElementData& element : elements) {
    if (symbol == element.symbol) return &element;
  }
  return nullptr;
}

// The position in the list is the mass shift, which is why gaps are written as 0. For S the values
// land at 0 to 4, with 0 at shift 3 and 0.0001 at shift 4.
IsotopeData isotopesOf(const ElementData& element) {
  IsotopeData data;
  data.isotopeCount = element.isotopeCount;
  std::istringstream in(element.abundances);
  for (int i = 0; i < element.isotopeCount; ++i) in >> data.abundance[i];
  return data;
}

int labelShiftOf(const ElementData& element) {
  const IsotopeData data = isotopesOf(element);
  int shift = 0;
  for (int i = 1; i < data.isotopeCount; ++i) {
    if (data.abundance[i] > 0) shift = i;
  }
  return shift;
}

// Returning the first match is right only while a formula lists each element once, as parseFormula
// and addAtoms keep it.
int countOf(const Formula& formula, const ElementData* element) {
  for (const ElementCount& entry : formula) {
    if (entry.element == element) return entry.count;
  }
  return 0;
}

// Labelled atoms count with the lightest isotope's mass number as well. For a parsed formula with
// each of the eleven elements at 999999 the sum is 393999606, so it still fits an int.
long long nominalMassOf(const Formula& formula) {
  long long mass = 0;
  for (const ElementCount& entry : formula) mass += static_cast<long long>(entry.count) * entry.element->massNumber;
  return mass;
}

bool parseFormula(std::string_view text, Formula& formula, Label& label, std::string& problem) {
  formula.clear();
  label = Label{};
  std::size_t at = 0;
  while (at < text.size()) {
    // Tested before an element is read, because readElementCount would take "La" for an unknown
    // symbol.
    if (text.substr(at, 3) == "Lab") {
      at += 3;
      ElementCount labelled;
      if (!readElementCount(text, at, true, "formula", labelled, problem)) return false;
      if (at != text.size()) {
        problem = "the formula " + quoted(text) + " goes on after its label at " + quoted(text.substr(at)) +
                  "; write the label last and only one, as in C11H26N1O2Si2LabC3";
        return false;
      }
      label.element = labelled.element;
      label.count = labelled.count;
      break;
    }
    ElementCount next;
    if (!readElementCount(text, at, false, "formula", next, problem)) return false;
    bool known = false;
    for (ElementCount& entry : formula) {
      if (entry.element != next.element) continue;
      known = true;
      // Both counts are at most 999999 here, so the sum reaches at most 1999998 before the limit
      // is checked and cannot overflow.
      entry.count += next.count;
      if (entry.count > largestCount) {
        problem = "the formula " + quoted(text) + " holds more than " + std::to_string(largestCount) + " atoms of " +
                  next.element->symbol + "; write counts from 1 to " + std::to_string(largestCount);
        return false;
      }
    }
    if (!known) formula.push_back(next);
  }
  // Catches an empty text and also a label alone, such as "LabC3", since the label adds nothing to
  // the formula.
  if (formula.empty()) {
    problem = "the formula " + quoted(text) + " holds no element; write the ion's formula, such as C11H26NO2Si2";
    return false;
  }
  return true;
}

// Accepts exactly one element with its count, so "C3N1" is refused for what follows the 3. label
// is set only on success.
bool parseLabel(std::string_view text, Label& label, std::string& problem) {
  std::size_t at = 0;
  ElementCount labelled;
  if (!readElementCount(text, at, true, "label", labelled, problem)) return false;
  if (at != text.size()) {
    problem = "the label " + quoted(text) + " goes on after its count; write one element and its number of "
              "labelled positions, such as C3";
    return false;
  }
  label.element = labelled.element;
  label.count = labelled.count;
  return true;
}
