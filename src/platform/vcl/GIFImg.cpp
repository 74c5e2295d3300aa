/*
 * Reads and writes GIF through the imaging library, holding each frame as an 8-bit palette TBitmap
 * with its place, delay, disposal and transparent index. A full Load reads the file twice: first a
 * Measure pass that decodes no pixels but checks every frame against the data and the memory
 * budget, then the real pass. A first-frame load skips the measuring. TFrameReader is the
 * library's sink: Screen and Frame check and allocate, Row hands out scan lines, and Finish raises
 * the refusals that need the whole file. Saving turns each frame into indices and a palette with
 * ToIndexed before WriteGif. Render shows the first frame at screen size.
 */
#include "GIFImg.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "Codecs.h"
#include "PixelFormats.h"
#include "imaging/ImagingGif.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"

namespace vcl {

namespace {

// Every reading refusal shares this prefix; ReadGif turns the library's own messages into the
// lower-case text after it.
[[noreturn]] void Invalid(const std::string& why) { throw EInvalidGraphic("GIF image is not valid: " + why); }

}  // namespace

// True when this many bytes of data could encode that many pixels, by the library's bound. bytes
// is capped at INT64_MAX so the conversion to signed cannot wrap.
bool GifDataCanHold(uint64_t pixels, uint64_t bytes) {
  return pixels <= uint64_t(imaging::GifPixelsEncodable(int64_t(std::min<uint64_t>(bytes, INT64_MAX))));
}

namespace {

struct DecodedGif {
  std::vector<TGIFFrame> frames;
  // loop starts at -1 and is filled in by ReadGifFrames.
  int width = 0, height = 0, loop = -1;
};

// What one decoded frame holds beside its pixels: the frame record, its bitmap and palette.
constexpr int64_t kFrameHoldingBytes = 3072;

// Whole megabytes, rounded down.
std::string Megabytes(int64_t bytes) { return rtl::Format("%d MB", int64_t(bytes >> 20)); }

// What a read takes: the first frame only, every frame, or no frame at all but their sizes (a
// quick pass that skips the pixel data and counts the frames against the budget).
enum class TRead { First, All, Measure };

// Frames count as 32-bit pictures of their size (drawn or turned, that is what they become) and
// the bitmap each is held in; the frames of one load together stay within MaxLoadBytes(): a file
// whose frames do not is refused by the measuring pass, which goes through the whole file, before
// any frame is decoded.
class TFrameReader final : public imaging::TGifFrameSink {
public:
  TFrameReader(DecodedGif& out, TRead what) : FOut(out), FWhat(what) {}

  void Screen(int32_t width, int32_t height, int64_t fileBytes) override {
    FOut.width = width;
    FOut.height = height;
    FFileBytes = fileBytes;
    FScreenWidth = width;
    FScreenHeight = height;
    CheckPictureSize("GIF", width, height);
    if (width > 0 && height > 0 && !GifDataCanHold(uint64_t(width) * uint64_t(height), uint64_t(fileBytes)))
      Invalid("the screen is larger than its data");
  }

