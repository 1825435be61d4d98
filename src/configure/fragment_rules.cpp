// The derivative and fragment rules of GC-MS derivatives, and the fragment
// record of an ion: its atom types in the fixed order, the label last, the
// series and the limits of the run's correction.
#include "configure/configure.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "correction/correction.h"

namespace {
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Adds delta atoms of symbol to formula (appended when new); false when the
// count would fall below 0.
bool addAtoms(Formula& formula, const char* symbol, int delta) {
  // An entry may fall to 0 and stay in the formula; applyFragmentRule removes such entries at the
  // end. When false is returned, the formula is unchanged.
  const ElementData* element = findElement(symbol);
  for (ElementCount& entry : formula) {
    if (entry.element != element) continue;
    if (entry.count + delta < 0) return false;
    entry.count += delta;
    return true;
  }
  if (delta < 0) return false;
  // A delta of 0 for an absent element adds no entry, so a derivative without MOX does not bring
  // an empty N into the formula.
  if (delta > 0) formula.push_back(ElementCount{element, delta});
  return true;
}

// std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
std::string upperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// One group of the derivative: optional count, then the name.
bool readDerivativeGroup(std::string_view word, std::string_view whole, Derivative& derivative, std::string& problem) {
  // The leading digits are the count and the rest is the name: "2TBDMS" splits into 2 and TBDMS,
  // and "TMS" alone means 1.
  std::size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  const std::string name = upperCase(word.substr(digits));
  int count = 1;
  // Three or more digits become 100, which the range check below refuses; a long number thus never
  // reaches atoi. The message quotes the digits as they were written.
  if (digits > 0) count = digits > 2 ? 100 : std::atoi(std::string(word.substr(0, digits)).c_str());
  int* slot = name == "TBDMS" ? &derivative.tbdms : name == "TMS" ? &derivative.tms : name == "MOX" ? &derivative.mox
                                                                                                    : nullptr;
  if (slot == nullptr) {
    problem = "unknown derivative group " + quoted(word) + " in " + quoted(whole) +
              "; write counts of TBDMS, TMS and MOX, such as 2TBDMS or 1MOX 2TMS";
    return false;
  }
  // A slot other than 0 means that the group was already named. This holds because parseDerivative
  // starts from zeros and a count of 0 is refused below.
  if (*slot != 0) {
    problem = "the derivative " + quoted(whole) + " names " + name + " twice; write each group once with its count";
    return false;
  }
  if (count < 1 || count > 20) {
    problem = "the derivative " + quoted(whole) + " gives " + name + " the count " +
              std::string(word.substr(0, digits)) + "; write a count from 1 to 20";
    return false;
  }
  *slot = count;
  return true;
}

// The metabolite with its derivative groups; false when the metabolite has
// too few hydrogens or oxygens for them.
bool derivatise(const Formula& metabolite, const Derivative& derivative, Formula& result, std::string& problem) {
  const int silyl = derivative.tbdms + derivative.tms;
  // The shortage has to be found here: the net changes below add hydrogens, so addAtoms would not
  // notice that there were too few to replace.
  if (countOf(metabolite, findElement("H")) < silyl) {
    problem = "the metabolite has fewer hydrogens than the " + std::to_string(silyl) +
              " that its silyl groups replace; check the metabolite's formula and the derivative";
    return false;
  }
  // Each MOX needs a carbon and an oxygen of its own. The formula cannot show whether they form a
  // C=O, so only their numbers are compared.
  if (countOf(metabolite, findElement("O")) < derivative.mox || countOf(metabolite, findElement("C")) < derivative.mox) {
    problem = "the metabolite has fewer C=O groups than its " + std::to_string(derivative.mox) +
              " MOX; check the metabolite's formula and the derivative";
    return false;
  }
  result = metabolite;
  // TBDMS: -H +C6H15Si; TMS: -H +C3H9Si; MOX: +CH3N.
  addAtoms(result, "C", 6 * derivative.tbdms + 3 * derivative.tms + derivative.mox);
  // Each factor is already net of the replaced hydrogen: 15 - 1 = 14 for TBDMS and 9 - 1 = 8 for
  // TMS. Alanine, C3H7NO2, with 2TBDMS becomes C15H35NO2Si2.
  addAtoms(result, "H", 14 * derivative.tbdms + 8 * derivative.tms + 3 * derivative.mox);
  addAtoms(result, "N", derivative.mox);
  addAtoms(result, "Si", silyl);
  return true;
}

// A loss from the derivatised molecule, as (symbol, count) pairs.
struct Loss {
  // The counts are positive; applyFragmentRule negates them when it takes the loss away.
  const char* symbol;
  int count;
};
}  // namespace

