#include "objects/objects.h"
