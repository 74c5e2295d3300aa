#pragma once
// GIF codec: GIF87a/89a reading with frame composition, GIF89a writing; own LZW coder.
#include <cstdint>
#include <vector>

#include "imaging/Imaging.h"
#include "rtl/Streams.h"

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

// A frame as a GIF file stores it, read by ReadGifFrames.
struct TGifStoredFrame {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  TColor32Rec Palette[256] = {};  // opaque colours
  int32_t PaletteEntries = 0;     // 0: neither a local nor a global table
  int32_t TransparentIndex = -1;  // -1: none, or an index past the table
  int32_t Delay = 0;              // hundredths of a second; 0 without a control extension
  uint8_t Disposal = 0;           // the 3-bit disposal method
  bool HasControl = false;        // a graphic control extension came before the frame
  bool Interlaced = false;
};

// What a strict reading of a GIF file's frames is told, in the file's order.
class TGifFrameSink {
public:
  virtual ~TGifFrameSink() = default;
  // The logical screen, before any frame; fileBytes from the start of the file to its end.
  virtual void Screen(int32_t width, int32_t height, int64_t fileBytes) = 0;
  // A frame's record before its data (bytesLeft: what the input holds after its descriptor);
  // false: its data are only read through.
  virtual bool Frame(const TGifStoredFrame& frame, int64_t bytesLeft) = 0;
  // Where row y (0 at the top) of the frame last taken goes: Width bytes of palette indices.
  virtual uint8_t* Row(int32_t y) = 0;
};

// Reads a GIF file's frames from the stream's position as the file stores them, each decoded by
// the library's LZW decoder straight into the rows the sink gives, the data a piece at a time.
// Strict: a file that is cut inside a block (a file that ends after a whole frame only lacks its
// trailer), holds a block of no known kind or a frame of no size, or whose LZW data break off or
// end before the frame's last pixel raises EImagingError with the reason. firstOnly stops after
// the first frame. The stream is left after the last byte read; loops is the loop extension's
// count (NETSCAPE2.0 or ANIMEXTS1.0; 0 endless), -1 without one. Returns the frames read.
int64_t ReadGifFrames(rtl::TStream& stream, TGifFrameSink& sink, bool firstOnly, int32_t& loops);

}  // namespace imaging
