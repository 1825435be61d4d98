// A buffered reader of the program's text files. Its extractions behave
// exactly as the formatted extractions of a std::istream in the "C" locale
// with default flags (>> std::string, >> int, >> double, >> std::ws, get,
// getline): same characters consumed, same values, same eof/fail/bad state.
// It exists for speed: the standard extractions pay for locale facets and
// virtual buffer calls on every character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The longest word (token) a file may hold. A longer one is not taken: the
// reader fails with badbit and the run stops (reportOverlongToken).
constexpr std::size_t maxTokenLength = 1048575;

// Fatal: the word starting on line of fileName is longer than maxTokenLength.
[[noreturn]] void reportOverlongToken(const std::string& fileName, long long line);

class TokenReader {
 public:
  // chunkSize: bytes taken from the file per read; small sizes are for tests,
  // which cut tokens at every possible place.
  explicit TokenReader(std::size_t chunkSize = defaultChunkSize);
  ~TokenReader();
  TokenReader(const TokenReader&) = delete;
  TokenReader& operator=(const TokenReader&) = delete;

  // Opens a file for reading from its start with a clear state; false when it
  // cannot be opened, is a directory (which would deliver nothing), or, with
  // regularOnly, is not a regular file (a device or a pipe may never end).
  // Any file open before is closed first.
  bool open(const char* name, bool regularOnly = false);
  // Reads text instead of a file, in chunks as a file would be read.
  void openText(std::string_view text);
  // Reads text[from..] in place (the caller keeps text alive), positions
  // counted from text's start; atEnd sets eofbit, as a token read that ended
  // exactly at the end of the data leaves it.
  void openView(std::string_view text, std::size_t from, bool atEnd);
  void close();
  bool isOpen() const { return file_ >= 0 || textSource_; }

  bool eof() const { return (state_ & eofBit) != 0; }
  bool fail() const { return (state_ & (failBit | badBit)) != 0; }
  bool bad() const { return (state_ & badBit) != 0; }
  bool good() const { return state_ == 0; }
  explicit operator bool() const { return !fail(); }
  void clear() { state_ = 0; }

  // As is >> token, is >> value, is >> std::ws.
  TokenReader& operator>>(std::string& token);
  TokenReader& operator>>(int& value);
  TokenReader& operator>>(double& value);
  TokenReader& skipSpace();
  // As is.get(c) and is.getline(line, size); gcount() as is.gcount().
  TokenReader& get(char& c);
  TokenReader& getline(char* line, std::streamsize size);
  std::streamsize gcount() const { return gcount_; }
  // As "do { if (!get(c)) return false; } while (c != '\n'); return true;":
  // consumes everything up to and including the next line feed.
  bool skipPastLineFeed();


  // Remembers the read position so that returnToMark() can go back to it
  // (as tellg/seekg on a stream); the bytes from there stay in the buffer.
  void setMark();
  void returnToMark();
  void dropMark();

  // The next byte without consuming it, or -1 at the end of the data; the
  // state does not change.
  int peekByte() { return peek(); }
  // The name the file was opened with (empty for a text source).
  const std::string& fileName() const { return fileName_; }

  // Hands every byte taken from the source to sink(context, bytes), once and
  // in order, from the next read on (nullptr: none). Kept across open.
  using ByteSink = void (*)(void* context, std::string_view bytes);
  void setByteSink(ByteSink sink, void* context) {
    sink_ = sink;
    sinkContext_ = context;
  }
  // Reads the rest of the source without consuming it (only the sink sees it).
  void readRestOfSource();

  // Bytes consumed since the file was opened.
  long long position() const { return consumedBefore_ + static_cast<long long>(pos_); }

  // Small enough that the buffer stays in the processor's caches, which on
  // the benchmark's large files makes whole runs faster than larger chunks.
  static constexpr std::size_t defaultChunkSize = 1 << 15;

 private:
  static constexpr unsigned eofBit = 1, failBit = 2, badBit = 4;
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  // Reads more bytes behind the buffered ones, keeping every byte from the
  // earliest position still needed; false at the end of the data or on a
  // read error (which sets badbit).
  bool refill();
  // The next byte, or -1 at the end of the data.
  int peek() {
    if (pos_ == end_ && !refill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  // The stream's sentry: true when an extraction may start (after skipping
  // white space when skipSpaces is set); otherwise sets the failing state.
  bool sentry(bool skipSpaces);
  bool skipSpaces();  // false at the end of the data
  // The common case of >> double, read in place without a refill: true when
  // the number was read; false when the full extraction must read it.
  bool readPlainNumber(double& value);
  std::size_t readSource(char* into, std::size_t size);
  // The line (from 1) of the byte at offset since the file was opened.
  long long lineAt(long long offset) const;
  void refuseOverlongToken(long long tokenStart);

  std::vector<char> buffer_;
  std::size_t chunkSize_;
  std::size_t pos_ = 0;      // next byte to read
  std::size_t end_ = 0;      // end of the buffered bytes
  std::size_t mark_ = none;  // setMark's position, kept in the buffer
  std::size_t keep_ = none;  // start of the token being extracted, kept in the buffer
  long long consumedBefore_ = 0;  // bytes dropped from the buffer's front
  unsigned state_ = 0;
  std::streamsize gcount_ = 0;
  bool sourceEnded_ = false;
  bool readFailed_ = false;  // the file could not be read to its end
  int file_ = -1;                 // descriptor of the open file
  std::string fileName_;          // its name, for the overlong-token handler
  bool seekable_ = false;         // a regular file, which can be read again for a line count
  long long droppedLineFeeds_ = 0;  // line feeds dropped from the buffer of an unseekable file
  long long fileSize_ = -1;       // size of a regular-only file when it was opened
  long long fileRead_ = 0;        // bytes read from it
  bool textSource_ = false;
  std::string text_;           // openText's own copy
  std::string_view textView_;  // the text read
  std::size_t textPos_ = 0;
  ByteSink sink_ = nullptr;
  void* sinkContext_ = nullptr;
  std::string number_;  // the characters a number extraction collects, for the rare slow path
};

// Whether c separates tokens: blank, tab, line feed, vertical tab, form feed
// or carriage return, as std::isspace in the "C" locale.
inline bool isTokenSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first two words of line, separated as tokens are (empty where the line
// has fewer).
struct FirstWords {
  std::string_view first, second;
};
FirstWords firstWordsOf(std::string_view line);
