// A check that follows a run's correction but reaches up into the driver.
#include "check/check.h"
#include "correction/correction.h"
#include "driver/driver.h"
