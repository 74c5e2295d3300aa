/*
 * Keeps a metafile's bytes in FData, only for saving them back unchanged. The picture is drawn
 * once by an external decoder program into FBitmap. The header decides whether the data are
 * treated as EMF or WMF, and data matching neither are refused before the decoder is run. FWidth
 * and FHeight start at the decoded size. The size setters change only these two fields, and
 * AssignTo redraws the bitmap at that size when it differs from the bitmap's own.
 */
#include "Metafile.h"

#include <algorithm>
#include <cstring>

#include "DecoderProcess.h"
#include "decoder/DecoderProtocol.h"
#include "rtl/Streams.h"

namespace vcl {

namespace {

uint32_t U32(const uint8_t* p) {
  // The four bytes are read as a little-endian value.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsEnhanced(const std::vector<uint8_t>& d) {
  // The data count as enhanced when they are at least 88 bytes long, the first value is record
  // type 1, and " EMF" appears at byte 40.
  return d.size() >= 88 && U32(d.data()) == 1 && std::memcmp(d.data() + 40, " EMF", 4) == 0;
}

// The placeable header's key, or a plain header: type 1 (memory) or 2 (disk), nine words long.
bool IsWindowsMetafile(const std::vector<uint8_t>& d) {
  // The placeable key must open the data, which must be at least 22 bytes long; otherwise a plain
  // header of at least 18 bytes is required.
  if (d.size() >= 22 && U32(d.data()) == 0x9AC6CDD7u) return true;
  return d.size() >= 18 && (d[0] == 1 || d[0] == 2) && d[1] == 0 && d[2] == 9 && d[3] == 0;
}

}  // namespace

VCL_DEFINE_GRAPHIC_CLASS(TMetafile, TGraphic)

TMetafile::TMetafile() : FBitmap(std::make_unique<TBitmap>()) {}
TMetafile::~TMetafile() = default;

void TMetafile::Assign(const rtl::TPersistent* source) {
  if (!source) {
    FBitmap = std::make_unique<TBitmap>();
    FData.clear();
    FWidth = FHeight = 0;
    Changed(this);
    return;
  }
  if (auto* m = dynamic_cast<const TMetafile*>(source)) {
    // Assigning a metafile to itself does nothing; copying its own fields would be pointless.
    if (m == this) return;
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(m->FBitmap.get());
    FBitmap = std::move(copy);
    FData = m->FData;
    FEnhanced = m->FEnhanced;
    FWidth = m->FWidth;
    FHeight = m->FHeight;
    Changed(this);
    return;
  }
  TGraphic::Assign(source);
}

void TMetafile::AssignTo(rtl::TPersistent* dest) const {
  auto* b = dynamic_cast<TBitmap*>(dest);
  if (!b) {
    TGraphic::AssignTo(dest);
    return;
  }
  // When the requested size equals the decoded size, the bitmap is copied as it is. Otherwise the
  // bitmap is stretched onto a new one of FWidth x FHeight, keeping 32 bits only when the source
  // has them. With a zero width or height, the result is an empty bitmap.
  if (FWidth == FBitmap->Width() && FHeight == FBitmap->Height()) {
    b->Assign(FBitmap.get());
    return;
  }
  TBitmap sized;
  sized.SetPixelFormat(FBitmap->PixelFormat() == pf32bit ? pf32bit : pf24bit);
  sized.SetSize(FWidth, FHeight);
  if (!sized.Empty()) FBitmap->Draw(sized.Canvas(), rtl::Rect(0, 0, FWidth, FHeight));
  b->Assign(&sized);
}

void TMetafile::LoadFromStream(rtl::TStream& stream) { Load(stream, {}); }

void TMetafile::LoadFromFile(const std::string& fileName) {
  rtl::TFileStream s(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  Load(s, fileName);
}

void TMetafile::Load(rtl::TStream& stream, const std::string& path) {
  const int64_t start = stream.Position();
  std::vector<uint8_t> data = ReadPictureData(stream, "Windows metafile", path);
  // Every step that can throw is inside the try, and the fields are replaced only after decoding
  // succeeds, so a failed load keeps the old metafile and rewinds the stream.
  try {
    const bool enhanced = IsEnhanced(data);
    const char* what = enhanced ? "Enhanced metafile" : "Windows metafile";
    if (!enhanced && !IsWindowsMetafile(data)) FailUnreadable(what, path, decoder::TReason::NotThisKind);
    auto fresh = std::make_unique<TBitmap>();
    DecodeInHelper(enhanced ? "emf" : "wmf", what, path, data, *fresh);
    FBitmap = std::move(fresh);
    FData = std::move(data);
    FEnhanced = enhanced;
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
  // A load resets any size set earlier through SetWidth or SetHeight.
  FWidth = FBitmap->Width();
  FHeight = FBitmap->Height();
  Changed(this);
}

void TMetafile::SaveToStream(rtl::TStream& stream) {
  if (FData.empty()) throw EInvalidGraphic("A metafile without a picture cannot be saved");
  stream.WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TMetafile::SetWidth(int value) {
  // Negative values become 0. The decoded bitmap is not redrawn here.
  FWidth = std::max(value, 0);
  Changed(this);
}

void TMetafile::SetHeight(int value) {
  FHeight = std::max(value, 0);
  Changed(this);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) {
  if (!FBitmap->Empty()) FBitmap->Draw(canvas, rect);
}

}  // namespace vcl
