#pragma once
// OpenJPEG glue: byte streams over memory (an input buffer, a growing output buffer), owners for
// the library's objects, and the length of a codestream or JP2 file inside a buffer.
#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

struct TJ2KInput {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  size_t Pos = 0;
};

struct TJ2KOutput {
  std::vector<uint8_t> Bytes;
  size_t Pos = 0;
};

// The stream keeps a pointer to the buffer record, which must outlive it.
opj_stream_t* CreateInputStream(TJ2KInput& input);
opj_stream_t* CreateOutputStream(TJ2KOutput& output);

struct OpjCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct OpjStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct OpjImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// How far the codestream at the start of the buffer reaches: up to and including its end marker
// (Complete), past the end of the buffer (CutShort: a marker segment or tile-part declares more
// than is there, or the data stop before the end marker), or its structure cannot be followed
// (Unknown); the length is the whole buffer unless Complete.
struct TJ2KExtent {
  enum TKind { Complete, CutShort, Unknown };
  size_t Length;
  TKind Kind;
};
TJ2KExtent J2KCodestreamExtent(const uint8_t* data, size_t size);
// Whether the JP2 file in the buffer stops before its codestream box, or inside its codestream.
bool JP2CutShort(const uint8_t* data, size_t size);
// Bytes taken by the codestream (start of codestream up to and including the end marker) or by
// the JP2 file (up to the end of its codestream box) at the start of the buffer; the whole
// buffer when its structure cannot be followed.
size_t J2KCodestreamLength(const uint8_t* data, size_t size);
size_t JP2FileLength(const uint8_t* data, size_t size);
// What the codestream's size marker declares (of a JP2 file's codestream when jp2 is set), read
// before OpenJPEG sets up anything for it: OpenJPEG prepares every tile and every component the
// marker names while it reads the header. False when there is no size marker where one belongs.
struct TJ2KSizeMarker {
  uint32_t Width = 0, Height = 0;           // 0 when the picture's area is empty
  uint32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;  // the area on the reference grid
  uint32_t TileWidth = 0, TileHeight = 0;
  uint64_t Tiles = 0;
  uint32_t Components = 0;
};
bool ReadSizeMarker(const uint8_t* data, size_t size, bool jp2, TJ2KSizeMarker& out);

}  // namespace imaging
