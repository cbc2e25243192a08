// The decoder compiled from source in every build, with -fwrapv (see CMakeLists.txt).
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
// The PNG writer likewise, for png_file.cpp (the glTF importer writes its textures through it).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
