// A check that would repeat the run's correction and reaches up into the driver.
#include "check/check.h"
#include "correction/correction.h"
#include "driver/driver.h"
