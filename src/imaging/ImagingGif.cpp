#include "imaging/ImagingGif.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingGifLzw.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingUtility.h"

namespace imaging {

namespace {

constexpr uint8_t kExtIntroducer = 0x21;    // "!"
constexpr uint8_t kImageIntroducer = 0x2C;  // ","
constexpr uint8_t kTrailer = 0x3B;          // ";"
constexpr uint8_t kLabelGraphicControl = 0xF9;
constexpr uint8_t kLabelApplication = 0xFF;
constexpr uint8_t kLabelComment = 0xFE;
constexpr uint8_t kLabelPlainText = 0x01;

constexpr int32_t kOptGifLoadAnimated = 56;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

bool IsBlockStart(uint8_t b) { return b == kExtIntroducer || b == kImageIntroducer || b == kTrailer; }
bool IsExtensionLabel(uint8_t b) {
  return b == kLabelGraphicControl || b == kLabelApplication || b == kLabelComment || b == kLabelPlainText;
}

// An integer from a metadata value (anything else counts as absent).
bool VariantInt(const rtl::Variant& v, int64_t& out) {
  bool ok = false;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          out = x ? 1 : 0;
          ok = true;
        } else if constexpr (std::is_integral_v<T>) {
          out = x;
          ok = true;
        } else if constexpr (std::is_floating_point_v<T>) {
          if (x == x && x > -9e18 && x < 9e18) {
            out = static_cast<int64_t>(x);
            ok = true;
          }
        }
      },
      v);
  return ok;
}

struct TFrameRecord {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Disposal = dmNoRemoval;
  bool HasTransparency = false;
  bool HasLocalTable = false;
  uint8_t TransIndex = 0;
  uint8_t BackIndex = 0;
  // The decoded frame: Width x Height palette indices (in the loader's pixel store) and its palette.
  uint8_t* Pixels = nullptr;
  TColor32Rec Palette[256] = {};
  bool Opaque = false;  // no palette entry is transparent
  // Not decoded yet: the frame read last, whose data is still the loader's current data.
  bool Pending = false;
  bool Interlaced = false;
  uint8_t CodeSize = 0;
  int32_t Delay = -1;  // milliseconds; -1 without a graphic control extension
};

struct TFreeMem {
  void operator()(uint8_t* p) const { FreeMemNil(p); }
};

// Palette lookup of a row: every pixel, or (over) only those whose entry is not transparent.
void MapRowPlain(const uint8_t* in, const uint32_t* pal, uint32_t* o, int32_t n, bool over) {
  if (!over) {
    for (int32_t x = 0; x < n; ++x) o[x] = pal[in[x]];
    return;
  }
  for (int32_t x = 0; x < n; ++x) {
    const uint32_t c = pal[in[x]];
    o[x] = (c >> 24) != 0 ? c : o[x];
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void MapRowAvx2(const uint8_t* in, const uint32_t* pal, uint32_t* o,
                                                int32_t n, bool over) {
  const int* table = reinterpret_cast<const int*>(pal);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)));
    __m256i c = _mm256_i32gather_epi32(table, idx, 4);
    if (over) {
      const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(c, 24), _mm256_setzero_si256());
      c = _mm256_blendv_epi8(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + x)), clear);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), c);
  }
  MapRowPlain(in + x, pal, o + x, n - x, over);
}
#endif

void MapRow(const uint8_t* in, const uint32_t* pal, uint32_t* o, int32_t n, bool over) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return MapRowAvx2(in, pal, o, n, over);
#endif
  MapRowPlain(in, pal, o, n, over);
}

class GifLoader {
public:
  GifLoader(const TIOFunctions& io, TImagingHandle handle, TMetadata& meta, TDynImageDataArray& images)
      : FIO(io), FHandle(handle), FMeta(meta), FImages(images) {}

