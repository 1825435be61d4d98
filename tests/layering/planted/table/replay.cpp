// A watcher that would repeat the run with the readers and the correction
// itself: a layer check that accepts it is broken.
#include "table/table.h"

#include "input/input.h"
#include "run/run.h"
