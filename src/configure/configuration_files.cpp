// The texts of corrconfig.cfg and isoconfig.cfg, their placing under
// temporary names linked into place, and the --configure command.
#include "configure/configure.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The text ends with a line feed, as do the problems placeConfiguration sets, because
// configureFromTable prints them as they are; problems of table rows get theirs there instead.
std::string existingFileProblem(const char* name) {
  return std::string(name) + ": the file exists already; move it away first, since --configure writes no "
                             "configuration over another\n";
}

// The rank of an atom type in isoconfig.cfg: the fixed order of the
// records' elements, then the other elements, then the labels.
int rankOf(const AtomTypeCount& type) {
  // An element missing from this list gets rank 6, so Cl sorts after C; a name such as Clab gets
  // rank 7. The label test asks for more than three characters, so that something stands before
  // "lab".
  static const char* const fixedOrder[] = {"H", "N", "O", "S", "Si", "C"};
  if (type.name.size() > 3 && type.name.compare(type.name.size() - 3, 3, "lab") == 0) return 7;
  for (int i = 0; i < 6; ++i) {
    if (type.name == fixedOrder[i]) return i;
  }
  return 6;
}

// Writes text to a new file of its own in directory (a name no file has);
// the file's name into path. False with problem.
bool writeTemporaryFile(const std::string& directory, const char* name, const std::string& text, std::string& path,
                        std::string& problem) {
  // O_EXCL makes open fail on a name that is already taken, even by a symbolic link, so the loop
  // only has to count attempt up. The names look like .NAME.new-4711-0, then -1, up to -99. An
  // error other than EEXIST would come back on each attempt, so it ends the loop at once.
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    path = directory + "/." + name + ".new-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    problem = std::string(name) + ": cannot create a new file in the working directory (" + std::strerror(errno) +
              "); write --configure's files where you may create files\n";
    // An empty path tells the caller's cleanUp that there is nothing to remove. After a failed
    // write below, path stays set instead, so that the partial file is deleted.
    path.clear();
    return false;
  }
  std::size_t written = 0;
  int error = 0;
  // write may take fewer bytes than asked, so the loop goes on from written. An interrupted call
  // is repeated; a return of 0 counts as EIO, or the loop could spin without progress.
  while (error == 0 && written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
    } else {
      written += static_cast<std::size_t>(n);
    }
  }
  // fsync and close can report write errors that write itself did not, such as a full disk. Both
  // are checked before the file gets its final name. close runs even after an error, so the
  // descriptor is freed, but the first error is the one kept.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    problem = std::string(name) + ": the new file could not be written whole (" + std::strerror(error) +
              "); free space or write elsewhere\n";
    return false;
  }
  return true;
}

// Links the finished file at from to name, never over an existing file. A
// file system without hard links gets a rename that refuses to replace.
bool linkIntoPlace(const std::string& from, const std::string& to, bool& moved, int& error) {
  // moved tells the caller whether the temporary name is gone. After link the file has two names
  // and the temporary one must still be removed; after the rename only the final one is left.
  moved = false;
  if (link(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  // These errors mean that hard links are not available here. EEXIST is not among them, so an
  // existing target is refused without trying the rename.
  if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      moved = true;
      return true;
    }
    // The rename's error replaces that of link, so a target that exists is reported as EEXIST on
    // this path too.
    error = errno;
  }
  return false;
}

// Device and inode together identify a file. lstat looks at the name itself, so a symbolic link
// put there does not pass for the file it points to.
bool sameFile(const std::string& a, const struct stat& b) {
  struct stat info;
  return lstat(a.c_str(), &info) == 0 && info.st_dev == b.st_dev && info.st_ino == b.st_ino;
}

// What the problems print as: control characters shown as escapes, so that
// every problem stays on its line.
std::string printable(const std::string& text) {
  // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable. The test uses the unsigned
  // value because a signed char would make those bytes negative and so smaller than 0x20.
  std::string shown;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n' || c == '\r') {
      shown += c == '\n' ? "\\n" : "\\r";
    } else if (u < 0x20 || u == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      shown += escaped;
    } else {
      shown += c;
    }
  }
  return shown;
}
}  // namespace

