// A configuration reader that reaches up into the driver.
#include "config/config.h"
#include "base/tables.h"
#include "driver/driver.h"