  bool Frame(const imaging::TGifStoredFrame& d, int64_t bytesLeft) override {
    if (d.Width <= 0 || d.Height <= 0) Invalid("a frame without size");
    // Checked before anything is allocated: no more pixels than the rest of the data can encode
    // (a 3-bit code stands for at most 4096 pixels), and no frame past the memory budget. A
    // picture is never held with some of its frames left out.
    if (!GifDataCanHold(uint64_t(d.Width) * uint64_t(d.Height), uint64_t(std::max<int64_t>(0, bytesLeft))))
      Invalid("the frame is larger than its data");
    // The screen grows to hold a frame placed past it, and a picture of the file is the whole
    // screen: a frame's place counts as its size does.
    FScreenWidth = std::max<int64_t>(FScreenWidth, int64_t(d.Left) + d.Width);
    FScreenHeight = std::max<int64_t>(FScreenHeight, int64_t(d.Top) + d.Height);
    CheckPictureSize("GIF", FScreenWidth, FScreenHeight);
    if (!GifDataCanHold(uint64_t(FScreenWidth) * uint64_t(FScreenHeight), uint64_t(FFileBytes)))
      Invalid("a frame placed past the screen makes it larger than its data");
    // Each frame counts 4 bytes per pixel, so a 100 × 50 frame counts 20000 bytes; the budget adds
    // kFrameHoldingBytes per frame on top.
    const int64_t frameBytes = int64_t(d.Width) * d.Height * 4;
    FNeeded += frameBytes;
    ++FFrames;
    // FFit is the number of frames up to the last one the budget took.
    if (FBudget.Take(frameBytes)) FFit = FFrames;
    // A measuring pass skips the pixels by returning false, and so does any frame after the budget
    // has left one out; Finish then refuses the file.
    if (FWhat == TRead::Measure || FBudget.LeftOut() > 0) return false;
    std::vector<TPaletteEntry> palette;
    // At most 256 entries are taken. A frame with no palette of its own gets the default 8-bit
    // palette.
    for (int i = 0; i < d.PaletteEntries && i < 256; ++i)
      palette.push_back({d.Palette[i].R, d.Palette[i].G, d.Palette[i].B, 0});
    if (palette.empty()) palette = pixels::DefaultPalette(pf8bit);
    TGIFFrame frame;
    frame.Bitmap = std::make_unique<TBitmap>();
    TBitmap& b = *frame.Bitmap;
    b.SetPixelFormat(pf8bit);
    b.SetSize(d.Width, d.Height);
    b.SetPalette(palette);
    frame.Left = d.Left;
    frame.Top = d.Top;
    frame.Interlaced = d.Interlaced;
    if (d.HasControl) {
      frame.Delay = d.Delay;
      frame.Disposal = d.Disposal;
      // A transparent index outside the palette is dropped. One inside it also makes that entry's
      // RGB the bitmap's transparent colour.
      if (d.TransparentIndex >= 0 && d.TransparentIndex < int(palette.size())) {
        frame.TransparentIndex = d.TransparentIndex;
        const TPaletteEntry& e = palette[size_t(d.TransparentIndex)];
        b.SetTransparentColor(rtl::RGB(e.peRed, e.peGreen, e.peBlue));
        b.SetTransparent(true);
      }
    }
    FOut.frames.push_back(std::move(frame));
    return true;
  }

  // Valid only after Frame returned true, which pushed the frame these rows belong to.
  uint8_t* Row(int32_t y) override { return FOut.frames.back().Bitmap->ScanLine(y); }

