// Token and number readers shared by both configuration readers.
#include "config/config.h"

#include <filesystem>

#include "driver/messages.h"

namespace {
// Skips white space first: a read that meets the end before any character is
// a record cut off, one that meets a character that starts no number is not.
template <typename Number>
ReadResult readNumber(std::istream& in, Number& value, std::string& offending) {
  in >> std::ws;
  if (in.eof()) return ReadResult::ended;
  const std::istream::pos_type start = in.tellg();
  if (in >> value) return ReadResult::ok;
  // Go back to the token's start so the message shows all of it (an
  // out-of-range number is consumed by the failed read).
  in.clear();
  if (start != std::istream::pos_type(-1)) in.seekg(start);
  in >> offending;
  return ReadResult::notNumber;
}
}  // namespace

bool openConfigFile(std::ifstream& file, const char* name) {
  // Only a regular file ends: a directory never delivers a token and a device
  // such as /dev/zero never stops delivering one.
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return false;
  file.open(name);
  return file.is_open();
}

ReadResult readToken(std::istream& in, std::string& token) {
  return (in >> token) ? ReadResult::ok : ReadResult::ended;
}

bool readSearchToken(std::istream& in, std::string& token, const char* fileName) {
  const bool read = static_cast<bool>(in >> token);
  if (in.bad() || (in.fail() && !in.eof())) {
    fatalError(std::string(fileName) + " could not be read in the working directory!\n");
  }
  return read;
}

ReadResult readInt(std::istream& in, int& value, std::string& offending) {
  return readNumber(in, value, offending);
}

ReadResult readDouble(std::istream& in, double& value, std::string& offending) {
  return readNumber(in, value, offending);
}