  bool Load(bool loadAnimated);

private:
  bool ReadByte(uint8_t& b) { return FIO.Read(FHandle, &b, 1) == 1; }
  uint8_t NextId() {
    uint8_t b;
    return ReadByte(b) ? b : kTrailer;
  }
  int32_t Read(void* buf, int32_t n) { return n > 0 ? FIO.Read(FHandle, buf, n) : 0; }
  void Skip(int32_t n) {
    if (n > 0) FIO.Seek(FHandle, n, smFromCurrent);
  }
  // Sub-blocks up to the zero-size block; the end of the input counts as one.
  void SkipSubBlocks() {
    uint8_t n;
    while (ReadByte(n) && n != 0) {
      uint8_t buf[255];
      if (Read(buf, n) != n) return;
    }
  }
  void ReadColorTable(int sizeCode, TColor32Rec* pal) {
    const int entries = 1 << (sizeCode + 1);
    uint8_t rgb[256 * 3] = {};
    Read(rgb, entries * 3);
    for (int i = 0; i < entries; ++i) pal[i] = Color32(255, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  }
  void ReadExtension(uint8_t label, bool& loopRead);
  void ReadFrame();
  // Decodes the frame read last into the pixel store; a frame that cannot be decoded is dropped.
  void DecodePending();
  // The frame is kept: its delay goes into the metadata.
  void Keep(size_t i);
  // Decodes the frame read last straight onto its composed picture, row by row; false when its
  // data cannot be decoded.
  bool DrawPending(size_t j, uint32_t* bits);
  uint8_t* StorePixels(size_t bytes);
  uint8_t* GrowData(size_t n);
  bool Compose();
  bool KeepIndexed();
  // Names the file's frame count when some were left out.
  void ReportLeftOut();
  TColor32Rec Background(size_t i) const;
  void DrawRow(size_t j, int32_t y, uint32_t* row) const;
  // One row of frame j's indices drawn over a screen row.
  void DrawIndices(size_t j, const uint8_t* in, uint32_t* row) const;
  void FillFrameRow(size_t j, int32_t y, uint32_t* row, TColor32Rec c) const;

  TIOFunctions FIO;
  TImagingHandle FHandle;
  TMetadata& FMeta;
  TDynImageDataArray& FImages;
  // A record each, never moved: a long animation grows it without copying what it holds.
  std::deque<TFrameRecord> FFrames;
  // The frames' indices live in a few large blocks for the length of the load (fresh memory costs
  // a page fault per 4 KB; the blocks grow so that large ones get huge pages).
  std::vector<std::unique_ptr<uint8_t, TFreeMem>> FStore;
  uint8_t* FStoreNext = nullptr;
  size_t FStoreLeft = 0, FStoreTotal = 0;
  // The current frame's LZW data, one buffer for all frames, first sized by what is left of the input.
  std::unique_ptr<uint8_t, TFreeMem> FData;
  size_t FDataSize = 0, FDataCapacity = 0, FInputLeft = 0;
  TColor32Rec FGlobal[256] = {};
  TColor32Rec FLocal[256] = {};  // the local table of the frame being read
  bool FHasGlobal = false;
  int32_t FScreenW = 0, FScreenH = 0;
  uint8_t FScreenSizeCode = 0, FBackIndex = 0;
  uint8_t FGce[6] = {};
  bool FHasGce = false;
  // What holding a frame takes beside its indices: its record with the palette, its picture's
  // header and block, and its delay in the metadata (measured: about 1.5 KB for a frame of one
  // pixel).
  TFrameBudget FBudget{2048};
  int64_t FDataBytes = 0;  // LZW data of every frame read
  size_t FLeftOut = 0;     // frames past the bound of the composed pictures
};

bool GifLoader::Load(bool loadAnimated) {
  uint8_t hdr[13];
  if (Read(hdr, 13) != 13) return true;
  const int32_t at = FIO.Tell(FHandle), end = FIO.Seek(FHandle, 0, smFromEnd);
  FIO.Seek(FHandle, at, smFromBeginning);
  if (at >= 0 && end > at) FInputLeft = static_cast<size_t>(end - at);
  FScreenW = Le16(hdr + 6);
  FScreenH = Le16(hdr + 8);
  FScreenSizeCode = hdr[10] & 7;
  FBackIndex = hdr[11];
  if (hdr[10] & 0x80) {
    FHasGlobal = true;
    ReadColorTable(FScreenSizeCode, FGlobal);
  }

  uint8_t id = NextId();
  for (;;) {
    while (!IsBlockStart(id)) id = NextId();
    if (id == kTrailer) break;
    FHasGce = false;
    if (id == kExtIntroducer) {
      bool loopRead = false;
      uint8_t label;
      if (!ReadByte(label)) break;
      for (;;) {
        ReadExtension(label, loopRead);
        id = NextId();
        if (id == kExtIntroducer) {
          if (!ReadByte(label)) {
            id = kTrailer;
            break;
          }
        } else if (IsExtensionLabel(id)) {
          label = id;
        } else {
          break;
        }
      }
    }
    if (id == kImageIntroducer) ReadFrame();
    if (id == kTrailer) break;
    id = NextId();
    if (!IsBlockStart(id)) break;
  }
  if (FFrames.empty()) return true;
  return loadAnimated ? Compose() : KeepIndexed();
}

void GifLoader::DecodePending() {
  if (FFrames.empty() || !FFrames.back().Pending) return;
  TFrameRecord& f = FFrames.back();
  const size_t bytes = static_cast<size_t>(f.Width) * static_cast<size_t>(f.Height);
  try {
    f.Pixels = StorePixels(bytes);
    GifLzwDecode(FData.get(), FDataSize, f.CodeSize, f.Pixels, f.Width, f.Height, f.Interlaced);
  } catch (...) {
    // A frame that cannot be decoded is dropped, the file goes on; its room is used again, also
    // when a block was made for it (the next frame starts that block, so that a run of broken
    // frames does not make a block each).
    if (f.Pixels) {
      FStoreNext = f.Pixels;
      FStoreLeft += bytes;
    }
    FBudget.Return(static_cast<int64_t>(bytes));
    FFrames.pop_back();
    return;
  }
  f.Pending = false;
  Keep(FFrames.size() - 1);
}

void GifLoader::Keep(size_t i) {
  if (FFrames[i].Delay >= 0) FMeta.SetMetaItem("FrameDelay", FFrames[i].Delay, static_cast<int32_t>(i));
}

uint8_t* GifLoader::GrowData(size_t n) {
  if (FDataSize + n > FDataCapacity) {
    const size_t capacity = std::max(
        {FDataCapacity * 2, FDataSize + n, std::min(FInputLeft, size_t{256} << 20), size_t{64} << 10});
    std::unique_ptr<uint8_t, TFreeMem> grown(static_cast<uint8_t*>(AllocMemUncleared(capacity)));
    if (FDataSize) std::memcpy(grown.get(), FData.get(), FDataSize);
    FData = std::move(grown);
    FDataCapacity = capacity;
  }
  uint8_t* p = FData.get() + FDataSize;
  FDataSize += n;
  return p;
}

uint8_t* GifLoader::StorePixels(size_t bytes) {
  if (bytes > FStoreLeft) {
    const size_t block =
        std::max(bytes, std::clamp<size_t>(FStoreTotal, size_t{256} << 10, size_t{16} << 20));
    FStore.emplace_back(static_cast<uint8_t*>(AllocMemUncleared(block)));
    FStoreNext = FStore.back().get();
    FStoreLeft = block;
    FStoreTotal += block;
  }
  uint8_t* p = FStoreNext;
  FStoreNext += bytes;
  FStoreLeft -= bytes;
  return p;
}

void GifLoader::ReadExtension(uint8_t label, bool& loopRead) {
  if (label == kLabelGraphicControl) {
    std::memset(FGce, 0, sizeof FGce);
    Read(FGce, 6);
    FHasGce = true;
    return;
  }
  if (label == kLabelApplication && !loopRead) {
    uint8_t blockSize;
    if (!ReadByte(blockSize)) return;
    if (blockSize >= 11) {
      char ident[11];
      const int32_t got = Read(ident, 11);
      const bool isLoop = got == 11 && (std::memcmp(ident, "NETSCAPE2.0", 11) == 0 ||
                                        std::memcmp(ident, "ANIMEXTS1.0", 11) == 0);
      if (isLoop) {
        loopRead = true;
        uint8_t size;
        if (ReadByte(size) && size > 0) {
          int32_t left = size;
          uint8_t subId;
          if (ReadByte(subId)) {
            --left;
            if (subId == 1 && left >= 2) {
              uint8_t v[2];
              if (Read(v, 2) == 2) {
                int32_t loops = static_cast<int16_t>(Le16(v));
                if (loops > 0) ++loops;
                FMeta.SetMetaItem("AnimationLoops", loops, 0);
              }
              left -= 2;
            } else if (subId == 2) {
              Skip(2);
              left -= 2;
            }
            Skip(left);
          }
          SkipSubBlocks();
        }
        return;
      }
      // Some other application: its identifier block is skipped like a sub-block.
      FIO.Seek(FHandle, -(got + 1), smFromCurrent);
      SkipSubBlocks();
      return;
    }
    // A short identifier block is itself skipped as a sub-block.
    FIO.Seek(FHandle, -1, smFromCurrent);
    SkipSubBlocks();
    return;
  }
  if (label == kLabelApplication || label == kLabelComment || label == kLabelPlainText) SkipSubBlocks();
}

void GifLoader::ReadFrame() {
  // The current data is about to be replaced.
  DecodePending();
  const bool hasGce = FHasGce;
  FHasGce = false;
  uint8_t d[9];
  if (Read(d, 9) != 9) return;
  const int32_t left = Le16(d), top = Le16(d + 2);
  int32_t width = Le16(d + 4), height = Le16(d + 6);
  const uint8_t packed = d[8];
  const bool interlaced = (packed & 0x40) != 0, hasLocalTable = (packed & 0x80) != 0;
  // Past the bound a frame is only read through: its colours are not needed.
  const bool past = FBudget.LeftOut() > 0;
  if (hasLocalTable && past) {
    Skip(3 << ((packed & 7) + 1));
  } else if (hasLocalTable) {
    std::fill(std::begin(FLocal), std::end(FLocal), TColor32Rec{});
    ReadColorTable(packed & 7, FLocal);
  }
  if (width == 0 || width > FScreenW) width = FScreenW;
  if (height == 0 || height > FScreenH) height = FScreenH;

  // The image data is read in any case so that the next block is found.
  uint8_t codeSize = 0;
  const bool hasCodeSize = ReadByte(codeSize);
  FDataSize = 0;
  if (hasCodeSize) {
    uint8_t n;
    while (ReadByte(n) && n != 0) {
      const int32_t got = Read(GrowData(n), n);
      if (got != n) {
        FDataSize -= static_cast<size_t>(n - std::max(got, 0));
        break;
      }
    }
  }
  const size_t dataSize = FDataSize;

  FDataBytes += static_cast<int64_t>(dataSize);
  if (left > FScreenW + 1 || top > FScreenH + 1) return;  // far outside the screen
  if (width <= 0 || height <= 0 || !hasCodeSize) return;
  const int64_t bytes = static_cast<int64_t>(width) * height;
  CheckImagePixels(width, height);
  // Each code takes at least codeSize + 1 bits and stands for at most 4096 pixels.
  const int64_t canHold = MulClamped(static_cast<int64_t>(dataSize) * 8 / (codeSize + 1) + 1, 4096);
  try {
    CheckDataHolds(bytes, canHold, width, height);
  } catch (const EImagingError&) {
    if (FFrames.empty()) throw;
    return;  // a later frame that cannot hold its picture is dropped like any broken frame
  }
  // Once a frame is past the bound, so are all after it: the animation keeps its beginning whole.
  if (!FBudget.Take(bytes)) return;

  FScreenW = std::max(FScreenW, left + width);
  FScreenH = std::max(FScreenH, top + height);
  TFrameRecord& f = FFrames.emplace_back();
  f.Left = left;
  f.Top = top;
  f.Width = width;
  f.Height = height;
  f.HasLocalTable = hasLocalTable;
  if (hasLocalTable)
    std::memcpy(f.Palette, FLocal, sizeof FLocal);
  else if (FHasGlobal)
    std::memcpy(f.Palette, FGlobal, sizeof FGlobal);
  else
    FillCustomPalette(f.Palette, 1 << (FScreenSizeCode + 1), 3, 3, 2, 255);
  if (hasGce) {
    f.HasTransparency = (FGce[1] & 1) != 0;
    f.Disposal = static_cast<uint8_t>((FGce[1] >> 2) & 7);
    f.TransIndex = FGce[4];
    if (f.HasTransparency) f.Palette[f.TransIndex].A = 0;
  }
  f.BackIndex = FBackIndex;
  f.Opaque = std::all_of(f.Palette, f.Palette + 256, [](TColor32Rec c) { return c.A != 0; });
  // Decoded when the next frame comes, or, as the last one, straight onto its composed picture:
  // a still GIF's indices are never held beside its picture.
  f.Pending = true;
  f.Interlaced = interlaced;
  f.CodeSize = codeSize;
  if (hasGce) f.Delay = static_cast<int32_t>(Le16(FGce + 2)) * 10;
}

TColor32Rec GifLoader::Background(size_t i) const {
  const TFrameRecord& f = FFrames[i];
  return f.Palette[f.HasTransparency ? f.TransIndex : f.BackIndex];
}

// Row y (screen coordinates) of frame j over a canvas row: every pixel whose palette entry is
// not fully transparent, as its palette colour.
void GifLoader::DrawRow(size_t j, int32_t y, uint32_t* row) const {
  const TFrameRecord& f = FFrames[j];
  if (y < f.Top || y >= f.Top + f.Height) return;
  DrawIndices(j, f.Pixels + static_cast<size_t>(y - f.Top) * static_cast<size_t>(f.Width), row);
}

void GifLoader::DrawIndices(size_t j, const uint8_t* in, uint32_t* row) const {
  const TFrameRecord& f = FFrames[j];
  const int32_t w = std::min(f.Width, FScreenW - f.Left);
  if (w > 0) MapRow(in, reinterpret_cast<const uint32_t*>(f.Palette), row + f.Left, w, !f.Opaque);
}

bool GifLoader::DrawPending(size_t j, uint32_t* bits) {
  const TFrameRecord& f = FFrames[j];
  if (f.CodeSize < 2 || f.CodeSize > 9) return false;
  GifLzwDecoder lzw(FData.get(), FDataSize, f.CodeSize);
  const size_t w = static_cast<size_t>(f.Width);
  std::vector<uint8_t> in(w);
  GifInterlaceRows order(f.Height, f.Interlaced);
  for (int32_t r; (r = order.Next()) >= 0;) {
    const size_t n = lzw.Decode(in.data(), w);
    if (lzw.Stop() == GifLzwDecoder::lzwBadCode) return false;
    // Past the end of the data the rows hold index 0.
    std::fill(in.begin() + static_cast<ptrdiff_t>(n), in.end(), uint8_t{0});
    DrawIndices(j, in.data(), bits + static_cast<size_t>(f.Top + r) * static_cast<size_t>(FScreenW));
  }
  return true;
}

// Row y of frame j's rectangle, clipped to the screen, in one colour.
void GifLoader::FillFrameRow(size_t j, int32_t y, uint32_t* row, TColor32Rec c) const {
  const TFrameRecord& f = FFrames[j];
  if (y < f.Top || y >= f.Top + f.Height || y < 0) return;
  const int32_t x0 = std::max(f.Left, 0), x1 = std::min(FScreenW, f.Left + f.Width);
  if (x1 > x0) std::fill(row + x0, row + x1, c.Color);
}

// Each composed frame is written once, a row at a time: the row is built in place from the
// previous frame's row or the background, then the frame's own row is drawn over it.
bool GifLoader::Compose() {
  CheckImagePixels(FScreenW, FScreenH);
  // The frames' data must be able to fill a sizeable part of the screen: a few bytes that claim
  // a huge screen would otherwise cost a full canvas per frame.
  CheckDataHolds(int64_t{FScreenW} * FScreenH, GifPixelsEncodable(FDataBytes), FScreenW, FScreenH);
  const int64_t frameBytes = static_cast<int64_t>(FScreenW) * FScreenH * 4;
  const int64_t maxBytes = TGIFFileFormat::MaxLoadBytes();
  if (frameBytes <= 0 || frameBytes > std::min<int64_t>(INT32_MAX, maxBytes)) return false;
  // Frames past the memory bound are left out. A frame after one that restores the previous
  // state is made from a replay of the frames before, which takes a canvas of its own.
  size_t fit = static_cast<size_t>(std::max<int64_t>(1, maxBytes / frameBytes));
  const auto restores = [](const TFrameRecord& f) { return f.Disposal == dmRestorePrevious; };
  if (fit > 1 && std::any_of(FFrames.begin(),
                             FFrames.begin() + std::ptrdiff_t(std::min(fit, FFrames.size()) - 1), restores))
    --fit;
  if (FFrames.size() > fit) {
    FLeftOut += FFrames.size() - fit;
    FFrames.resize(fit);
  }

  const size_t stride = static_cast<size_t>(FScreenW);
  TDynImageDataArray composed;
  std::vector<uint32_t> replay;  // made when a frame first needs it, see below
  size_t replayed = 0;           // the frames drawn into it
  try {
    for (size_t i = 0; i < FFrames.size(); ++i) {
      TImageData c;
      if (!NewImageUncleared(FScreenW, FScreenH, ifA8R8G8B8, c)) {
        FreeImagesInArray(composed);
        return false;
      }
      composed.push_back(c);
      auto* bits = static_cast<uint32_t*>(c.Bits);
      const TFrameRecord& fi = FFrames[i];
      // The frame read last is decoded onto the picture once the rows under it are in place;
      // one that covers the screen without transparency needs none.
      const bool pending = fi.Pending;
      const bool covers =
          fi.Left == 0 && fi.Top == 0 && fi.Width == FScreenW && fi.Height == FScreenH && fi.Opaque;
      if (!(pending && covers)) {
        const TColor32Rec back = Background(i);
        if (i > 0 && FFrames[i - 1].Disposal != dmRestorePrevious) {
          const TFrameRecord& p = FFrames[i - 1];
          const bool restore = p.Disposal == dmRestoreBackground;
          const TColor32Rec fill = p.HasTransparency ? p.Palette[p.TransIndex] : back;
          const auto* before = static_cast<const uint32_t*>(composed[i - 1].Bits);
          for (int32_t y = 0; y < FScreenH; ++y) {
            uint32_t* row = bits + static_cast<size_t>(y) * stride;
            std::memcpy(row, before + static_cast<size_t>(y) * stride, stride * 4);
            if (restore) FillFrameRow(i - 1, y, row, fill);
            if (!pending) DrawRow(i, y, row);
          }
        } else {
          // The first frame, or one after a frame that restores the previous state: the frames
          // since the last that cleared the whole screen, replayed on this frame's background as
          // their disposal says. The replay is kept from frame to frame with its background
          // pixels as 0 (drawn pixels are opaque), so a long run of such frames costs a pass of
          // the screen each, not a pass over every frame before.
          if (i > 0 && replay.empty()) replay.assign(stride * static_cast<size_t>(FScreenH), 0u);
          for (; replayed < i; ++replayed) {
            const TFrameRecord& f = FFrames[replayed];
            const bool clears = f.Disposal == dmRestoreBackground && f.Left == 0 && f.Top == 0 &&
                                f.Width == FScreenW && f.Height == FScreenH;
            if (clears) {
              std::fill(replay.begin(), replay.end(), 0u);
              continue;
            }
            if (f.Disposal != dmNoRemoval && f.Disposal != dmLeave && f.Disposal != dmRestoreBackground)
              continue;
            for (int32_t y = std::max(f.Top, 0); y < std::min(f.Top + f.Height, FScreenH); ++y) {
              uint32_t* row = replay.data() + static_cast<size_t>(y) * stride;
              if (f.Disposal == dmRestoreBackground)
                FillFrameRow(replayed, y, row, TColor32Rec{0});
              else
                DrawRow(replayed, y, row);
            }
          }
          for (int32_t y = 0; y < FScreenH; ++y) {
            uint32_t* row = bits + static_cast<size_t>(y) * stride;
            if (i == 0) {
              std::fill(row, row + stride, back.Color);
            } else {
              const uint32_t* from = replay.data() + static_cast<size_t>(y) * stride;
              for (size_t x = 0; x < stride; ++x) row[x] = (from[x] >> 24) != 0 ? from[x] : back.Color;
            }
            if (!pending) DrawRow(i, y, row);
          }
        }
      }
      if (pending) {
        if (!DrawPending(i, bits)) {
          // A frame that cannot be decoded is dropped like any broken frame.
          FreeImage(composed.back());
          composed.pop_back();
          FFrames.pop_back();
          break;
        }
        Keep(i);
      }
    }
  } catch (...) {
    FreeImagesInArray(composed);
    throw;
  }
  FImages = std::move(composed);
  ReportLeftOut();
  return true;
}

void GifLoader::ReportLeftOut() {
  const size_t leftOut = FLeftOut + static_cast<size_t>(FBudget.LeftOut());
  const size_t inFile = std::min<size_t>(FFrames.size() + leftOut, INT32_MAX);
  if (leftOut > 0) FMeta.SetMetaItem("FramesInFile", static_cast<int32_t>(inFile), 0);
}

// The frames as they are in the file, each an indexed image with its palette.
bool GifLoader::KeepIndexed() {
  DecodePending();
  TDynImageDataArray frames;
  try {
    for (const TFrameRecord& f : FFrames) {
      TImageData img;
      if (!NewImageUncleared(f.Width, f.Height, ifIndex8, img)) {
        FreeImagesInArray(frames);
        return false;
      }
      frames.push_back(img);
      std::memcpy(img.Bits, f.Pixels, static_cast<size_t>(img.Size));
      std::memcpy(img.Palette, f.Palette, sizeof f.Palette);
    }
  } catch (...) {
    FreeImagesInArray(frames);
    throw;
  }
  FImages = std::move(frames);
  ReportLeftOut();
  return true;
}

}  // namespace

