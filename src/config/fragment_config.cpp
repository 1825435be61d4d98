// corrconfig.cfg: the fragment records of one identifier (findFragments) and
// the line-wise second lookup of one record (readFragmentLine).
#include "config/config.h"

#include <algorithm>

#include <climits>
#include <cstring>
#include <sstream>

#include "base/messages.h"

namespace {
// Whether text, all of it, is a whole number as >> int reads one (optional
// sign, digits, within the int range), with that number in value.
bool parseWholeNumber(std::string_view text, int& value) {
  std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > 1LL + INT_MAX) return false;
  }
  const long long number = text[0] == '-' ? -magnitude : magnitude;
  if (number < INT_MIN || number > INT_MAX) return false;
  value = static_cast<int>(number);
  return true;
}

std::string recordName(const std::string& identifier, int fragmentIndex, const FragmentDef& fragment) {
  std::ostringstream text;
  text << "record " << fragmentIndex + 1 << " (mass " << fragment.mass << ") of identifier " << identifier;
  return text.str();
}


[[noreturn]] void refuseRecord(const std::string& identifier, const std::string& what) {
  fatalError("Error in corrconfig.cfg: " + what + " in a record of identifier " + identifier + "!\n");
}

// Reads one integer field of identifier's current record; fatal when the file
// ends there or the field is not a whole number in the int range. field()
// names the field; it is called only for a message.
template <typename FieldName>
int readRecordInt(TokenReader& config, const std::string& identifier, FieldName field) {
  int value = 0;
  std::string text;
  const ReadResult result = readInt(config, value, text);
  if (result == ReadResult::ended) refuseRecord(identifier, "the file ends before " + std::string(field()));
  if (result == ReadResult::notNumber) {
    refuseRecord(identifier, "\"" + text + "\" is not a whole number for " + std::string(field()));
  }
  return value;
}

int readRecordInt(TokenReader& config, const std::string& identifier, const char* field) {
  return readRecordInt(config, identifier, [field]() { return field; });
}

void readAtomTypes(TokenReader& config, const std::string& identifier, FragmentDef& fragment) {
  fragment.atomTypeCount = 0;
  long long sum = 0;
  // The messages' texts are formed only when one is needed.
  auto where = [&fragment]() { return "mass " + std::to_string(fragment.mass); };
  while (sum != fragment.atomTotal) {
    if (fragment.atomTypeCount == atomTypeSlots) {
      std::ostringstream what;
      what << "more than " << atomTypeSlots << " atom types before the counts reach the total for " << where();
      refuseRecord(identifier, what.str());
    }
    AtomTypeEntry& entry = fragment.atomTypes[fragment.atomTypeCount];
    if (readToken(config, entry.name) != ReadResult::ok) {
      refuseRecord(identifier, "the file ends before the atom counts reach the total for " + where());
    }
    entry.count = readRecordInt(config, identifier,
                                [&]() { return "the count of atom type " + entry.name + " for " + where(); });
    if (entry.count < 0) {
      std::ostringstream what;
      what << "the count " << entry.count << " of atom type " << entry.name << " is negative for " << where();
      refuseRecord(identifier, what.str());
    }
    ++fragment.atomTypeCount;
    sum += entry.count;
    if (sum > fragment.atomTotal) {
      std::ostringstream message;
      message << "Total number of atoms for Identifier " << identifier << " with mass " << fragment.mass
              << " not consistent with numbers of each atom type in corrconfig.cfg!\n";
      fatalError(message.str());
    }
  }
}

// A record read straight from the indexed bytes, for the common case: each
// step takes only what the token reader reads in the one obvious way (a word
// followed by white space, a whole number of few digits) and gives up on
// anything else, which the token reader then reads from the same place with
// all its rules and messages. A word that ends the text gives up too, since
// the reader's end-of-file state would then matter.
class PlainScan {
 public:
  PlainScan(std::string_view text, std::size_t from) : p_(text.data() + from), end_(text.data() + text.size()) {}

