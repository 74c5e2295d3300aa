#include "VM_JpegShow.h"

#include <QFile>
#include <algorithm>
#include <cmath>

#include "VM_PictureHeader.h"
#include "jpeg/JpegLib.h"

namespace viewer {

namespace pj = platform::jpeg;

namespace {

// Rows decoded between two looks at the abort check.
constexpr uint32_t kRowsAtOnce = 64;
// Rows read beyond the last one on show, for a view that grows a little before it paints.
constexpr uint32_t kSpareRows = 64;

std::unique_ptr<pj::TDecoder> OpenDecoder(const QString& path) {
  auto d = std::make_unique<pj::TDecoder>(QFile::encodeName(path).toStdString());
  d->SetEndRule(pj::TEndRule::NeedOneRow);
  d->ReadHeader();
  d->SetOutput(pj::TPixelLayout::BGRX);
  return d;
}

}  // namespace

TJpegShow::TJpegShow(const QString& path) : FPath(path), FDecoder(OpenDecoder(path)) {
  const pj::THeader& h = FDecoder->Header();
  FWidth = int(h.Width);
  FHeight = int(h.Height);
  FBottom = h.Height;
  FRight = h.Width;
  image::TPictureHeader header;
  if (image::ReadPictureHeader(path, QStringLiteral(".JPG"), header)) FOrientation = header.Orientation;
}

TJpegShow::~TJpegShow() = default;

int TJpegShow::Width() const { return image::SwapsSides(FOrientation) ? FHeight : FWidth; }
int TJpegShow::Height() const { return image::SwapsSides(FOrientation) ? FWidth : FHeight; }

void TJpegShow::Plan(double zoom, int widestView, int tallestView) {
  FReduction = 1;
  FTop = FLeft = 0;
  FBottom = uint32_t(FHeight);
  FRight = uint32_t(FWidth);
  if (!(zoom > 0) || FWidth <= 0 || FHeight <= 0) return;
  // The largest reduction that still gives at least one picture pixel for each screen pixel.
  for (int d : {8, 4, 2})
    if (zoom * d <= 1.0) {
      FReduction = d;
      return;
    }
  // Full size: the part a view centred on the picture shows, with a margin for a view that
  // grows a little before it paints.
  const auto span = [zoom](int size, int view, uint32_t& from, uint32_t& to) {
    const double shown = view / zoom;
    if (shown >= size) return;
    from = uint32_t(std::max<double>(0, std::floor((size - shown) / 2) - kSpareRows));
    to = uint32_t(std::min<double>(size, std::ceil((size + shown) / 2) + kSpareRows));
  };
  // A turned photo shows its stored rows as columns: the part is that of the view turned back
  // (a centred part stays centred under every turn).
  const bool swap = image::SwapsSides(FOrientation);
  span(FHeight, swap ? widestView : tallestView, FTop, FBottom);
  span(FWidth, swap ? tallestView : widestView, FLeft, FRight);
}

bool TJpegShow::Partial() const {
  return FReduction > 1 || FFromStart || (FDecoder && FDecoder->RowsRead() < uint32_t(FHeight));
}

bool TJpegShow::ReadRows(gr32::TBitmap32& bitmap, uint32_t upTo, uint32_t column,
                         const imaging::TDrawAbort& abort) {
  auto* base = reinterpret_cast<uint8_t*>(bitmap.Bits()) + size_t(column) * 4;
  const ptrdiff_t stride = ptrdiff_t(bitmap.Width()) * 4;
  while (FDecoder->RowsRead() < upTo) {
    if (abort && abort()) return false;
    if (FDecoder->ReadRows(base, stride, std::min(kRowsAtOnce, upTo - FDecoder->RowsRead())) == 0)
      return false;
  }
  return true;
}

bool TJpegShow::ReadFirst(gr32::TBitmap32& shown, const imaging::TDrawAbort& abort) {
  // A turned photo's part is read in the file's rows and turned into place.
  const bool turnedPart = FOrientation != 1 && FReduction == 1 &&
                          (FTop > 0 || FLeft > 0 || FBottom < uint32_t(FHeight) || FRight < uint32_t(FWidth));
  gr32::TBitmap32& bitmap = turnedPart ? FStored : shown;
  try {
    if (FReduction > 1) FDecoder->SetScale(1, unsigned(FReduction));
    const pj::TSize size = FDecoder->OutputSize();
    // At full size the memory outside the part on show is left as it is until the second step:
    // pages never written cost nothing.
    bitmap.SetSizeForOverwrite(int(size.Width), int(size.Height));
    if (bitmap.Empty()) return false;
    FDecoder->Start();
    uint32_t column = 0;
    if (FReduction == 1) {
      if (FLeft > 0 || FRight < size.Width) {
        uint32_t width = FRight - FLeft;
        column = FLeft;
        FDecoder->CropColumns(column, width);
        FFromStart = true;
      }
      if (FTop > 0) {
        if (FDecoder->SkipRows(FTop) != FTop) {
          bitmap.SetSize(0, 0);
          return false;
        }
        FFromStart = true;
      }
    }
    const uint32_t rows = FReduction > 1 ? size.Height : FBottom;
    if (!ReadRows(bitmap, rows, column, abort)) {
      bitmap.SetSize(0, 0);
      return false;
    }
    if (FDecoder->RowsRead() == size.Height) FDecoder->Finish();
    if (turnedPart) {
      shown.SetSizeForOverwrite(Width(), Height());
      if (shown.Empty()) return false;
      image::OrientPart(FStored, StoredPart(), shown, FOrientation);
    } else if (FOrientation != 1) {
      image::Orient(bitmap, FOrientation);
    }
    FBits = shown.Bits();
    shown.Changed();
    return true;
  } catch (const std::exception& e) {
    FError = QString::fromStdString(e.what());
    bitmap.SetSize(0, 0);
    shown.SetSize(0, 0);
    return false;
  }
}

QRect TJpegShow::StoredPart() const {
  return QRect(int(FLeft), int(FTop), int(FRight - FLeft), int(FBottom - FTop));
}

bool TJpegShow::ReadTurnedRest(gr32::TBitmap32& bitmap, gr32::TBitmap32& full,
                               const imaging::TDrawAbort& abort) {
  // The whole picture again in the file's rows, then turned: it takes the place of the part.
  bool ok = false;
  try {
    FStored.SetSizeForOverwrite(FWidth, FHeight);
    Restart();
    ok = !FStored.Empty() && ReadRows(FStored, uint32_t(FHeight), 0, abort);
    if (ok) FDecoder->Finish();
  } catch (const std::exception& e) {
    FError = QString::fromStdString(e.what());
    ok = false;
  }
  if (ok) {
    image::Orient(FStored, FOrientation);
    full.ExchangePixels(FStored);
    FStored.SetSize(0, 0);
    full.Changed();
    return true;
  }
  FStored.SetSize(0, 0);
  // The part on show stays; the rest shows black, never the memory's former content.
  const QRect part = image::OrientedRect(StoredPart(), FWidth, FHeight, FOrientation);
  for (int y = 0; y < bitmap.Height(); ++y) {
    gr32::TColor32* row = bitmap.ScanLine(y);
    if (y < part.top() || y > part.bottom()) {
      std::fill_n(row, bitmap.Width(), gr32::clBlack32);
    } else {
      std::fill(row, row + part.left(), gr32::clBlack32);
      std::fill(row + part.right() + 1, row + bitmap.Width(), gr32::clBlack32);
    }
  }
  bitmap.Changed();
  return false;
}

void TJpegShow::Restart() {
  FDecoder = OpenDecoder(FPath);
  FDecoder->Start();
  FReduction = 1;
  FFromStart = false;
}

bool TJpegShow::ReadRest(gr32::TBitmap32& bitmap, gr32::TBitmap32& full, const imaging::TDrawAbort& abort) {
  if (FReduction > 1) {
    // The whole picture again, at full size, from a decoder of its own.
    try {
      full.SetSizeForOverwrite(FWidth, FHeight);
      Restart();
      if (ReadRows(full, uint32_t(FHeight), 0, abort)) {
        FDecoder->Finish();
        image::Orient(full, FOrientation);
        full.Changed();
        return true;
      }
    } catch (const std::exception& e) {
      FError = QString::fromStdString(e.what());
    }
    full.SetSize(0, 0);
    return false;
  }
  if (bitmap.Bits() != FBits || bitmap.Width() != Width() || bitmap.Height() != Height()) return false;
  if (FOrientation != 1) return ReadTurnedRest(bitmap, full, abort);
  // A part on show is decoded again with the rest: its pixels come out as they were.
  const bool part = FFromStart;
  const uint32_t before = part ? 0 : FDecoder->RowsRead();
  bool ok = false;
  try {
    if (part) Restart();
    ok = ReadRows(bitmap, uint32_t(FHeight), 0, abort);
    if (ok) FDecoder->Finish();
  } catch (const std::exception& e) {
    FError = QString::fromStdString(e.what());
    ok = false;
  }
  if (!ok) {
    // What was not read shows black, never the memory's former content.
    const uint32_t read = std::max(before, FFromStart ? 0 : FDecoder->RowsRead());
    for (uint32_t y = read; y < uint32_t(FHeight); ++y) {
      gr32::TColor32* row = bitmap.ScanLine(int(y));
      if (part && y >= FTop && y < FBottom) {
        std::fill(row, row + FLeft, gr32::clBlack32);
        std::fill(row + FRight, row + FWidth, gr32::clBlack32);
      } else {
        std::fill_n(row, FWidth, gr32::clBlack32);
      }
    }
  }
  bitmap.Changed();
  return ok;
}

}  // namespace viewer
