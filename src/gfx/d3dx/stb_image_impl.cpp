// The decoder compiled from source, for the fuzz build only (see CMakeLists.txt); other builds
// link the packaged library, which is built from this same header.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