  bool word(std::string_view& token) {
    while (p_ != end_ && isTokenSpace(*p_)) {
      lineFeedPassed = lineFeedPassed || *p_ == '\n';
      ++p_;
    }
    const char* begin = p_;
    // A byte above the blank is never white space; the others are looked at closely.
    while (p_ != end_ && (static_cast<unsigned char>(*p_) > ' ' || !isTokenSpace(*p_))) ++p_;
    if (p_ == end_ || p_ == begin) return false;
    token = std::string_view(begin, static_cast<std::size_t>(p_ - begin));
    return token.size() <= maxTokenLength;
  }
  // A word of at most digitLimit decimal digits and nothing else, which >> int
  // and >> double read as exactly that number.
  template <int digitLimit>
  bool digits(long long& value) {
    std::string_view token;
    return digits<digitLimit>(value, token);
  }
  template <int digitLimit>
  bool digits(long long& value, std::string_view& token) {
    if (!word(token) || token.size() > digitLimit) return false;
    value = 0;
    for (const char c : token) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  }
  bool smallInt(int& value) {
    std::string_view text;
    return smallInt(value, text);
  }
  bool smallInt(int& value, std::string_view& text) {
    long long number = 0;
    if (!digits<9>(number, text)) return false;
    value = static_cast<int>(number);
    return true;
  }
  bool wholeDouble(double& value) {
    long long number = 0;
    if (!digits<15>(number)) return false;  // below 2^53: the double is exact
    value = static_cast<double>(number);
    return true;
  }
  // As skipPastLineFeed: up to and including the next line feed.
  bool pastLineFeed() {
    const void* feed = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
    if (feed == nullptr) return false;
    p_ = static_cast<const char*>(feed) + 1;
    return true;
  }

  // Set when a word's leading white space held a line feed; cleared by the caller.
  bool lineFeedPassed = false;

 private:
  const char* p_;
  const char* end_;
};

// readFragmentRecords for records that PlainScan reads; false (table partly
// filled) when the full reading must decide, also for the fragment-limit
// warning. Fills known with what the line-wise lookups of the records will
// read, as far as they read these same records: the records read from where
// that lookup starts (lineWiseStart, the identifier's first occurrence),
// each on a line of its own, so that skipping a line and a word leads from
// one record to the next. Every record of known reads the same words the same
// way, and whole numbers below 10^9 add up exactly as doubles.
bool readPlainFragmentRecords(std::string_view text, std::size_t from, long long lineWiseStart,
                              const std::string& identifier, FragmentTable& table, KnownFragmentLines& known) {
  PlainScan scan(text, from);
  bool lineWise = static_cast<long long>(from) == lineWiseStart;
  int f = 0;
  for (;;) {
    if (f == maxFragments) return false;
    FragmentDef& fragment = table.fragments[f];
    std::string_view massText;
    scan.lineFeedPassed = false;
    if (!scan.smallInt(fragment.mass, massText) || !scan.smallInt(fragment.rangeFirst) ||
        !scan.smallInt(fragment.rangeSecond) || !scan.smallInt(fragment.atomTotal)) {
      return false;
    }
    fragment.atomTypeCount = 0;
    long long sum = 0;
    while (sum != fragment.atomTotal) {
      if (fragment.atomTypeCount == atomTypeSlots) return false;
      AtomTypeEntry& entry = fragment.atomTypes[fragment.atomTypeCount];
      std::string_view name;
      if (!scan.word(name) || !scan.smallInt(entry.count)) return false;
      // The table is reused from block to block: most names are already there.
      if (entry.name != name) entry.name.assign(name);
      ++fragment.atomTypeCount;
      sum += entry.count;
      if (sum > fragment.atomTotal) return false;
    }
    if (lineWise) {
      FragmentLine& line = known.lines[f];
      if (line.massToken != massText) line.massToken.assign(massText);
      line.lastAtomCount = fragment.atomTypeCount > 0 ? fragment.atomTypes[fragment.atomTypeCount - 1].count : 0;
      known.masses[f] = fragment.mass;
      known.count = f + 1;
    }
    const bool recordOnOneLine = !scan.lineFeedPassed;
    ++f;
    std::string_view next;
    scan.lineFeedPassed = false;
    if (!scan.word(next)) return false;
    fragment.lineGoesOn = !scan.lineFeedPassed;
    if (next != identifier) break;
    lineWise = lineWise && recordOnOneLine && scan.lineFeedPassed;
  }
  if (f == maxFragments) return false;
  table.fragmentCount = f;
  return true;
}

