#include "raycast3d/raycast3d.h"
