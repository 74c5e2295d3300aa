#pragma once
// Inside the PNG, MNG and JNG codecs: chunk records (big-endian on disk, native here), the
// frames of one file, the chunk reader with the frame decoders, and the frame encoders with
// the chunk writer. A loader or saver lives for one load or save.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImagingJpeg.h"
#include "imaging/ImagingNetworkGraphics.h"
#include "rtl/Streams.h"

namespace imaging {

struct TIHDR {
  uint32_t Width = 0, Height = 0;
  uint8_t BitDepth = 0, ColorType = 0, Compression = 0, Filter = 0, Interlacing = 0;
};
struct TJHDR {
  uint32_t Width = 0, Height = 0;
  uint8_t ColorType = 0, SampleDepth = 0, Compression = 0, Interlacing = 0;
  uint8_t AlphaSampleDepth = 0, AlphaCompression = 0, AlphaFilter = 0, AlphaInterlacing = 0;
};
struct TMHDR {
  uint32_t FrameWidth = 0, FrameHeight = 0, TicksPerSecond = 0, NominalLayerCount = 0, NominalFrameCount = 0,
           NominalPlayTime = 0, SimplicityProfile = 0;
};
struct TpHYs {
  uint32_t PixelsPerUnitX = 0, PixelsPerUnitY = 0;
  uint8_t UnitSpecifier = 0;
};
struct TacTL {
  uint32_t NumFrames = 0, NumPlay = 0;
};
struct TfcTL {
  uint32_t SeqNumber = 0, Width = 0, Height = 0, XOffset = 0, YOffset = 0;
  uint16_t DelayNumer = 0, DelayDenom = 0;
  uint8_t DisposeOp = 0, BlendOp = 0;
};

// Sizes of the records on disk.
constexpr int32_t kIHDRSize = 13, kJHDRSize = 16, kMHDRSize = 28, kpHYsSize = 9, kacTLSize = 8,
                  kfcTLSize = 26;

inline uint32_t GetBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

enum TNGFileType { ngPNG, ngAPNG, ngMNG, ngJNG };

extern const TChar8 kPNGSignature, kMNGSignature, kJNGSignature;

// One image of the file while it is read or written.
class TFrameInfo {
public:
  explicit TFrameInfo(int32_t index) : Index(index) {}
  // Headers, palette and transparency of the source (deep copies).
  void AssignSharedProps(const TFrameInfo& source);
  int32_t PaletteEntries() const { return static_cast<int32_t>(Palette.size() / 3); }

  int32_t Index;
  int32_t FrameWidth = 0, FrameHeight = 0;
  bool IsJpegFrame = false;
  TIHDR IHDR;
  TJHDR JHDR;
  TfcTL fcTL;
  TpHYs pHYs;
  std::vector<uint8_t> Palette;  // red, green, blue triples; empty: no palette
  std::vector<uint8_t> Transparency;
  std::vector<uint8_t> Background;
  rtl::TMemoryStream IDATMemory, JDATMemory, JDAAMemory;
  // A PNG frame's IDAT chunks as places in the input (offset, length), read while inflating
  // instead of being copied into IDATMemory first.
  std::vector<std::pair<int64_t, uint32_t>> IDATSpans;
  bool HasImageData() { return IDATMemory.Size() != 0 || !IDATSpans.empty(); }
};

// The compressed data of a frame: bytes in memory, or chunk spans read from the input set.
struct TInflateInput {
  const std::vector<uint8_t>* Bytes = nullptr;
  const std::vector<std::pair<int64_t, uint32_t>>* Spans = nullptr;
  TIOFunctions IO;
  TImagingHandle Handle = nullptr;
  int64_t Size() const;
};

class TNGFileHandler {
public:
  explicit TNGFileHandler(TNetworkGraphicsFileFormat& fileFormat) : FileFormat(fileFormat) {}
  void Clear();
  TFrameInfo* GetLastFrame() { return Frames.empty() ? nullptr : Frames.back().get(); }
  TFrameInfo& AddFrameInfo();
  // Physical pixel size from pHYs, and the animation items of an animated PNG.
  void LoadMetaData();

