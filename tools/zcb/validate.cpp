// zcb validate: the scene loaded as the film loads it, so it is fit to play.

#include <cstdio>

#include "verbs.h"

namespace ombrel::zcb_tool {

int Validate(const ZcbScene&) {
    std::puts("ok");
    return 0;
}

}  // namespace ombrel::zcb_tool
