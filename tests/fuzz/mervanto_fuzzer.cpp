// Coverage-guided fuzz target (libFuzzer) over the whole program: one fuzz
// input holds the -igz value, the input table, corrconfig.cfg and
// isoconfig.cfg, separated by lines "%%". The real main runs in-process in a
// private working directory, once as a run and once as the check of the same
// files (mervanto --check); each ends by an exception thrown from the
// process-end handler instead of exit.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/messages.h"

int mervantoMain(int argc, char** argv);

namespace {
void writeOrRemove(const char* name, const std::string* content) {
  if (content == nullptr) {
    std::remove(name);
    return;
  }
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << *content;
}

std::vector<std::string> splitParts(const std::string& data) {
  const std::string separator = "\n%%\n";
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 3) {
    const std::size_t at = data.find(separator, start);
    if (at == std::string::npos) break;
    parts.push_back(data.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(data.substr(start));
  return parts;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/mervanto-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
  // The banner and closing messages of every run would flood the console.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = splitParts(std::string(reinterpret_cast<const char*>(data), size));
  // Parts: igz value (empty: the three-argument form), input table,
  // corrconfig.cfg, isoconfig.cfg; a configuration part left out is a missing file.
  writeOrRemove("input.txt", parts.size() > 1 ? &parts[1] : nullptr);
  writeOrRemove("corrconfig.cfg", parts.size() > 2 ? &parts[2] : nullptr);
  writeOrRemove("isoconfig.cfg", parts.size() > 3 ? &parts[3] : nullptr);
  std::vector<std::string> options;
  if (!parts[0].empty()) options = {"-igz", parts[0]};
  std::vector<std::string> runArgs = {"mervanto"};
  runArgs.insert(runArgs.end(), options.begin(), options.end());
  runArgs.insert(runArgs.end(), {"input.txt", "raw.txt", "atom.txt"});
  std::vector<std::string> checkArgs = {"mervanto", "--check"};
  checkArgs.insert(checkArgs.end(), options.begin(), options.end());
  checkArgs.push_back("input.txt");
  for (std::vector<std::string>* args : {&runArgs, &checkArgs}) {
    std::vector<char*> argv;
    for (std::string& a : *args) argv.push_back(a.data());
    argv.push_back(nullptr);
    mervantoMain(static_cast<int>(args->size()), argv.data());
  }
  return 0;
}
