#pragma once
// TIFF codec over libtiff, fed through the library's input/output sets.
#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/Imaging.h"

namespace imaging {

constexpr int32_t OptTiffCompression = 65;
constexpr int32_t OptTiffJpegQuality = 66;
constexpr int32_t OptTiffAppendMode = 67;

// One page of ifR8G8B8 or ifA8R8G8B8 pixels written as the codec writes a page, its rows given
// one at a time (`row` fills row y in the library's layout): a picture held in another form is
// saved without a copy of it. compression is OptTiffCompression's choice (0 none, 1 LZW, 2
// PackBits, 3 Deflate, 4 JPEG, 5 CCITT G4); dpi, when above 0, is written as the resolution.
// The file's bytes; EImagingError when libtiff fails.
std::vector<uint8_t> SaveTiffPage(int32_t width, int32_t height, TImageFormat format, int32_t compression,
                                  double dpiX, double dpiY,
                                  const std::function<void(int32_t y, uint8_t* row)>& row);

class TTiffFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TTiffFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FCompression = 1;
  int32_t FJpegQuality = 90;
  int32_t FAppendMode = 0;
};

// The pages of a TIFF in memory one at a time, each loaded as a load of the whole file loads it
// (its resolution in the metadata given, under the page's index). Errors raise EImagingError as
// a load does. The bytes must outlive the object.
class TTiffPages {
public:
  TTiffPages(const void* data, int64_t size);
  ~TTiffPages();
  TTiffPages(const TTiffPages&) = delete;
  TTiffPages& operator=(const TTiffPages&) = delete;

  // 0 when libtiff cannot open the data.
  int32_t Count() const { return FCount; }
  // The size of a page, whether it has alpha and its resolution (into metadata, as a load puts
  // it), from its tags alone; the orientation and photometric tags below are then the page's.
  // Strips or tiles larger than the page or the limits raise EImagingError.
  bool Describe(int32_t index, int32_t& width, int32_t& height, bool& alpha, TMetadata& metadata);
  // The orientation tag of the page last described or loaded (1: top row first).
  uint16_t Orientation() const { return FOrientation; }
  // Its photometric tag (how its samples are coded: grey, RGB, CMYK, Y'CbCr...).
  uint16_t Photometric() const { return FPhotometric; }
  // aborted, when given, is asked between bands of rows: false (image freed) when it said so,
  // and Aborted() then tells.
  bool Load(int32_t index, TImageData& image, TMetadata& metadata, const std::function<bool()>& aborted = {});
  // Takes rows y0 .. y0 + rows - 1 of the page from the top of band (a picture of the page's
  // width in the format Load gives, with its palette); false ends the load as an abort does.
  using TRowSink = std::function<bool(const TImageData& band, int32_t y0, int32_t rows)>;
  // The page as Load gives it, in bands of rows handed to sink top row first as stored, so that
  // the caller never holds the whole of it twice. Pages of separate planes, and pages not stored top
  // row first that only libtiff's RGBA reader takes, come as one band.
  bool LoadRows(int32_t index, TMetadata& metadata, const TRowSink& sink,
                const std::function<bool()>& aborted = {});
  bool Aborted() const { return FAborted; }

private:
  bool Run(int32_t index, TImageData& image, TMetadata& metadata, const std::function<bool()>& aborted,
           const TRowSink* sink);
  struct TState;
  std::unique_ptr<TState> FState;
  int32_t FCount = 0;
  uint16_t FOrientation = 1;
  uint16_t FPhotometric = 2;
  bool FAborted = false;
};

}  // namespace imaging
