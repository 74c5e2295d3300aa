#pragma once
// The image library's codecs behind the decoders and encoders: loads from the bytes in memory,
// their pictures seen as surfaces, and saves into memory.
#include <functional>
#include <string>
#include <vector>

#include "GdipInternal.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

namespace gdip::detail {

// The calling thread's codec of that class (the library keeps one set per thread).
template <class T>
T& Codec() {
  imaging::InitializeImaging();
  return *imaging::FindImageFileFormatByClass<T>();
}

// Pictures a load gave, let go with their owner.
struct LoadedImages {
  imaging::TDynImageDataArray list;
  LoadedImages() = default;
  LoadedImages(const LoadedImages&) = delete;
  LoadedImages& operator=(const LoadedImages&) = delete;
  ~LoadedImages() { Clear(); }
  void Clear() { imaging::FreeImagesInArray(list); }
  bool Empty() const { return list.empty(); }
};

// Loads the bytes through the codec (onlyFirst: the first picture alone). A picture over the
// pixel limit or memory that ran out gives OutOfMemory, damaged data GenericError.
GpStatus LoadThrough(imaging::TImageFileFormat& codec, const Bytes& bytes, LoadedImages& out, bool onlyFirst);
// The status of a library error text.
GpStatus StatusOfLoadError(const std::string& message);

// The flat format whose rows hold a picture of that library format byte for byte (grey as
// indices into a grey table); PixelFormatUndefined when none does.
PixelFormat FlatLayoutOf(imaging::TImageFormat f);
// Turns a picture of any other format into 24-bit, or 32-bit when it has alpha, in place.
GpStatus MakeFlatLayout(imaging::TImageData& image);

// The palette of an indexed picture (its first `entries`), or the grey table of a grey one.
std::vector<ARGB> PaletteOf(const imaging::TImageData& image, int entries = 256);
// The picture's rows as a surface of its flat layout; palette as given (for indexed layouts).
Surface SurfaceOf(const imaging::TImageData& image, const std::vector<ARGB>* palette);

// Writes the picture into out (of its size), converting when out's format is another.
void WritePicture(const imaging::TImageData& image, const Surface& out);

// Resolution the load found for picture `index`, in dots per inch.
bool ResolutionOf(const imaging::TMetadata& metadata, int index, double& dpiX, double& dpiY);

// Saves the surface through the codec as a picture of format f (ifIndex8 keeps the surface's
// table and indices); dpi, when above 0, goes in the metadata for saving. Options are set by
// `options` inside a scope of their own.
GpStatus SaveThrough(imaging::TImageFileFormat& codec, const Surface& s, imaging::TImageFormat f, double dpiX,
                     double dpiY, const std::function<void()>& options, std::vector<uint8_t>& out);

}  // namespace gdip::detail
