// The table of --configure that uses the correction's limits but reads a configuration file.
#include "configure/configure.h"
#include "correction/correction.h"
#include "config/config.h"