  // The refusals that need the whole file.
  void Finish() const {
    const int64_t budget = MaxLoadBytes();
    // When too many bytes caused the refusal, the message gives sizes; otherwise the frames were
    // too many for the per-frame cost, and the message gives only counts.
    if (FBudget.LeftOut() > 0 && FNeeded > budget)
      throw EInvalidGraphic(rtl::Format(
          "GIF image is too large: its %d frames need %s, more than the limit of %s (the first %d fit)",
          FFrames, Megabytes(FNeeded), Megabytes(budget), FFit));
    if (FBudget.LeftOut() > 0)
      throw EInvalidGraphic(rtl::Format(
          "GIF image is too large: its %d frames are more than one picture may hold (the first %d fit)",
          FFrames, FFit));
    if (FFrames == 0) Invalid("no frames");
  }

private:
  DecodedGif& FOut;
  TRead FWhat;
  int64_t FFileBytes = 0;
  int64_t FScreenWidth = 0, FScreenHeight = 0;
  // A frame's bitmap, palette and allocation cost more than a tiny frame's pixels (1 to 3 KB
  // measured for a 1 x 1 frame): the library's frame budget counts them beside the pixels, so
  // that a file of millions of tiny frames cannot take gigabytes.
  imaging::TFrameBudget FBudget{kFrameHoldingBytes};
  int64_t FNeeded = 0, FFrames = 0, FFit = 0;
};

// Library errors are reworded: "Bad code." becomes "GIF image is not valid: bad code". Finish runs
// only after the whole read succeeded.
void ReadGif(rtl::TStream& stream, DecodedGif& out, TRead what) {
  TFrameReader reader(out, what);
  try {
    imaging::ReadGifFrames(stream, reader, what == TRead::First, out.loop);
  } catch (const imaging::EImagingError& e) {
    std::string why = e.Message();
    if (!why.empty()) why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
    if (!why.empty() && why.back() == '.') why.pop_back();
    Invalid(why);
  }
  reader.Finish();
}

struct IndexedFrame {
  std::vector<uint8_t> indices;
  std::vector<TPaletteEntry> palette;
  // -1 means the frame has no transparent index.
  int transparent = -1;
};

// Palette bitmaps keep their indices and palette. Other formats are reduced to at most 256
// colours, with one entry kept back for transparency when some pixel has less than half alpha.
IndexedFrame ToIndexed(const TGIFFrame& f) {
  const TBitmap& b = *f.Bitmap;
  int w = b.Width(), h = b.Height();
  IndexedFrame out;
  out.indices.resize(size_t(w) * size_t(h));
  TPixelFormat pf = b.PixelFormat();
  // The first palette entry whose colour equals the bitmap's transparent colour, or -1.
  auto keyIndex = [&]() {
    if (!b.Transparent()) return -1;
    uint32_t key = rtl::ColorToARGB(rtl::ColorToRGB(b.TransparentColor()));
    for (size_t i = 0; i < out.palette.size(); ++i)
      if (pixels::EntryToBGRA(out.palette[i]) == key) return int(i);
    return -1;
  };
  if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
    out.palette = codec::PaletteCoveringPixels(b);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < w; ++x)
        out.indices[size_t(y) * size_t(w) + size_t(x)] =
            pf == pf8bit   ? row[x]
            : pf == pf4bit ? uint8_t((x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4)
                           : uint8_t((row[x >> 3] >> (7 - (x & 7))) & 1);
    }
    out.transparent = f.TransparentIndex >= 0 && f.TransparentIndex < int(out.palette.size())
                          ? f.TransparentIndex
                          : keyIndex();
    return out;
  }
  // Pixels with less than half alpha become the transparent colour, which takes one entry.
  bool holes = codec::HasTranslucentPixels(b);
  // While the palette is built, holes read as the first pixel with at least half alpha, so they
  // add no colour of their own. When no such pixel exists, they read as opaque black.
  uint32_t filler = 0xFF000000u;
  std::vector<uint32_t> row(static_cast<size_t>(w));
  if (holes) {
    for (int y = 0, found = 0; y < h && !found; ++y) {
      b.ReadPixels(y, 0, w, row.data());
      for (uint32_t c : row)
        if ((c >> 24) >= 128) {
          filler = c;
          found = 1;
          break;
        }
    }
  }
  auto readRow = [&](int y, uint32_t* px) {
    b.ReadPixels(y, 0, w, px);
    if (holes)
      for (int x = 0; x < w; ++x)
        if ((px[x] >> 24) < 128) px[x] = filler;
  };
  // 255 colours at most when holes keep the last index free for the transparent entry.
  out.palette = pixels::BuildPalette(w, h, readRow, holes ? 255 : 256);
  pixels::PaletteMapper mapper(out.palette);
  for (int y = 0; y < h; ++y) {
    b.ReadPixels(y, 0, w, row.data());
    for (int x = 0; x < w; ++x) {
      uint32_t c = row[size_t(x)];
      // Before the push below, palette.size() is the index the transparent entry will take; with
      // 255 colours built, that is 255.
      out.indices[size_t(y) * size_t(w) + size_t(x)] =
          holes && (c >> 24) < 128 ? uint8_t(out.palette.size()) : mapper.Map(c);
    }
  }
  if (holes) {
    out.transparent = int(out.palette.size());
    out.palette.push_back({0, 0, 0, 0});
  } else {
    out.transparent = keyIndex();
  }
  return out;
}

std::vector<uint8_t> WriteGif(const std::vector<TGIFFrame>& frames, int width, int height, int loop) {
  std::vector<IndexedFrame> indexed;
  std::vector<std::vector<imaging::TColor32Rec>> tables;
  std::vector<imaging::TGifFileFrame> out;
  for (const TGIFFrame& f : frames) {
    // Each frame needs a bitmap with pixels, and the write is refused before any frame is
    // converted.
    if (!f.Bitmap || f.Bitmap->Empty()) throw EInvalidGraphic("No GIF data to write: a frame is empty");
    indexed.push_back(ToIndexed(f));
  }
  // Each written frame points into indexed and tables, which stay alive until WriteGif returns.
  for (size_t i = 0; i < frames.size(); ++i) {
    const TGIFFrame& f = frames[i];
    const IndexedFrame& x = indexed[i];
    std::vector<imaging::TColor32Rec>& table = tables.emplace_back();
    for (const TPaletteEntry& e : x.palette)
      table.push_back(imaging::Color32(255, e.peRed, e.peGreen, e.peBlue));
    // A palette cannot be empty, so an empty one gets a single black entry.
    if (table.empty()) table.push_back(imaging::Color32(255, 0, 0, 0));
    imaging::TGifFileFrame g;
    g.Left = f.Left;
    g.Top = f.Top;
    g.Width = f.Bitmap->Width();
    g.Height = f.Bitmap->Height();
    g.Indices = x.indices.data();
    g.Palette = table.data();
    g.PaletteEntries = int32_t(std::min<size_t>(table.size(), 256));
    g.TransparentIndex = x.transparent;
    g.Delay = f.Delay;
    // Only the three bits the file keeps for disposal are written.
    g.Disposal = uint8_t(f.Disposal & 7);
    out.push_back(g);
  }
  std::vector<uint8_t> bytes;
  try {
    imaging::WriteGifFrames(width, height, loop, out, bytes);
  } catch (const rtl::Exception& e) {
    throw EInvalidGraphic("GIF image could not be written: " + e.Message());
  }
  return bytes;
}

}  // namespace

