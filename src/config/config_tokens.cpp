// Token and number readers shared by both configuration readers.
#include "config/config.h"

#include "base/messages.h"

namespace {
// Skips white space first: a read that meets the end before any character is
// a record cut off, one that meets a character that starts no number is not.
template <typename Number>
ReadResult readNumber(TokenReader& in, Number& value, std::string& offending) {
  in.skipSpace();
  if (in.eof()) return ReadResult::ended;
  in.setMark();
  if (in >> value) {
    in.dropMark();
    return ReadResult::ok;
  }
  // Go back to the token's start so the message shows all of it (an
  // out-of-range number is consumed by the failed read).
  in.clear();
  in.returnToMark();
  in.dropMark();
  in >> offending;
  return ReadResult::notNumber;
}
}  // namespace

bool openConfigFile(TokenReader& file, const char* name) {
  // Only a regular file ends: a directory never delivers a token and a device
  // such as /dev/zero never stops delivering one.
  return file.open(name, true);
}

ReadResult readToken(TokenReader& in, std::string& token) {
  return (in >> token) ? ReadResult::ok : ReadResult::ended;
}

void refuseReadError(const TokenReader& in, const char* fileName) {
  if (in.bad() || (in.fail() && !in.eof())) {
    fatalError(std::string(fileName) + " could not be read in the working directory!\n");
  }
}

ReadResult readInt(TokenReader& in, int& value, std::string& offending) {
  return readNumber(in, value, offending);
}

ReadResult readDouble(TokenReader& in, double& value, std::string& offending) {
  return readNumber(in, value, offending);
}