std::string formatFragmentConfigHead() {
  return std::string("Written by mervanto --configure from a table of fragments. One record per\n"
         "fragment ion: identifier, nominal mass, first mass and number of further\n"
         "masses of its series, total number of atoms, then the atom types with\n"
         "their counts in a fixed order (hydrogen, nitrogen, oxygen, sulfur,\n"
         "silicon, carbon, the other elements) and last the labelled positions,\n"
         "named after their element with \"lab\" and carrying its abundances.\n"
         "Isotope abundances in isoconfig.cfg: the representative isotopic\n"
         "compositions of IUPAC/CIAAW (Isotopic compositions of the elements 2009,\n"
         "Berglund and Wieser, Pure Appl. Chem. 83 (2011) 397-410); each record has\n"
         "the mass number of the element's lightest isotope after its name.\n")
         + std::string(commentaryMarker) + "\n";
}

// The mass stands twice, as nominal mass and as first mass of the series, followed by the masses
// after the first. C11H26NO2Si2 with label C3 and four masses gives "260 260 3 42 H 26 N 1 O 2 Si
// 2 C 8 Clab 3" after the identifier; 42 is the sum of the counts, labelled atoms included.
std::string formatFragmentRecord(const ConfiguredFragment& record) {
  std::ostringstream line;
  int total = 0;
  for (const AtomTypeCount& type : record.atomTypes) total += type.count;
  line << record.identifier << ' ' << record.mass << ' ' << record.mass << ' ' << record.seriesLength - 1 << ' '
       << total;
  for (const AtomTypeCount& type : record.atomTypes) line << ' ' << type.name << ' ' << type.count;
  line << '\n';
  return line.str();
}

std::string formatFragmentConfig(const std::vector<ConfiguredFragment>& records) {
  std::string text = formatFragmentConfigHead();
  for (const ConfiguredFragment& record : records) text += formatFragmentRecord(record);
  return text;
}

// Types are told apart by name and not by element, so C and Clab each get a record with the same
// numbers, for example "Clab 12 2 0.9893 0.0107". The fields stand in the order in which
// readIsotopeRecord takes them.
std::string formatIsotopeConfig(const std::vector<ConfiguredFragment>& records) {
  std::vector<AtomTypeCount> types;
  for (const ConfiguredFragment& record : records) {
    for (const AtomTypeCount& type : record.atomTypes) {
      const bool listed = std::any_of(types.begin(), types.end(),
                                      [&](const AtomTypeCount& other) { return other.name == type.name; });
      if (!listed) types.push_back(type);
    }
  }
  // The sort has to be stable: types of equal rank, such as Cl and Br, keep the order in which the
  // records first name them.
  std::stable_sort(types.begin(), types.end(),
                   [](const AtomTypeCount& a, const AtomTypeCount& b) { return rankOf(a) < rankOf(b); });
  std::string text;
  for (const AtomTypeCount& type : types) {
    text += type.name + ' ' + std::to_string(type.element->massNumber) + ' ' +
            std::to_string(type.element->isotopeCount) + ' ' + type.element->abundances + '\n';
  }
  return text;
}

