// The result files: their two head lines, the corrected raw-data rows, the
// atom-percent lines and the number format both files share. Everything here
// formats what it is handed.
#pragma once

#include <ctime>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tables.h"

// The two result files of a run, in the order every head line is written,
// and the buffer their lines are built in (allocated once, grown as needed).
struct ResultStreams {
  std::ostream& rawData;
  std::ostream& atomPercent;
  std::vector<char> line;
};

// Writes line 1 of both files: the title and the ctime text of startTime.
void writeTitleLines(ResultStreams& out, std::time_t startTime);

// Appends token and one blank to line 2 of the raw-data, then the atom-percent file.
void echoHeaderToken(ResultStreams& out, std::string_view token);

// Ends line 2 of both files.
void endHeaderLines(ResultStreams& out);

// Six significant digits in general notation, as printf's %g writes them
// (inf, -inf, nan and -nan included).
std::string formatNumber(double value);
// The same text written at out, at most maxNumberLength characters and no
// terminating zero; returns the end of the text.
constexpr int maxNumberLength = 15;  // "-1.23457e-308" and "-0.000123457" are the longest
char* writeNumber(char* out, double value);

// Appends one line per series row firstRow .. firstRow + seriesLength - 1 to
// the raw-data file: identifier, mass and runs 1..runCount. Nothing when
// seriesLength <= 0.
void writeRawDataRows(ResultStreams& out, const std::string& identifier, const MassSeries& series,
                      int firstRow, int seriesLength, int runCount);

// Starts a fragment's atom-percent line with the identifier.
void startAtomPercentLine(ResultStreams& out, const std::string& identifier);

// Ends the line begun by startAtomPercentLine: a blank and massToken, then per
// run " <percent>%" or " NA".
void writeAtomPercentLine(ResultStreams& out, const std::string& massToken, const EnrichmentRow& row,
                          int runCount);
