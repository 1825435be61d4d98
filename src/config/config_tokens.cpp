// Token and number readers shared by both configuration readers.
#include "config/config.h"

ReadResult readToken(std::istream& in, std::string& token) {
  return (in >> token) ? ReadResult::ok : ReadResult::ended;
}

ReadResult readInt(std::istream& in, int& value) {
  // Skip white space first: a read that meets the end before any character is
  // a record cut off, one that meets a character that starts no number is not.
  in >> std::ws;
  if (in.eof()) return ReadResult::ended;
  if (in >> value) return ReadResult::ok;
  return ReadResult::notNumber;
}

ReadResult readDouble(std::istream& in, double& value) {
  in >> std::ws;
  if (in.eof()) return ReadResult::ended;
  if (in >> value) return ReadResult::ok;
  return ReadResult::notNumber;
}

std::string offendingText(std::istream& in) {
  in.clear();
  std::string rest;
  in >> rest;
  return rest;
}
