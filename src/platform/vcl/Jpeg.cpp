/*
 * Keeps two forms of one picture: FData holds the compressed bytes and FBitmap the decoded bitmap.
 * Loading fills both. Assigning a bitmap fills only FBitmap. While FData is non-empty it is the
 * authoritative form, and saving writes it back unchanged. Any setting that alters the encoded
 * result clears FData, so the next Compress or SaveToStream re-encodes from FBitmap. Decode
 * rebuilds FBitmap from FData using the current pixel format and grey setting; FBitmap is mutable
 * so this can happen in a const method.
 */
#include "Jpeg.h"

#include <algorithm>

#include "Codecs.h"

namespace vcl {

VCL_DEFINE_GRAPHIC_CLASS(TJPEGImage, TGraphic)

TJPEGImage::TJPEGImage() : FBitmap(std::make_unique<TBitmap>()) {}
TJPEGImage::~TJPEGImage() = default;

int TJPEGImage::Width() const { return FBitmap->Width(); }
int TJPEGImage::Height() const { return FBitmap->Height(); }
// An empty bitmap with data still present counts as a picture.
bool TJPEGImage::Empty() const { return FBitmap->Empty() && FData.empty(); }

void TJPEGImage::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

const TBitmap& TJPEGImage::Bitmap() const { return *FBitmap; }

void TJPEGImage::Decode() const {
  // A picture known only as a bitmap has nothing to decode, so its bitmap keeps its current
  // format.
  if (FData.empty()) return;
  auto fresh = std::make_unique<TBitmap>();
  codec::DecodeJpeg(FData.data(), FData.size(), FPixelFormat == jf8Bit, *fresh);
  // A picture the decoder already returned as 8-bit is left as it is.
  if (FGrayscale && fresh->PixelFormat() != pf8bit) {
    // A colour picture shown grey: its luminance on a grey palette.
    auto grey = std::make_unique<TBitmap>();
    grey->SetPixelFormat(pf8bit);
    grey->SetSize(fresh->Width(), fresh->Height());
    std::vector<TPaletteEntry> palette;
    for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 0});
    grey->SetPalette(palette);
    std::vector<uint32_t> row(static_cast<size_t>(fresh->Width()));
    for (int y = 0; y < fresh->Height(); ++y) {
      fresh->ReadPixels(y, 0, fresh->Width(), row.data());
      uint8_t* out = grey->ScanLine(y);
      for (int x = 0; x < fresh->Width(); ++x) {
        uint32_t c = row[size_t(x)];
        // The weights sum to 1000, and adding 500 rounds to the nearest value. For example, pure
        // red (255 in bits 16..23) gives (255*299+500)/1000 = 76, and white gives 255.
        out[x] =
            uint8_t((((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114 + 500) / 1000);
      }
    }
    fresh = std::move(grey);
  }
  FBitmap = std::move(fresh);
}

void TJPEGImage::Clear() {
  FData.clear();
  FBitmap = std::make_unique<TBitmap>();
}

// A null source empties the picture. Another JPEG copies its data and all its settings. A TPicture
// hands over its graphic, so a picture with no graphic also clears this one. Anything else becomes
// a bitmap and drops FData, so saving compresses it anew.
void TJPEGImage::Assign(const rtl::TPersistent* source) {
  if (!source) {
    Clear();
    Changed(this);
    return;
  }
  if (source == this) return;
  if (auto* j = dynamic_cast<const TJPEGImage*>(source)) {
    auto b = std::make_unique<TBitmap>();
    b->Assign(j->FBitmap.get());
    FBitmap = std::move(b);
    FData = j->FData;
    FQuality = j->FQuality;
    FPixelFormat = j->FPixelFormat;
    FGrayscale = j->FGrayscale;
    FProgressive = j->FProgressive;
    Changed(this);
    return;
  }
  if (auto* p = dynamic_cast<const TPicture*>(source)) {
    Assign(p->Graphic());
    return;
  }
  auto b = std::make_unique<TBitmap>();
  b->Assign(source);  // a bitmap, or another graphic through its AssignTo
  FBitmap = std::move(b);
  FData.clear();
  Changed(this);
}

void TJPEGImage::AssignTo(rtl::TPersistent* dest) const {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    b->Assign(FBitmap.get());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TJPEGImage::LoadFromStream(rtl::TStream& stream) {
  int64_t start = stream.Position();
  std::vector<uint8_t> data = codec::ReadRest(stream, "JPEG");
  auto fresh = std::make_unique<TBitmap>();
  try {
    // The picture is decoded into a temporary bitmap, so bad data leave the current picture and
    // data intact and the stream rewound.
    codec::DecodeJpeg(data.data(), data.size(), FPixelFormat == jf8Bit, *fresh);
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
  std::swap(FData, data);
  // With the grey setting on, Decode runs again on the new data so the bitmap becomes grey; the
  // temporary colour bitmap is then discarded.
  if (FGrayscale) {
    Decode();
  } else {
    FBitmap = std::move(fresh);
  }
  Changed(this);
}

void TJPEGImage::Compress() {
  // Data that already exist are reused, so repeated saves do not re-encode.
  if (!FData.empty()) return;
  FData = codec::EncodeJpeg(*FBitmap, FQuality, FGrayscale, FProgressive);
}

void TJPEGImage::SaveToStream(rtl::TStream& stream) {
  Compress();
  stream.WriteBuffer(FData.data(), int64_t(FData.size()));
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect) { FBitmap->Draw(canvas, rect); }

void TJPEGImage::SetCompressionQuality(int value) {
  // Out-of-range values are clamped, e.g. 150 becomes 100 and 0 becomes 1. Only the encoded output
  // changes, so OnChange is not fired.
  value = std::clamp(value, 1, 100);
  if (value == FQuality) return;
  FQuality = value;
  FData.clear();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat value) {
  if (value == FPixelFormat) return;
  FPixelFormat = value;
  // Decode reads FData, so it must run before FData is cleared; in the other order the old bitmap
  // would stay.
  Decode();
  FData.clear();
  Changed(this);
}

void TJPEGImage::SetGrayscale(bool value) {
  if (value == FGrayscale) return;
  FGrayscale = value;
  // Decode must run before the clear, for the same reason as in SetPixelFormat.
  Decode();
  FData.clear();
  Changed(this);
}

void TJPEGImage::SetProgressiveEncoding(bool value) {
  if (value == FProgressive) return;
  FProgressive = value;
  FData.clear();
}

}  // namespace vcl
