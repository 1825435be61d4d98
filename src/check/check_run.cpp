// The check as a watcher of the run: what it takes from each step (the input's
// bytes, the configuration files, the blocks, the finished fragments' early
// stops, the run's messages), and where a run's message points.
#include "check/check.h"

#include <algorithm>
#include <new>
#include <sstream>

#include "base/messages.h"
#include "base/tables.h"

namespace {
// The check keeps the input in memory; a larger one is left unchecked.
constexpr std::size_t largestCheckedInput = std::size_t{1} << 30;
}  // namespace

InputCheck::~InputCheck() { stopFollowing(); }

void InputCheck::expectInputSize(long long size) {
  expectedSize_ = size;
  if (size <= 0 || static_cast<unsigned long long>(size) > largestCheckedInput || scanThread_.running()) return;
  try {
    inputText_.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    // The copy grows as the bytes come, and the run says when memory ends.
    return;
  }
  // Without a thread the text is scanned when the findings are asked for;
  // on a single processor it would only take turns with the run.
  if (inputText_.empty() && OutputThread::severalProcessors()) scanThread_.start([this] { followInput(); });
}

void InputCheck::inputRead(std::string_view bytes) {
  if (inputTooLarge_) return;
  if (inputText_.size() + bytes.size() > largestCheckedInput) {
    stopFollowing();
    inputTooLarge_ = true;
    std::string().swap(inputText_);
    return;
  }
  // Bytes beyond the room reserved would move the text under the thread.
  if (scanThread_.running() && inputText_.size() + bytes.size() > inputText_.capacity()) stopFollowing();
  if (inputCutShort_) return;
  try {
    inputText_.append(bytes);
  } catch (const std::bad_alloc&) {
    // Bytes left out would make the text a different one: it ends here.
    inputCutShort_ = true;
    throw;
  }
  runFollowed_ = true;
  if (scanThread_.running()) {
    {
      const std::lock_guard<std::mutex> lock(scanMutex_);
      scanVisible_ = inputText_.size();
    }
    scanWake_.notify_one();
  }
}

