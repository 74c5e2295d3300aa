// Neighbourhood filters (pair scans that read an unchanged copy) and the cell effects (two range
// scans: collect the cell sums, then write the cell averages).
#include <algorithm>
#include <cmath>

#include "effects/Effects.h"
#include "effects/EffectsUtil.h"
#include "rtl/RtlMath.h"

namespace effects {

namespace {

void CheckRadius(TRadius r) { RTL_ASSERT(r >= 1 && r <= 5, "The radius must be 1 to 5"); }

// Sums over the window of radius r around (x, y), cut at the edges, for the selected channels.
struct TWindow {
  int Sum[ChannelCount] = {0, 0, 0, 0};
  int Count = 0;
};

inline void SumWindow(const TLines& lines, int width, int height, int x, int y, int r, const TSelection& sel,
                      TWindow& w) {
  const int x0 = std::max(x - r, 0), x1 = std::min(x + r, width - 1);
  const int y0 = std::max(y - r, 0), y1 = std::min(y + r, height - 1);
  for (int j = y0; j <= y1; ++j) {
    const uint8_t* p = lines[j] + x0 * BytesPerPixel;
    for (int i = x0; i <= x1; ++i, p += BytesPerPixel)
      for (int c = 0; c < ChannelCount; ++c)
        if (sel[c]) w.Sum[c] += p[c];
  }
  w.Count = (x1 - x0 + 1) * (y1 - y0 + 1);
}

// The averages of the window without the pixel itself (0 when it holds no other pixel).
inline void NeighbourAverage(const TLines& lines, int width, int height, int x, int y, int r,
                             const TSelection& sel, int avg[ChannelCount]) {
  TWindow w;
  SumWindow(lines, width, height, x, y, r, sel, w);
  const uint8_t* self = lines[y] + x * BytesPerPixel;
  const int others = w.Count - 1;
  for (int c = 0; c < ChannelCount; ++c)
    avg[c] = others > 0 ? (w.Sum[c] - (sel[c] ? self[c] : 0)) / others : 0;
}

// The target becomes an exact copy of the source.
void CopyInto(TBitmap* source, TBitmap* target) {
  if (source != target) target->Assign(source);
}

}  // namespace

bool TEffects::Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius, TChannel Channel) {
  return Blur(SourceBitmap, TargetBitmap, OnlyChannel(Channel), Radius);
}

bool TEffects::Blur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, const TSelection& ASelection,
                    TRadius ARadius) {
  if (!HasChannel(ASelection)) return false;
  CheckRadius(ARadius);
  if (SourceBitmap == nullptr || TargetBitmap == nullptr) return false;
  CopyInto(SourceBitmap, TargetBitmap);
  struct TData {
    TSelection Selection;
    int Radius, Width, Height;
  } d{ASelection, ARadius, SourceBitmap->Width(), SourceBitmap->Height()};
  return ScanPairWith(TargetBitmap, SourceBitmap, &d, nullptr,
                      [](const TPixelRef& p, int& h, int& v, const TLines& lines, void* data, bool&) {
                        const auto& d = *static_cast<const TData*>(data);
                        TWindow w;
                        SumWindow(lines, d.Width, d.Height, h / BytesPerPixel, v, d.Radius, d.Selection, w);
                        for (int c = 0; c < ChannelCount; ++c)
                          if (d.Selection[c]) *p[c] = static_cast<uint8_t>(w.Sum[c] / w.Count);
                      });
}

bool TEffects::Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius, uint8_t Difference,
                       double Percent, TSharpenType SharpenType, TChannel Channel) {
  return Sharpen(SourceBitmap, TargetBitmap, OnlyChannel(Channel), Radius, Difference, Percent, SharpenType);
}

bool TEffects::Sharpen(TBitmap* SourceBitmap, TBitmap* TargetBitmap, const TSelection& ASelection,
                       TRadius ARadius, uint8_t ADifference, double APercent, TSharpenType ASharpenType) {
  if (!HasChannel(ASelection)) return false;
  CheckRadius(ARadius);
  RTL_ASSERT(!std::isnan(APercent), "The sharpen percentage must be a number");
  if (SourceBitmap == nullptr || TargetBitmap == nullptr) return false;
  CopyInto(SourceBitmap, TargetBitmap);
  struct TData {
    TSelection Selection;
    int Radius, Width, Height, Difference;
    bool Contrast;
    std::array<uint8_t, 256> Up, Down;  // the value moved away from the average, per value
  } d{ASelection,
      ARadius,
      SourceBitmap->Width(),
      SourceBitmap->Height(),
      ADifference,
      ASharpenType == stContrast,
      {},
      {}};
  // Steps beyond the byte range saturate the same way, so they are capped before rounding.
  const int contrast = static_cast<int>(rtl::Round(std::clamp(APercent * 255 / 100, -65536.0, 65536.0)));
  for (int v = 0; v < 256; ++v) {
    if (d.Contrast) {
      d.Up[v] = d.Down[v] = ClampToByte(v - (int64_t(127 - v) * contrast) / 255);
    } else {
      const int64_t step = rtl::Round(std::clamp(v * APercent / 100, -512.0, 512.0));
      d.Up[v] = ClampToByte(v + step);
      d.Down[v] = ClampToByte(v - step);
    }
  }
  return ScanPairWith(
      TargetBitmap, SourceBitmap, &d, nullptr,
      [](const TPixelRef& p, int& h, int& v, const TLines& lines, void* data, bool&) {
        const auto& d = *static_cast<const TData*>(data);
        int avg[ChannelCount];
        NeighbourAverage(lines, d.Width, d.Height, h / BytesPerPixel, v, d.Radius, d.Selection, avg);
        for (int c = 0; c < ChannelCount; ++c) {
          if (!d.Selection[c]) continue;
          const int value = *p[c];
          if (ClampToByte(avg[c] - d.Difference) <= value && value <= ClampToByte(avg[c] + d.Difference))
            continue;
          *p[c] = value > avg[c] ? d.Up[value] : d.Down[value];
        }
      });
}

