// The fast reader against the standard streams' formatted extraction, on
// generated texts and operation sequences, with every chunk size that cuts
// tokens at a different place; and on a real file.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/token_reader.h"
#include "support/differential.h"
#include "support/test_support.h"

namespace {
TEST(TokenReaderDifferential, AgreesWithTheStreamsOnAMillionGeneratedTokens) {
  std::mt19937_64 random(20261222);
  const std::size_t chunkSizes[] = {1, 2, 3, 5, 8, 13, 64, 1000, TokenReader::defaultChunkSize};
  long long tokens = 0;
  int cases = 0;
  while (tokens < 1000000) {
    const int count = 1 + static_cast<int>(random() % 60);
    const std::string text = generateTokens(random, count);
    const std::string ops = generateOperations(random, count + static_cast<int>(random() % 20));
    const std::size_t chunk = chunkSizes[random() % (sizeof chunkSizes / sizeof chunkSizes[0])];
    const std::string differs = compareReaders(text, ops, chunk);
    ASSERT_EQ("", differs) << "case " << cases;
    tokens += count;
    ++cases;
  }
  std::printf("compared %lld tokens in %d cases\n", tokens, cases);
}

TEST(TokenReaderDifferential, HandPickedTextsAgree) {
  // Every operation on texts that end inside a number, a word or white space.
  const std::string texts[] = {"", " ", "1", "-", "+", ".", "e", "1e", "1e+", "1.5.3", "0x1A", "00012 7",
                               "2147483648 -2147483649", "1e400 -1e400 1e-400", "12abc 3", "abc\n12",
                               "\v\f\r\t\n", "x\ny\nz", std::string(70, 'a'),
                               // searches: the word inside others, at the start, at the very end
                               "AlaAla xAla Alax AAla Ala", "Ala", "Ala ", " Ala", "Gly Ala\tAla\n",
                               "//EndofCommentary// Ala 1"};
  std::string allOps;
  for (int op = 0; op < 40; ++op) allOps += static_cast<char>(op);
  for (const std::string& text : texts) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4}, TokenReader::defaultChunkSize}) {
      for (std::size_t start = 0; start < allOps.size(); ++start) {
        EXPECT_EQ("", compareReaders(text, allOps.substr(start) + allOps, chunk));
      }
    }
  }
}

TEST(TokenReaderDifferential, ConvertsLargeNumbersAsTheStreamsDoInEveryForm) {
  // A number followed by white space, at the very end of the text, glued to a
  // following character, and cut by a chunk boundary at every place.
  // Values the 32-bit std::from_chars rounds wrongly come first; about one
  // in twenty thousand generated ones is such a value.
  const std::string doubles(3, static_cast<char>(2));  // three double extractions
  for (const char* value : {"8.381075e25", "5.197870e27", "5.553194e25", "7.249650e28"}) {
    for (const std::string& text : {std::string(value), std::string(value) + "x", "7 " + std::string(value)}) {
      EXPECT_EQ("", compareReaders(text, doubles, TokenReader::defaultChunkSize)) << text;
      EXPECT_EQ("", compareReaders(text + " 1", doubles, 3)) << text;
    }
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const std::string value = largeNumber(random);
    ASSERT_EQ("", compareReaders(value, doubles, TokenReader::defaultChunkSize)) << value;
    ASSERT_EQ("", compareReaders(value + "x 1", doubles, TokenReader::defaultChunkSize)) << value;
    ASSERT_EQ("", compareReaders("1 " + value + " 1", doubles, 1 + random() % (value.size() + 2))) << value;
  }
}

