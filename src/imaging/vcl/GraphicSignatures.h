#pragma once
// Graphic classes found by the bytes a file starts with rather than by its extension.
#include <cstdint>
#include <span>
#include <string_view>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "vcl/Graphics.h"

namespace imaging {

// `signature` is expected at `offset` bytes into the data. The newest registration is tried first.
void RegisterGraphicSignature(std::string_view signature, int offset,
                              const vcl::TGraphicClassInfo& graphicClass);
// Removes every signature of the class.
void UnregisterGraphicSignatures(const vcl::TGraphicClassInfo& graphicClass);

// The class whose signature the data carry; null when none matches.
vcl::TGraphicClass GraphicClassForSignature(std::span<const uint8_t> data);
// Peeks at the stream from its position; the position is left as it was.
vcl::TGraphicClass GraphicClassForSignature(rtl::TStream& stream);

}  // namespace imaging
