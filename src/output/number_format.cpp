// The number format of both result files.
#include <cstdio>

#include "output/output.h"

std::string formatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