TEST(TokenReader, ReadsAFileInChunksAndStartsAfreshOnReopening) {
  TempDir dir;
  writeFile(dir.file("f"), "alpha 12 -3.5e2\nbeta");
  TokenReader reader(3);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(reader.open(dir.file("f").c_str()));
    std::string word;
    int whole = 0;
    double real = 0.0;
    reader >> word >> whole >> real;
    EXPECT_EQ("alpha", word);
    EXPECT_EQ(12, whole);
    EXPECT_EQ(-350.0, real);
    reader >> word;
    EXPECT_EQ("beta", word);
    EXPECT_TRUE(reader.eof());
    EXPECT_FALSE(reader.fail());
  }
  EXPECT_FALSE(reader.open(dir.file("missing").c_str()));
  EXPECT_FALSE(reader.isOpen());
}
TEST(TokenReader, RefusesWhatWouldNeverEndOrDeliverNothing) {
  TempDir dir;
  ASSERT_EQ(0, mkfifo(dir.file("pipe").c_str(), 0600));
  TokenReader reader;
  // A pipe nobody writes to: refused at once where only regular files count.
  EXPECT_FALSE(reader.open(dir.file("pipe").c_str(), true));
  EXPECT_FALSE(reader.open("/dev/zero", true));
  EXPECT_FALSE(reader.open(dir.path().c_str(), true));
  // A directory is refused everywhere; a device may be read where allowed.
  EXPECT_FALSE(reader.open(dir.path().c_str()));
  EXPECT_TRUE(reader.open("/dev/null"));
  std::string token;
  EXPECT_FALSE(reader >> token);
  EXPECT_TRUE(reader.eof());
}
TEST(TokenReader, ReadsAnInputThatComesThroughAPipe) {
  // As in "mervanto <(zcat data.txt.gz) raw.txt atom.txt".
  TempDir dir;
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  std::thread writer([&pipe]() {
    std::ofstream out(pipe, std::ios::binary);
    for (int i = 0; i < 20000; ++i) out << "Ala " << i << ' ';
  });
  TokenReader reader(4096);
  ASSERT_TRUE(reader.open(pipe.c_str()));
  std::string name;
  int number = 0;
  int records = 0;
  while (reader >> name >> number) {
    EXPECT_EQ("Ala", name);
    EXPECT_EQ(records, number);
    ++records;
  }
  writer.join();
  EXPECT_EQ(20000, records);
  EXPECT_TRUE(reader.eof());
}
TEST(TokenReader, ConvertsNumbersFromAPipeAsTheStreamsDo) {
  // A pipe delivers what its writer wrote in pieces of any size, so numbers
  // straddle the reads; every value must be the one the streams read.
  std::mt19937_64 random(11);
  // Numbers the streams read without failing (no overflow), the last one at
  // the very end of the data.
  auto readable = [&random]() {
    for (;;) {
      const std::string value = largeNumber(random);
      std::istringstream check(value);
      double unused = 0.0;
      if (check >> unused) return value;
    }
  };
  std::string text;
  for (int i = 0; i < 20000; ++i) text += readable() + (i % 7 == 0 ? "\n" : " ");
  text += readable();
  TempDir dir;
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  std::thread writer([&pipe, &text]() {
    std::ofstream out(pipe, std::ios::binary);
    std::mt19937_64 pieces(3);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t size = std::min<std::size_t>(1 + pieces() % 50, text.size() - at);
      out.write(text.data() + at, static_cast<std::streamsize>(size));
      out.flush();
      at += size;
    }
  });
  TokenReader reader(64);
  ASSERT_TRUE(reader.open(pipe.c_str()));
  std::istringstream reference(text);
  double mine = 0.0;
  double theirs = 0.0;
  int count = 0;
  bool same = true;
  while (same && reference >> theirs) {
    same = static_cast<bool>(reader >> mine) && std::memcmp(&mine, &theirs, sizeof mine) == 0;
    EXPECT_TRUE(same) << "number " << count << ": " << mine << " / " << theirs;
    ++count;
  }
  // The writer ends only once all it wrote was read.
  char c = 0;
  reader.clear();
  while (reader.get(c)) {
  }
  writer.join();
  ASSERT_TRUE(same);
  EXPECT_EQ(20001, count);
  EXPECT_FALSE(reader >> mine);
  EXPECT_EQ(reference.eof(), reader.eof());
}

TEST(TokenReader, RefusesAWordLongerThanTheLimitNamingItsLine) {
  TempDir dir;
  const std::string longest(maxTokenLength, 'w');
  writeFile(dir.file("f"), "a\nb c\n\n" + longest + " " + longest + "w\n");
  TokenReader reader(4096);
  ASSERT_TRUE(reader.open(dir.file("f").c_str()));
  std::string word;
  reader >> word >> word >> word >> word;
  EXPECT_EQ(maxTokenLength, word.size());
  EXPECT_TRUE(reader.good());
  const std::string limit = " line 4: a word of more than 1048575 characters; no name or number is that long!\n";
  EXPECT_EQ("Error in " + dir.file("f") + limit, fatalMessageOf([&] { reader >> word; }));
  EXPECT_TRUE(reader.bad());
  // A number as long, in a text and through a pipe-like source, the same.
  reader.openText("1\n2\n" + std::string(maxTokenLength + 1, '5'));
  double value = 0.0;
  int whole = 0;
  EXPECT_FATAL(reader >> value >> whole >> value, " line 3: a word of more than");
  EXPECT_TRUE(reader.bad());
  reader.openText("1\n" + std::string(maxTokenLength + 1, '5'));
  EXPECT_FATAL(reader >> whole >> whole, " line 2: a word of more than");
  EXPECT_TRUE(reader.bad());
}
}  // namespace
