#include "fx2d/fx2d.h"
