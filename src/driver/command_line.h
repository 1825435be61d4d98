// The two forms of the command line and the -igz value.
#pragma once

#include <string>

struct CommandLine {
  bool valid = false;  // false: the usage path
  int igz = 0;
  std::string inputFile;
  std::string rawDataFile;
  std::string atomPercentFile;
};

// Reads "input raw atom" or "-igz N input raw atom" (argc counts the program
// name); any other form gives valid == false.
CommandLine parseCommandLine(int argc, const char* const* argv);

// Converts text like atoi (leading white space, optional sign, leading
// digits, 0 without digits) but saturates at the signed 32-bit range.
int parseIgzValue(const char* text);
