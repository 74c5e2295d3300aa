// Turning an animation grey, and handing it to and taking it from the clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "GifAnim.h"
#include "GifAnimInput.h"
#include "GraphicUtil.h"
#include "rtl/Exceptions.h"

namespace imaging {

namespace {

uint8_t Grey(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
}

TColor GreyColor(TColor color) {
  if (color == rtl::clNone) return color;
  const TColor c = rtl::ColorToRGB(color);
  const uint8_t v = Grey(rtl::GetRValue(c), rtl::GetGValue(c), rtl::GetBValue(c));
  return rtl::RGB(v, v, v);
}

void GreyTable(TGIFColorTable& table) {
  for (int i = 0; i < table.Count; ++i) {
    TGIFColorItem& c = table.Colors[i];
    const uint8_t v = Grey(c.Red, c.Green, c.Blue);
    c = {v, v, v};
  }
}

// The system clipboard's name of the "GifAnim Image" format.
const char* const kGifMime = "application/x-gifanim-image";

QClipboard* SystemClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                      : nullptr;
}

}  // namespace

void TGifAnimFrame::MakeGray(bool forceEncoding) {
  if (HasData() && FImage->FColorMap.Count > 0) {
    // The picture is turned grey through its table; copies of the frame keep their colours.
    if (FImage.use_count() > 1) FImage = std::make_shared<TGIFItem>(*FImage);
    TGIFColorTable& table = FImage->FColorMap;
    const int transparent = GifFindColor(table, FTransparentColor);
    GreyTable(table);
    FTransparentColor = rtl::clNone;
    if (transparent >= 0) {
      // Greys that were different colours may meet: keep the transparent one apart.
      GifMakeTransparentUnique(table, transparent);
      const TGIFColorItem& c = table.Colors[transparent];
      FTransparentColor = rtl::RGB(c.Red, c.Green, c.Blue);
    }
    FBitmap.reset();
    FGrayscale = true;
    return;
  }
  if (!HasBitmap() && !HasData()) return;
  std::unique_ptr<vcl::TBitmap> grey = ReduceTo8Bit(Bitmap(), crGray);
  FImage = std::make_shared<TGIFItem>();
  FBitmap = std::move(grey);
  FTransparentColor = GreyColor(FTransparentColor);
  FGrayscale = true;
  if (forceEncoding) Encode(false);
}

void TGifAnimImage::Grayscale(bool forceEncoding) {
  if (FItems.empty()) GifError("No GIF Data to write");
  for (auto& f : FItems)
    if (!f->FGrayscale) f->MakeGray(forceEncoding);
  // Frames without a table of their own are written with the global one.
  if (FImage->FColorMap.Count > 0) GreyTable(UniqueData().FColorMap);
  FBackgroundColor = GreyColor(FBackgroundColor);
  SetPaletteModified(true);
  Changed(this);
}

void TGifAnimImage::SaveToClipboardFormat(vcl::TClipboardFormat& format, std::vector<uint8_t>& data) {
  if (FItems.empty()) return;
  vcl::TBitmap& first = GetFrame(0).Bitmap();
  first.SaveToClipboardFormat(format, data);
  const bool encoded = std::all_of(FItems.begin(), FItems.end(), [](const auto& f) { return f->HasData(); });
  QClipboard* clipboard = SystemClipboard();
  if (!encoded || !clipboard) return;
  const std::vector<uint8_t> gif = WriteGif();
  QByteArray bytes;
  bytes.reserve(qsizetype(gif.size() + 4));
  const uint32_t n = static_cast<uint32_t>(gif.size());
  for (int i = 0; i < 4; ++i) bytes.append(char(n >> (8 * i)));
  bytes.append(reinterpret_cast<const char*>(gif.data()), qsizetype(gif.size()));
  auto* mime = new QMimeData;
  mime->setData(kGifMime, bytes);
  mime->setImageData(first.ToQImage());
  clipboard->setMimeData(mime);
}

void TGifAnimImage::LoadFromClipboardFormat(vcl::TClipboardFormat format, const std::vector<uint8_t>& data) {
  QClipboard* clipboard = SystemClipboard();
  const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
  std::vector<uint8_t> gif;
  bool haveGif = format == CF_GIFANIMIMAGE();
  if (haveGif) {
    gif = data;
  } else if (mime && mime->hasFormat(kGifMime)) {
    const QByteArray bytes = mime->data(kGifMime);
    gif.assign(bytes.begin(), bytes.end());
    haveGif = true;
  }
  if (!haveGif) {
    vcl::TBitmap bitmap;
    bitmap.LoadFromClipboardFormat(format, data);
    Assign(&bitmap);
    return;
  }

  // Any program can put data under the format: the length must fit the data that is there.
  if (gif.size() < 4) throw rtl::EReadError("Stream read error");
  const uint32_t n = gif[0] | (gif[1] << 8) | (gif[2] << 16) | (uint32_t(gif[3]) << 24);
  if (n > gif.size() - 4) throw rtl::EReadError("Stream read error");
  // Read aside first, so that a damaged file leaves this image as it was.
  GifInput in(gif.data() + 4, n);
  TGifAnimImage read;
  read.ReadGif(in, false);
  if (!read.FItems.empty()) {
    // A bitmap beside the file replaces the first frame's picture.
    std::unique_ptr<vcl::TBitmap> bitmap;
    if (format == vcl::CF_BITMAP || format == vcl::CF_DIB) {
      bitmap = std::make_unique<vcl::TBitmap>();
      bitmap->LoadFromClipboardFormat(format, data);
    } else if (mime && mime->hasImage()) {
      bitmap = std::make_unique<vcl::TBitmap>();
      bitmap->AssignQImage(qvariant_cast<QImage>(mime->imageData()));
    }
    if (bitmap && !bitmap->Empty()) read.FItems.front()->FBitmap = std::move(bitmap);
    read.FFrameIndex = 0;
  }
  Assign(&read);
}

}  // namespace imaging
