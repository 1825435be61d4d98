// The console's part of a run: the banner, a fatal message and the closing
// message.
#include "driver/driver.h"

#include <iostream>
#include <sstream>

#include "base/messages.h"

// Writes a run's console text to standard output and remembers whether a warning came by. The
// banner comes from runStarted, and the end text from runCompleted or runStopped. Every printing
// method flushes, so its text is already out if a signal later ends the process.
void ConsoleWatcher::runStarted(std::time_t) {
  std::ostringstream banner;
  banner << "Mervanto " << programVersion << ": natural isotope abundance correction, by the mervanto developers\n"
         << "Contact: the mervanto developers, see README.md for how to report a problem\n"
         << "Program limitations\n 1. Fragments per identifier are limited to " << maxFragments
         << " and number of atom types limited to 10.\n 2. Program is very strict with input format.\n"
            " 3. Range of mass is set to (minimum mass in data)+500.\n 4. First line in input must not "
            "exceed 1024*1024 characters.\n######################\nAvailable options:\n-igz [integer] : "
            "will ignore up to [integer] empty or negative mass peaks for the enrichment calculation "
            "(atom percentages) after the first positive mass peak. Useful for high enrichment "
            "experiments with a leading peak followed by a series of empty peaks. Default is 0.\n"
            "######################\nEnjoy!\n";
  std::cout << banner.str();
  std::cout.flush();
}

void ConsoleWatcher::uncriticalMessage(const std::string& message) {
  // Prints nothing here. The match is case-sensitive and only at the very start of the message;
  // once set, the flag stays set, and main reads it after the run for --strict.
  if (message.starts_with("Warning")) warned_ = true;
}

void ConsoleWatcher::runCompleted() {
  // Both conditions must hold: igz 2 without errorFlag reaches the last branch, while errorFlag
  // with igz 0 or below gets the plain error text.
  if (errorFlag && igz_ > 0) {
    std::cout << "There were uncritical errors or values ignored due to igz > 0! Please look up "
                 "error.log for details.\n";
  } else if (errorFlag) {
    std::cout << "There were uncritical errors! Please look up error.log for details.\n";
  } else {
    std::cout << "No errors occured, your error.log should be empty.\n";
  }
  std::cout << "Reached end of input file. Thank you for using Mervanto v" << programVersion << "!\n";
  std::cout.flush();
}

void ConsoleWatcher::runStopped(const std::string& message) {
  // Printed exactly as received, so the message must bring its own line end.
  std::cout << message;
  std::cout.flush();
}
