/*
 * Holds an icon's picture as a bitmap owned through FBitmap, and every other member works through
 * that bitmap. Loading reads the rest of the stream, decodes it with Qt's "ico" image reader, and
 * keeps the result as a 32-bit bitmap with defined alpha. Saving encodes the bitmap back through
 * Qt's "ico" writer. Drawing and the size queries go to the bitmap. The size setters always throw,
 * because the size is fixed by the loaded data.
 */
#include "Icon.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "Codecs.h"

namespace vcl {

VCL_DEFINE_GRAPHIC_CLASS(TIcon, TGraphic)

TIcon::TIcon() : FBitmap(std::make_unique<TBitmap>()) {}
TIcon::~TIcon() = default;

void TIcon::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::Assign(const rtl::TPersistent* source) {
  if (source == this) return;
  // The copy is built in a separate bitmap first, so if Assign throws, the current picture is left
  // unchanged.
  auto b = std::make_unique<TBitmap>();
  // From another icon, only its bitmap is copied; any other source goes to TBitmap::Assign, which
  // decides what it accepts.
  if (auto* i = dynamic_cast<const TIcon*>(source))
    b->Assign(i->FBitmap.get());
  else
    b->Assign(source);
  FBitmap = std::move(b);
  Changed(this);
}

void TIcon::AssignTo(rtl::TPersistent* dest) const {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    b->Assign(FBitmap.get());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TIcon::LoadFromStream(rtl::TStream& stream) {
  int64_t start = stream.Position();
  // ReadRest consumes everything from the current position to the end of the stream, so the stream
  // is rewound on failure.
  std::vector<uint8_t> data = codec::ReadRest(stream, "Icon");
  QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  QImage image = reader.read();
  if (image.isNull()) {
    stream.SetPosition(start);
    throw EInvalidGraphic("Icon image is not valid: " + reader.errorString().toStdString());
  }
  auto fresh = std::make_unique<TBitmap>();
  // The image is converted to ARGB32 first; if the bitmap still does not report 32 bits, it is
  // forced to pf32bit with defined alpha, so an icon is always 32-bit.
  fresh->AssignQImage(image.convertToFormat(QImage::Format_ARGB32));
  if (fresh->PixelFormat() != pf32bit) {
    fresh->SetPixelFormat(pf32bit);
    fresh->SetAlphaFormat(afDefined);
  }
  FBitmap = std::move(fresh);
  Changed(this);
}

void TIcon::SaveToStream(rtl::TStream& stream) {
  if (FBitmap->Empty()) throw EInvalidGraphic("Cannot save an empty icon");
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  if (!writer.write(FBitmap->ToQImage()))
    throw EInvalidGraphic("Icon could not be written: " + writer.errorString().toStdString());
  stream.WriteBuffer(bytes.constData(), bytes.size());
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect) { FBitmap->Draw(canvas, rect); }

}  // namespace vcl
