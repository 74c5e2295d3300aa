// Reading a GIF file: signature, logical screen, extensions and frames with their compressed data.
#include <algorithm>
#include <cstring>

#include "GifAnim.h"
#include "GifAnimInput.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace imaging {

GifInput::GifInput(rtl::TStream& stream) : FData(nullptr), FSize(0), FStream(&stream) {}

bool GifInput::Fill() {
  if (!FStream) return false;
  if (FBlock.empty()) FBlock.resize(size_t{256} << 10);
  const int64_t n = FStream->Read(FBlock.data(), static_cast<int64_t>(FBlock.size()));
  if (n <= 0) {
    // The end of the stream, or a stream that cannot be read on: nothing more comes.
    FStream = nullptr;
    FBlock = {};
    FData = nullptr;
    FSize = FPos = 0;
    return false;
  }
  FData = FBlock.data();
  FSize = static_cast<size_t>(n);
  FPos = 0;
  return true;
}

void GifInput::Read(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    if (FPos >= FSize && !Fill()) throw rtl::EReadError("Stream read error");
    const size_t n = std::min(count, FSize - FPos);
    std::memcpy(out, FData + FPos, n);
    FPos += n;
    out += n;
    count -= n;
  }
}

uint8_t GifInput::ReadByte() {
  if (FPos >= FSize && !Fill()) throw rtl::EReadError("Stream read error");
  return FData[FPos++];
}

