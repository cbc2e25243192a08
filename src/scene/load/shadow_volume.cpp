#include "scene/load/shadow_volume.h"
