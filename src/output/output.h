// The result files: their two head lines, the corrected raw-data rows, the
// atom-percent lines and the number format both files share.
#pragma once

#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "driver/tables.h"

// The two result files of a run, in the order every head line is written.
struct ResultStreams {
  std::ostream& rawData;
  std::ostream& atomPercent;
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

// Appends one line per series row firstRow .. firstRow + seriesLength - 1:
// identifier, mass and runs 1..runCount. Nothing when seriesLength <= 0.
void writeRawDataRows(std::ostream& out, const std::string& identifier, const MassSeries& series,
                      int firstRow, int seriesLength, int runCount);

// Mean label enrichment of run j in atom percent over the series rows, or no
// value when nothing was summed. Logs every value tolerated under igz.
std::optional<double> computeAtomPercent(const MassSeries& series, int firstRow, int seriesLength,
                                         int run, int igzValue, double lastAtomCount, int mass,
                                         const std::string& identifier);

// Appends the fragment's line: identifier, its mass as corrconfig.cfg writes
// it (looked up again), then per run " <percent>%" or " NA".
void writeAtomPercentLine(std::ostream& out, const std::string& identifier, int fragmentIndex,
                          const FragmentDef& fragment, const MassSeries& series, int firstRow,
                          int seriesLength, int runCount, int igzValue);