// Splits the text at blanks and tabs and hands each word to readDerivativeGroup, which fills one
// field of derivative. The whole text goes along for the messages.
bool parseDerivative(std::string_view text, Derivative& derivative, std::string& problem) {
  derivative = Derivative{};
  std::size_t at = 0;
  bool any = false;
  while (at < text.size()) {
    if (text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    if (!readDerivativeGroup(text.substr(at, end - at), text, derivative, problem)) return false;
    any = true;
    at = end;
  }
  // Reached without a group when the text is empty or holds only blanks.
  if (!any) {
    problem = "no derivative given; write counts of TBDMS, TMS and MOX, such as 2TBDMS or 1MOX 2TMS";
    return false;
  }
  return true;
}

// Picks the loss of the named fragment, adds the derivative groups to the metabolite and subtracts
// the loss. Alanine with 2TBDMS and M-57 goes from C15H35NO2Si2 to C11H26NO2Si2, mass 260, and
// keeps its 3 carbons. keptCarbons counts carbons of the metabolite only, not those of the added
// groups.
bool applyFragmentRule(std::string_view fragment, const Formula& metabolite, const Derivative& derivative,
                       Formula& ion, int& keptCarbons, std::string& problem) {
  const std::string rule = upperCase(fragment);
  const int carbons = countOf(metabolite, findElement("C"));
  const int oxygens = countOf(metabolite, findElement("O"));
  const int nitrogens = countOf(metabolite, findElement("N"));
  const int silyl = derivative.tbdms + derivative.tms;
  // Sets the problem and returns false, so that a rule can refuse in a single return statement.
  auto refuse = [&](const std::string& why) {
    problem = "the fragment " + quoted(fragment) + " does not apply here: " + why +
              "; choose a fragment of the derivative, or give the ion's formula instead";
    return false;
  };
  std::vector<Loss> losses;
  keptCarbons = carbons;
  if (rule == "M") {
  } else if (rule == "M-15") {
    // Both TMS and TBDMS carry methyl groups on silicon, so either one will do; M-57 and the rules
    // after it need TBDMS itself.
    if (silyl == 0) return refuse("it loses a methyl group of a TMS or TBDMS group, and the derivative has none");
    losses = {{"C", 1}, {"H", 3}};
  } else if (rule == "M-57") {
    if (derivative.tbdms == 0) return refuse("it loses the tert-butyl group of a TBDMS group, and the derivative has none");
    losses = {{"C", 4}, {"H", 9}};
  } else if (rule == "M-85" || rule == "M-159") {
    if (derivative.tbdms == 0) return refuse("it loses a TBDMS group's tert-butyl, and the derivative has no TBDMS");
    // A carboxyl group needs one carbon and two oxygens; the formula shows no structure, so this
    // is the least that can be asked.
    if (carbons < 1 || oxygens < 2) return refuse("it loses the carboxyl group, and the metabolite has none");
    // M-85: tert-butyl and CO (C1); M-159: the carboxyl with its TBDMS group, COO-Si(CH3)2C(CH3)3.
    if (rule == "M-85") {
      losses = {{"C", 5}, {"H", 9}, {"O", 1}};
    } else {
      // The carboxyl COO gives C1 and O2, and Si(CH3)2C(CH3)3 gives C6, H15 and Si1: 84 + 15 + 32
      // + 28 = 159.
      losses = {{"C", 7}, {"H", 15}, {"O", 2}, {"Si", 1}};
    }
    // Both fragments lose the carboxyl carbon, the only carbon of the metabolite among those lost,
    // so the default label gets one position fewer.
    keptCarbons = carbons - 1;
  } else if (rule == "F302") {
    if (derivative.tbdms < 2 || derivative.tms > 0 || derivative.mox > 0) {
      return refuse("it is the TBDMS amino acids' C1-C2 ion, and the derivative is not two or more TBDMS groups alone");
    }
    if (carbons < 3 || nitrogens < 1 || oxygens < 2) {
      return refuse("it needs an amino acid with a carboxyl group, an amine and a beta carbon");
    }
    // [TBDMS-NH=CH-COO-TBDMS]+, C1 and C2 of the amino acid.
    ion.clear();
    // This ion has the same composition for each amino acid, C14H32NO2Si2 with mass 168 + 32 + 14
    // + 32 + 56 = 302. It is therefore built directly and returned without derivatise or a loss.
    addAtoms(ion, "C", 14);
    addAtoms(ion, "H", 32);
    addAtoms(ion, "N", 1);
    addAtoms(ion, "O", 2);
    addAtoms(ion, "Si", 2);
    keptCarbons = 2;
    return true;
  } else {
    problem = "unknown fragment " + quoted(fragment) +
              "; write M, M-15, M-57, M-85, M-159 or f302, or give the ion's formula instead";
    return false;
  }
  if (!derivatise(metabolite, derivative, ion, problem)) return false;
  for (const Loss& loss : losses) {
    if (!addAtoms(ion, loss.symbol, -loss.count)) {
      return refuse(std::string("the derivatised molecule has too few atoms of ") + loss.symbol + " for its loss");
    }
  }
  // A loss can use up an element: M-159 on a derivative with a single TBDMS takes its only
  // silicon. Such entries go, so the ion lists just the elements it has.
  ion.erase(std::remove_if(ion.begin(), ion.end(), [](const ElementCount& e) { return e.count == 0; }), ion.end());
  return true;
}

// label.element must not be nullptr; a caller without a label has to fill in a default first. Only
// atomTypes, mass and seriesLength are set here, identifier and line are left alone. On failure
// atomTypes may already hold the new types.
bool buildFragmentRecord(const Formula& ion, const Label& label, int length, ConfiguredFragment& record,
                         std::string& problem) {
  const ElementData& labelled = *label.element;
  const int available = countOf(ion, label.element);
  const std::string labelText = std::string(labelled.symbol) + std::to_string(label.count);
  if (labelShiftOf(labelled) == 0) {
    problem = std::string("the label ") + labelText + " is of an element with a single stable isotope, which " +
              "cannot carry a tracer; label C, N, H or O";
    return false;
  }
  if (label.count > available) {
    problem = "the label " + labelText + " is larger than the formula's " + std::to_string(available) + " atoms of " +
              labelled.symbol + "; give at most the element's count of the formula";
    return false;
  }
  record.atomTypes.clear();
  auto add = [&](const ElementData* element, int count, const std::string& name) {
    if (count > 0) record.atomTypes.push_back(AtomTypeCount{name, element, count});
  };
  // Labelled atoms form a type of their own, so they are taken off the plain one: C11 with label
  // C3 gives C 8 and Clab 3. If all atoms are labelled, the plain type falls to 0 and add leaves
  // it out.
  auto countWithoutLabel = [&](const ElementData* element) {
    return countOf(ion, element) - (element == label.element ? label.count : 0);
  };
  static const char* const fixedOrder[] = {"H", "N", "O", "S", "Si", "C"};
  for (const char* symbol : fixedOrder) {
    const ElementData* element = findElement(symbol);
    add(element, countWithoutLabel(element), symbol);
  }
  for (const ElementCount& entry : ion) {
    // Elements of the fixed order were added above; without this test they would be listed twice.
    if (std::find(std::begin(fixedOrder), std::end(fixedOrder), std::string_view(entry.element->symbol)) !=
        std::end(fixedOrder)) {
      continue;
    }
    add(entry.element, countWithoutLabel(entry.element), entry.element->symbol);
  }
  // The label type has to come last: the loop below knows it by its position.
  add(label.element, label.count, std::string(labelled.symbol) + "lab");

  // The run's limits: the atom types of a record, the expansion of every
  // corrected atom type, the series' rows and the correction matrix.
  if (static_cast<int>(record.atomTypes.size()) > atomTypeSlots) {
    problem = "the ion has more atom types than the " + std::to_string(atomTypeSlots) + " a record may hold";
    return false;
  }
  // The same sum as in computeMaxShift: one shift for the lightest ion plus count * (isotopes - 1)
  // for each type. H 26, N 1, O 2, Si 2, C 8 and Clab 3 give 26 + 1 + 4 + 4 + 8 + 3 + 1 = 47.
  long long maxShift = 1;
  bool anyCorrected = false;
  for (std::size_t t = 0; t < record.atomTypes.size(); ++t) {
    const AtomTypeCount& type = record.atomTypes[t];
    const int k = type.element->isotopeCount;
    maxShift += static_cast<long long>(type.count) * (k - 1);
    // The label type and elements of one isotope need no expansion, so the store limit does not
    // apply to them. They are skipped only after their share has gone into maxShift.
    if (t + 1 == record.atomTypes.size() || k == 1) continue;
    anyCorrected = true;
    if (!fitsCompositionStore(type.count, k)) {
      problem = "the ion's " + std::to_string(type.count) + " atoms of " + type.name +
                " are more than the correction can expand (at most " + std::to_string(largestAtomCount[k]) +
                " atoms of an element with " + std::to_string(k) + " isotopes); check the formula";
      return false;
    }
  }
  // A length of 0 or less takes the default, one mass for each shift up to full labelling: C3
  // gives 1 * 3 + 1 = 4 masses, and O1 gives 2 * 1 + 1 = 3.
  const long long series = length > 0 ? length : static_cast<long long>(labelShiftOf(labelled)) * label.count + 1;
  // The sums are 64 bits wide, so a large count is refused here or at the matrix limit below with
  // its true value instead of overflowing first.
  if (series > maxShift || series > seriesRows) {
    problem = "a series of " + std::to_string(series) + " masses is longer than the " +
              (series > maxShift ? std::to_string(maxShift) + " mass shifts the fragment can have"
                                 : std::to_string(seriesRows) + " rows a run's mass table holds") +
              "; give a shorter length";
    return false;
  }
  const long long matrix = std::max(maxShift, series);
  // The matrix limit counts only if some type is corrected; an ion made of its label and elements
  // with one isotope passes without it.
  if (anyCorrected && matrix > matrixSize) {
    problem = "the ion's correction needs a " + std::to_string(matrix) + " x " + std::to_string(matrix) +
              " matrix, and a run has at most " + std::to_string(matrixSize) + " x " + std::to_string(matrixSize) +
              "; check the formula";
    return false;
  }
  // The mass is that of the whole ion, labelled atoms included at their lightest isotope, so the
  // series starts at the unlabelled ion: 260 to 263 for C11H26NO2Si2 with label C3.
  record.mass = static_cast<int>(nominalMassOf(ion));
  record.seriesLength = static_cast<int>(series);
  return true;
}
