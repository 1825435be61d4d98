// The check's pass through a run: where each message of the run is placed,
// and which uncritical messages become findings.
#include "check/check.h"

#include <string>

#include <gtest/gtest.h>

namespace {
struct PlaceCase {
  const char* message;
  const char* file;
  long long line;
};
// Messages as the run's readers and the correction write them.
const PlaceCase placeCases[] = {
    {"Error in input line 6, probably doubled or unsorted masses!\n", "my data.txt", 6},
    {"Error in input line 1: 1 column names counted, at least 2 (identifier and mass) are needed!\n",
     "my data.txt", 1},
    {"Error in my data.txt line 12: a word of more than 1048575 characters; no name or number is that long!\n",
     "my data.txt", 12},
    {"Error in corrconfig.cfg line 3: a word of more than 1048575 characters; no name or number is that long!\n",
     "corrconfig.cfg", 3},
    {"Error in isoconfig.cfg line 9: a word of more than 1048575 characters; no name or number is that long!\n",
     "isoconfig.cfg", 9},
    {"Error in input, probably values (zeros?) missing!\n", "my data.txt", 0},
    {"Please do not state more than 500 runs per input file.", "my data.txt", 0},
    {"Error in input: more lines than this program can count!\n", "my data.txt", 0},
    {"Error in corrconfig.cfg: \"x\" is not a whole number for the mass in a record of identifier Gly!\n",
     "corrconfig.cfg", 0},
    {"Total number of atoms for Identifier Ala with mass 260 not consistent with numbers of each atom type in "
     "corrconfig.cfg!\n",
     "corrconfig.cfg", 0},
    {"corrconfig.cfg could no longer be opened in the working directory!\n", "corrconfig.cfg", 0},
    {"The correction of identifier Gly with mass 218 needs a 401 x 401 matrix (401 mass shifts, a series of 2 "
     "masses); at most 400 x 400 is possible!\n",
     "corrconfig.cfg", 0},
    {"The series of identifier Gly with mass 218 runs over 600 masses from row 0 of its block; the mass table "
     "holds 510 rows (500 masses and 10 trailing rows)!\n",
     "corrconfig.cfg", 0},
    {"Atom type Si of identifier Ala with mass 260 has 60 atoms with 3 isotopes; its isotope pattern can be "
     "expanded for at most 49 atoms of an atom type with 3 isotopes!\n",
     "corrconfig.cfg", 0},
    {"Atom type Cb was not found in isoconfig.cfg!\n", "isoconfig.cfg", 0},
    {"Error in isoconfig.cfg: the file ends before abundance 2 of 2 in the record of atom type C!\n",
     "isoconfig.cfg", 0},
    {"isoconfig.cfg could not be read in the working directory!\n", "isoconfig.cfg", 0},
    {"Cause: my data.txt:7: the value \"NA\" of Gly at mass 218 in sample s2 is not a number; write 0 for an empty "
     "peak\nError in input line 6, probably doubled or unsorted masses!\n",
     "my data.txt", 7},
    {"Error in input: the lines end in carriage returns alone; save the file with line feeds!\n", "my data.txt", 1},
    {"Warning in input line 16: the series of identifier Short at mass 400 holds 3 masses, fewer than the 4 that "
     "the isotopologues of its 3 label atoms of C span; it was corrected without --least-squares. Give the "
     "fragment's record in corrconfig.cfg a longer series!\n",
     "my data.txt", 16},
};

TEST(LocateRunMessage, NamesTheFileAndLineTheMessageIsAbout) {
  for (const PlaceCase& c : placeCases) {
    const Finding place = locateRunMessage(c.message, "my data.txt");
    EXPECT_EQ(c.file, place.file) << c.message;
    EXPECT_EQ(c.line, place.line) << c.message;
  }
}

TEST(KeepsUncritical, DropsWhatTheTextScanReportsAndTheIgzInformation) {
  EXPECT_FALSE(keepsUncritical(
      "Found a zero or lower value in at mass 248 for identifier Gly in run 2. The value was ignored due to igz > 0.\n"));
  EXPECT_FALSE(keepsUncritical("Error in input line 5: the input ends after 1 of the 2 intensities of identifier Gly "
                               "at mass 219; the missing intensities were taken as 0!\n"));
  EXPECT_FALSE(keepsUncritical("Error in input line 1: the last name \"s3\" is not counted as a run, because the line "
                               "ends right after it; end the line with a blank if it names a sample!\n"));
  EXPECT_FALSE(keepsUncritical("There may have been more than 15 known fragments for Ala which have been ignored due "
                               "to program limitations.\n Please ask your developer to increase this limit or split "
                               "the corrconfig.cfg!\n"));
  EXPECT_TRUE(keepsUncritical("Error in input line 3: some other problem a run reports and goes on!\n"));
}
}  // namespace

