#include "VM_JpegShow.h"

#include <QFile>
#include <algorithm>
#include <cmath>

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
  FFirstRows = h.Height;
}

TJpegShow::~TJpegShow() = default;

void TJpegShow::Plan(double zoom, int tallestView) {
  FReduction = 1;
  FFirstRows = uint32_t(FHeight);
  if (!(zoom > 0) || FWidth <= 0 || FHeight <= 0) return;
  // The largest reduction that still gives at least one picture pixel for each screen pixel.
  for (int d : {8, 4, 2})
    if (zoom * d <= 1.0) {
      FReduction = d;
      return;
    }
  // Full size: the rows down to the last one on show, the picture centred in the view.
  const double shownRows = tallestView / zoom;
  if (shownRows >= FHeight) return;
  const double bottom = (FHeight + shownRows) / 2;
  FFirstRows = uint32_t(std::min<double>(FHeight, std::ceil(bottom) + kSpareRows));
}

bool TJpegShow::Partial() const {
  return FReduction > 1 || (FDecoder && FDecoder->RowsRead() < uint32_t(FHeight));
}

bool TJpegShow::ReadRows(gr32::TBitmap32& bitmap, uint32_t upTo, const imaging::TDrawAbort& abort) {
  auto* base = reinterpret_cast<uint8_t*>(bitmap.Bits());
  const ptrdiff_t stride = ptrdiff_t(bitmap.Width()) * 4;
  while (FDecoder->RowsRead() < upTo) {
    if (abort && abort()) return false;
    if (FDecoder->ReadRows(base, stride, std::min(kRowsAtOnce, upTo - FDecoder->RowsRead())) == 0)
      return false;
  }
  return true;
}

bool TJpegShow::ReadFirst(gr32::TBitmap32& bitmap, const imaging::TDrawAbort& abort) {
  try {
    if (FReduction > 1) FDecoder->SetScale(1, unsigned(FReduction));
    const pj::TSize size = FDecoder->OutputSize();
    bitmap.SetSizeForOverwrite(int(size.Width), int(size.Height));
    if (bitmap.Empty()) return false;
    FDecoder->Start();
    const uint32_t rows = FReduction > 1 ? size.Height : FFirstRows;
    if (!ReadRows(bitmap, rows, abort)) {
      bitmap.SetSize(0, 0);
      return false;
    }
    if (FDecoder->RowsRead() == size.Height) FDecoder->Finish();
    FBits = bitmap.Bits();
    bitmap.Changed();
    return true;
  } catch (const std::exception&) {
    bitmap.SetSize(0, 0);
    return false;
  }
}

bool TJpegShow::ReadRest(gr32::TBitmap32& bitmap, gr32::TBitmap32& full, const imaging::TDrawAbort& abort) {
  try {
    if (FReduction > 1) {
      // The whole picture again, at full size, from a decoder of its own.
      FDecoder = OpenDecoder(FPath);
      full.SetSizeForOverwrite(FWidth, FHeight);
      FDecoder->Start();
      FReduction = 1;
      if (!ReadRows(full, uint32_t(FHeight), abort)) {
        full.SetSize(0, 0);
        return false;
      }
      FDecoder->Finish();
      full.Changed();
      return true;
    }
    if (bitmap.Bits() != FBits || bitmap.Width() != FWidth || bitmap.Height() != FHeight) return false;
    const uint32_t done = FDecoder->RowsRead();
    bool ok = ReadRows(bitmap, uint32_t(FHeight), abort);
    if (ok) FDecoder->Finish();
    if (!ok) {
      // What was not read shows black, never the memory's former content.
      const uint32_t from = std::max(done, FDecoder->RowsRead());
      for (uint32_t y = from; y < uint32_t(FHeight); ++y)
        std::fill_n(bitmap.ScanLine(int(y)), FWidth, gr32::clBlack32);
    }
    bitmap.Changed();
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace viewer
