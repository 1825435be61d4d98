// Command-line forms and the saturated conversion of the -igz value.
#include "driver/driver.h"

#include <climits>
#include <cstring>

int parseIgzValue(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Accumulate the magnitude in a wide type and stop growing once it is past
  // the int range, so any number of digits saturates instead of overflowing.
  long long magnitude = 0;
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  while (*p >= '0' && *p <= '9') {
    if (magnitude < limit) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  if (negative) return magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc == 4) {
    line.inputFile = argv[1];
    line.rawDataFile = argv[2];
    line.atomPercentFile = argv[3];
    line.valid = true;
  } else if (argc == 6 && std::strcmp(argv[1], "-igz") == 0) {
    line.igz = parseIgzValue(argv[2]);
    line.inputFile = argv[3];
    line.rawDataFile = argv[4];
    line.atomPercentFile = argv[5];
    line.valid = true;
  }
  return line;
}
