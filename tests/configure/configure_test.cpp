// The table of fragments, the formula and derivative rules and the records.
#include <gtest/gtest.h>

#include "configure/configure.h"

TEST(Placeholder, Builds) {}
