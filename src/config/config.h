// Readers of the two configuration files in the working directory:
// corrconfig.cfg (fragments per identifier) and isoconfig.cfg (isotope
// abundances per atom type). Every call reopens its file and reads it from the start.
#pragma once

#include <string>
#include <string_view>

#include "base/tables.h"
#include "base/token_reader.h"

inline constexpr const char* fragmentConfigName = "corrconfig.cfg";
inline constexpr const char* isotopeConfigName = "isoconfig.cfg";
inline constexpr const char* commentaryMarker = "//EndofCommentary//";

// The readers of both files, created once per run; each lookup opens its file
// again and reads it from the start.
struct ConfigFiles {
  TokenReader fragmentConfig;
  TokenReader isotopeConfig{isotopeChunkSize};
  // isoconfig.cfg records are short and looked up one by one.
  static constexpr std::size_t isotopeChunkSize = 4096;
};

// The result of the second, line-wise lookup of a fragment record.
struct FragmentLine {
  std::string massToken;       // the record's mass field as written
  double lastAtomCount = 0.0;  // count of the record's last atom type
};

// Opens a configuration file for reading; false when it cannot be opened or
// is not a regular file.
bool openConfigFile(TokenReader& file, const char* name);

// Fills table with the first group of identifier's records in corrconfig.cfg
// (at most maxFragments; the fragment-limit warning at that count). Returns
// false when the identifier has no record; fatal on an inconsistent record.
bool findFragments(ConfigFiles& files, const std::string& identifier, FragmentTable& table);
bool findFragmentsIn(TokenReader& config, const std::string& identifier, FragmentTable& table);

// Reads the record of fragment fragmentIndex of identifier a second time, line
// by line from the identifier's first occurrence; fatal when it cannot be
// read or its mass is not fragment's mass.
FragmentLine readFragmentLine(ConfigFiles& files, const std::string& identifier, int fragmentIndex,
                              const FragmentDef& fragment);
FragmentLine readFragmentLineIn(TokenReader& config, const std::string& identifier,
                                int fragmentIndex, const FragmentDef& fragment);

// Returns the isotope record of atom type name from isoconfig.cfg; fatal when
// there is none or it is incomplete or out of the table's range.
IsotopeData findIsotopes(ConfigFiles& files, const std::string& name);
IsotopeData findIsotopesIn(TokenReader& config, const std::string& name);

// Loads the isotopes of every atom type of the table's fragments, then sets
// every fragment's maxShift.
void loadIsotopes(ConfigFiles& files, FragmentTable& table);

// 1 + the sum of count * (isotopeCount - 1) over all atom types, saturated at INT_MAX.
int computeMaxShift(const FragmentDef& fragment);

// For this folder and its tests: token readers that keep the standard
// formatted-extraction semantics and tell why a read failed.
// A number read that fails puts the token it met into offending, for messages.
enum class ReadResult { ok, ended, notNumber };
ReadResult readToken(TokenReader& in, std::string& token);
// Reads tokens of fileName until one is wanted (true) or the file ends
// (false), without copying them. A read that fails before the end is an error
// of the file system and fatal, since the search would otherwise wait for an
// end that never comes.
bool searchToken(TokenReader& in, std::string_view wanted, const char* fileName);
// Fatal when the last read of fileName failed before its end.
void refuseReadError(const TokenReader& in, const char* fileName);
ReadResult readInt(TokenReader& in, int& value, std::string& offending);
ReadResult readDouble(TokenReader& in, double& value, std::string& offending);