  TNetworkGraphicsFileFormat& FileFormat;
  TNGFileType FileType = ngPNG;
  std::vector<std::unique_ptr<TFrameInfo>> Frames;
  TMHDR MHDR;
  TacTL acTL;
  std::vector<uint8_t> GlobalPalette;
  std::vector<uint8_t> GlobalTransparency;
};

class TNGFileLoader : public TNGFileHandler {
public:
  using TNGFileHandler::TNGFileHandler;
  // Reads the whole chunk stream; false for a foreign signature. Corrupt chunks raise.
  // `headerOnly` stops at the first image data: the chunks that describe the frames come before.
  bool LoadFile(TImagingHandle handle, bool headerOnly = false);
  // The format a decoded frame has once its settings are applied, from its headers alone.
  TImageFormat FrameFormat(const TFrameInfo& frame) const;
  // Decodes a PNG frame. A colour type and depth outside the format table leave the image
  // empty (the load then fails its validity check).
  void LoadImageFromPNGFrame(int32_t frameWidth, int32_t frameHeight, const TIHDR& ihdr,
                             const std::vector<uint8_t>& palette, rtl::TMemoryStream& idat,
                             TImageData& image);
  void LoadImageFromPNGFrame(int32_t frameWidth, int32_t frameHeight, const TIHDR& ihdr,
                             const std::vector<uint8_t>& palette, const TInflateInput& idat,
                             TImageData& image);
  void LoadImageFromJNGFrame(int32_t frameWidth, int32_t frameHeight, const TJHDR& jhdr,
                             rtl::TMemoryStream& idat, rtl::TMemoryStream& jdat, rtl::TMemoryStream& jdaa,
                             TImageData& image);
  void ApplyFrameSettings(const TFrameInfo& frame, TImageData& image);
  // Decodes frame i (PNG or JNG by its header) into the image and applies its settings.
  void DecodeFrame(size_t i, TImageData& image);

private:
  // Decoded bytes of all frames so far, kept below the load limit.
  int64_t FDecodedBytes = 0;
  // The input of the last LoadFile, where the IDAT spans are read from.
  TIOFunctions FIO;
  TImagingHandle FHandle = nullptr;
  void ReserveDecoded(int64_t width, int64_t height, TImageFormat format);
};

class TNGFileSaver : public TNGFileHandler {
public:
  using TNGFileHandler::TNGFileHandler;
  void SetFileOptions();
  void AddFrame(const TImageData& image, bool isJpegFrame);
  void StoreImageToPNGFrame(const TIHDR& ihdr, const void* bits, const TImageFormatInfo& info,
                            rtl::TMemoryStream& idat);
  void StoreImageToJNGFrame(const TJHDR& jhdr, const TImageData& image, rtl::TMemoryStream& idat,
                            rtl::TMemoryStream& jdat, rtl::TMemoryStream& jdaa);
  void SaveFile(TImagingHandle handle);

  int32_t PreFilter = 5;
  int32_t CompressLevel = 5;
  bool LossyAlpha = false;
  int32_t Quality = 90;
  bool Progressive = false;
  int32_t ZLibStrategy = 1;
  // The set the file is written through, copied when the save starts (JNG parts run the
  // JPEG codec over memory in between).
  TIOFunctions IO;
};

// Composes the decoded frames of an animated PNG into full-canvas images, following each
// frame's dispose and blend operations; leaves the array as it is when every frame already
// stands on its own.
class TAPNGAnimator {
public:
  // The images are the decoded frames of a beginning of the file's frames (all of them, or as
  // many as FramesKept gives).
  static void Animate(TDynImageDataArray& images, const TacTL& acTL,
                      const std::vector<std::unique_ptr<TFrameInfo>>& frames);
  // 1 when the file's default image is not part of its animation (it is then left out of the
  // composed images), else 0.
  static size_t SkippedFrames(const TacTL& acTL, const std::vector<std::unique_ptr<TFrameInfo>>& frames);
  // How many of the file's frames a load keeps: a whole beginning whose pictures (the composed
  // canvases, or each frame as decoded when `composed` is off) hold the pixel limit together at
  // most; the first picture is always kept.
  static size_t FramesKept(const TacTL& acTL, const std::vector<std::unique_ptr<TFrameInfo>>& frames,
                           bool composed);
};

// The JPEG codec over a memory stream, for the JPEG parts of JNG frames. It is configured
// directly and never defined as a registered codec: it registers no options (the option
// table must keep pointing at the registered JPEG codec, which outlives this object).
class TCustomIOJpegFileFormat : public TJpegFileFormat {
public:
  TCustomIOJpegFileFormat();
  const char* ClassName() const override { return "TCustomIOJpegFileFormat"; }
  void AssignCustomIO(const TIOFunctions& io) { FCustomIO = io; }
  // The first image of the JPEG stream held in the memory stream (read from position 0).
  bool LoadFromMemoryStream(rtl::TMemoryStream& stream, TImageData& image);
  // Writes one image as JPEG at the stream's position.
  bool SaveToMemoryStream(rtl::TMemoryStream& stream, const TImageData& image);

protected:
  void BindJpegIO(const TIOFunctions& io) override;

private:
  TIOFunctions FCustomIO;
  TMetadata FOwnMetadata;  // the parts' JFIF density is not the file's
};

// Largest width or height libjpeg reads or writes.
constexpr int32_t kMaxJpegDimension = 65500;

// Largest total of decoded pixel bytes one load may produce.
constexpr int64_t kMaxNGLoadBytes = int64_t{1} << 31;
constexpr int64_t kMaxNGFramePixels = INT64_MAX;

}  // namespace imaging
