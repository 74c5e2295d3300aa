#pragma once
// GIF codec: GIF87a/89a reading with frame composition, GIF89a writing; own LZW coder.
#include <cstdint>
#include <vector>

#include "imaging/Imaging.h"

namespace imaging {

enum TDisposalMethod : uint8_t {
  dmNoRemoval,
  dmLeave,
  dmRestoreBackground,
  dmRestorePrevious,
  dmReserved4,
  dmReserved5,
  dmReserved6,
  dmReserved7
};

class TGIFFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TGIFFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;
  bool LoadAnimated() const { return FLoadAnimated != 0; }

  // Upper bound of the pixel bytes one load may hold (indexed frames while reading, composed
  // frames afterwards): the pixel limit in 32 bits, 1 GiB by default. Guards against tiny files
  // that describe huge animations. Frames past it are left out, and the load says so: the
  // metadata item "FramesInFile" (image 0) then gives how many frames the file has, while the
  // images loaded are those kept.
  static int64_t MaxLoadBytes();

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FLoadAnimated = 1;
};

// A frame as a GIF file stores it, for writers that keep each frame's place, colour table and
// control extension: Width x Height palette indices (row after row, each below PaletteEntries)
// and its table of 1 to 256 entries.
struct TGifFileFrame {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  const uint8_t* Indices = nullptr;
  const TColor32Rec* Palette = nullptr;
  int32_t PaletteEntries = 0;
  int32_t TransparentIndex = -1;  // -1: none
  int32_t Delay = 0;              // hundredths of a second
  uint8_t Disposal = 0;           // the 3-bit disposal method
};

// A GIF file of the frames on a screen of width x height, coded with the library's LZW coder:
// GIF87a unless a loop count (loops >= 0: the NETSCAPE2.0 extension, 0 endless), a delay, a
// disposal or a transparent colour needs GIF89a; a frame gets a control extension only when it
// has one of those. A screen larger than the frames' data could fill when read again (the
// readers' LZW rule) is followed by a blank comment long enough for it. EImagingError for a frame
// or screen the format cannot hold.
void WriteGifFrames(int32_t width, int32_t height, int32_t loops, const std::vector<TGifFileFrame>& frames,
                    std::vector<uint8_t>& out);

}  // namespace imaging
