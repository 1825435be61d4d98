// The checks of corrconfig.cfg (what the input's check needs: identifiers and
// corrected atom types) and of isoconfig.cfg (sums, counts, doubles, zeros).
#include "check/check.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "config/config.h"

namespace {
void addFinding(std::vector<Finding>& findings, const char* file, long long line, const std::string& text) {
  findings.push_back(Finding{file, line, text});
}

// Reads one fragment record's atom types into summary; false (with a
// finding) when the record cannot be read.
bool readFragmentRecord(const std::vector<std::string>& words, long long line, FragmentConfigSummary& summary,
                        std::vector<Finding>& findings) {
  static const char* const fieldNames[] = {"mass", "first mass of the series", "count of the series",
                                           "total number of atoms"};
  for (int field = 1; field <= 4; ++field) {
    if (field >= static_cast<int>(words.size()) || !isWholeNumber(words[field])) {
      std::ostringstream text;
      text << "the record of " << words[0] << " has no whole number as its " << fieldNames[field - 1]
           << "; write identifier, mass, first mass, count, number of atoms, then the atom types with their "
              "counts";
      addFinding(findings, fragmentConfigName, line, text.str());
      return false;
    }
  }
  const long long total = std::atoll(words[4].c_str());
  long long counted = 0;
  std::vector<std::pair<std::string, long long>> types;
  std::size_t i = 5;
  while (counted < total && i + 1 < words.size() && isWholeNumber(words[i + 1])) {
    const long long count = std::atoll(words[i + 1].c_str());
    types.emplace_back(words[i], count);
    counted += count;
    i += 2;
  }
  if (counted != total) {
    std::ostringstream text;
    text << "the atom counts of " << words[0] << " at mass " << words[1] << " add up to " << counted
         << " where the record says " << total
         << " atoms; write each atom type with a whole count, counts adding up to the total";
    addFinding(findings, fragmentConfigName, line, text.str());
    return false;
  }
  // The last atom type carries the label and is not corrected.
  for (std::size_t t = 0; t + 1 < types.size(); ++t) {
    if (types[t].second > 0) summary.correctedTypes.insert(types[t].first);
  }
  return true;
}

std::string formatSum(double sum) {
  std::ostringstream text;
  text.precision(10);
  text << sum;
  return text.str();
}
}  // namespace

FragmentConfigSummary checkFragmentConfigText(const std::string& text, std::vector<Finding>& findings) {
  FragmentConfigSummary summary;
  const TextLines file = splitLines(text);
  // The records start on the line after the commentary marker.
  std::size_t first = 0;
  bool marked = false;
  for (std::size_t i = 0; i < file.words.size() && !marked; ++i) {
    for (const std::string& word : file.words[i]) marked = marked || word == commentaryMarker;
    first = i + 1;
  }
  if (!marked) {
    addFinding(findings, fragmentConfigName, 0,
               std::string("the file holds no ") + commentaryMarker +
                   ", so no fragment is read; write it on a line of its own after the commentary, the "
                   "fragment records after it");
    return summary;
  }
  std::set<std::string> seen;
  for (std::size_t i = first; i < file.words.size(); ++i) {
    const std::vector<std::string>& words = file.words[i];
    if (words.empty()) continue;
    if (seen.insert(words[0]).second) summary.identifiers.push_back(words[0]);
    readFragmentRecord(words, static_cast<long long>(i) + 1, summary, findings);
  }
  return summary;
}

void checkIsotopeConfigText(const std::string& text, const FragmentConfigSummary* configured,
                            std::vector<Finding>& findings) {
  const TextLines file = splitLines(text);
  std::map<std::string, long long> firstLine;
  for (std::size_t i = 0; i < file.words.size(); ++i) {
    const std::vector<std::string>& words = file.words[i];
    if (words.empty()) continue;
    const long long line = static_cast<long long>(i) + 1;
    const std::string& name = words[0];
    const auto [entry, isNew] = firstLine.emplace(name, line);
    if (!isNew) {
      std::ostringstream message;
      message << "the atom type " << name << " is listed again (first at line " << entry->second
              << "), and only the first record is used; remove one of the two records";
      addFinding(findings, isotopeConfigName, line, message.str());
    }
    if (words.size() < 3 || !isWholeNumber(words[1]) || !isWholeNumber(words[2])) {
      addFinding(findings, isotopeConfigName, line,
                 "the record of " + name +
                     " does not start with two whole numbers (a number that is not used, then the number of "
                     "isotopes); write name, nominal mass, number of isotopes, then the abundances");
      continue;
    }
    const long long count = std::atoll(words[2].c_str());
    const long long given = static_cast<long long>(words.size()) - 3;
    if (given != count) {
      std::ostringstream message;
      message << "the record of " << name << " holds " << given << (given == 1 ? " abundance" : " abundances")
              << " but its isotope count is " << count
              << (given > count ? " (the extra number is read as the next atom type's name)" : "")
              << "; make the count match the abundances, writing 0 for a mass without an isotope";
      addFinding(findings, isotopeConfigName, line, message.str());
      continue;
    }
    double sum = 0;
    bool numbers = true;
    for (std::size_t w = 3; w < words.size(); ++w) {
      if (!isPlainNumber(words[w])) {
        addFinding(findings, isotopeConfigName, line,
                   "the abundance \"" + words[w] + "\" of " + name +
                       " is not a plain number; write it with a decimal point, as a fraction of 1 (0.0107)");
        numbers = false;
        continue;
      }
      sum += std::strtod(words[w].c_str(), nullptr);
    }
    if (!numbers) continue;
    if (std::fabs(sum - 1) > 0.001) {
      addFinding(findings, isotopeConfigName, line,
                 "the abundances of " + name + " add up to " + formatSum(sum) +
                     ", not 1; correct the mistyped abundance (fractions of 1, lightest isotope first)");
    }
    const bool corrected = configured != nullptr && configured->correctedTypes.count(name) > 0;
    if (corrected && isNew && count > 1 && std::strtod(words[3].c_str(), nullptr) == 0) {
      addFinding(findings, isotopeConfigName, line,
                 "the first abundance of " + name +
                     " is 0, and corrconfig.cfg corrects this atom type, which divides by it; write the "
                     "abundances lightest isotope first, starting with the lightest isotope that exists");
    }
  }
}
