#include "scene/octree.h"