int64_t TGIFFileFormat::MaxLoadBytes() { return GetMaxLoadBytes(); }

void TGIFFileFormat::DefineFormat() {
  FName = "Graphics Interchange Format";
  FFeatures = ffLoad | ffSave | ffMultiImage;
  FSupportedFormats = MakeImageFormats({ifIndex8});
  AddMasks("*.gif");
  RegisterOption(kOptGifLoadAnimated, &FLoadAnimated);
}

bool TGIFFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t hdr[13];
  return codecio::PeekBytes(GetIOFunctions(), handle, hdr, 13) == 13 && std::memcmp(hdr, "GIF", 3) == 0 &&
         (std::memcmp(hdr + 3, "87a", 3) == 0 || std::memcmp(hdr + 3, "89a", 3) == 0);
}

bool TGIFFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  GifLoader loader(GetIOFunctions(), handle, *FMetadata, images);
  return loader.Load(FLoadAnimated != 0);
}

bool TGIFFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  // The logical screen; counting the frames would mean reading through all their data.
  uint8_t hdr[13];
  if (GetIOFunctions().Read(handle, hdr, 13) != 13) return false;
  header.Width = Le16(hdr + 6);
  header.Height = Le16(hdr + 8);
  header.Format = FLoadAnimated != 0 ? ifA8R8G8B8 : ifIndex8;
  header.PageCount = 0;
  return true;
}