// readFragmentLineAfter for a record that PlainScan reads and whose mass
// field is the fragment's mass; false when the full reading must decide.
bool readPlainFragmentLine(std::string_view text, std::size_t from, int fragmentIndex, const FragmentDef& fragment,
                           FragmentLine& line) {
  PlainScan scan(text, from);
  std::string_view token;
  for (int i = 0; i < fragmentIndex; ++i) {
    if (!scan.pastLineFeed() || !scan.word(token)) return false;
  }
  std::string_view mass;
  double atomTotal = 0.0;
  if (!scan.word(mass) || !scan.word(token) || !scan.word(token) || !scan.wholeDouble(atomTotal)) return false;
  double sum = 0.0;
  double lastAtomCount = 0.0;
  while (sum != atomTotal) {
    if (!scan.word(token) || !scan.wholeDouble(lastAtomCount)) return false;
    sum = sum + lastAtomCount;
    if (sum > atomTotal) return false;
  }
  int massValue = 0;
  if (!parseWholeNumber(mass, massValue) || massValue != fragment.mass) return false;
  line.massToken.assign(mass);
  line.lastAtomCount = lastAtomCount;
  return true;
}
}  // namespace

std::string lostRecordMessage(const std::string& identifier, int fragmentIndex, const FragmentDef& fragment) {
  return "Error in corrconfig.cfg: " + recordName(identifier, fragmentIndex, fragment) +
         " could not be read again line by line; each record must stand on a line of its own and the "
         "identifier must not occur before its first record!\n";
}

bool findFragments(ConfigFiles& files, const std::string& identifier, FragmentTable& table) {
  const TokenIndex& index = refreshIndex(files.fragmentIndex, fragmentConfigName);
  KnownFragmentLines& known = files.knownLines;
  known.count = 0;
  // Without the marker the file holds no records, even if its last token
  // happens to be the identifier.
  if (index.markerEnd < 0) return false;
  long long start = index.markerEnd;  // an identifier that is the marker itself starts there
  long long lineWiseStart = -1;
  if (identifier != commentaryMarker) {
    const TokenIndex::Occurrence* found = index.find(identifier);
    if (found == nullptr || found->afterMarker < 0) return false;
    start = found->afterMarker;
    // The line-wise lookup reads from the records this lookup reads, never
    // from an occurrence in the commentary.
    lineWiseStart = found->afterMarker;
  }
  if (readPlainFragmentRecords(index.content, static_cast<std::size_t>(start), lineWiseStart, identifier, table,
                               known)) {
    known.version = index.version;
    known.identifier = identifier;
    return true;
  }
  known.count = 0;
  TokenReader& config = files.fragmentConfig;
  config.openView(index.content, static_cast<std::size_t>(start),
                  start == static_cast<long long>(index.content.size()));
  const bool found = readFragmentRecords(config, identifier, table);
  // Whether a word follows each record on its line, from the file's bytes.
  const std::string_view text = index.content;
  for (int f = 0; f < table.fragmentCount; ++f) {
    FragmentDef& fragment = table.fragments[f];
    std::size_t p = static_cast<std::size_t>(fragment.recordEnd);
    while (p < text.size() && text[p] != '\n' && isTokenSpace(text[p])) ++p;
    fragment.lineGoesOn = p < text.size() && text[p] != '\n';
  }
  return found;
}

bool readFragmentRecords(TokenReader& config, const std::string& identifier, FragmentTable& table) {
  std::string buffer = identifier;
  // Whether the last read into buffer found a token; a read at the end of the
  // file leaves buffer as it was.
  bool tokenRead = true;
  auto readBuffer = [&]() {
    tokenRead = readToken(config, buffer) == ReadResult::ok;
    refuseReadError(config, fragmentConfigName);
  };

  int f = 0;
  while (buffer == identifier && f < maxFragments && !config.eof()) {
    FragmentDef& fragment = table.fragments[f];
    fragment.mass = readRecordInt(config, identifier, "the mass");
    fragment.rangeFirst = readRecordInt(config, identifier, "the first range number");
    fragment.rangeSecond = readRecordInt(config, identifier, "the second range number");
    fragment.atomTotal = readRecordInt(config, identifier, "the total number of atoms");
    readAtomTypes(config, identifier, fragment);
    fragment.recordEnd = config.position();
    fragment.lineGoesOn = false;
    ++f;
    readBuffer();
  }
  // The identifier as the file's very last token opens a record with nothing in it.
  if (buffer == identifier && tokenRead && f < maxFragments && config.eof()) {
    refuseRecord(identifier, "the file ends right after the identifier");
  }
  if (f == maxFragments) {
    std::ostringstream message;
    message << "There may have been more than " << maxFragments << " known fragments for " << identifier
            << " which have been ignored due to program limitations.\n Please ask your developer to "
               "increase this limit or split the corrconfig.cfg!\n";
    logUncritical(message.str());
  }
  table.fragmentCount = f;
  return true;
}

