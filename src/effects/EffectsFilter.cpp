// Neighbourhood filters (pair scans that read an unchanged copy) and the cell effects (two range
// scans: collect the cell sums, then write the cell averages).
#include <algorithm>
#include <cmath>
#include <cstring>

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
  // The same rule, 'value' against its window's average, is then shared by both ways.
  const auto sharpen = [](const TData& d, uint8_t* p, const int avg[ChannelCount]) {
    for (int c = 0; c < ChannelCount; ++c) {
      if (!d.Selection[c]) continue;
      const int value = p[c];
      if (ClampToByte(avg[c] - d.Difference) <= value && value <= ClampToByte(avg[c] + d.Difference))
        continue;
      p[c] = value > avg[c] ? d.Up[value] : d.Down[value];
    }
  };
  if (SourceBitmap != TargetBitmap) {
    // The window sums slide along the rows and columns instead of being summed anew per pixel.
    if (SourceBitmap->Empty() || TargetBitmap->Empty()) return false;
    SourceBitmap->SetPixelFormat(vcl::pf32bit);
    TargetBitmap->SetPixelFormat(vcl::pf32bit);
    const int width = d.Width, height = d.Height, r = d.Radius;
    TBitmap* mask = CoveringMask(width, height);
    // Division by a multiply: the sums stay below 2^15 and the divisors below 121, for which
    // (n * ceil(2^32 / d)) >> 32 is exactly n div d.
    std::array<uint64_t, 122> reciprocal{};
    for (uint64_t k = 1; k < reciprocal.size(); ++k) reciprocal[k] = ((uint64_t(1) << 32) + k - 1) / k;
    // Per column and channel, the sum over the window's rows.
    std::vector<int> column(size_t(width) * ChannelCount, 0);
    const auto addRow = [&](int y, int sign) {
      const uint8_t* row = SourceBitmap->ScanLine(y);
      for (size_t i = 0; i < column.size(); ++i) column[i] += sign * row[i];
    };
    for (int y = 0; y <= std::min(r, height - 1); ++y) addRow(y, 1);
    for (int y = 0; y < height; ++y) {
      if (y > 0 && y + r < height) addRow(y + r, 1);
      if (y - r - 1 >= 0) addRow(y - r - 1, -1);
      const int rowsIn = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
      const uint8_t* source = SourceBitmap->ScanLine(y);
      uint8_t* target = TargetBitmap->ScanLine(y);
      const uint8_t* maskRow = mask ? mask->ScanLine(y) : nullptr;
      int sum[ChannelCount] = {0, 0, 0, 0};
      for (int x = 0; x <= std::min(r, width - 1); ++x)
        for (int c = 0; c < ChannelCount; ++c) sum[c] += column[size_t(x) * ChannelCount + c];
      for (int x = 0; x < width; ++x) {
        if (x > 0 && x + r < width)
          for (int c = 0; c < ChannelCount; ++c) sum[c] += column[size_t(x + r) * ChannelCount + c];
        if (x - r - 1 >= 0)
          for (int c = 0; c < ChannelCount; ++c) sum[c] -= column[size_t(x - r - 1) * ChannelCount + c];
        if (maskRow && !MaskSelects(maskRow, x)) continue;
        const int others = (std::min(x + r, width - 1) - std::max(x - r, 0) + 1) * rowsIn - 1;
        const uint8_t* self = source + size_t(x) * 4;
        int avg[ChannelCount];
        for (int c = 0; c < ChannelCount; ++c)
          avg[c] = others > 0 ? int((uint64_t(sum[c] - self[c]) * reciprocal[size_t(others)]) >> 32) : 0;
        sharpen(d, target + size_t(x) * 4, avg);
      }
    }
    return true;
  }
  // In place: the scan reads the rows as they are being changed.
  return ScanPairWith(TargetBitmap, SourceBitmap, &d, nullptr,
                      [sharpen](const TPixelRef& p, int& h, int& v, const TLines& lines, void* data, bool&) {
                        const auto& d = *static_cast<const TData*>(data);
                        int avg[ChannelCount];
                        NeighbourAverage(lines, d.Width, d.Height, h / BytesPerPixel, v, d.Radius,
                                         d.Selection, avg);
                        sharpen(d, p[chBlue], avg);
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

// The two range scans of the mosaic, run a band of cell rows at a time: the sums (and for
// rectangles the cell map) exist only for the band and the cell rows whose shapes reach into it,
// never for the whole picture. Every pixel gets what the two whole-picture scans give it.
bool TEffects::Pixelate(TBitmap* Bitmap, const TSelection& ASelection, TSize ASize) {
  if (!HasChannel(ASelection)) return false;
  RTL_ASSERT(ASize.cx >= 1 && ASize.cy >= 1, "The cell size must be at least 1 x 1");
  if (Bitmap == nullptr) return false;
  const TGrid grid = MakeGrid(*Bitmap, ASize, FTransparentRange);
  if (grid.Cells <= grid.Extra) return false;
  Bitmap->SetPixelFormat(vcl::pf32bit);
  const int width = Bitmap->Width(), height = Bitmap->Height();
  const int64_t cy = ASize.cy, columns = grid.Columns, rows = grid.Rows, cells = grid.Cells;
  const TRangeGrid numbering = MakeRangeGrid(width, height, ASize, FTransparentRange);
  const bool extra = grid.Extra != 0;

  // The scans' masking: the component's mask, when it covers the bitmap.
  TBitmap* mask = CoveringMask(width, height);
  const auto selected = [&](int y, int x) { return MaskSelects(mask->ScanLine(y), x); };
  uint32_t keep = 0;  // the bytes the mosaic leaves alone
  for (int c = 0; c < ChannelCount; ++c)
    if (!ASelection[c]) keep |= uint32_t(0xFF) << (8 * c);

  // Cell rows a shape reaches beyond its own (a few pixels); rectangles stay in their cell.
  constexpr int64_t kShapeReach = 3;
  const bool rect = FRangeType == rtRect;
  const int64_t reach = rect ? 0 : (kShapeReach + cy - 1) / cy;
  const int64_t bandRows = std::max<int64_t>(1, 64 / cy);
  const auto pixelRow = [&](int64_t cellRow) { return std::min<int64_t>(cellRow * cy, height); };

  // Shapes are drawn through the canvas, whose cut at the picture's edge a band could not
  // repeat pixel for pixel: their map is drawn whole, once (24 bits, never converted).
  if (!rect) BuildRangeBitmap(width, height, ASize);
  // The cell numbers of the pixel rows of cell rows [mapFrom, ...), row after row.
  std::vector<int32_t> map;
  int64_t mapFrom = 0;
  std::vector<int32_t> rowCells(size_t(width), 0);
  const auto appendMap = [&](int64_t from, int64_t to) {
    const int64_t top = pixelRow(from), bottom = pixelRow(to);
    size_t at = map.size();
    map.resize(at + size_t(bottom - top) * width);
    if (rect) {
      for (int64_t g = from; g < to; ++g) {
        int64_t n = numbering.Base + g * columns;
        for (int64_t X = 0; X < width; X += ASize.cx, ++n) {
          const int number = ResolveRangeNumber(numbering, int(n & 0xFFFFFF), int(X), int(g * cy));
          std::fill(rowCells.begin() + X, rowCells.begin() + std::min<int64_t>(X + ASize.cx, width), number);
        }
        for (int64_t y = pixelRow(g); y < pixelRow(g + 1); ++y, at += size_t(width))
          std::memcpy(map.data() + at, rowCells.data(), size_t(width) * 4);
      }
      return;
    }
    for (int64_t y = top; y < bottom; ++y) {
      const uint8_t* p = FRangeBitmap->ScanLine(int(y));
      for (int x = 0; x < width; ++x, p += 3)
        map[at++] = ResolveRangeNumber(numbering, p[2] | (p[1] << 8) | (p[0] << 16), x, int(y));
    }
  };
  const auto mapRow = [&](int64_t y) { return map.data() + size_t(y - pixelRow(mapFrom)) * width; };

  // Range 0 (outside the shapes) is one cell spread over the whole picture: summed first.
  int64_t sum0[ChannelCount] = {0, 0, 0, 0};
  int64_t count0 = 0;
  if (extra) {
    for (int64_t a = 0; a < rows; a += bandRows) {
      map.clear();
      mapFrom = a;
      appendMap(a, std::min(a + bandRows, rows));
      for (int64_t y = pixelRow(a); y < pixelRow(std::min(a + bandRows, rows)); ++y) {
        const int32_t* m = mapRow(y);
        const uint8_t* p = Bitmap->ScanLine(int(y));
        for (int x = 0; x < width; ++x)
          if (m[x] == 0 && (!mask || selected(int(y), x))) {
            for (int c = 0; c < ChannelCount; ++c)
              if (ASelection[c]) sum0[c] += p[x * 4 + c];
            ++count0;
          }
      }
    }
    map.clear();
    mapFrom = 0;
  }
  uint32_t average0 = 0;
  for (int c = 0; c < ChannelCount; ++c)
    if (ASelection[c] && count0 > 0) average0 |= uint32_t(sum0[c] / count0) << (8 * c);

  // Sums and pixel counts of the cells of cell rows [lo, hi).
  TPixelateData d;
  d.Selection = ASelection;
  int64_t lo = 0;
  std::vector<uint32_t> average;
  int64_t written = 0;  // cell rows written so far
  for (int64_t a = 0; a < rows; a += bandRows) {
    const int64_t b = std::min(a + bandRows, rows);
    // A written row needs every cell whose shape reaches into it, and a cell is complete once
    // the rows it reaches are read: rows are written 2 * reach cell rows behind the reading.
    const int64_t writeTo = b == rows ? rows : std::max(written, b - 2 * reach);
    const int64_t keepFrom = written;
    map.erase(map.begin(), map.begin() + (pixelRow(keepFrom) - pixelRow(mapFrom)) * width);
    mapFrom = keepFrom;
    appendMap(a, b);

    const int64_t newLo = std::max<int64_t>(0, written - reach), newHi = std::min(rows, b + reach);
    const size_t drop = size_t((newLo - lo) * columns), size = size_t((newHi - newLo) * columns);
    for (int c = 0; c < ChannelCount; ++c)
      if (ASelection[c]) {
        d.RowData[c].erase(d.RowData[c].begin(), d.RowData[c].begin() + drop);
        d.RowData[c].resize(size, 0);
      }
    d.Count.erase(d.Count.begin(), d.Count.begin() + drop);
    d.Count.resize(size, 0);
    lo = newLo;
    const int64_t first = numbering.Base + lo * columns;  // the cell number of window entry 0
    const auto entry = [&](int32_t i) -> int64_t {
      if (i < 0 || i >= cells || (extra && i == 0)) return -1;
      const int64_t k = i - first;
      return k < int64_t(size) ? k : -1;
    };

    // Collect the cell rows just mapped.
    for (int64_t y = pixelRow(a); y < pixelRow(b); ++y) {
      const int32_t* m = mapRow(y);
      const uint8_t* p = Bitmap->ScanLine(int(y));
      for (int x = 0; x < width; ++x, p += 4) {
        const int64_t k = entry(m[x]);
        if (k < 0 || (mask && !selected(int(y), x))) continue;
        for (int c = 0; c < ChannelCount; ++c)
          if (ASelection[c]) d.RowData[c][size_t(k)] += p[c];
        ++d.Count[size_t(k)];
      }
    }
    if (writeTo == written) continue;

    // Write the rows whose cells are complete.
    average.assign(size, 0);
    for (size_t k = 0; k < size; ++k) {
      if (d.Count[k] == 0) continue;
      uint32_t v = 0;
      for (int c = 0; c < ChannelCount; ++c)
        if (ASelection[c]) v |= uint32_t(d.RowData[c][k] / d.Count[k]) << (8 * c);
      average[k] = v;
    }
    for (int64_t y = pixelRow(written); y < pixelRow(writeTo); ++y) {
      const int32_t* m = mapRow(y);
      uint8_t* p = Bitmap->ScanLine(int(y));
      for (int x = 0; x < width; ++x, p += 4) {
        const int32_t i = m[x];
        uint32_t v;
        if (extra && i == 0) {
          if (count0 == 0) continue;
          v = average0;
        } else {
          const int64_t k = entry(i);
          if (k < 0 || d.Count[size_t(k)] == 0) continue;
          v = average[size_t(k)];
        }
        if (mask && !selected(int(y), x)) continue;
        uint32_t old;
        std::memcpy(&old, p, 4);
        v = (old & keep) | (v & ~keep);
        std::memcpy(p, &v, 4);
      }
    }
    written = writeTo;
  }
  // The cell map is as large as the picture and every call builds its own: not kept after.
  FRangeBitmap->SetSize(0, 0);
  return true;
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
