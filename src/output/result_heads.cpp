// The two head lines that both result files open with.
#include "output/output.h"

namespace {
const char* timeText(std::time_t startTime) {
  const char* text = std::ctime(&startTime);
  return text != nullptr ? text : "(time unknown)\n";
}
}  // namespace

void writeTitleLines(ResultStreams& out, std::time_t startTime) {
  // ctime keeps its text in one static buffer, so each file gets its own conversion.
  out.rawData << "This file is isotope corrected by mervanto.exe v" << programVersion << " at " << timeText(startTime);
  out.atomPercent << "This file was created by mervanto.exe v" << programVersion << " at " << timeText(startTime);
}

void echoHeaderToken(ResultStreams& out, std::string_view token) {
  out.rawData << token << ' ';
  out.atomPercent << token << ' ';
}

void endHeaderLines(ResultStreams& out) {
  out.rawData << '\n';
  out.atomPercent << '\n';
}
