// The number format of both result files.
#include "output/output.h"

#include <cstdio>

std::string formatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