// The thread reads only the bytes made visible to it, through a pointer taken
// before the first byte came: the text never moves while it runs. It scans up
// to the last line feed each time; stopFollowing scans the rest.
void InputCheck::followInput() {
  const char* const text = inputText_.data();
  std::size_t scanned = 0;  // bytes seen (the scan keeps what follows its last line feed for later)
  try {
    std::unique_ptr<InputTextScan> scan;
    std::size_t start = 0;  // after a byte-order mark
    for (;;) {
      std::size_t visible = 0;
      {
        std::unique_lock<std::mutex> lock(scanMutex_);
        scanWake_.wait(lock, [&] { return scanEnd_ || scanVisible_ > scanned; });
        if (scanEnd_) break;
        visible = scanVisible_;
      }
      scanned = visible;
      if (scan == nullptr) {
        // The byte-order mark is known once three bytes are there.
        if (visible < 3) continue;
        start = std::string_view(text, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        scan = std::make_unique<InputTextScan>(inputFile_);
      }
      scan->scan(std::string_view(text + start, visible - start), false);
    }
    const std::lock_guard<std::mutex> lock(scanMutex_);
    scan_ = std::move(scan);
  } catch (...) {
    const std::lock_guard<std::mutex> lock(scanMutex_);
    scanFailed_ = true;
  }
}

std::unique_ptr<InputTextScan> InputCheck::stopFollowing() {
  if (!scanThread_.running()) return nullptr;
  {
    const std::lock_guard<std::mutex> lock(scanMutex_);
    scanEnd_ = true;
  }
  scanWake_.notify_one();
  scanThread_.join();
  if (scanFailed_) scan_.reset();
  return std::move(scan_);
}

void InputCheck::configurationRead(const char* name, const std::string& content) {
  if (std::string_view(name) == fragmentConfigName) {
    fragmentText_ = content;
    fragmentRead_ = true;
  } else {
    isotopeText_ = content;
    isotopeRead_ = true;
  }
}

void InputCheck::blockRead(const RunBlock& block) {
  block_ = block;
  runFollowed_ = true;
}

// Reports a fragment whose enrichment sums stop early in some samples (the
// rule and the words of the run's warning), with the -igz that includes the
// later values.
void InputCheck::fragmentFinished(const RunFragment& fragment) {
  // The run's own (the check follows the run's -igz).
  const EarlyStops stops = fragment.earlyStops != nullptr ? *fragment.earlyStops : findEarlyStops(fragment, igz_);
  if (stops.samples == 0) return;
  earlyStops_.push_back(PendingStop{block_.firstByte, block_.endByte, std::string(fragment.identifier), fragment.mass,
                                    describeEarlyStops(fragment, stops)});
}

void InputCheck::uncriticalMessage(const std::string& message) {
  if (keepsUncritical(message)) keptMessages_.push_back(message);
}

void InputCheck::runStopped(const std::string& message) {
  stopped_ = true;
  stopMessage_ = message;
}

bool keepsUncritical(const std::string& message) {
  // Values skipped under -igz are information; a cut-off record, a first-line
  // name that does not count, the fragment limit and an identifier that
  // corrconfig.cfg does not list are findings of the text scan already (value
  // counts, the lost sample, more than 15 records, identifiers not listed).
  static const char* const covered[] = {
      "The value was ignored due to igz > 0.",
      "the missing intensities were taken as 0!",
      "is not counted as a run, because the line ends right after it",
      "known fragments for ",
      " was not found in the corrconfig.cfg! The line has been ignored.",
      // The check names early stops itself, in the same words, and finds
      // these warnings of the run in the text, by their line: abundances that
      // do not add up to 1, a negative -igz, a block that starts again, an
      // identifier in the commentary, more abundances than the count says.
      " stops early in ",
      " abundances of atom type ",
      " is negative, so the run sums nothing",
      " starts again here, after other identifiers",
      " stands in the commentary too;",
      " is followed directly by a number, so it lists more abundances",
      " groups, and the run reads only the first:",
      " has a second record of mass ",
      ", past the block's last mass ",
  };
  for (const char* text : covered) {
    if (message.find(text) != std::string::npos) return false;
  }
  return true;
}
Finding locateRunMessage(const std::string& message, const std::string& inputFile) {
  // A line that names the cause of a fatal message names the input's line.
  const std::string cause = "Cause: " + inputFile + ":";
  if (message.starts_with(cause)) {
    std::size_t i = cause.size();
    long long line = 0;
    while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 1000000000000LL) {
      line = line * 10 + (message[i++] - '0');
    }
    if (i > cause.size()) return Finding{inputFile, line, ""};
  }
  // Carriage returns alone make the whole file the first line.
  if (message.starts_with("Error in input: the lines end in carriage returns alone")) return Finding{inputFile, 1, ""};
  // "Error in F line N" and "Warning in F line N" name a file and a line;
  // the input is "input" there for most messages and its name for an overlong word.
  const std::string names[] = {"input", inputFile, fragmentConfigName, isotopeConfigName};
  for (const std::string& name : names) {
    std::string start = "Error in " + name + " line ";
    if (!message.starts_with(start)) start = "Warning in " + name + " line ";
    if (!message.starts_with(start)) continue;
    std::size_t i = start.size();
    long long line = 0;
    while (i < message.size() && message[i] >= '0' && message[i] <= '9' && line < 1000000000000LL) {
      line = line * 10 + (message[i++] - '0');
    }
    if (i == start.size()) continue;
    return Finding{&name == &names[0] ? inputFile : name, line, ""};
  }
  // The configuration file a message is about, as its wording names it; a
  // fragment's series, matrix or atom count is its record in corrconfig.cfg.
  const std::string_view text = message;
  const std::string fragments = fragmentConfigName, isotopes = isotopeConfigName;
  if (text.starts_with("Warning in " + isotopes) || text.starts_with("Warning: " + isotopes)) return Finding{isotopes, 0, ""};
  if (text.starts_with("Warning in " + fragments) || text.starts_with("Warning: " + fragments)) {
    return Finding{fragments, 0, ""};
  }
  if (text.starts_with("Error in " + isotopes) || text.starts_with(isotopes + " ") ||
      text.ends_with("in " + isotopes + "!\n")) {
    return Finding{isotopes, 0, ""};
  }
  if (text.starts_with("Error in " + fragments) || text.starts_with(fragments + " ") ||
      text.ends_with("in " + fragments + "!\n") || text.starts_with("The correction of identifier ") ||
      text.starts_with("The series of identifier ") ||
      (text.starts_with("Atom type ") && text.find(" of identifier ") != std::string_view::npos)) {
    return Finding{fragments, 0, ""};
  }
  return Finding{inputFile, 0, ""};
}