bool TGIFFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t) {
  const TIOFunctions io = GetIOFunctions();
  int32_t screenW = 0, screenH = 0;
  for (int32_t i = FFirstIdx; i <= FLastIdx; ++i) {
    screenW = std::max(screenW, images[static_cast<size_t>(i)].Width);
    screenH = std::max(screenH, images[static_cast<size_t>(i)].Height);
  }
  if (screenW > 0xFFFF || screenH > 0xFFFF) return false;  // the 16-bit fields cannot hold it

  std::vector<uint8_t> out;
  out.insert(out.end(), {'G', 'I', 'F', '8', '9', 'a'});
  PutLe16(out, static_cast<uint32_t>(screenW));
  PutLe16(out, static_cast<uint32_t>(screenH));
  out.insert(out.end(), {0x70, 0, 0});
  int64_t loops;
  if (VariantInt(FMetadata->GetSaveMetaByIdMulti("AnimationLoops", 0), loops)) {
    if (loops > 0) --loops;
    out.insert(out.end(), {kExtIntroducer, kLabelApplication, 11});
    out.insert(out.end(), {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'});
    out.insert(out.end(), {3, 1});
    PutLe16(out, static_cast<uint32_t>(std::clamp<int64_t>(loops, 0, 0xFFFF)));
    out.push_back(0);
  }
  auto flush = [&]() {
    const bool ok =
        io.Write(handle, out.data(), static_cast<int32_t>(out.size())) == static_cast<int32_t>(out.size());
    out.clear();
    return ok;
  };
  if (!flush()) return false;

  for (int32_t i = FFirstIdx; i <= FLastIdx; ++i) {
    TImageData img;
    bool mustFree = false;
    if (!MakeCompatible(images[static_cast<size_t>(i)], img, mustFree)) {
      if (mustFree) FreeImage(img);
      continue;
    }
    ScopedImage owned;
    if (mustFree) *owned = img;
    int64_t delay;
    if (VariantInt(FMetadata->GetSaveMetaByIdMulti("FrameDelay", i), delay))
      delay /= 10;
    else
      delay = 65;
    out.insert(out.end(), {kExtIntroducer, kLabelGraphicControl, 4, 0});
    PutLe16(out, static_cast<uint32_t>(std::clamp<int64_t>(delay, 0, 0xFFFF)));
    out.insert(out.end(), {0, 0});
    out.push_back(kImageIntroducer);
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, static_cast<uint32_t>(img.Width));
    PutLe16(out, static_cast<uint32_t>(img.Height));
    out.push_back(0x87);
    for (int k = 0; k < 256; ++k)
      out.insert(out.end(), {img.Palette[k].R, img.Palette[k].G, img.Palette[k].B});
    GifLzwEncode(static_cast<const uint8_t*>(img.Bits),
                 static_cast<size_t>(img.Width) * static_cast<size_t>(img.Height), out);
    if (!flush()) return false;
  }
  out.push_back(kTrailer);
  return flush();
}

void TGIFFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo&) {
  ConvertImage(image, ifIndex8);
}

