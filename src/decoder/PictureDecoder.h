#pragma once
// The decoding behind the picture decoder program: Windows metafiles drawn through SVG
// (libwmf for WMF, libemf2svg for EMF, Qt SVG to paint) and JPEG XR pictures (jxrlib). It runs
// in the decoder process (or a fuzzing harness), never in the viewer.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DecodeError.h"

namespace decoder {

enum class TPictureKind { Wmf, Emf, Jxr };
// "wmf", "emf" or "jxr"; false for any other name.
bool KindFromName(std::string_view name, TPictureKind& kind);

// The picture as ARGB32. Metafiles are drawn at their own size (the frame of their header at
// 96 dots per inch; logical units taken as pixels when the file gives no frame) on white.
// Raises EDecodeError for data it cannot read and for a picture of more than maxPixels pixels.
QImage DecodePicture(TPictureKind kind, const uint8_t* data, size_t size, int64_t maxPixels);

// Makes ready, before the decoder gives up its files, what decoding `kind` needs from them (the
// toolkit and its fonts for metafiles).
void PrepareDecoding(TPictureKind kind);

// Internal to the decoder.
QImage DecodeWmf(const uint8_t* data, size_t size, int64_t maxPixels);
QImage DecodeEmf(const uint8_t* data, size_t size, int64_t maxPixels);
void PrepareMetafiles();
// A white picture of that size, refused above maxPixels.
QImage NewPicture(int64_t width, int64_t height, int64_t maxPixels, bool white);

}  // namespace decoder