namespace {
// The findings of an InputCheck handed bytes as a run hands them, without
// running: configuration files as the run would have read them.
std::vector<std::string> checkOf(InputCheck& check) {
  check.configurationRead("corrconfig.cfg", "c\n//EndofCommentary//\nGly 218 218 3 3 C 3\nAla 260 260 2 2 C 2\n");
  check.configurationRead("isoconfig.cfg", "C 12 2 0.9893 0.0107\n");
  std::string note;
  std::vector<std::string> shown;
  for (const Finding& f : check.findings(note)) shown.push_back(f.file + ":" + std::to_string(f.line) + ": " + f.text);
  return shown;
}

bool anyHolds(const std::vector<std::string>& findings, const std::string& part) {
  for (const std::string& f : findings) {
    if (f.find(part) != std::string::npos) return true;
  }
  return false;
}

// A run stopped by a fatal error has read past the line it stopped at, up to
// the end of a read: the text ends inside a block, whose masses after the cut
// are not known. Neither its series nor its fragments are judged by what was
// read of it; the same lines as a whole input are.
TEST(InputCheckOfAStoppedRun, JudgesNoBlockByItsCutOffPart) {
  const std::string read = "Name Mass R1 \nGly 218 x\nGly 219 5\nGly 220 5\nGly 221 5\nAla 250 5\nAla 251 5\nAla 2";
  // What the cut-off block would be blamed for: a series past its last
  // mass read (260 lies within the rows a block is given after its last).
  const std::string cutBlock[] = {"the series of Ala", "the fragment of Ala at mass 260 is never written"};
  {
    InputCheck check("in.txt", 0);
    check.inputRead(read);
    check.runStopped("Cause: in.txt:2: the value \"x\" ...\nError in input line 2, probably doubled or unsorted masses!\n");
    const std::vector<std::string> findings = checkOf(check);
    EXPECT_TRUE(anyHolds(findings, "in.txt:2: the value \"x\" of Gly")) << findings.size();
    for (const std::string& part : cutBlock) EXPECT_FALSE(anyHolds(findings, part)) << part;
  }
  {
    // A run that stopped after reading every byte of a regular file: its
    // last block is whole, and judged.
    const std::string whole = read.substr(0, read.rfind('\n') + 1);
    InputCheck check("in.txt", 0);
    check.expectInputSize(static_cast<long long>(whole.size()));
    check.inputRead(whole);
    check.runStopped("Cause: in.txt:2: the value \"x\" ...\nError in input line 2, probably doubled or unsorted masses!\n");
    EXPECT_TRUE(anyHolds(checkOf(check), cutBlock[0]));
  }
  {
    // The same lines as the whole input: its last block is whole.
    InputCheck check("in.txt", 0);
    check.inputRead(read.substr(0, read.rfind('\n') + 1));
    check.setFollowedWholeInput();
    const std::vector<std::string> findings = checkOf(check);
    EXPECT_TRUE(anyHolds(findings, cutBlock[0])) << ::testing::PrintToString(findings);
  }
  {
    // --check whose rest of the input could not be read (out of memory).
    InputCheck check("in.txt", 0);
    check.inputRead(read);
    check.setFollowedWholeInput();
    check.setInputCutShort();
    check.runStopped("Out of memory: the system gave the run less memory than it needs!\n");
    const std::vector<std::string> findings = checkOf(check);
    for (const std::string& part : cutBlock) EXPECT_FALSE(anyHolds(findings, part)) << part;
    EXPECT_TRUE(anyHolds(findings, "and the input's text only as far as it could be read"));
  }
}

// A stopped run that read no line end: the first line is all it read, so its
// length is a lower bound, and what the run read is checked (a file of old
// Mac line ends is found as such).
TEST(InputCheckOfAStoppedRun, ChecksAFirstLineWithoutEndAsFarAsRead) {
  {
    InputCheck check("in.txt", 0);
    check.inputRead("Name Mass R1 \rGly 218 5\rGly 219 5\r");
    check.runStopped("Error in input: the lines end in carriage returns alone; save the file with line feeds!\n");
    const std::vector<std::string> findings = checkOf(check);
    EXPECT_TRUE(anyHolds(findings, "in.txt:1: a carriage return without a line feed"));
    EXPECT_FALSE(anyHolds(findings, "counted columns"));
  }
  {
    InputCheck check("in.txt", 0);
    check.inputRead("Name Mass " + std::string(std::size_t{1} << 20, 'R'));
    check.runStopped("Error in input line 1: the first line is longer than 1048575 characters!\n");
    EXPECT_TRUE(anyHolds(checkOf(check), "in.txt:1: the first line holds at least 1048586 characters"));
  }
}
}  // namespace
