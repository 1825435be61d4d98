// The plain searches from the start that the indexed lookups are held against.
#include "support/config_search.h"

#include "base/messages.h"

bool searchToken(TokenReader& in, std::string_view wanted, const char* fileName) {
  bool found = false;
  std::string token;
  while (!in.eof()) {
    if (!(in >> token)) break;
    if (token == wanted) {
      found = true;
      break;
    }
  }
  refuseReadError(in, fileName);
  return found;
}

bool findFragmentsIn(TokenReader& config, const std::string& identifier, FragmentTable& table) {
  // Without the marker the file holds no records, even if its last token
  // happens to be the identifier.
  if (!searchToken(config, commentaryMarker, fragmentConfigName)) return false;
  // An identifier that is the marker itself starts its records right there.
  if (identifier != commentaryMarker && !searchToken(config, identifier, fragmentConfigName)) return false;
  return readFragmentRecords(config, identifier, table);
}

FragmentLine readFragmentLineIn(TokenReader& config, const std::string& identifier, int fragmentIndex,
                                const FragmentDef& fragment) {
  // From the records findFragments reads, after the commentary.
  const bool marked = searchToken(config, commentaryMarker, fragmentConfigName);
  if (!marked || (identifier != commentaryMarker && !searchToken(config, identifier, fragmentConfigName))) {
    fatalError(lostRecordMessage(identifier, fragmentIndex, fragment));
  }
  return readFragmentLineAfter(config, identifier, fragmentIndex, fragment);
}

IsotopeData findIsotopesIn(TokenReader& config, const std::string& name) {
  // The search starts from a word that is no token yet; an atom type of that
  // name takes the record from the file's start.
  const bool found = name == "Erdbeerkuchen" || searchToken(config, name, isotopeConfigName);
  if (!found) fatalError("Atom type " + name + " was not found in isoconfig.cfg!\n");
  return readIsotopeRecord(config, name);
}