TGIFFrame::TGIFFrame() = default;
TGIFFrame::~TGIFFrame() = default;
TGIFFrame::TGIFFrame(TGIFFrame&&) noexcept = default;
TGIFFrame& TGIFFrame::operator=(TGIFFrame&&) noexcept = default;

VCL_DEFINE_GRAPHIC_CLASS(TGIFImage, TGraphic)

TGIFImage::TGIFImage() = default;
TGIFImage::~TGIFImage() = default;

// The larger of the stored screen width and the right edge of any frame, so frames placed past the
// screen widen it; Height works the same way.
int TGIFImage::Width() const {
  int w = FScreenWidth;
  for (const TGIFFrame& f : FFrames) w = std::max(w, f.Left + (f.Bitmap ? f.Bitmap->Width() : 0));
  return w;
}

int TGIFImage::Height() const {
  int h = FScreenHeight;
  for (const TGIFFrame& f : FFrames) h = std::max(h, f.Top + (f.Bitmap ? f.Bitmap->Height() : 0));
  return h;
}

void TGIFImage::SetWidth(int value) {
  // Clamped to 0 to 65535, the range a GIF's 16-bit screen size can hold.
  FScreenWidth = std::clamp(value, 0, 65535);
  Changed(this);
}

void TGIFImage::SetHeight(int value) {
  FScreenHeight = std::clamp(value, 0, 65535);
  Changed(this);
}

TGIFFrame& TGIFImage::Frame(int index) {
  RTL_ASSERT(index >= 0 && index < Count(), "GIF frame index out of range");
  return FFrames[size_t(index)];
}

const TGIFFrame& TGIFImage::Frame(int index) const {
  RTL_ASSERT(index >= 0 && index < Count(), "GIF frame index out of range");
  return FFrames[size_t(index)];
}

// The new frame sits at 0,0 with default timing. The returned reference is only good until the
// frame list next grows or shrinks.
TGIFFrame& TGIFImage::Add(const TGraphic& graphic) {
  TGIFFrame f;
  f.Bitmap = std::make_unique<TBitmap>();
  f.Bitmap->Assign(&graphic);
  FFrames.push_back(std::move(f));
  Changed(this);
  return FFrames.back();
}

void TGIFImage::Delete(int index) {
  RTL_ASSERT(index >= 0 && index < Count(), "GIF frame index out of range");
  FFrames.erase(FFrames.begin() + index);
  Changed(this);
}

void TGIFImage::Clear() {
  FFrames.clear();
  FScreenWidth = FScreenHeight = 0;
  FLoopCount = -1;
  Changed(this);
}

void TGIFImage::Assign(const rtl::TPersistent* source) {
  if (!source) {
    Clear();
    return;
  }
  if (source == this) return;
  // Another GIF is copied deeply: each frame gets its own bitmap, so the two images share nothing.
  if (auto* gif = dynamic_cast<const TGIFImage*>(source)) {
    std::vector<TGIFFrame> frames;
    for (const TGIFFrame& f : gif->FFrames) {
      TGIFFrame c;
      c.Bitmap = std::make_unique<TBitmap>();
      c.Bitmap->Assign(f.Bitmap.get());
      c.Left = f.Left;
      c.Top = f.Top;
      c.Delay = f.Delay;
      c.Disposal = f.Disposal;
      c.TransparentIndex = f.TransparentIndex;
      c.Interlaced = f.Interlaced;
      frames.push_back(std::move(c));
    }
    FFrames = std::move(frames);
    FScreenWidth = gif->FScreenWidth;
    FScreenHeight = gif->FScreenHeight;
    FLoopCount = gif->FLoopCount;
    Changed(this);
    return;
  }
  // Any other graphic becomes the only frame. The screen size goes back to 0, so Width and Height
  // come from that frame.
  TGIFFrame f;
  f.Bitmap = std::make_unique<TBitmap>();
  f.Bitmap->Assign(source);
  FFrames.clear();
  FFrames.push_back(std::move(f));
  FScreenWidth = FScreenHeight = 0;
  FLoopCount = -1;
  Changed(this);
}