FragmentLine readFragmentLine(ConfigFiles& files, const std::string& identifier, int fragmentIndex,
                              const FragmentDef& fragment) {
  const TokenIndex& index = currentIndex(files.fragmentIndex, fragmentConfigName);
  const KnownFragmentLines& known = files.knownLines;
  if (fragmentIndex >= 0 && fragmentIndex < known.count && known.version == index.version &&
      known.masses[fragmentIndex] == fragment.mass && known.identifier == identifier) {
    return known.lines[fragmentIndex];
  }
  const TokenIndex::Occurrence* found = index.find(identifier);
  if (found == nullptr || found->afterMarker < 0) fatalError(lostRecordMessage(identifier, fragmentIndex, fragment));
  const long long start = identifier == commentaryMarker ? index.markerEnd : found->afterMarker;
  FragmentLine line;
  if (readPlainFragmentLine(index.content, static_cast<std::size_t>(start), fragmentIndex, fragment, line)) {
    return line;
  }
  TokenReader& config = files.fragmentConfig;
  config.openView(index.content, static_cast<std::size_t>(start),
                  start == static_cast<long long>(index.content.size()));
  return readFragmentLineAfter(config, identifier, fragmentIndex, fragment);
}

FragmentLine readFragmentLineAfter(TokenReader& config, const std::string& identifier, int fragmentIndex,
                                   const FragmentDef& fragment) {
  // The messages' texts are formed only when one is needed.
  auto lost = [&]() { return lostRecordMessage(identifier, fragmentIndex, fragment); };
  std::string token;
  for (int i = 0; i < fragmentIndex; ++i) {
    if (!config.skipPastLineFeed()) fatalError(lost());
    if (!(config >> token)) fatalError(lost());
  }
  FragmentLine line;
  if (!(config >> line.massToken)) fatalError(lost());
  std::string unused;
  if (!(config >> unused >> unused)) fatalError(lost());
  double atomTotal = 0.0;
  std::string text;
  if (readDouble(config, atomTotal, text) != ReadResult::ok) fatalError(lost());
  double sum = 0.0;
  line.lastAtomCount = 0.0;
  while (sum != atomTotal) {
    if (!(config >> unused)) fatalError(lost());
    if (readDouble(config, line.lastAtomCount, text) != ReadResult::ok) fatalError(lost());
    sum = sum + line.lastAtomCount;
    if (sum > atomTotal) fatalError(lost());
  }
  // The mass field must be the fragment's mass and nothing else.
  int mass = 0;
  if (!parseWholeNumber(line.massToken, mass) || mass != fragment.mass) {
    fatalError("Error in corrconfig.cfg: the line-wise lookup of " + recordName(identifier, fragmentIndex, fragment) +
               " found the mass field \"" +
               line.massToken + "\" instead; each record must stand on a line of its own and the "
               "identifier must not occur before its first record!\n");
  }
  return line;
}

long long commentaryLineOf(const ConfigFiles& files, const std::string& identifier) {
  const TokenIndex& index = files.fragmentIndex;
  if (!index.built || index.markerEnd < 0) return 0;
  const TokenIndex::Occurrence* found = index.find(identifier);
  if (found == nullptr || found->anywhere < 0 || found->anywhere >= found->afterMarker) return 0;
  const std::string_view before = std::string_view(index.content).substr(0, static_cast<std::size_t>(found->anywhere));
  return static_cast<long long>(std::count(before.begin(), before.end(), '\n')) + 1;
}
