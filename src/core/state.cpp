// Program-wide state.
#include "core/core.h"
