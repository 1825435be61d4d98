// Reads the measurement table: the first line of run names, then records of
// identifier, nominal mass and one intensity per run.
#include "input/input.h"

#include <climits>
#include <cstring>
#include <sstream>

#include "base/messages.h"

namespace {
// lineNumber grows by one per record; an input long enough to pass INT_MAX
// records is refused rather than letting the count wrap.
void advanceLineNumber(InputCursor& cursor) {
  if (cursor.lineNumber == INT_MAX) fatalError("Error in input: more lines than this program can count!\n");
  ++cursor.lineNumber;
}

// Token reads fail before the end of the input only when the file cannot be
// read; the loop over the input would then never reach its end.
void refuseInputReadError(const TokenReader& in) {
  if (in.bad() || (in.fail() && !in.eof())) fatalError("Error in input: the input file could not be read!\n");
}

void clearRuns(MassRow& row, int runCount) {
  for (int j = 1; j <= runCount; ++j) row[j] = 0.0;
}

// Reads the intensities of one record whose mass is in row[0]. Values the
// input cannot deliver (it ended or failed) stay 0, never a value of an
// earlier block; a record the end of the input cuts short is reported.
void readRuns(TokenReader& in, MassRow& row, int runCount, const InputCursor& cursor) {
  clearRuns(row, runCount);
  int read = 0;
  for (int j = 1; j <= runCount; ++j) {
    in >> row[j];
    if (!in.fail()) ++read;
  }
  if (read < runCount && in.eof()) {
    std::ostringstream message;
    message << "Error in input line " << cursor.lineNumber << ": the input ends after " << read << " of the "
            << runCount << " intensities of identifier " << cursor.blockIdentifier << " at mass " << row[0]
            << "; the missing intensities were taken as 0!\n";
    logUncritical(message.str());
  }
}
}  // namespace

void readHeaderLine(TokenReader& in, RunLayout& layout) {
  char* line = layout.headerLine.data();
  line[0] = '\0';
  in.getline(line, headerBufferSize);
  if (!in.bad() && in.fail() && !in.eof() && in.gcount() == headerBufferSize - 1) {
    std::ostringstream message;
    message << "Error in input line 1: the first line is longer than " << headerBufferSize - 1
            << " characters!\n";
    fatalError(message.str());
  }
  refuseInputReadError(in);
  // A token counts only when a character of the line follows it, so the last
  // token of a line ended directly by its line feed is not counted.
  const std::size_t length = std::strlen(line);
  layout.headerTokens.clear();
  layout.uncountedName = {};
  std::size_t i = 0;
  while (i < length) {
    while (i < length && isTokenSpace(line[i])) ++i;
    const std::size_t begin = i;
    while (i < length && !isTokenSpace(line[i])) ++i;
    if (i > begin && i < length) layout.headerTokens.emplace_back(line + begin, i - begin);
    if (i > begin && i == length) layout.uncountedName = std::string_view(line + begin, i - begin);
  }
  layout.runCount = static_cast<int>(layout.headerTokens.size()) - 2;
}

void reportUncountedName(const RunLayout& layout) {
  if (layout.uncountedName.empty()) return;
  logUncritical("Error in input line 1: the last name \"" + std::string(layout.uncountedName) +
                "\" is not counted as a run, because the line ends right after it; end the line with a blank "
                "if it names a sample!\n");
}

void checkRunCount(const RunLayout& layout) {
  if (layout.runCount > maxRuns) fatalError("Please do not state more than 500 runs per input file.");
  if (layout.runCount < 0) {
    std::ostringstream message;
    message << "Error in input line 1: " << layout.headerTokens.size()
            << " column names counted, at least 2 (identifier and mass) are needed; the last name "
               "of the line counts only when a blank follows it!\n";
    fatalError(message.str());
  }
}

void readFirstIdentifier(TokenReader& in, InputCursor& cursor) {
  in >> cursor.currentToken;
  cursor.lineNumber = 2;
}

void readBlock(TokenReader& in, const RunLayout& layout, InputCursor& cursor, MassSeries& series) {
  const int runCount = layout.runCount;
  const int& lineNumber = cursor.lineNumber;
  cursor.blockIdentifier = cursor.currentToken;
  series.lastRow = 0;
  int mass = 0;  // the block's last integer mass; a failed read keeps it

  MassRow& first = series.rows[0];
  series.recordLine[0] = lineNumber;
  first[0] = 0.0;
  in >> first[0];
  // A record that ends before its mass has no intensities to report.
  if (in.fail()) {
    clearRuns(first, runCount);
  } else {
    readRuns(in, first, runCount, cursor);
  }
  in >> cursor.currentToken;
  advanceLineNumber(cursor);

  while (cursor.currentToken == cursor.blockIdentifier && !in.eof()) {
    in >> mass;
    if (mass == 0) fatalError("Error in input, probably values (zeros?) missing!\n");
    if (static_cast<double>(mass) > first[0] + (blockMasses - 1)) {
      std::ostringstream message;
      message << "Error in input line " << lineNumber << ": mass " << mass
              << " lies more than " << blockMasses - 1 << " above the first mass " << first[0]
              << " of its identifier's block; a block may span at most " << blockMasses
              << " masses!\n";
      fatalError(message.str());
    }
    // Every mass between the previous row and this one becomes a zero row.
    // The order test follows the filler row, so a mass that does not rise
    // writes one filler row before the run ends.
    const double m = series.rows[series.lastRow][0];
    double s = 1.0;
    int p = 1;
    while (m + s != mass) {
      MassRow& filler = series.rows[series.lastRow + p];
      series.recordLine[series.lastRow + p] = 0;
      filler[0] = m + s;
      clearRuns(filler, runCount);
      s += 1.0;
      p += 1;
      if (m + s > mass) {
        std::ostringstream message;
        message << "Error in input line " << lineNumber << ", probably doubled or unsorted masses!\n";
        fatalError(message.str());
      }
    }
    series.lastRow += p;
    MassRow& row = series.rows[series.lastRow];
    series.recordLine[series.lastRow] = lineNumber;
    row[0] = mass;
    readRuns(in, row, runCount, cursor);
    in >> cursor.currentToken;
    advanceLineNumber(cursor);
  }

  for (int t = 0; t < trailingRows; ++t) {
    ++series.lastRow;
    MassRow& row = series.rows[series.lastRow];
    series.recordLine[series.lastRow] = 0;
    row[0] = series.rows[series.lastRow - 1][0] + 1.0;
    clearRuns(row, runCount);
  }
  series.extendedRow = series.lastRow;
}

void skipLine(TokenReader& in, const RunLayout& layout, InputCursor& cursor) {
  for (int i = 0; i < layout.runCount + 2; ++i) in >> cursor.currentToken;
  refuseInputReadError(in);
  advanceLineNumber(cursor);
}
