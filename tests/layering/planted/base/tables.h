// A leaf header that includes only its own folder.
#pragma once
#include "base/messages.h"
