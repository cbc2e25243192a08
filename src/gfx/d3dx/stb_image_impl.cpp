// The decoder compiled from source, for the fuzz build only (see CMakeLists.txt); other builds
// link the packaged library, which is built from this same header.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
// The PNG writer likewise: the packaged library is not linked here, and png_file.cpp needs it
// as soon as a fuzz target pulls it in (the glTF importer writes its textures through it).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
