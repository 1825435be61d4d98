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
// How reading a file went.
enum class FileRead { read, missing, notRegular, unreadable };

// Reads a regular file whole.
FileRead readWholeFile(const std::string& name, std::string& text) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (!std::filesystem::exists(status)) return FileRead::missing;
  if (!std::filesystem::is_regular_file(status)) return FileRead::notRegular;
  std::ifstream in(name, std::ios::binary);
  if (!in.is_open()) return FileRead::unreadable;
  // In large pieces: a measurement table can hold many megabytes.
  constexpr std::size_t pieceSize = 1 << 20;
  std::size_t filled = 0;
  do {
    text.resize(filled + pieceSize);
    in.read(text.data() + filled, static_cast<std::streamsize>(pieceSize));
    filled += static_cast<std::size_t>(in.gcount());
  } while (in.gcount() > 0 && !in.eof() && !in.bad());
  text.resize(filled);
  return in.bad() ? FileRead::unreadable : FileRead::read;
}

// Reports a file that was not read; returns whether it was.
bool wasRead(FileRead read, const std::string& name, const char* whatToDo, std::vector<Finding>& findings) {
  switch (read) {
    case FileRead::read:
      return true;
    case FileRead::notRegular:
      findings.push_back(Finding{name, 0,
                                 "the file is not a regular file (a folder, a device or a pipe), and the check reads "
                                 "regular files only; name the file itself, or save what it holds to a file"});
      return false;
    case FileRead::missing:
    case FileRead::unreadable:
      break;
  }
  findings.push_back(Finding{name, 0, "the file is missing or cannot be read; " + std::string(whatToDo)});
  return false;
}

// Whether the two names lead to one existing file.
bool sameExistingFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// A run empties error.log first, so it refuses an error.log that is a
// configuration file, and one that is a named pipe, which would hold it up.
void checkErrorLog(std::vector<Finding>& findings) {
  std::error_code error;
  if (std::filesystem::is_fifo(std::filesystem::status("error.log", error))) {
    findings.push_back(Finding{"error.log", 0,
                               "error.log is a named pipe, which would hold up every run until something reads it, "
                               "so a run refuses it; remove it"});
    return;
  }
  for (const char* config : {fragmentConfigName, isotopeConfigName}) {
    if (sameExistingFile("error.log", config)) {
      findings.push_back(Finding{"error.log", 0,
                                 std::string("error.log is the file ") + config +
                                     ", which every run would empty first, so a run refuses it; remove the link"});
    }
  }
}
}  // namespace

std::vector<Finding> collectFindings(const std::string& inputFile, int igz) {
  std::vector<Finding> findings;
  const char* const configWhatToDo = "run mervanto --check in the folder of the configuration files";

  std::string fragmentText;
  FragmentConfigSummary fragments;
  const bool haveFragments =
      wasRead(readWholeFile(fragmentConfigName, fragmentText), fragmentConfigName, configWhatToDo, findings);
  if (haveFragments) {
    checkWordLengths(fragmentConfigName, fragmentText, findings);
    fragments = checkFragmentConfigText(std::string(checkInvisibleBytes(fragmentConfigName, fragmentText, findings)),
                                        findings);
  }
  const FragmentConfigSummary* configured = haveFragments ? &fragments : nullptr;

  std::string isotopeText;
  const bool haveIsotopes =
      wasRead(readWholeFile(isotopeConfigName, isotopeText), isotopeConfigName, configWhatToDo, findings);
  if (haveIsotopes) {
    checkWordLengths(isotopeConfigName, isotopeText, findings);
    const std::map<std::string, long long> isotopeCounts =
        checkIsotopeConfigText(std::string(checkInvisibleBytes(isotopeConfigName, isotopeText, findings)), configured,
                               findings);
    if (configured != nullptr) checkSeriesLengths(fragments, isotopeCounts, findings);
  }

  std::string inputText;
  bool haveInput = wasRead(readWholeFile(inputFile, inputText), inputFile, "check the name of the input file", findings);
  // A run empties error.log before it reads anything, so it refuses that input.
  if (haveInput && sameExistingFile(inputFile, "error.log")) {
    findings.push_back(Finding{inputFile, 0,
                               "the input is error.log, which every run empties first, so a run refuses it; rename "
                               "the input file"});
    haveInput = false;
  }
  if (haveInput) {
    checkWordLengths(inputFile, inputText, findings);
    checkInputText(inputFile, checkInvisibleBytes(inputFile, inputText, findings), configured, findings);
  }
  checkErrorLog(findings);
  // A negative -igz leaves every sum empty.
  if (igz < 0) {
    findings.push_back(Finding{inputFile, 0,
                               "-igz " + std::to_string(igz) +
                                   " is negative, so a run sums nothing and writes NA for every enrichment; give "
                                   "-igz 0 or more"});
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
