// The measurement file reader: the run names of the first line, one
// identifier block into the MassSeries, and skipping one record.
#pragma once

#include <istream>

#include "driver/tables.h"
#include "output/output.h"

// Reads the first line, echoes each counted token into both result heads,
// refuses more than maxRuns runs or fewer than two counted tokens, ends the
// heads and reads the first identifier into currentToken (lineNumber 2).
void readHeaderLine(std::istream& in, RunLayout& layout, ResultStreams& out);

// Reads the records of the identifier in currentToken into series, gaps as
// zero rows, then trailingRows zero rows; leaves the next identifier in
// currentToken. Fatal on missing values, doubled or unsorted masses and on a
// block spanning more than blockMasses masses.
void readBlock(std::istream& in, const RunLayout& layout, MassSeries& series);

// Drops the rest of the current record and reads the next identifier.
void skipLine(std::istream& in, const RunLayout& layout);

// For this folder and its tests: whether c separates tokens.
inline bool isTokenSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
