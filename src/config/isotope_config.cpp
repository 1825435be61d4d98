// isoconfig.cfg: the isotope abundances of one atom type, and their loading
// for every atom type of an identifier's fragments.
#include "config/config.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "base/messages.h"

namespace {
[[noreturn]] void refuseIsotopeRecord(const std::string& name, const std::string& what) {
  fatalError("Error in isoconfig.cfg: " + what + " in the record of atom type " + name + "!\n");
}

// field() names the field; it is called only for a message.
template <typename FieldName>
void checkField(ReadResult result, const std::string& text, const std::string& name, FieldName field) {
  if (result == ReadResult::ended) refuseIsotopeRecord(name, "the file ends before " + std::string(field()));
  if (result == ReadResult::notNumber) {
    refuseIsotopeRecord(name, "\"" + text + "\" is not a number for " + std::string(field()));
  }
}

void readField(TokenReader& config, int& value, const std::string& name, const char* field) {
  std::string text;
  checkField(readInt(config, value, text), text, name, [field]() { return field; });
}

void readAbundance(TokenReader& config, double& value, const std::string& name, int index, int count) {
  std::string text;
  checkField(readDouble(config, value, text), text, name, [index, count]() {
    return "abundance " + std::to_string(index + 1) + " of " + std::to_string(count);
  });
}

IsotopeData readIndexedRecord(ConfigFiles& files, const TokenIndex& index, const std::string& name) {
  TokenReader& config = files.isotopeConfig;
  // The search starts from a word that is no token yet; an atom type of that
  // name takes the record from the file's start.
  if (name == "Erdbeerkuchen") {
    config.openView(index.content, 0, false);
  } else {
    const TokenIndex::Occurrence* found = index.find(name);
    if (found == nullptr) fatalError("Atom type " + name + " was not found in isoconfig.cfg!\n");
    const long long start = found->anywhere;
    config.openView(index.content, static_cast<std::size_t>(start),
                    start == static_cast<long long>(index.content.size()));
  }
  IsotopeData data = readIsotopeRecord(config, name);
  // The word after the record, from the file's bytes: a number there is an
  // abundance the count leaves out.
  const std::string_view text = index.content;
  std::size_t p = static_cast<std::size_t>(config.position());
  while (p < text.size() && isTokenSpace(text[p])) ++p;
  std::size_t end = p;
  while (end < text.size() && !isTokenSpace(text[end])) ++end;
  if (end > p && end - p < 64) {
    const std::string word(text.substr(p, end - p));
    char* after = nullptr;
    std::strtod(word.c_str(), &after);
    data.followedByNumber = after == word.c_str() + word.size() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.');
  }
  return data;
}
}  // namespace

IsotopeData findIsotopes(ConfigFiles& files, const std::string& name) {
  return readIndexedIsotopes(files, refreshIndex(files.isotopeIndex, isotopeConfigName), name);
}

IsotopeData readIndexedIsotopes(ConfigFiles& files, const TokenIndex& index, const std::string& name) {
  // A record read well from the same build of the index reads the same again.
  if (files.isotopeRecordsVersion != index.version) {
    files.isotopeRecords.clear();
    files.isotopeRecordsVersion = index.version;
  }
  const auto known = files.isotopeRecords.find(name);
  if (known != files.isotopeRecords.end()) return known->second;
  const IsotopeData data = readIndexedRecord(files, index, name);
  files.isotopeRecords.emplace(name, data);
  return data;
}


IsotopeData readIsotopeRecord(TokenReader& config, const std::string& name) {
  IsotopeData data;
  readField(config, data.massNumber, name, "the whole number after the name");
  readField(config, data.isotopeCount, name, "the number of isotopes");
  if (data.isotopeCount < 1 || data.isotopeCount > maxIsotopes) {
    std::ostringstream what;
    what << "the number of isotopes " << data.isotopeCount << " is not between 1 and " << maxIsotopes;
    refuseIsotopeRecord(name, what.str());
  }
  for (int i = 0; i < data.isotopeCount; ++i) readAbundance(config, data.abundance[i], name, i, data.isotopeCount);
  return data;
}

void loadIsotopes(ConfigFiles& files, FragmentTable& table) {
  // Every lookup comes before any maxShift, so a missing atom type stops the
  // run before anything of the block is read.
  const TokenIndex& index = refreshIndex(files.isotopeIndex, isotopeConfigName);
  for (int f = 0; f < table.fragmentCount; ++f) {
    FragmentDef& fragment = table.fragments[f];
    for (int t = 0; t < fragment.atomTypeCount; ++t) {
      fragment.atomTypes[t].isotopes = readIndexedIsotopes(files, index, fragment.atomTypes[t].name);
    }
  }
  for (int f = 0; f < table.fragmentCount; ++f) {
    table.fragments[f].maxShift = computeMaxShift(table.fragments[f]);
  }
}

int computeMaxShift(const FragmentDef& fragment) {
  // Counts reach INT_MAX and isotope counts 10, so the sum needs 64 bits.
  long long shift = 0;
  for (int t = 0; t < fragment.atomTypeCount; ++t) {
    const AtomTypeEntry& entry = fragment.atomTypes[t];
    shift += static_cast<long long>(entry.isotopes.isotopeCount - 1) * entry.count;
  }
  shift += 1;
  return shift > INT_MAX ? INT_MAX : static_cast<int>(shift);
}