void TGIFImage::Load(rtl::TStream& stream, bool firstOnly) {
  const int64_t start = stream.Position();
  if (stream.Size() - start <= 0) throw EInvalidGraphic("GIF image is not valid: no data");
  DecodedGif gif;
  try {
    if (!firstOnly) {
      // Measured first: a file whose frames cannot all be held costs no decoding.
      ReadGif(stream, gif, TRead::Measure);
      // Rewound and emptied between the passes, so the real pass starts like the first.
      stream.SetPosition(start);
      gif = DecodedGif{};
    }
    ReadGif(stream, gif, firstOnly ? TRead::First : TRead::All);
  } catch (...) {
    // On any failure the stream goes back to where the picture started. The frames are only
    // replaced after success, so the image keeps its old picture.
    stream.SetPosition(start);
    throw;
  }
  FFrames = std::move(gif.frames);
  FScreenWidth = gif.width;
  FScreenHeight = gif.height;
  FLoopCount = gif.loop;
  Changed(this);
}

void TGIFImage::LoadFromStream(rtl::TStream& stream) { Load(stream, false); }

void TGIFImage::LoadFirstFrameFromStream(rtl::TStream& stream) { Load(stream, true); }

void TGIFImage::LoadFirstFrameFromFile(const std::string& fileName) {
  rtl::TFileStream s(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  LoadFirstFrameFromStream(s);
}

void TGIFImage::SaveToStream(rtl::TStream& stream) {
  if (FFrames.empty()) throw EInvalidGraphic("No GIF data to write");
  // These include frames placed past the stored screen, since that is the size the file is written
  // with.
  int w = Width(), h = Height();
  if (w > 65535 || h > 65535)
    throw EInvalidGraphic("GIF image could not be written: larger than 65535 pixels");
  std::vector<uint8_t> bytes = WriteGif(FFrames, w, h, FLoopCount);
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TGIFImage::Render(TBitmap& out) const {
  if (FFrames.empty()) {
    out.Assign(nullptr);
    return;
  }
  const TGIFFrame& f = FFrames.front();
  // A first frame covering the whole screen is copied as it is, palette and transparency included.
  if (f.Left == 0 && f.Top == 0 && f.Bitmap->Width() == Width() && f.Bitmap->Height() == Height()) {
    out.Assign(f.Bitmap.get());
    return;
  }
  // A partial first frame: the rest of the screen is transparent.
  TBitmap screen;
  screen.SetPixelFormat(pf32bit);
  screen.SetAlphaFormat(afDefined);
  screen.SetSize(Width(), Height());
  const TBitmap& b = *f.Bitmap;
  std::vector<uint32_t> row(static_cast<size_t>(b.Width()));
  // The key compares RGB only. Matching pixels become 0, which is fully transparent in the
  // afDefined screen.
  uint32_t key = b.Transparent() ? rtl::ColorToARGB(rtl::ColorToRGB(b.TransparentColor())) : 0;
  for (int y = 0; y < b.Height(); ++y) {
    b.ReadPixels(y, 0, b.Width(), row.data());
    if (b.Transparent())
      for (uint32_t& c : row)
        if (((c ^ key) & 0xFFFFFF) == 0) c = 0;
    screen.WritePixels(f.Top + y, f.Left, b.Width(), row.data());
  }
  out.Assign(&screen);
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
  TBitmap b;
  // Each call renders the first frame anew before drawing it.
  Render(b);
  b.Draw(canvas, rect);
}

void TGIFImage::AssignTo(rtl::TPersistent* dest) const {
  // A bitmap destination receives the rendered first frame; every other destination is left to
  // TGraphic.
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    Render(*b);
    return;
  }
  TGraphic::AssignTo(dest);
}

}  // namespace vcl
