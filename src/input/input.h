// The measurement file reader: the run names of the first line, one
// identifier block into the MassSeries, and skipping one record. It fills
// tables and hands back what it read; it writes no file.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"
#include "base/token_reader.h"


// The run names of the input's first line.
struct RunLayout {
  std::array<char, headerBufferSize> headerLine{};  // zero-terminated first line
  std::vector<std::string_view> headerTokens;       // the counted names, in headerLine
  std::string_view uncountedName;  // a last name the line ends right after (not counted), or empty
  int runCount = 0;  // counted names - 2; -2 when no name counts
};

// Where the reader stands in the input, handed to every step that reads it.
struct InputCursor {
  std::string currentToken;     // token last read after the first line; a block's identifier at its head
  std::string blockIdentifier;  // identifier of the block read last
  int lineNumber = 0;           // input line whose identifier was read last (the first line is 1)
};

// Reads the first line and counts its names into layout: a name counts only
// when a character of the line follows it. Fatal when the line is longer than
// the buffer or cannot be read.
void readHeaderLine(TokenReader& in, RunLayout& layout);

// Reports a last name of the first line that does not count because the
// line ends right after it (uncritical).
void reportUncountedName(const RunLayout& layout);

// Refuses more than maxRuns runs, then fewer than two counted names.
void checkRunCount(const RunLayout& layout);

// Reads the first identifier into currentToken; lineNumber becomes 2.
void readFirstIdentifier(TokenReader& in, InputCursor& cursor);

// Reads the records of the identifier in currentToken into series, gaps as
// zero rows, then trailingRows zero rows; leaves the next identifier in
// currentToken. Fatal on missing values, doubled or unsorted masses and on a
// block spanning more than blockMasses masses.
void readBlock(TokenReader& in, const RunLayout& layout, InputCursor& cursor, MassSeries& series);

// Drops the rest of the current record and reads the next identifier.
void skipLine(TokenReader& in, const RunLayout& layout, InputCursor& cursor);
