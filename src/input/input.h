// The measurement file reader: the run names of the first line, one
// identifier block into the MassSeries, and skipping one record.
#pragma once

#include "driver/tables.h"
#include "driver/token_reader.h"
#include "output/output.h"

// Reads the first line, echoes each counted token into both result heads,
// refuses more than maxRuns runs or fewer than two counted tokens, ends the
// heads and reads the first identifier into currentToken (lineNumber 2).
void readHeaderLine(TokenReader& in, RunLayout& layout, ResultStreams& out);

// Reads the records of the identifier in currentToken into series, gaps as
// zero rows, then trailingRows zero rows; leaves the next identifier in
// currentToken. Fatal on missing values, doubled or unsorted masses and on a
// block spanning more than blockMasses masses.
void readBlock(TokenReader& in, const RunLayout& layout, MassSeries& series);

// Drops the rest of the current record and reads the next identifier.
void skipLine(TokenReader& in, const RunLayout& layout);

