#pragma once
// A look at a PNG file's chunk lengths before libpng reads it. libpng allocates what a chunk's
// length claims before it reads the chunk, and its chunk size limit only warns while reading, so
// a file of a few bytes could cost a gigabyte; its simplified interface offers no handle to set
// limits on before it has read the header.
#include <cstddef>
#include <cstdint>

namespace vcl {

// False when a chunk other than image data claims more bytes than the file has after it. Image
// data is read a piece at a time: a cut one only ends the picture early. Short or unsigned data
// passes: libpng itself says what is wrong with it.
bool PngChunksFitData(const uint8_t* data, size_t size);

}  // namespace vcl