bool TEffects::SmartBlur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, TRadius Radius, TRadius BlurRadius,
                         uint8_t Difference, TChannel Channel) {
  return SmartBlur(SourceBitmap, TargetBitmap, OnlyChannel(Channel), Radius, BlurRadius, Difference);
}

bool TEffects::SmartBlur(TBitmap* SourceBitmap, TBitmap* TargetBitmap, const TSelection& ASelection,
                         TRadius ARadius, TRadius BlurRadius, uint8_t ADifference) {
  if (!HasChannel(ASelection)) return false;
  CheckRadius(ARadius);
  CheckRadius(BlurRadius);
  if (SourceBitmap == nullptr || TargetBitmap == nullptr) return false;
  CopyInto(SourceBitmap, TargetBitmap);
  TBitmap& mask = *FMaskBitmap;
  mask.SetSize(SourceBitmap->Width(), SourceBitmap->Height());
  mask.SetPixelFormat(vcl::pf32bit);
  struct TData {
    TSelection Selection;
    int Radius, Width, Height, Difference;
    TLines MaskLines;
    TPixel Smooth, Edge;
  } d{ASelection,  ARadius, SourceBitmap->Width(), SourceBitmap->Height(),
      ADifference, {},      FPositivePixel,        FNegativePixel};
  d.MaskLines.resize(mask.Height());
  for (int i = 0; i < mask.Height(); ++i) d.MaskLines[i] = mask.ScanLine(i);
  const bool scanned = ScanPairWith(
      SourceBitmap, TargetBitmap, &d, nullptr,
      [](const TPixelRef& p, int& h, int& v, const TLines& lines, void* data, bool&) {
        const auto& d = *static_cast<const TData*>(data);
        int avg[ChannelCount];
        NeighbourAverage(lines, d.Width, d.Height, h / BytesPerPixel, v, d.Radius, d.Selection, avg);
        bool smooth = true;
        for (int c = 0; c < ChannelCount && smooth; ++c) {
          if (!d.Selection[c]) continue;
          const int value = *p[c];
          smooth = ClampToByte(avg[c] - d.Difference) <= value && value <= ClampToByte(avg[c] + d.Difference);
        }
        // Colour only: the fourth byte is set for the whole mask afterwards.
        const TPixel& colour = smooth ? d.Smooth : d.Edge;
        uint8_t* m = d.MaskLines[v] + h;
        m[chBlue] = colour[chBlue];
        m[chGreen] = colour[chGreen];
        m[chRed] = colour[chRed];
      });
  if (!scanned) return false;
  FillUnmasked(&mask, chAlpha, FPositivePixel[chAlpha]);
  bool result;
  {
    TMaskedSwap on(*this, true);
    result = Blur(SourceBitmap, TargetBitmap, ASelection, BlurRadius);
  }
  FMaskBitmap = std::make_unique<TBitmap>();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Cell effects

namespace {

// Columns, rows and cells of the grid; range 0 (outside the shapes) counts as a cell when the
// area outside is not transparent.
struct TGrid {
  int64_t Columns = 0, Rows = 0, Cells = 0;
  int Extra = 0;
};

TGrid MakeGrid(const TBitmap& b, TSize size, bool transparentRange) {
  TGrid g;
  g.Columns = b.Width() / size.cx + (b.Width() % size.cx > 0 ? 1 : 0);
  g.Rows = b.Height() / size.cy + (b.Height() % size.cy > 0 ? 1 : 0);
  g.Extra = transparentRange ? 0 : 1;
  g.Cells = g.Columns * g.Rows + g.Extra;
  return g;
}

void AllocateSums(TRowData& rowData, std::vector<int>& count, const TSelection& sel, int64_t cells) {
  for (int c = 0; c < ChannelCount; ++c)
    if (sel[c]) rowData[c].assign(size_t(cells), 0);
  count.assign(size_t(cells), 0);
}

}  // namespace

bool TEffects::Pixelate(TBitmap* Bitmap, TSize Size, TChannel Channel) {
  return Pixelate(Bitmap, OnlyChannel(Channel), Size);
}

bool TEffects::Pixelate(TBitmap* Bitmap, const TSelection& ASelection, TSize ASize) {
  if (!HasChannel(ASelection)) return false;
  RTL_ASSERT(ASize.cx >= 1 && ASize.cy >= 1, "The cell size must be at least 1 x 1");
  if (Bitmap == nullptr) return false;
  const TGrid grid = MakeGrid(*Bitmap, ASize, FTransparentRange);
  if (grid.Cells <= grid.Extra) return false;
  TPixelateData d;
  d.Selection = ASelection;
  d.PixelateType = ptGet;
  AllocateSums(d.RowData, d.Count, ASelection, grid.Cells);
  const TScanRangeEvent handler = [](const TPixelRef& p, int&, int&, int i, const TRect&, void* data, bool&) {
    auto& d = *static_cast<TPixelateData*>(data);
    if (i < 0 || size_t(i) >= d.Count.size()) return;
    if (d.PixelateType == ptGet) {
      for (int c = 0; c < ChannelCount; ++c)
        if (d.Selection[c]) d.RowData[c][i] += *p[c];
      ++d.Count[i];
    } else if (d.Count[i] > 0) {
      for (int c = 0; c < ChannelCount; ++c)
        if (d.Selection[c]) *p[c] = static_cast<uint8_t>(d.RowData[c][i] / d.Count[i]);
    }
  };
  TEventSwap<TScanRangeEvent> swap(FOnScanRange, handler);
  if (!ScanRange(Bitmap, ASize, &d, nullptr, nullptr)) return false;
  d.PixelateType = ptSet;
  const bool done = ScanRange(Bitmap, ASize, &d, FRangeBitmap.get(), nullptr);
  // The cell map is as large as the picture and every call builds its own: not kept after.
  FRangeBitmap->SetSize(0, 0);
  return done;
}

bool TEffects::RoughBlur(TBitmap* Bitmap, TSize Size, TRadius Radius, bool Fast, TChannel Channel) {
  return RoughBlur(Bitmap, OnlyChannel(Channel), Size, Radius, Fast);
}

bool TEffects::RoughBlur(TBitmap* Bitmap, const TSelection& ASelection, TSize ASize, TRadius ARadius,
                         bool AFast) {
  if (!HasChannel(ASelection)) return false;
  RTL_ASSERT(ASize.cx >= 1 && ASize.cy >= 1, "The cell size must be at least 1 x 1");
  CheckRadius(ARadius);
  if (Bitmap == nullptr) return false;
  const TGrid grid = MakeGrid(*Bitmap, ASize, FTransparentRange);
  if (grid.Cells <= grid.Extra) return false;
  TRoughBlurData d;
  d.Selection = ASelection;
  d.Size = MakeSize(static_cast<int>(grid.Columns), static_cast<int>(grid.Rows));
  d.Radius = ARadius;
  d.Fast = AFast;
  d.PixelateType = ptGet;
  d.RangeCount = static_cast<int>(grid.Cells);
  AllocateSums(d.RowData, d.Count, ASelection, grid.Cells);
  const TScanRangeEvent handler = [](const TPixelRef& p, int&, int&, int i, const TRect&, void* data, bool&) {
    auto& d = *static_cast<TRoughBlurData*>(data);
    if (i < 0 || i >= d.RangeCount) return;
    if (d.PixelateType == ptGet) {
      for (int c = 0; c < ChannelCount; ++c)
        if (d.Selection[c]) d.RowData[c][i] += *p[c];
      ++d.Count[i];
      return;
    }
    // The averages of the cells around, taken by cell number: one row of cells is Columns
    // numbers apart, so k may run on from the end of one cell row into the next.
    const int64_t columns = d.Size.cx;
    const int64_t reach = d.Radius * columns;
    const int64_t step = d.Fast ? reach : columns;
    for (int c = 0; c < ChannelCount; ++c) {
      if (!d.Selection[c]) continue;
      int64_t total = 0;
      int count = 0;
      for (int64_t j = i - reach; j <= i + reach; j += step) {
        for (int64_t k = j - d.Radius; k <= j + d.Radius; ++k) {
          if (k < 0) continue;
          if (k >= d.RangeCount) break;
          if (d.Count[k] != 0) {
            total += d.RowData[c][k] / d.Count[k];
            ++count;
          }
        }
      }
      if (count > 0) *p[c] = static_cast<uint8_t>(total / count);
    }
  };
  TEventSwap<TScanRangeEvent> swap(FOnScanRange, handler);
  if (!ScanRange(Bitmap, ASize, &d, nullptr, nullptr)) return false;
  d.PixelateType = ptSet;
  const bool done = ScanRange(Bitmap, ASize, &d, FRangeBitmap.get(), nullptr);
  // The cell map is as large as the picture and every call builds its own: not kept after.
  FRangeBitmap->SetSize(0, 0);
  return done;
}

}  // namespace effects
