// The measurement reader on small in-memory inputs: header token counting,
// blocks with gaps and trailing rows, partial-token reads, record skipping.
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/messages.h"
#include "input/input.h"
#include "support/test_support.h"

namespace {
// Reads the head as the run does: the line, its counted names (each with a
// blank, then a line feed, in echoed), the run count's checks, the first identifier.
struct Reader {
  TokenReader in{11};
  std::string echoed;
  // The header names are read back from this table as string views, so it stays a member and lives
  // as long as the tests look at the layout.
  std::unique_ptr<RunLayout> layout = makeTable<RunLayout>();
  InputCursor cursor;
  std::unique_ptr<MassSeries> series = makeTable<MassSeries>();

  // The order matters: readFirstIdentifier goes on where the header line ended, and readBlock
  // expects the identifier it then finds already in cursor.currentToken. A header that is refused
  // ends the constructor, so such a test needs no more than a Reader.
  explicit Reader(const std::string& text) {
    in.openText(text);
    readHeaderLine(in, *layout);
    for (const std::string_view name : layout->headerTokens) echoed += std::string(name) + " ";
    checkRunCount(*layout);
    echoed += "\n";
    readFirstIdentifier(in, cursor);
  }
  // Rows 0..lastRow as "mass:run1,run2 ..." lines.
  std::string rows() const {
    // Column 0 of a row is the mass and columns 1 to runCount are the runs. lastRow is itself a
    // valid row, hence the <=. The stream prints 260.0 as "260", which keeps the expected texts
    // short.
    std::ostringstream text;
    for (int r = 0; r <= series->lastRow; ++r) {
      text << series->rows[r][0] << ':';
      for (int j = 1; j <= layout->runCount; ++j) text << (j > 1 ? "," : "") << series->rows[r][j];
      text << '\n';
    }
    return text.str();
  }
};

// The run count is the number of counted names less two, for the identifier and the mass column.
struct HeaderCase {
  const char* text;
  int runCount;
  const char* echoed;
};
// A name that touches the line feed or the end of the text is not counted: "r3\n" leaves two runs,
// while "r3\r\n" gives three because the carriage return follows the name. Blanks before the first
// name add nothing.
const HeaderCase headerCases[] = {
    {"Name Mass r1 r2 r3\nAla", 2, "Name Mass r1 r2 \n"},
    {"Name Mass r1 r2 r3\r\nAla", 3, "Name Mass r1 r2 r3 \n"},
    {"Name Mass r1 r2 r3 \nAla", 3, "Name Mass r1 r2 r3 \n"},
    {"Name\tMass  r1\t\nAla", 1, "Name Mass r1 \n"},
    {"  Name Mass r1\nAla", 0, "Name Mass \n"},
    {"Name Mass r1", 0, "Name Mass \n"},
    {"N\xc3\xa4me M@ss #1;x \n", 1, "N\xc3\xa4me M@ss #1;x \n"},
};

TEST(ReadHeaderLine, CountsATokenOnlyWhenACharacterFollowsIt) {
  for (const HeaderCase& c : headerCases) {
    Reader reader(c.text);
    EXPECT_EQ(c.runCount, reader.layout->runCount) << c.text;
    EXPECT_EQ(c.echoed, reader.echoed) << c.text;
    // The head leaves the line number at 2 even when the text ends without a line feed.
    EXPECT_EQ(2, reader.cursor.lineNumber);
  }
  Reader reader("Name Mass r1 \n  Ala 260 1\n");
  EXPECT_EQ("Ala", reader.cursor.currentToken);
}

TEST(ReadHeaderLine, AcceptsALineThatJustFitsTheBuffer) {
  std::string line = "Name Mass r1 ";
  // The line comes to headerBufferSize - 1 characters, the longest that is accepted; the next test
  // adds one more.
  line += std::string(headerBufferSize - 1 - line.size(), 'x');
  Reader reader(line + "\nAla 1 2\n");
  EXPECT_EQ(1, reader.layout->runCount);  // the x's end the line, so they do not count
  EXPECT_EQ("Ala", reader.cursor.currentToken);
}

TEST(ReadHeaderLine, RefusesALineLongerThanTheBuffer) {
  std::string line = "Name Mass r1 ";
  line += std::string(headerBufferSize - line.size(), 'x');  // one character too many
  EXPECT_FATAL(Reader reader(line + "\nAla 1 2\n"), ::testing::HasSubstr("Error in input line 1: the first line is longer than 1048575 characters!\n"));
}

TEST(ReadHeaderLine, RefusesFewerThanTwoCountedTokens) {
  // "Name Mass\n" has two names but only the first is followed by a blank, so one is counted and
  // the header is refused.
  for (const char* text : {"", "\n", "Name Mass\nAla 1\n", "   \t\r\n"}) {
    EXPECT_FATAL(Reader reader(text), ::testing::HasSubstr("column names counted, at least 2 (identifier and mass) are needed"))
        << '"' << text << '"';
  }
}

TEST(ReadBlock, FillsGapsAndAppendsTrailingRows) {
  Reader reader("Name Mass r1 r2 \nAla 260 1 2\nAla 261 3 4\nAla 264 5 6\nGly 100 0 0\n");
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  EXPECT_EQ(
      "260:1,2\n261:3,4\n262:0,0\n263:0,0\n264:5,6\n265:0,0\n266:0,0\n267:0,0\n268:0,0\n269:0,0\n"
      "270:0,0\n271:0,0\n272:0,0\n273:0,0\n274:0,0\n",
      reader.rows());
  // The last measured row is 264 - 260 = 4, and ten rows of zeros follow it.
  EXPECT_EQ(14, reader.series->lastRow);
  EXPECT_EQ("Ala", reader.cursor.blockIdentifier);
  EXPECT_EQ("Gly", reader.cursor.currentToken);
  EXPECT_EQ(5, reader.cursor.lineNumber);
}

TEST(ReadBlock, ReadsASingleRecordAndTheEndWithoutLineFeed) {
  Reader reader("Name Mass r1 \nSer 180 7.5e2");
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  EXPECT_EQ(10, reader.series->lastRow);
  EXPECT_EQ(750.0, reader.series->rows[0][1]);
  EXPECT_EQ(181.0, reader.series->rows[1][0]);
  EXPECT_EQ(190.0, reader.series->rows[10][0]);
  // At the end of the input no new identifier replaces the old one, so a caller has to ask eof()
  // to see that no further block follows.
  EXPECT_TRUE(reader.in.eof());
  EXPECT_EQ("Ser", reader.cursor.currentToken);
}

TEST(ReadBlock, LeavesThePointOfALaterMassForTheFirstIntensity) {
  Reader reader("Name Mass r1 r2 \nAla 260 1 2\nAla 261.0 3 4\nAla 262 5 6\n");
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  // ".0" is read as run 1 and "3" as run 2; "4" becomes the next identifier.
  EXPECT_EQ("260:1,2\n261:0,3\n", reader.rows().substr(0, 16));
  // The block has only the masses 260 and 261, so its last row is 1 + 10 = 11; the record of mass
  // 262 is not part of it.
  EXPECT_EQ(11, reader.series->lastRow);
  EXPECT_EQ("4", reader.cursor.currentToken);
}

TEST(ReadBlock, CutOffIntensitiesAreZeroNotLeftOvers) {
  Reader reader("Name Mass r1 r2 r3 \nAla 260 1 2 3\nAla 261 4 5 6\nGly 100 9 9 9\nGly 101 9");
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  // The Ala block left 4, 5, 6 in row 1 of the same table. The Gly record of mass 101 has one
  // intensity, so without zeros for the others its runs 2 and 3 would show 5 and 6.
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  EXPECT_EQ("100:9,9,9\n101:9,0,0\n", reader.rows().substr(0, 20));
}

// After the second block only rows 0 to lastRow belong to it: 100 to 110 fill rows 0 to 10, and
// row 11 still holds mass 271 of the Ala block. Code that walks the table must stop at lastRow.
TEST(ReadBlock, ReusesTheTableWithoutClearingRowsPastTheBlock) {
  Reader reader("Name Mass r1 \nAla 260 1\nAla 270 2\nGly 100 3\n");
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  EXPECT_EQ(20, reader.series->lastRow);
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  EXPECT_EQ(10, reader.series->lastRow);
  EXPECT_EQ(110.0, reader.series->rows[10][0]);
  EXPECT_EQ(271.0, reader.series->rows[11][0]);  // an old row, outside the block
}

TEST(ReadBlock, AcceptsABlockOfExactlyFiveHundredMasses) {
  Reader reader("Name Mass r1 \nAla 100 1\nAla 599 2\n");
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  // 599 - 100 = 499 is the largest distance allowed. With the ten trailing rows the table is used
  // up to row 509, so it needs room for 510 rows.
  EXPECT_EQ(509, reader.series->lastRow);
  EXPECT_EQ(599.0, reader.series->rows[499][0]);
  EXPECT_EQ(2.0, reader.series->rows[499][1]);
  EXPECT_EQ(609.0, reader.series->rows[509][0]);
}

TEST(ReadBlock, RefusesBadMasses) {
  struct BadCase {
    const char* text;
    const char* message;
  };
  const BadCase cases[] = {
      {"Name Mass r1 \nAla 260 1\nAla 262 1\nAla 261 1\n", "Error in input line 4, probably doubled or unsorted masses!\n"},
      {"Name Mass r1 \nAla 260 1\nAla 260 1\n", "Error in input line 3, probably doubled or unsorted masses!\n"},
      {"Name Mass r1 \nAla 260.5 1\nAla 261 1\n", "Error in input line 3, probably doubled or unsorted masses!\n"},
      {"Name Mass r1 \nAla 260 1\nAla 0 1\n", "Error in input, probably values (zeros?) missing!\n"},
      {"Name Mass r1 r2 \nAla 260 1\nAla 261 1 1\n", "Error in input, probably values (zeros?) missing!\n"},
      {"Name Mass r1 r2 \nAla 260 1 1\nAla 261 1\nAla 262 1 1\n", "Error in input line 4, probably doubled or unsorted masses!\n"},
      {"Name Mass r1 \nAla 260 1\nAla x 1\n", "Error in input, probably values (zeros?) missing!\n"},
      {"Name Mass r1 \nAla 100 1\nAla 600 1\n", "Error in input line 3: mass 600 lies more than 499 above the first mass 100"},
      {"Name Mass r1 \nAla 100.5 1\nAla 2000000000 1\n", "mass 2000000000 lies more than 499 above"},
  };
  for (const BadCase& c : cases) {
    EXPECT_FATAL(
        {
          Reader reader(c.text);
          readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
        },
        ::testing::HasSubstr(c.message))
        << c.text;
  }
}

// A record is skipped by its number of values, not up to the line feed: the mass and two
// intensities go, and Ala on the same line is the next identifier. The line number grows by one
// per record, so it is 3 here.
TEST(SkipLine, DropsOneRecordAndReadsTheNextIdentifier) {
  Reader reader("Name Mass r1 r2 \nXyz 260 1 2 Ala 261 3 4\n");
  skipLine(reader.in, *reader.layout, reader.cursor);
  EXPECT_EQ("Ala", reader.cursor.currentToken);
  EXPECT_EQ(3, reader.cursor.lineNumber);
  readBlock(reader.in, *reader.layout, reader.cursor, *reader.series);
  EXPECT_EQ(261.0, reader.series->rows[0][0]);
  EXPECT_EQ(4.0, reader.series->rows[0][2]);
}
}  // namespace
