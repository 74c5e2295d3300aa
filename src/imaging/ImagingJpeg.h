#pragma once
// JPEG files through libjpeg-turbo: baseline and progressive, grey, YCbCr, RGB, CMYK and YCCK
// on loading; grey and colour with quality and progression on saving.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "imaging/Imaging.h"

namespace imaging {

constexpr int32_t OptJpegQuality = 10;      // 1..100; others become 90 before a save
constexpr int32_t OptJpegProgressive = 11;  // non-zero: progressive

// How the rows handed to SaveRowsToFile hold a pixel: grey, or three colour bytes in either
// order, with or without a fourth byte that the encoder skips.
enum class TJpegRowLayout { Gray, BGR, BGRX, RGB, RGBX };

// Hands over the rows from firstRow on: returns them, one after another without gaps, and sets
// count (at most the count asked for, at least 1) to how many it gives. May throw.
using TJpegRowSource = std::function<const uint8_t*(int32_t firstRow, int32_t& count)>;

class TJpegFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TJpegFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;
  void CheckOptionsValidity() override;

  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t value) { FQuality = value; }
  bool Progressive() const { return FProgressive != 0; }
  void SetProgressive(bool value) { FProgressive = value; }

  // Saves one picture that the caller produces a block of rows at a time (read from another file,
  // say), so it is never held whole: the file is, byte for byte, what a save of the same pixels
  // as an image writes with the same options and metadata. Through a temporary file like every
  // file save; false for a size of 0 or less. Errors, the source's own too, raise with the file named.
  bool SaveRowsToFile(const std::string& fileName, int32_t width, int32_t height, TJpegRowLayout layout,
                      const TJpegRowSource& rows);

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;
  // Copies the set into the one the JPEG source and destination managers use. Not reentrant:
  // one JPEG load or save at a time on each thread.
  virtual void BindJpegIO(const TIOFunctions& io);
  // Density from the metadata for saving, the compressor over the handle, all rows, the end.
  bool Compress(TImagingHandle handle, int32_t width, int32_t height, TJpegRowLayout layout,
                const TJpegRowSource& rows);

  bool FGrayScale = false;
  int32_t FQuality = 90;
  int32_t FProgressive = 0;
};

}  // namespace imaging