uint16_t GifInput::ReadWord() {
  uint8_t b[2];
  Read(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint8_t GifInput::NextLabel(uint8_t atEnd) {
  while (!AtEnd()) {
    uint8_t b = FData[FPos++];
    if (b != 0) return b;
  }
  return atEnd;
}

bool GifInput::ReadSubBlocks(std::vector<uint8_t>* out) {
  while (!AtEnd()) {
    const uint8_t n = FData[FPos++];
    if (n == 0) {
      if (out) out->push_back(0);
      return false;
    }
    // The length byte goes in only once the whole sub-block is there.
    const size_t at = out ? out->size() : 0;
    if (out) out->push_back(n);
    for (size_t left = n; left > 0;) {
      if (FPos >= FSize && !Fill()) {
        if (out) out->resize(at);
        return true;
      }
      const size_t k = std::min(left, FSize - FPos);
      if (out) out->insert(out->end(), FData + FPos, FData + FPos + k);
      FPos += k;
      left -= k;
    }
  }
  return false;
}

namespace {

constexpr uint8_t kExtensionIntroducer = '!';
constexpr uint8_t kImageSeparator = ',';
constexpr uint8_t kTrailer = ';';

// What holding a frame takes beside its pixels and data: the frame, its compressed picture with
// the colour table, its control extension and, once drawn, its bitmap with a palette of 256
// entries (measured: about 2.3 KB for a frame of one pixel).
constexpr int64_t kFrameHoldingBytes = 3072;

void ReadColorTable(GifInput& in, int bits, TGIFColorTable& table) {
  table.Count = 1 << bits;
  uint8_t rgb[256 * 3];
  in.Read(rgb, size_t(table.Count) * 3);
  for (int i = 0; i < table.Count; ++i) table.Colors[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
}

void ReadSubBlocks(GifInput& in, rtl::TStringList& lines) {
  while (!in.AtEnd()) {
    uint8_t n = in.ReadByte();
    if (n == 0) break;
    std::string line(n, '\0');
    in.Read(line.data(), n);
    lines.Add(line);
  }
}

// A frame past the budget, read through as a kept one would be (its failures are the same) and
// dropped.
void SkipFrame(GifInput& in) {
  uint8_t d[9];
  in.Read(d, 9);
  if (d[8] & 0x80) {
    TGIFColorTable table;
    ReadColorTable(in, (d[8] & 7) + 1, table);
  }
  in.ReadByte();  // the code size
  if (in.ReadSubBlocks(nullptr) && !GifAcceptDamagedFrames()) GifError("Stream read error");
}

}  // namespace

// Moves the red of the transparent entry until no other entry has its colour, so that no opaque
// pixel is drawn transparent.
void GifMakeTransparentUnique(TGIFColorTable& table, int index) {
  TGIFColorItem& t = table.Colors[index];
  auto clashes = [&] {
    for (int i = 0; i < table.Count; ++i) {
      const TGIFColorItem& c = table.Colors[i];
      if (i != index && c.Red == t.Red && c.Green == t.Green && c.Blue == t.Blue) return true;
    }
    return false;
  };
  int step = -1;
  while (clashes()) {
    if (t.Red == 0)
      step = 1;
    else if (t.Red > 254)
      step = -1;
    t.Red = static_cast<uint8_t>(t.Red + step);
  }
}

void TGifAnimImage::LoadFromStream(rtl::TStream& stream) {
  // A memory stream is read in place; any other stream a block at a time, never held whole.
  if (auto* memory = dynamic_cast<rtl::TMemoryStream*>(&stream)) {
    const int64_t start = std::clamp<int64_t>(memory->Position(), 0, memory->Size());
    GifInput in(memory->Memory() + start, static_cast<size_t>(memory->Size() - start));
    memory->Seek(0, rtl::soEnd);
    ReadGif(in);
    return;
  }
  GifInput in(stream);
  ReadGif(in);
}

void TGifAnimImage::ReadGif(GifInput& in, bool decodeFirst) {
  NewImage();
  char header[6];
  in.Read(header, 6);
  if (std::memcmp(header, "GIF", 3) != 0) GifError("Unknown GIF version");
  if (std::memcmp(header + 3, "87a", 3) == 0)
    FVersion = gv87a;
  else if (std::memcmp(header + 3, "89a", 3) == 0)
    FVersion = gv89a;
  else
    GifError("Unknown GIF version");

  uint8_t screen[7];
  in.Read(screen, 7);
  FScreenWidth = static_cast<uint16_t>(screen[0] | (screen[1] << 8));
  FScreenHeight = static_cast<uint16_t>(screen[2] | (screen[3] << 8));
  const uint8_t packed = screen[4], background = screen[5];
  FImage->FBitsPerPixel = static_cast<uint8_t>((packed & 7) + 1);
  FImage->FColorResBits = static_cast<uint8_t>(((packed & 0x70) >> 4) + 1);
  FImage->FAspectRatio = screen[6];
  TGIFColorTable& global = FImage->FColorMap;
  if (packed & 0x80) {
    ReadColorTable(in, FImage->FBitsPerPixel, global);
    if (background < global.Count) {
      const TGIFColorItem& c = global.Colors[background];
      FBackgroundColor = rtl::RGB(c.Red, c.Green, c.Blue);
    }
  }

  // Frames count as 32-bit pictures of their size (drawn or turned, that is what they become;
  // more than a frame's indices and compressed data take), and what holding each costs beside.
  const int64_t budget = GetMaxLoadBytes();
  TFrameBudget frames(kFrameHoldingBytes);
  uint8_t label = in.NextLabel(0);
  while (label != 0 && label != kTrailer && !in.AtEnd()) {
    std::vector<std::unique_ptr<TExtension>> extensions;
    while (label == kExtensionIntroducer) {
      std::unique_ptr<TExtension> e = ReadExtension(in);
      switch (e->FExtType) {
        case etGraphic:
        case etComment:
          extensions.push_back(std::move(e));
          break;
        case etPlainText:
          extensions.clear();
          break;
        case etApplication:
          if (e->IsLoopExtension()) {
            const std::string& d = (*e->FData)[0];
            int count = static_cast<uint8_t>(d[1]) | (static_cast<uint8_t>(d[2]) << 8);
            FLooping = true;
            FRepeatCount = static_cast<uint16_t>(std::min(count, 30000));
          }
          break;
      }
      label = in.NextLabel(kTrailer);
    }

    if (label == kImageSeparator) {
      if (frames.LeftOut() > 0) {
        // Once a frame is past the budget so are all after it: the beginning stays whole, and
        // the rest is only read through.
        SkipFrame(in);
        frames.Take(0);
      } else {
        auto frame = std::make_unique<TGifAnimFrame>(this);
        if (global.Count > 0) frame->FImage->FBitsPerPixel = static_cast<uint8_t>(GifTableBits(global.Count));
        frame->ReadFrame(in, extensions);
        const TPoint size = frame->FImage->FSize;
        const int64_t pixelBytes = MulClamped(int64_t{size.X} * size.Y, 4);
        // A first frame within the pixel limit is never refused for its cost alone.
        if (FItems.empty() && pixelBytes > budget) GifError("GIF image is too large");
        if (frames.Take(pixelBytes)) FItems.push_back(std::move(frame));
      }
      FFramesLeftOut = static_cast<int>(std::min<int64_t>(frames.LeftOut(), INT32_MAX - int64_t{Count()}));
      label = in.NextLabel(kTrailer);
      if (label != kExtensionIntroducer && label != kImageSeparator && label != kTrailer) label = 0;
    } else {
      // Extensions that no frame follows: their comments are the file's comment.
      rtl::TStringList& comment = FImage->FComment;
      if (comment.Count() == 0) {
        bool first = true;
        for (const auto& e : extensions) {
          if (e->FExtType != etComment) continue;
          if (!first) comment.Add("\r\n\r\n");
          first = false;
          if (e->FData) comment.AddStrings(*e->FData);
        }
      }
      if (label != 0 && label != kTrailer) GifError("Stream read error");
    }
  }

  if (!FItems.empty()) {
    FFrameIndex = 0;
    if (decodeFirst) {
      try {
        FItems.front()->Bitmap();
      } catch (...) {
        FItems.erase(FItems.begin());
        FFrameIndex = FItems.empty() ? -1 : 0;
        throw;
      }
    }
  }
  SetPaletteModified(true);
  Changed(this);
}

std::unique_ptr<TExtension> TGifAnimImage::ReadExtension(GifInput& in) {
  auto e = std::make_unique<TExtension>();
  const uint8_t label = in.ReadByte();
  TExtensionRecord& r = e->FExtRec;
  switch (label) {
    case 0xF9: {
      e->FExtType = etGraphic;
      uint8_t b[6];
      in.Read(b, 6);
      r.GCE = {b[0], b[1], static_cast<uint16_t>(b[2] | (b[3] << 8)), b[4], b[5]};
      break;
    }
    case 0xFE:
      e->FExtType = etComment;
      break;
    case 0x01: {
      e->FExtType = etPlainText;
      uint8_t b[13];
      in.Read(b, 13);
      auto w = [&](int i) { return static_cast<uint16_t>(b[i] | (b[i + 1] << 8)); };
      r.PTE = {b[0], w(1), w(3), w(5), w(7), b[9], b[10], b[11], b[12]};
      break;
    }
    case 0xFF: {
      e->FExtType = etApplication;
      uint8_t b[12];
      in.Read(b, 12);
      r.APPE.BlockSize = b[0];
      std::copy(b + 1, b + 9, r.APPE.AppId.begin());
      std::copy(b + 9, b + 12, r.APPE.Authentication.begin());
      break;
    }
    default:
      GifError(rtl::Format("Unrecognized extension block: %.2x", label));
  }
  r.ExtensionType = e->FExtType;
  if (e->FExtType != etGraphic) {
    e->FData = std::make_unique<rtl::TStringList>();
    ReadSubBlocks(in, *e->FData);
  }
  return e;
}

void TGifAnimFrame::ReadFrame(GifInput& in, std::vector<std::unique_ptr<TExtension>>& extensions) {
  FExtensions = std::move(extensions);
  extensions.clear();
  TGIFItem& item = *FImage;

  uint8_t d[9];
  in.Read(d, 9);
  auto w = [&](int i) { return static_cast<uint16_t>(d[i] | (d[i + 1] << 8)); };
  int left = w(0), top = w(2), width = w(4), height = w(6);
  const uint8_t packed = d[8];
  FInterlaced = (packed & 0x40) != 0;
  FLocalColors = (packed & 0x80) != 0;
  if (FLocalColors) {
    item.FBitsPerPixel = static_cast<uint8_t>((packed & 7) + 1);
    ReadColorTable(in, item.FBitsPerPixel, item.FColorMap);
  } else {
    item.FColorMap = TGIFColorTable{};
  }

  // The code size byte and the sub-blocks are kept as they are; a sub-block cut by the end of the
  // file is left out and the frame marked damaged.
  const uint8_t codeSize = in.ReadByte();
  std::vector<uint8_t>& data = item.FImageData.Bytes();
  data.assign(1, codeSize);
  const bool damaged = in.ReadSubBlocks(&data);
  // Read as it came, the data may have room to spare: a frame keeps only its bytes.
  data.shrink_to_fit();
  if (damaged) {
    FCorrupted = true;
    if (!GifAcceptDamagedFrames()) GifError("Stream read error");
  }

  if (width == 0) width = FOwner->FScreenWidth;
  if (height == 0) height = FOwner->FScreenHeight;
  FTopLeft = {left, top};
  item.FSize = {width, height};
  item.FPackedFields = packed;
  if (!FLocalColors) item.FColorMap = FOwner->FImage->FColorMap;
  ApplyControlExtensions();
}

void TGifAnimFrame::ApplyControlExtensions() {
  TGIFColorTable& table = FImage->FColorMap;
  FAnimateInterval = 0;
  for (const auto& e : FExtensions) {
    if (e->FExtType != etGraphic) continue;
    const TGraphicControlExtension& g = e->FExtRec.GCE;
    if (g.PackedFields & 1) {
      if (g.TransparentColorIndex < table.Count) {
        GifMakeTransparentUnique(table, g.TransparentColorIndex);
        const TGIFColorItem& c = table.Colors[g.TransparentColorIndex];
        FTransparentColor = rtl::RGB(c.Red, c.Green, c.Blue);
      }
    } else {
      FTransparentColor = rtl::clNone;
    }
    // Hundredths of a second to milliseconds, kept within the 16-bit field.
    FAnimateInterval =
        static_cast<uint16_t>(std::min(std::max(g.DelayTime * 10, int(FAnimateInterval)), 65535));
    FDisposal = static_cast<TDisposalMethod>((g.PackedFields & 0x1C) >> 2);
  }
}

}  // namespace imaging