void WriteGifFrames(int32_t width, int32_t height, int32_t loops, const std::vector<TGifFileFrame>& frames,
                    std::vector<uint8_t>& out) {
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF)
    throw EImagingError("A GIF screen holds at most 65535 x 65535 pixels.");
  bool gif89 = loops >= 0;
  for (const TGifFileFrame& f : frames) {
    if (f.Width <= 0 || f.Height <= 0 || f.Width > 0xFFFF || f.Height > 0xFFFF || f.Left < 0 || f.Top < 0 ||
        f.Left > 0xFFFF || f.Top > 0xFFFF || !f.Indices || !f.Palette || f.PaletteEntries < 1 ||
        f.PaletteEntries > 256)
      throw EImagingError("A GIF frame holds 1 to 65535 pixels a side and a table of 1 to 256 colours.");
    if (f.Delay || f.Disposal || f.TransparentIndex >= 0) gif89 = true;
  }
  const size_t start = out.size();
  out.insert(out.end(), {'G', 'I', 'F', '8', gif89 ? uint8_t('9') : uint8_t('7'), 'a'});
  PutLe16(out, static_cast<uint32_t>(width));
  PutLe16(out, static_cast<uint32_t>(height));
  out.insert(out.end(), {0x70, 0, 0});  // 8 bits of colour resolution, no global table
  if (loops >= 0) {
    out.insert(out.end(), {kExtIntroducer, kLabelApplication, 11});
    out.insert(out.end(), {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'});
    out.insert(out.end(), {3, 1});
    PutLe16(out, static_cast<uint32_t>(std::min(loops, 0xFFFF)));
    out.push_back(0);
  }
  for (const TGifFileFrame& f : frames) {
    if (f.Delay || f.Disposal || f.TransparentIndex >= 0) {
      const bool clear = f.TransparentIndex >= 0;
      out.insert(out.end(), {kExtIntroducer, kLabelGraphicControl, 4,
                             static_cast<uint8_t>(((f.Disposal & 7) << 2) | (clear ? 1 : 0))});
      PutLe16(out, static_cast<uint32_t>(std::clamp(f.Delay, 0, 0xFFFF)));
      out.insert(out.end(), {clear ? static_cast<uint8_t>(f.TransparentIndex) : uint8_t{0xFF}, 0});
    }
    int bits = 1;
    while ((1 << bits) < f.PaletteEntries) ++bits;
    out.push_back(kImageIntroducer);
    PutLe16(out, static_cast<uint32_t>(f.Left));
    PutLe16(out, static_cast<uint32_t>(f.Top));
    PutLe16(out, static_cast<uint32_t>(f.Width));
    PutLe16(out, static_cast<uint32_t>(f.Height));
    out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
    for (int k = 0; k < (1 << bits); ++k) {
      const TColor32Rec c = k < f.PaletteEntries ? f.Palette[k] : TColor32Rec{};
      out.insert(out.end(), {c.R, c.G, c.B});
    }
    GifLzwEncoder lzw(bits, out);
    lzw.Add(f.Indices, static_cast<size_t>(f.Width) * static_cast<size_t>(f.Height));
    lzw.Finish();
  }
  // A screen larger than the data of a file could fill is refused when read, so that a few bytes
  // cannot claim a huge canvas: frames that compress to less get a blank comment after them.
  const int64_t screen = int64_t{width} * height;
  const auto holds = [&](size_t extra) {
    return screen <= GifPixelsEncodable(static_cast<int64_t>(out.size() - start + extra));
  };
  if (!holds(1)) {
    static const uint8_t kBlank[255] = {};
    out.insert(out.end(), {kExtIntroducer, kLabelComment});
    while (!holds(2)) {  // with the comment's end and the trailer
      out.push_back(255);
      out.insert(out.end(), kBlank, kBlank + 255);
    }
    out.push_back(0);
  }
  out.push_back(kTrailer);
}

namespace {

// The input of a strict reading: the stream a block at a time, never held whole. Running out
// inside a block is an error.
class TGifStrictInput {
public:
  explicit TGifStrictInput(rtl::TStream& stream)
      : FStream(stream), FStart(stream.Position()), FSize(std::max<int64_t>(0, stream.Size() - FStart)) {}
  int64_t Size() const { return FSize; }
  int64_t Left() const { return FSize - FTaken; }
  bool AtEnd() { return FAt == FFilled && !Fill(); }
  uint8_t Byte() {
    if (AtEnd()) Cut();
    ++FTaken;
    return FBlock[FAt++];
  }
  void Read(uint8_t* out, size_t n) {
    while (n > 0) {
      if (AtEnd()) Cut();
      const size_t k = std::min(n, FFilled - FAt);
      std::memcpy(out, FBlock.data() + FAt, k);
      FAt += k;
      FTaken += static_cast<int64_t>(k);
      out += k;
      n -= k;
    }
  }
  // Data sub-blocks up to their terminator, read through.
  void SkipSubBlocks() {
    uint8_t buf[255];
    for (uint8_t n; (n = Byte()) != 0;) Read(buf, n);
  }
  // The stream is left after the last byte taken.
  void Finish() { FStream.SetPosition(FStart + FTaken); }

private:
  [[noreturn]] static void Cut() { throw EImagingError("The file ends inside a block."); }
  bool Fill() {
    if (FBlock.empty()) FBlock.resize(size_t{64} << 10);
    int64_t n = 0;
    try {
      n = FStream.Read(FBlock.data(), static_cast<int64_t>(FBlock.size()));
    } catch (...) {
      throw EImagingError("The file could not be read.");
    }
    FAt = 0;
    FFilled = n > 0 ? static_cast<size_t>(n) : 0;
    return FFilled > 0;
  }

  rtl::TStream& FStream;
  int64_t FStart, FSize, FTaken = 0;
  std::vector<uint8_t> FBlock;
  size_t FAt = 0, FFilled = 0;
};

void ReadStrictTable(TGifStrictInput& in, int sizeCode, TGifStoredFrame& f) {
  uint8_t rgb[256 * 3];
  f.PaletteEntries = 1 << (sizeCode + 1);
  in.Read(rgb, static_cast<size_t>(f.PaletteEntries) * 3);
  for (int i = 0; i < f.PaletteEntries; ++i)
    f.Palette[i] = Color32(255, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
}

// The frame's LZW data into the sink's rows, a piece of sub-blocks at a time.
void DecodeStrict(TGifStrictInput& in, const TGifStoredFrame& f, TGifFrameSink& sink) {
  const int codeSize = in.Byte();
  if (codeSize < 2 || codeSize > 8) throw EImagingError("The frame's LZW code size is not valid.");
  std::vector<uint8_t> piece;
  bool more = true;  // sub-blocks before the terminator
  const auto refill = [&] {
    piece.clear();
    while (more && piece.size() < (size_t{64} << 10)) {
      const uint8_t n = in.Byte();
      if (n == 0) {
        more = false;
        break;
      }
      const size_t at = piece.size();
      piece.resize(at + n);
      in.Read(piece.data() + at, n);
    }
  };
  refill();
  auto lzw = std::make_unique<GifLzwDecoder>(piece.data(), piece.size(), codeSize);
  const size_t w = static_cast<size_t>(f.Width);
  GifInterlaceRows order(f.Height, f.Interlaced);
  for (int32_t r; (r = order.Next()) >= 0;) {
    uint8_t* row = sink.Row(r);
    for (size_t done = 0;;) {
      done += lzw->Decode(row + done, w - done);
      if (done == w) break;
      if (lzw->Stop() == GifLzwDecoder::lzwExhausted && more) {
        refill();
        lzw->Feed(piece.data(), piece.size());
        continue;
      }
      if (lzw->Stop() == GifLzwDecoder::lzwBadCode) throw EImagingError("The frame's LZW data are damaged.");
      throw EImagingError("The frame's LZW data end before its last pixel.");
    }
  }
  if (more) in.SkipSubBlocks();
}

}  // namespace

int64_t ReadGifFrames(rtl::TStream& stream, TGifFrameSink& sink, bool firstOnly, int32_t& loops) {
  loops = -1;
  TGifStrictInput in(stream);
  uint8_t hdr[13];
  if (in.Size() < 13) throw EImagingError("The file is too short for a GIF header.");
  in.Read(hdr, 13);
  if (std::memcmp(hdr, "GIF", 3) != 0) throw EImagingError("The file is no GIF file.");
  TGifStoredFrame global;
  if (hdr[10] & 0x80) ReadStrictTable(in, hdr[10] & 7, global);
  sink.Screen(Le16(hdr + 6), Le16(hdr + 8), in.Size());
  int64_t frames = 0;
  TGifStoredFrame control;  // the graphic control extension before the next frame
  for (;;) {
    // A file that ends after a whole frame only lacks its trailer.
    if (frames > 0 && in.AtEnd()) break;
    const uint8_t id = in.Byte();
    if (id == kTrailer) break;
    if (id == kExtIntroducer) {
      const uint8_t label = in.Byte();
      uint8_t block[256];
      bool first = true, loopBlock = false;
      for (uint8_t n; (n = in.Byte()) != 0; first = false) {
        in.Read(block, n);
        if (label == kLabelGraphicControl && first && n >= 4) {
          control.HasControl = true;
          control.Disposal = static_cast<uint8_t>((block[0] >> 2) & 7);
          control.Delay = Le16(block + 1);
          control.TransparentIndex = (block[0] & 1) ? block[3] : -1;
        } else if (label == kLabelApplication && first && n == 11) {
          loopBlock =
              std::memcmp(block, "NETSCAPE2.0", 11) == 0 || std::memcmp(block, "ANIMEXTS1.0", 11) == 0;
        } else if (loopBlock && n >= 3 && block[0] == 1) {
          loops = Le16(block + 1);
          loopBlock = false;
        }
      }
      continue;
    }
    if (id != kImageIntroducer) throw EImagingError("The file holds a block of no known kind.");
    uint8_t d[9];
    in.Read(d, 9);
    TGifStoredFrame f = control;
    control = TGifStoredFrame{};
    f.Left = Le16(d);
    f.Top = Le16(d + 2);
    f.Width = Le16(d + 4);
    f.Height = Le16(d + 6);
    f.Interlaced = (d[8] & 0x40) != 0;
    if (d[8] & 0x80) {
      ReadStrictTable(in, d[8] & 7, f);
    } else {
      f.PaletteEntries = global.PaletteEntries;
      std::memcpy(f.Palette, global.Palette, sizeof f.Palette);
    }
    if (f.TransparentIndex >= f.PaletteEntries) f.TransparentIndex = -1;
    ++frames;
    if (sink.Frame(f, in.Left())) {
      if (f.Width <= 0 || f.Height <= 0) throw EImagingError("The file holds a frame without size.");
      DecodeStrict(in, f, sink);
    } else {
      in.Byte();  // the code size
      in.SkipSubBlocks();
    }
    if (firstOnly) break;
  }
  in.Finish();
  return frames;
}

}  // namespace imaging
