// Writing a GIF file: frames encoded from their bitmaps with GIF LZW, extensions brought up to date,
// the blocks written in the order of the GIF standard.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "GifAnim.h"
#include "GifAnimInput.h"
#include "GraphicUtil.h"
#include "imaging/ImagingGifLzw.h"
#include "rtl/Exceptions.h"

namespace imaging {

namespace {

// Clamps to the 0 .. 65535 range of a GIF word: a screen width of 70000 becomes 65535, and a
// negative offset becomes 0.
uint16_t Word(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// Low byte first. 300 (0x012C) is written as 0x2C, 0x01, after Word has clamped it.
void PutWord(std::vector<uint8_t>& out, int64_t v) {
  const uint16_t w = Word(v);
  out.push_back(static_cast<uint8_t>(w));
  out.push_back(static_cast<uint8_t>(w >> 8));
}

// Each line as sub-blocks of at most 255 bytes (a longer line is split, never cut), then the
// terminator. An empty line has no sub-block: a zero length would end the data early.
void PutLines(std::vector<uint8_t>& out, const rtl::TStringList* lines) {
  // With no list, or an empty one, only the terminator below is written.
  for (int i = 0; lines && i < lines->Count(); ++i) {
    const std::string& line = (*lines)[i];
    // A line of 600 bytes becomes sub-blocks of 255, 255 and 90 bytes. An empty line skips this
    // loop.
    for (size_t at = 0; at < line.size(); at += 255) {
      const size_t n = std::min<size_t>(255, line.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), line.begin() + static_cast<std::ptrdiff_t>(at),
                 line.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
  }
  out.push_back(0);
}

// 2^bits entries; entries the table does not fill are black.
void PutTable(std::vector<uint8_t>& out, const TGIFColorTable& table, int bits) {
  // `bits` of 1 .. 8 writes 2 .. 256 entries of three bytes each, whatever the table's Count is.
  for (int i = 0; i < (1 << bits); ++i) {
    const TGIFColorItem c = i < table.Count ? table.Colors[i] : TGIFColorItem{};
    out.insert(out.end(), {c.Red, c.Green, c.Blue});
  }
}

// The stored data as written: the code size byte and complete sub-blocks, always terminated, so
// that the data of a frame cut short in its file cannot swallow the blocks after it.
void PutImageData(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
  // With no stored bytes there is no code size, so nothing is written for the data, not even a
  // terminator.
  if (data.empty()) return;
  // Index 0 is the code size byte, so the first length byte is at 1.
  size_t at = 1;
  while (at < data.size() && data[at] != 0 && at + 1 + data[at] <= data.size()) at += 1 + data[at];
  // The walk stops at a zero length, at the end, or at a sub-block whose bytes run past the end.
  // For {2, 3,a,b,c, 5,x}, `at` goes 1 → 5, then 5+1+5 > 7 stops it, so 5 bytes are copied.
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at));
  // The stored zero length is never copied, because the walk stops before it. This one terminator
  // is the only one written.
  out.push_back(0);
}

// Writes the introducer, then the label and fixed block of the extension's type, then its lines as
// sub-blocks.
void PutExtension(std::vector<uint8_t>& out, const TExtension& e) {
  out.push_back('!');
  const TExtensionRecord& r = e.FExtRec;
  switch (e.FExtType) {
    case etGraphic: {
      const TGraphicControlExtension& g = r.GCE;
      // The graphic control block is a size of 4, the packed fields, the delay word, the
      // transparent index and its own zero terminator. This is why it returns without lines.
      out.insert(out.end(), {0xF9, 4, g.PackedFields});
      PutWord(out, g.DelayTime);
      out.insert(out.end(), {g.TransparentColorIndex, 0});
      return;
    }
    case etPlainText: {
      const TPlainTextExtension& p = r.PTE;
      // Block size 12: four words of position and size, then four bytes.
      out.insert(out.end(), {0x01, 12});
      for (uint16_t w : {p.Left, p.Top, p.Width, p.Height}) PutWord(out, w);
      out.insert(out.end(), {p.CellWidth, p.CellHeight, p.FGColorIndex, p.BGColorIndex});
      break;
    }
    case etApplication:
      // Block size 11 announces the identifier and authentication bytes copied next.
      out.insert(out.end(), {0xFF, 11});
      out.insert(out.end(), r.APPE.AppId.begin(), r.APPE.AppId.end());
      out.insert(out.end(), r.APPE.Authentication.begin(), r.APPE.Authentication.end());
      break;
    case etComment:
      out.push_back(0xFE);
      break;
  }
  // Comment, plain text and application data follow as sub-blocks. A null FData writes only the
  // terminator.
  PutLines(out, e.FData.get());
}

// The colour indices of one row, one byte per pixel.
void UnpackRow(const uint8_t* row, int bitsPerPixel, int width, uint8_t* out) {
  // At 1 bit the leftmost pixel is the high bit: x = 10 reads byte 1, bit 5. At 4 bits an even x
  // takes the high nibble. Other depths copy one byte per pixel.
  switch (bitsPerPixel) {
    case 1:
      for (int x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case 4:
      for (int x = 0; x < width; ++x) out[x] = (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
      break;
    default:
      std::memcpy(out, row, size_t(width));
      break;
  }
}

}  // namespace

// Compares after ColorToRGB, so system colours match by their RGB value. The lowest matching index
// wins.
int GifFindColor(const TGIFColorTable& table, TColor color) {
  if (color == rtl::clNone) return -1;
  const TColor rgb = rtl::ColorToRGB(color);
  for (int i = 0; i < table.Count; ++i) {
    const TGIFColorItem& c = table.Colors[i];
    if (rtl::RGB(c.Red, c.Green, c.Blue) == rgb) return i;
  }
  return -1;
}

// A frame that has data only brings its extensions up to date. Otherwise its bitmap is encoded
// into a new picture. `reEncode` matters only for the palette-less bitmap below.
void TGifAnimFrame::Encode(bool reEncode) {
  if (HasData()) {
    UpdateExtensions();
    return;
  }
  if (!HasBitmap()) GifError("No GIF Data to write");
  // A new picture: copies of this frame keep what they share.
  auto item = std::make_shared<TGIFItem>();
  const vcl::TBitmap* source = FBitmap.get();
  std::unique_ptr<vcl::TBitmap> reduced;
  // Formats other than 1, 4 and 8 bit are reduced to 8 bit, to grey when FGrayscale is set.
  const vcl::TPixelFormat pf = source->PixelFormat();
  if (pf != vcl::pf1bit && pf != vcl::pf4bit && pf != vcl::pf8bit) {
    reduced = ReduceTo8Bit(*source, FGrayscale ? crGray : crDefault);
    source = reduced.get();
  }
  const int bitCount = source->BitsPerPixel();
  // Checked after any reduction, since UnpackRow handles only these depths.
  if (bitCount != 1 && bitCount != 4 && bitCount != 8) GifError("GIF image encoding error");
  const int width = source->Width(), height = source->Height();
  // The image descriptor holds 16-bit sizes.
  if (width > 65535 || height > 65535) GifError("GIF image encoding error");

  // Indices of all rows, so that the table can be made large enough for every index used.
  std::vector<uint8_t> pixels(size_t(width) * size_t(height));
  int maxIndex = 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = pixels.data() + size_t(y) * size_t(width);
    UnpackRow(source->ScanLine(y), bitCount, width, out);
    maxIndex = std::max<int>(maxIndex, *std::max_element(out, out + width));
  }
  const std::vector<vcl::TPaletteEntry> palette = source->Palette();
  // `used` is the larger of the palette size (at most 256) and the highest index + 1. For a
  // palette of 16 with index 20 used, `used` is 21, `bits` is 5 and the table gets 32 entries.
  const int used = std::max<int>(std::min<int>(int(palette.size()), 256), maxIndex + 1);
  int bits = 1;
  while ((1 << bits) < used) ++bits;
  // Padded to the power of two the size bits announce.
  TGIFColorTable& table = item->FColorMap;
  // `bits` starts at 1, so a one-colour picture still announces 2 entries.
  table.Count = 1 << bits;
  for (int i = 0; i < int(palette.size()) && i < 256; ++i)
    table.Colors[i] = {palette[i].peRed, palette[i].peGreen, palette[i].peBlue};

  TGifAnimImage* owner = FOwner;
  // Progress goes to the owner. A frame without one encodes silently.
  auto progress = [owner](vcl::TProgressStage stage, uint8_t percent, const std::string& message) {
    if (owner) owner->FrameProgress(stage, percent, message);
  };
  // `ending` marks that psEnding was already sent, so a throw from that call does not send a
  // second one.
  bool ending = false;
  try {
    progress(vcl::psStarting, 0, {});
    std::vector<uint8_t>& data = item->FImageData.Bytes();
    // Enough for most pictures; noise takes up to 1.5 bytes a pixel.
    data.reserve(pixels.size() * 3 / 4 + 64);
    // Rows go to the encoder top to bottom, not interlaced, which is why FInterlaced is cleared
    // afterwards.
    GifLzwEncoder encoder(bits, data);
    for (int y = 0; y < height; ++y) {
      encoder.Add(pixels.data() + size_t(y) * size_t(width), size_t(width));
      // Percent after each row: with 3 rows it reports 33, 66, 100. The 64-bit product keeps 65535
      // rows × 100 in range.
      progress(vcl::psRunning, static_cast<uint8_t>(int64_t(y + 1) * 100 / height), {});
    }
    encoder.Finish();
    ending = true;
    progress(vcl::psEnding, 100, {});
  } catch (const std::exception& e) {
    // A failure reports the ending with 0 percent and its message, then rethrows. `item` is
    // dropped and FImage stays as it was.
    if (!ending) progress(vcl::psEnding, 0, e.what());
    throw;
  }

  item->FBitsPerPixel = static_cast<uint8_t>(bits);
  item->FSize = {width, height};
  // The new picture is installed only after encoding has finished without error.
  FImage = std::move(item);
  FInterlaced = false;
  FLocalColors = true;
  if (owner) {
    // The first table encoded becomes the global one.
    if (owner->FImage->FColorMap.Count == 0) {
      // UniqueData copies shared data first, so other images sharing it keep their table.
      TGIFData& global = owner->UniqueData();
      global.FColorMap = FImage->FColorMap;
      global.FBitsPerPixel = static_cast<uint8_t>(bits);
      // The frame then uses the global table and gets no local one when written.
      FLocalColors = false;
    }
    // The screen only grows here, to cover the frame at its offset, clamped to 65535.
    owner->FScreenWidth = Word(std::max<int64_t>(owner->FScreenWidth, int64_t(FTopLeft.X) + width));
    owner->FScreenHeight = Word(std::max<int64_t>(owner->FScreenHeight, int64_t(FTopLeft.Y) + height));
  }
  // A bitmap without a palette is replaced by what Decode makes of the new data.
  if (reEncode && FBitmap->Palette().empty()) FBitmap = Decode();
  UpdateExtensions();
}

void TGifAnimFrame::UpdateExtensions() {
  // A control extension is needed only when the delay, transparency or disposal differs from its
  // default.
  const bool wanted = FAnimateInterval != 0 || FTransparentColor != rtl::clNone || FDisposal != dmUndefined;
  const bool has = std::any_of(FExtensions.begin(), FExtensions.end(),
                               [](const auto& e) { return e->FExtType == etGraphic; });
  if (!has && wanted) {
    auto e = std::make_unique<TExtension>();
    e->FExtType = etGraphic;
    e->FExtRec.ExtensionType = etGraphic;
    e->FExtRec.GCE.BlockSize = 4;
    FExtensions.push_back(std::move(e));
  }
  // When the colour is not in the table, the index is -1 and the transparency flag is cleared
  // below.
  const int transparent = GifFindColor(FImage->FColorMap, FTransparentColor);
  // Every control extension of the frame says the same, so that none overrides the frame's values.
  for (auto& e : FExtensions) {
    if (e->FExtType != etGraphic) continue;
    TGraphicControlExtension& g = e->FExtRec.GCE;
    g.BlockSize = 4;
    // Milliseconds to hundredths, truncated: 125 ms is written as 12.
    g.DelayTime = static_cast<uint16_t>(FAnimateInterval / 10);
    if (transparent >= 0) {
      g.TransparentColorIndex = static_cast<uint8_t>(transparent);
      g.PackedFields |= 1;
    } else {
      g.PackedFields &= uint8_t(~1);
    }
    // Disposal goes in bits 2 .. 4: disposal 2 sets 0x08.
    g.PackedFields = static_cast<uint8_t>((g.PackedFields & ~0x1C) | ((FDisposal & 7) << 2));
  }
  // A comment with no lines would be written as a bare terminator, so it is dropped.
  std::erase_if(FExtensions, [](const auto& e) {
    return e->FExtType == etComment && (!e->FData || e->FData->Count() == 0);
  });
  // Any extension needs the 89a header.
  if (!FExtensions.empty() && FOwner) FOwner->FVersion = gv89a;
}

// --- TGifAnimImage -----------------------------------------------------------------------------

TGIFData& TGifAnimImage::UniqueData() {
  // Copy on write: other holders of the shared data keep the old copy.
  if (FImage.use_count() > 1) FImage = std::make_shared<TGIFData>(*FImage);
  return *FImage;
}

void TGifAnimImage::EncodeFrames(bool reEncode) {
  for (auto& f : FItems) f->Encode(reEncode);
}

void TGifAnimImage::EncodeAllFrames() { EncodeFrames(true); }

void TGifAnimImage::RecomputeScreen() {
  int64_t w = 0, h = 0;
  for (const auto& f : FItems) {
    // A bitmap's size is preferred to the stored one. A frame with neither counts as 0 × 0 at its
    // offset.
    const TPoint size = f->HasBitmap() ? TPoint{f->FBitmap->Width(), f->FBitmap->Height()}
                        : f->HasData() ? f->FImage->FSize
                                       : TPoint{0, 0};
    w = std::max<int64_t>(w, int64_t(size.X) + f->FTopLeft.X);
    h = std::max<int64_t>(h, int64_t(size.Y) + f->FTopLeft.Y);
  }
  FScreenWidth = Word(w);
  FScreenHeight = Word(h);
}

std::vector<uint8_t> TGifAnimImage::WriteGif() {
  if (FItems.empty()) GifError("No GIF Data to write");
  // Every frame has data and a size after this, or an exception has been raised.
  EncodeFrames(false);
  const TGIFData& data = *FImage;
  // A file comment is an extension, which needs 89a.
  if (data.FComment.Count() > 0) FVersion = gv89a;

  const std::string_view header = FVersion == gv89a ? "GIF89a" : "GIF87a";
  std::vector<uint8_t> out(header.begin(), header.end());
  size_t estimate = 800;
  for (const auto& f : FItems) estimate += f->FImage->FImageData.Bytes().size() + 800;
  out.reserve(estimate);

  // The screen covers what is written: every frame now has its data and size.
  int64_t w = 0, h = 0;
  for (const auto& f : FItems) {
    w = std::max<int64_t>(w, int64_t(f->FImage->FSize.X) + f->FTopLeft.X);
    h = std::max<int64_t>(h, int64_t(f->FImage->FSize.Y) + f->FTopLeft.Y);
  }
  // Unlike Encode, this may shrink the screen to what the frames cover.
  FScreenWidth = Word(w);
  FScreenHeight = Word(h);
  PutWord(out, FScreenWidth);
  PutWord(out, FScreenHeight);
  const TGIFColorTable& global = data.FColorMap;
  int globalBits = 0;
  uint8_t packed = 0;
  if (global.Count > 0) {
    // The size bits always match the entries written.
    globalBits = GifTableBits(global.Count);
    // The global flag, colour resolution in bits 4 .. 6 and size in bits 0 .. 2. With 256 entries,
    // `bits` 8 gives 0xF7.
    packed = static_cast<uint8_t>(0x80 | ((globalBits - 1) << 4) | (globalBits - 1));
  }
  out.push_back(packed);
  // The background is index 0 when its colour is not in the table, or when it is clNone.
  out.push_back(static_cast<uint8_t>(std::max(GifFindColor(global, FBackgroundColor), 0)));
  out.push_back(data.FAspectRatio);
  if (globalBits) PutTable(out, global, globalBits);

  // A loop block of the application extension is written only for more than one frame. The
  // sub-block of 3 bytes holds 1, then the repeat count word.
  if (FLooping && FItems.size() > 1) {
    static const uint8_t loop[] = {'!', 0xFF, 11,  'N', 'E', 'T', 'S', 'C',
                                   'A', 'P',  'E', '2', '.', '0', 3,   1};
    out.insert(out.end(), std::begin(loop), std::end(loop));
    PutWord(out, FRepeatCount);
    out.push_back(0);
  }

  for (const auto& f : FItems) {
    // A frame's extensions precede its descriptor, which is where the reader takes them from.
    for (const auto& e : f->FExtensions) PutExtension(out, *e);
    TGIFItem& item = *f->FImage;
    out.push_back(',');
    PutWord(out, f->FTopLeft.X);
    PutWord(out, f->FTopLeft.Y);
    PutWord(out, item.FSize.X);
    PutWord(out, item.FSize.Y);
    int localBits = 0;
    if (f->FLocalColors) {
      localBits = item.FBitsPerPixel;
      if (localBits < 1 || localBits > 8) GifError("Wrong number of colors; must be a power of 2");
    }
    // Local flag with the size bits, plus 0x40 for interlacing. A local table of 16 entries
    // (`bits` 4) gives 0x83.
    out.push_back(
        static_cast<uint8_t>((localBits ? 0x80 | (localBits - 1) : 0) | (f->FInterlaced ? 0x40 : 0)));
    if (localBits) PutTable(out, item.FColorMap, localBits);
    PutImageData(out, item.FImageData.Bytes());
  }

  // The file comment is written after all frames, just before the trailer.
  if (data.FComment.Count() > 0) {
    out.insert(out.end(), {'!', 0xFE});
    PutLines(out, &data.FComment);
  }
  out.push_back(';');
  return out;
}

void TGifAnimImage::SaveToStream(rtl::TStream& stream) {
  std::vector<uint8_t> bytes = WriteGif();
  // An empty memory stream takes the file as it is, without a copy.
  auto* memory = dynamic_cast<rtl::TMemoryStream*>(&stream);
  // Only an empty memory stream at position 0 takes the bytes by move. It is left positioned at
  // its end.
  if (memory && memory->Size() == 0 && memory->Position() == 0) {
    memory->Bytes() = std::move(bytes);
    memory->Seek(0, rtl::soEnd);
    return;
  }
  // Any other stream gets the file at its current position.
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TGifAnimImage::WriteData(rtl::TStream& stream) {
  const std::vector<uint8_t> bytes = WriteGif();
  const uint32_t n = static_cast<uint32_t>(bytes.size());
  // A little-endian length precedes the file: 1000 bytes gives E8 03 00 00.
  const uint8_t size[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  stream.WriteBuffer(size, 4);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace imaging
