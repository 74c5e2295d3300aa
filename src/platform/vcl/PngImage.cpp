/*
 * Implements the PNG graphic class around one held bitmap, which is its only picture state.
 * Loading decodes the data read from the stream into a new bitmap and swaps it in only after
 * decoding succeeds. Saving encodes the held bitmap, and size, drawing and assignment all go
 * through it.
 */
#include "PngImage.h"

#include "Codecs.h"

namespace vcl {

VCL_DEFINE_GRAPHIC_CLASS(TPngImage, TGraphic)

TPngImage::TPngImage() : FBitmap(std::make_unique<TBitmap>()) {}
TPngImage::~TPngImage() = default;

void TPngImage::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of a PNG image"); }
void TPngImage::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of a PNG image"); }

void TPngImage::Assign(const rtl::TPersistent* source) {
  if (source == this) return;
  auto b = std::make_unique<TBitmap>();
  if (auto* p = dynamic_cast<const TPngImage*>(source))
    b->Assign(p->FBitmap.get());
  else
    b->Assign(source);  // a bitmap, another graphic through its AssignTo, or null
  // The old bitmap is replaced only after the copy has finished, so a failing Assign leaves the
  // picture as it was.
  FBitmap = std::move(b);
  Changed(this);
}

void TPngImage::AssignTo(rtl::TPersistent* dest) const {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    b->Assign(FBitmap.get());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TPngImage::LoadFromStream(rtl::TStream& stream) {
  int64_t start = stream.Position();
  std::vector<uint8_t> data = codec::ReadRest(stream, "PNG");
  auto fresh = std::make_unique<TBitmap>();
  try {
    codec::DecodePng(data.data(), data.size(), *fresh);
  } catch (...) {
    // The stream is put back where reading began before the error passes on, so a caller can hand
    // it to another reader.
    stream.SetPosition(start);
    throw;
  }
  FBitmap = std::move(fresh);
  Changed(this);
}

void TPngImage::SaveToStream(rtl::TStream& stream) {
  std::vector<uint8_t> bytes = codec::EncodePng(*FBitmap);
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TPngImage::Draw(TCanvas& canvas, const TRect& rect) { FBitmap->Draw(canvas, rect); }

}  // namespace vcl
