// The check as a whole: reads the three files (a file that cannot be read is
// a finding), runs every check of their text, follows a run through them,
// prints the findings in file and line order and the summary line.
#include "check/check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "config/config.h"

namespace {
// Reads a regular file whole; false when it is missing or cannot be read.
bool readWholeFile(const std::string& name, std::string& text) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in.is_open()) return false;
  // In large pieces: a measurement table can hold many megabytes.
  constexpr std::size_t pieceSize = 1 << 20;
  std::size_t filled = 0;
  do {
    text.resize(filled + pieceSize);
    in.read(text.data() + filled, static_cast<std::streamsize>(pieceSize));
    filled += static_cast<std::size_t>(in.gcount());
  } while (in.gcount() > 0 && !in.eof() && !in.bad());
  text.resize(filled);
  return !in.bad();
}

void reportUnreadable(const std::string& name, const char* whatToDo, std::vector<Finding>& findings) {
  findings.push_back(Finding{name, 0, "the file is missing or cannot be read; " + std::string(whatToDo)});
}
}  // namespace

std::vector<Finding> collectFindings(const std::string& inputFile, int igz) {
  std::vector<Finding> findings;
  const char* const configWhatToDo = "run mervanto --check in the folder of the configuration files";

  std::string fragmentText;
  FragmentConfigSummary fragments;
  const bool haveFragments = readWholeFile(fragmentConfigName, fragmentText);
  if (haveFragments) {
    checkWordLengths(fragmentConfigName, fragmentText, findings);
    fragments = checkFragmentConfigText(std::string(checkInvisibleBytes(fragmentConfigName, fragmentText, findings)),
                                        findings);
  } else {
    reportUnreadable(fragmentConfigName, configWhatToDo, findings);
  }
  const FragmentConfigSummary* configured = haveFragments ? &fragments : nullptr;

  std::string isotopeText;
  const bool haveIsotopes = readWholeFile(isotopeConfigName, isotopeText);
  if (haveIsotopes) {
    checkWordLengths(isotopeConfigName, isotopeText, findings);
    const std::map<std::string, long long> isotopeCounts =
        checkIsotopeConfigText(std::string(checkInvisibleBytes(isotopeConfigName, isotopeText, findings)), configured,
                               findings);
    if (configured != nullptr) checkSeriesLengths(fragments, isotopeCounts, findings);
  } else {
    reportUnreadable(isotopeConfigName, configWhatToDo, findings);
  }

  std::string inputText;
  const bool haveInput = readWholeFile(inputFile, inputText);
  if (haveInput) {
    checkWordLengths(inputFile, inputText, findings);
    checkInputText(inputFile, checkInvisibleBytes(inputFile, inputText, findings), configured, findings);
  } else {
    reportUnreadable(inputFile, "check the name of the input file", findings);
  }
  // A run without one of its files does not start.
  if (haveFragments && haveIsotopes && haveInput) checkAsRun(inputFile, inputText, igz, findings);

  // The input first, then the configuration files; lines in order.
  auto rank = [&](const Finding& f) { return f.file == inputFile ? 0 : f.file == fragmentConfigName ? 1 : 2; };
  std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a.line < b.line;
  });
  return findings;
}

int runCheck(const std::string& inputFile, int igz, std::ostream& out) {
  const std::vector<Finding> findings = collectFindings(inputFile, igz);
  std::ostringstream report;
  for (const Finding& f : findings) {
    report << showInvisibleBytes(f.file) << ':' << f.line << ": " << showInvisibleBytes(f.text) << '\n';
  }
  report << "Checked " << showInvisibleBytes(inputFile) << ", " << fragmentConfigName << " and " << isotopeConfigName
         << ": ";
  if (findings.empty()) {
    report << "no problems found.\n";
  } else {
    report << findings.size() << (findings.size() == 1 ? " problem" : " problems") << " found.\n";
  }
  out << report.str();
  out.flush();
  return findings.empty() ? 0 : 1;
}
