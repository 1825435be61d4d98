// The index of a configuration file: read once per run, every token mapped
// to the place after its first occurrence.
#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/messages.h"

namespace {
// The slot of a short token in shortTokens, or -1 for any other token:
// numbers of one to four digits ("7" and "07" are different tokens), then
// every other token of one byte, then every other one of two visible ASCII
// characters.
constexpr int numberSlots = 10 + 100 + 1000 + 10000;
constexpr int byteSlots = 256;
constexpr int visibleCharacters = '~' - '!' + 1;
constexpr int shortTokenSlots = numberSlots + byteSlots + visibleCharacters * visibleCharacters;
int shortTokenSlot(std::string_view token) {
  if (token.empty() || token.size() > 4) return -1;
  int value = 0;
  bool number = true;
  for (const char c : token) {
    if (c < '0' || c > '9') {
      number = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  static constexpr int firstSlot[5] = {0, 0, 10, 110, 1110};
  if (number) return firstSlot[token.size()] + value;
  if (token.size() == 1) return numberSlots + static_cast<unsigned char>(token[0]);
  if (token.size() > 2) return -1;
  const int first = static_cast<unsigned char>(token[0]) - '!';
  const int second = static_cast<unsigned char>(token[1]) - '!';
  if (first < 0 || first >= visibleCharacters || second < 0 || second >= visibleCharacters) return -1;
  return numberSlots + byteSlots + first * visibleCharacters + second;
}

FileStamp stampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.device = static_cast<unsigned long long>(info.st_dev);
  stamp.inode = static_cast<unsigned long long>(info.st_ino);
  stamp.size = static_cast<long long>(info.st_size);
  stamp.modifiedSeconds = static_cast<long long>(info.st_mtim.tv_sec);
  stamp.modifiedNanoseconds = static_cast<long long>(info.st_mtim.tv_nsec);
  return stamp;
}

[[noreturn]] void refuseLostFile(const char* name) {
  fatalError(std::string(name) + " could no longer be opened in the working directory!\n");
}

// Reads the whole regular file name into content and stamps it with what it
// was when opened.
void readConfigFile(const char* name, std::string& content, FileStamp& stamp) {
  // Without O_NONBLOCK a pipe nobody writes to would wait for ever before
  // the check below could refuse it; only a regular file ends.
  const int file = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) refuseLostFile(name);
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(file);
    refuseLostFile(name);
  }
  stamp = stampOf(info);
  content.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = ::read(file, content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(file);
      fatalError(std::string(name) + " could not be read in the working directory!\n");
    }
    if (got == 0) break;  // shorter than it was: what is there counts
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  ::close(file);
}

void indexTokens(TokenIndex& index, const char* name) {
  index.tokens.clear();
  index.shortTokens.assign(shortTokenSlots, TokenIndex::Occurrence{});
  index.markerEnd = -1;
  const std::string_view text = index.content;
  const std::string_view marker = commentaryMarker;
  // Most tokens recur (counts, masses, atom types): few entries per byte.
  index.tokens.reserve(text.size() / 64 + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    if (isTokenSpace(text[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    // A byte above the blank is never white space; the others are looked at closely.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) > ' ' || !isTokenSpace(text[i]))) ++i;
    if (i - begin > maxTokenLength) {
      const std::string_view before = text.substr(0, begin);
      reportOverlongToken(name, static_cast<long long>(std::count(before.begin(), before.end(), '\n')) + 1);
    }
    const std::string_view token = text.substr(begin, i - begin);
    TokenIndex::Occurrence& occurrence = index.entry(token);
    const long long end = static_cast<long long>(i);
    if (occurrence.anywhere < 0) occurrence.anywhere = end;
    // The search for records starts after the marker's first occurrence,
    // so the marker itself is not one of the tokens after it.
    if (index.markerEnd >= 0) {
      if (occurrence.afterMarker < 0) occurrence.afterMarker = end;
    } else if (token == marker) {
      index.markerEnd = end;
    }
  }
}
}  // namespace

TokenIndex::Occurrence& TokenIndex::entry(std::string_view token) {
  const int slot = shortTokenSlot(token);
  if (slot >= 0) return shortTokens[static_cast<std::size_t>(slot)];
  const auto found = tokens.find(token);
  if (found != tokens.end()) return found->second;
  return tokens.emplace(std::string(token), Occurrence{}).first->second;
}

const TokenIndex::Occurrence* TokenIndex::find(std::string_view token) const {
  const int slot = shortTokenSlot(token);
  if (slot >= 0) {
    const Occurrence& occurrence = shortTokens[static_cast<std::size_t>(slot)];
    return occurrence.anywhere >= 0 ? &occurrence : nullptr;
  }
  const auto found = tokens.find(token);
  return found != tokens.end() ? &found->second : nullptr;
}

const TokenIndex& currentIndex(TokenIndex& index, const char* name) {
  return index.built ? index : refreshIndex(index, name);
}

const TokenIndex& refreshIndex(TokenIndex& index, const char* name) {
  // One configuration per run: what was read first serves every lookup.
  if (index.built) return index;
  readConfigFile(name, index.content, index.stamp);
  indexTokens(index, name);
  index.built = true;
  ++index.version;
  return index;
}

bool changedSinceRead(const TokenIndex& index, const char* name) {
  if (!index.built) return false;
  struct stat info {};
  if (::stat(name, &info) != 0) return true;
  return !(stampOf(info) == index.stamp);
}