// Both texts are written out in full before either final name appears, so a full disk leaves no
// half configuration. Only then are the files linked, corrconfig.cfg first; if the second link
// fails, the first is taken back.
bool placeConfiguration(const std::string& directory, const std::string& fragmentText,
                        const std::string& isotopeText, std::string& problem) {
  const std::string fragmentPath = directory + "/" + fragmentConfigName;
  const std::string isotopePath = directory + "/" + isotopeConfigName;
  std::string fragmentTemporary;
  std::string isotopeTemporary;
  bool fragmentMoved = false;
  bool isotopeMoved = false;
  // Runs on success as well, where it drops the second name that link leaves behind. A moved file
  // has no temporary name any more, so it is skipped.
  auto cleanUp = [&]() {
    if (!fragmentTemporary.empty() && !fragmentMoved) unlink(fragmentTemporary.c_str());
    if (!isotopeTemporary.empty() && !isotopeMoved) unlink(isotopeTemporary.c_str());
  };
  if (!writeTemporaryFile(directory, fragmentConfigName, fragmentText, fragmentTemporary, problem) ||
      !writeTemporaryFile(directory, isotopeConfigName, isotopeText, isotopeTemporary, problem)) {
    cleanUp();
    return false;
  }
  // Identity of the new file, taken while its temporary name still exists. Linking and renaming
  // both keep device and inode, so sameFile can recognise it later under its final name.
  struct stat placed;
  if (stat(fragmentTemporary.c_str(), &placed) != 0) {
    problem = std::string(fragmentConfigName) + ": the new file vanished before it was linked into place (" +
              std::strerror(errno) + "); run --configure again\n";
    cleanUp();
    return false;
  }
  int error = 0;
  // error is captured by reference, so the message uses the value set by the linkIntoPlace call
  // just before.
  auto refusal = [&](const char* name) {
    return error == EEXIST ? existingFileProblem(name)
                           : std::string(name) + ": cannot be linked into place (" + std::strerror(error) +
                                 "); write --configure's files on a local disk\n";
  };
  if (!linkIntoPlace(fragmentTemporary, fragmentPath, fragmentMoved, error)) {
    problem = refusal(fragmentConfigName);
    cleanUp();
    return false;
  }
  if (!linkIntoPlace(isotopeTemporary, isotopePath, isotopeMoved, error)) {
    problem = refusal(isotopeConfigName);
    // The first file goes again, unless another has taken its name since.
    if (sameFile(fragmentPath, placed)) unlink(fragmentPath.c_str());
    cleanUp();
    return false;
  }
  cleanUp();
  return true;
}

// Everything that can be refused is checked before the first write: the table must be readable,
// each row good and both target names free. Problems of rows and existing files are collected
// first, so one run reports them together.
int configureFromTable(const std::string& tablePath, std::ostream& out, std::ostream& err) {
  struct stat info;
  std::string text;
  std::ifstream in;
  // Opening a folder as a stream can succeed on Linux and fail only on reading, so it is told
  // apart here with a message of its own.
  if (stat(tablePath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    err << printable(tablePath) << ": is a folder; give the table of fragments\n";
    return 1;
  }
  in.open(tablePath, std::ios::binary);
  if (in) {
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
  }
  if (!in || in.bad()) {
    err << printable(tablePath) << ": cannot be read (" << std::strerror(errno) << "); give the table of fragments\n";
    return 1;
  }
  std::vector<TableProblem> problems;
  const std::vector<ConfiguredFragment> records = readFragmentTable(text, problems);
  for (const TableProblem& problem : problems) {
    err << printable(tablePath) << ':' << problem.line << ": " << printable(problem.text) << '\n';
  }
  bool refused = !problems.empty();
  for (const char* name : {fragmentConfigName, isotopeConfigName}) {
    // lstat also finds a symbolic link whose target is missing. This check gives an early message;
    // linkIntoPlace still refuses a file that appears after it.
    if (lstat(name, &info) == 0) {
      err << existingFileProblem(name);
      refused = true;
    }
  }
  if (refused) return 1;
  std::string problem;
  if (!placeConfiguration(".", formatFragmentConfig(records), formatIsotopeConfig(records), problem)) {
    err << problem;
    return 1;
  }
  int identifiers = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Counting changes between neighbours is enough because readFragmentTable groups the records
    // by identifier: A, A, B gives 2.
    if (i == 0 || records[i].identifier != records[i - 1].identifier) ++identifiers;
  }
  std::vector<std::string> types;
  // isoconfig.cfg has one line for each atom type, so the lines of the same text give the number
  // to report.
  std::istringstream isotopes(formatIsotopeConfig(records));
  for (std::string line; std::getline(isotopes, line);) types.push_back(line);
  out << "Wrote corrconfig.cfg (" << records.size() << (records.size() == 1 ? " fragment" : " fragments") << " of "
      << identifiers << (identifiers == 1 ? " identifier" : " identifiers") << ") and isoconfig.cfg ("
      << types.size() << (types.size() == 1 ? " atom type" : " atom types") << ").\n";
  return 0;
}
