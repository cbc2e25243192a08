#pragma once
// A readable listing of an image: header, tables and instructions, for tools and tests.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ombrel::script {

/// The listing of `image`; on a malformed image, what could be read and a line saying why not.
std::string Disassemble(const uint8_t* image, size_t size);

}  // namespace ombrel::script
