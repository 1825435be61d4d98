// Readers of the two configuration files in the working directory:
// corrconfig.cfg (fragments per identifier) and isoconfig.cfg (isotope
// abundances per atom type). Each file is read and indexed once per run; a
// lookup starts where the index says.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "base/tables.h"
#include "base/token_reader.h"


// The result of the second, line-wise lookup of a fragment record.
struct FragmentLine {
  std::string massToken;       // the record's mass field as written
  double lastAtomCount = 0.0;  // count of the record's last atom type
};

// What a configuration file was when it was read: its identity, size and
// modification time.
struct FileStamp {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = -1;
  long long modifiedSeconds = 0;
  long long modifiedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};

// A transparent hash, so that the index is searched with a string_view.
struct TokenHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A configuration file read once: its bytes, and every token with the place
// right after its first occurrence, where the token-by-token search from the
// start stops on finding it.
struct TokenIndex {
  struct Occurrence {
    long long anywhere = -1;     // first occurrence in the file, or -1
    long long afterMarker = -1;  // first occurrence after the commentary marker, or -1
  };
  bool built = false;
  long long version = 0;  // counts the builds, so that what was read from one build is known
  FileStamp stamp;
  std::string content;
  // The short tokens (most tokens of a record: numbers of one to four
  // digits, atom types of one or two characters) in a table by their text,
  // every other token in the map.
  std::vector<Occurrence> shortTokens;
  std::unordered_map<std::string, Occurrence, TokenHash, std::equal_to<>> tokens;
  long long markerEnd = -1;  // right after the first commentary marker, or -1

  // The entry of token (one with anywhere < 0 when the file does not hold it).
  Occurrence& entry(std::string_view token);
  const Occurrence* find(std::string_view token) const;
};

// What the line-wise lookups of the identifier findFragments found last will
// read, for its first count records: known when findFragments read them
// straight from the bytes, standing one per line from the identifier's first
// occurrence on (otherwise count is 0 and each lookup reads its line).
struct KnownFragmentLines {
  long long version = -1;  // the build of corrconfig.cfg's index they were read from
  std::string identifier;
  int count = 0;
  std::array<int, maxFragments> masses{};  // each record's mass, which the lookup must find
  std::array<FragmentLine, maxFragments> lines;
};

// The configuration files of a run: each one's index and the reader a lookup
// reads its record with, from the indexed bytes.
struct ConfigFiles {
  // Records are short, so the readers take little at a time.
  static constexpr std::size_t fragmentChunkSize = 512;
  static constexpr std::size_t isotopeChunkSize = 128;
  TokenReader fragmentConfig{fragmentChunkSize};
  TokenReader isotopeConfig{isotopeChunkSize};
  TokenIndex fragmentIndex;
  TokenIndex isotopeIndex;
  KnownFragmentLines knownLines;
  // Isotope records read well from the index's current build (an atom type
  // recurs in fragment after fragment); read again after a rebuild.
  std::unordered_map<std::string, IsotopeData, TokenHash, std::equal_to<>> isotopeRecords;
  long long isotopeRecordsVersion = -1;
};

// The index of configuration file name: read and indexed at the first call,
// the same for every later one (one configuration per run). Fatal when the
// file cannot be opened or read then.
const TokenIndex& refreshIndex(TokenIndex& index, const char* name);
// The index as it was built (built now if it was never built).
const TokenIndex& currentIndex(TokenIndex& index, const char* name);
// Whether the file name is no longer what index was built from (another
// device, inode, size or modification time, or gone); false when never built.
bool changedSinceRead(const TokenIndex& index, const char* name);

// Opens a configuration file for reading; false when it cannot be opened or
// is not a regular file.
bool openConfigFile(TokenReader& file, const char* name);

// Fills table with the first group of identifier's records in corrconfig.cfg
// (at most maxFragments; the fragment-limit warning at that count). Returns
// false when the identifier has no record; fatal on an inconsistent record.
// findFragments starts where the index says, then reads the records with
// readFragmentRecords.
bool findFragments(ConfigFiles& files, const std::string& identifier, FragmentTable& table);

// Reads the record of fragment fragmentIndex of identifier a second time, line
// by line from the identifier's first occurrence; fatal when it cannot be
// read or its mass is not fragment's mass. Through the index as findFragments
// left it for the block, so that both read one version of the file (taking
// what findFragments read when that is the same record, see
// KnownFragmentLines).
FragmentLine readFragmentLine(ConfigFiles& files, const std::string& identifier, int fragmentIndex,
                              const FragmentDef& fragment);

// The line of corrconfig.cfg where identifier stands in the commentary, or 0
// when it does not (a lookup of the identifier has read the file).
long long commentaryLineOf(const ConfigFiles& files, const std::string& identifier);

// Returns the isotope record of atom type name from isoconfig.cfg; fatal when
// there is none or it is incomplete or out of the table's range; through the index.
IsotopeData findIsotopes(ConfigFiles& files, const std::string& name);

// Loads the isotopes of every atom type of the table's fragments, all from
// one version of isoconfig.cfg (its index refreshed once), then sets every
// fragment's maxShift.
void loadIsotopes(ConfigFiles& files, FragmentTable& table);

// 1 + the sum of count * (isotopeCount - 1) over all atom types, saturated at INT_MAX.
int computeMaxShift(const FragmentDef& fragment);

// For this folder and its tests: the reading after the search, shared by the
// indexed lookups and the plain ones. config stands where the search stopped.
bool readFragmentRecords(TokenReader& config, const std::string& identifier, FragmentTable& table);
FragmentLine readFragmentLineAfter(TokenReader& config, const std::string& identifier, int fragmentIndex,
                                   const FragmentDef& fragment);
IsotopeData readIsotopeRecord(TokenReader& config, const std::string& name);
// The fatal message of a record that the line-wise lookup cannot read again.
std::string lostRecordMessage(const std::string& identifier, int fragmentIndex, const FragmentDef& fragment);
// The isotope record of name found through index (fatal when it has none).
IsotopeData readIndexedIsotopes(ConfigFiles& files, const TokenIndex& index, const std::string& name);

// For this folder and its tests: token readers that keep the standard
// formatted-extraction semantics and tell why a read failed.
// A number read that fails puts the token it met into offending, for messages.
enum class ReadResult { ok, ended, notNumber };
ReadResult readToken(TokenReader& in, std::string& token);
// Fatal when the last read of fileName failed before its end.
void refuseReadError(const TokenReader& in, const char* fileName);
ReadResult readInt(TokenReader& in, int& value, std::string& offending);
ReadResult readDouble(TokenReader& in, double& value, std::string& offending);
