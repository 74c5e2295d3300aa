// The pixel-scan engine: plain, pair, range and bit scans.
#include "effects/Effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/EffectsUtil.h"

namespace effects {

namespace {

uint32_t PixelWord(const TPixel& p) {
  uint32_t w;
  std::memcpy(&w, p.data(), sizeof w);
  return w;
}

// What the range scan hands its dispatcher through the pair scan.
struct TRangeScanData {
  TRangeGrid Grid;
  void* Data = nullptr;
};

}  // namespace

TCustomEffects::TCustomEffects()
    : FMaskBitmap(std::make_unique<TBitmap>()),
      FRangeBitmap(std::make_unique<TBitmap>()),
      FShapePoints(std::make_unique<TShapePoints>()) {}

TCustomEffects::~TCustomEffects() = default;

std::unique_ptr<TBitmap> TCustomEffects::SetMaskBitmap(std::unique_ptr<TBitmap> value) {
  RTL_ASSERT(value != nullptr, "The mask bitmap must exist");
  std::swap(FMaskBitmap, value);
  return value;
}

std::unique_ptr<TShapePoints> TCustomEffects::SetShapePoints(std::unique_ptr<TShapePoints> value) {
  RTL_ASSERT(value != nullptr, "The shape points must exist");
  std::swap(FShapePoints, value);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Plain scan

bool TCustomEffects::ScanBitmap(TBitmap* Bitmap, void* Data, TBitmap* Mask) {
  if (Bitmap == nullptr || Bitmap->Empty()) return false;
  Bitmap->SetPixelFormat(vcl::pf32bit);
  bool masked = FMasked;
  if (masked) {
    if (Mask == nullptr && !FMaskBitmap->Empty()) Mask = FMaskBitmap.get();
    masked = Mask != nullptr;
  }
  if (masked && (Mask->Width() < Bitmap->Width() || Mask->Height() < Bitmap->Height())) {
    // The component's own mask is never stretched; a caller's work bitmap receives it stretched.
    if (Mask == FMaskBitmap.get())
      masked = false;
    else
      ComputeMask(Mask, MakeSize(Bitmap->Width(), Bitmap->Height()), true);
  }
  if (masked) {
    Mask->SetPixelFormat(vcl::pf32bit);
    ScanRows<true>(Bitmap, Mask, Data);
  } else {
    ScanRows<false>(Bitmap, nullptr, Data);
  }
  return true;
}

TBitmap* TCustomEffects::CoveringMask(int Width, int Height) {
  if (!FMasked || FMaskBitmap->Empty() || FMaskBitmap->Width() < Width || FMaskBitmap->Height() < Height)
    return nullptr;
  FMaskBitmap->SetPixelFormat(vcl::pf32bit);
  return FMaskBitmap.get();
}

template <bool Masked>
void TCustomEffects::ScanRows(TBitmap* Bitmap, TBitmap* Mask, void* Data) {
  const int height = Bitmap->Height();
  // A pixel needs all four bytes inside the row; for aligned positions this is "HorzIndex < row length".
  const int lastStart = Bitmap->Width() * BytesPerPixel - BytesPerPixel;
  const uint32_t positive = PixelWord(FPositivePixel);
  int v = 0;
  while (v < height) {
    uint8_t* row = Bitmap->ScanLine(v);
    const uint8_t* maskRow = Masked ? Mask->ScanLine(v) : nullptr;
    int h = 0;
    bool moved = false;
    while (h <= lastStart) {
      moved = false;
      bool selected = true;
      if constexpr (Masked) {
        uint32_t m;
        std::memcpy(&m, maskRow + h, sizeof m);
        selected = m == positive;
      }
      if (selected) {
        uint8_t* p = row + h;
        const TPixelRef ref{p, p + 1, p + 2, p + 3};
        bool goOn = true;
        moved = DoScan(ref, h, v, Data, goOn);
        if (!goOn) return;
        if (moved) {
          if (v >= height) return;
          RTL_ASSERT(h >= 0 && v >= 0, "A scan handler moved before the first pixel");
          row = Bitmap->ScanLine(v);
          if constexpr (Masked) maskRow = Mask->ScanLine(v);
          continue;
        }
      }
      h += BytesPerPixel;
    }
    // A move at the end of a row goes on in the row the handler chose, from its start.
    if (!moved) ++v;
  }
}

bool TCustomEffects::DoScan(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                            bool& Continue) {
  if (!FOnScan) {
    Continue = false;
    return false;
  }
  const int h = HorzIndex, v = VertIndex;
  FOnScan(PixelRef, HorzIndex, VertIndex, Data, Continue);
  return HorzIndex != h || VertIndex != v;
}

// ---------------------------------------------------------------------------------------------
// Pair scan: a plain scan whose OnScan is the pair dispatcher.

bool TCustomEffects::ScanPair(TBitmap* SourceBitmap, TBitmap* TargetBitmap, void* Data, TBitmap* Mask) {
  if (SourceBitmap == nullptr || TargetBitmap == nullptr || SourceBitmap->Empty() || TargetBitmap->Empty())
    return false;
  TargetBitmap->SetPixelFormat(vcl::pf32bit);
  TPairData pair;
  pair.Data = Data;
  pair.Lines.resize(TargetBitmap->Height());
  for (int i = 0; i < TargetBitmap->Height(); ++i) pair.Lines[i] = TargetBitmap->ScanLine(i);
  TEventSwap<TScanEvent> swap(FOnScan, [this](const TPixelRef& ref, int& h, int& v, void* d, bool& c) {
    DoScanPair(ref, h, v, d, c);
  });
  return ScanBitmap(SourceBitmap, &pair, Mask);
}

void TCustomEffects::DoScanPair(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                                bool& Continue) {
  if (!FOnScanPair) return;
  auto* pair = static_cast<TPairData*>(Data);
  FOnScanPair(PixelRef, HorzIndex, VertIndex, pair->Lines, pair->Data, Continue);
}

// ---------------------------------------------------------------------------------------------
// Range scan: a pair scan over the bitmap and its cell map, whose OnScanPair is the range dispatcher.

bool TCustomEffects::ScanRange(TBitmap* Bitmap, TSize ASize, void* AData, TBitmap* Range, TBitmap* Mask) {
  if (Bitmap == nullptr || Bitmap->Empty()) return false;
  RTL_ASSERT(ASize.cx >= 1 && ASize.cy >= 1, "The cell size must be at least 1 x 1");
  const int width = Bitmap->Width(), height = Bitmap->Height();
  if (Range == nullptr || Range->Width() != width || Range->Height() != height) {
    BuildRangeBitmap(width, height, ASize);
    Range = FRangeBitmap.get();
  }
  TRangeScanData range;
  range.Grid = MakeRangeGrid(width, height, ASize, FTransparentRange);
  range.Data = AData;
  TEventSwap<TScanPairEvent> swap(
      FOnScanPair, [this](const TPixelRef& ref, int& h, int& v, const TLines& lines, void* d, bool& c) {
        DoScanRange(ref, h, v, lines, d, c);
      });
  return ScanPair(Bitmap, Range, &range, Mask);
}

void TCustomEffects::BuildRangeBitmap(int Width, int Height, TSize ASize) {
  TBitmap& range = *FRangeBitmap;
  // Rectangles are written straight in the 32-bit layout the pair scan reads, so the map is
  // never converted (which would hold it twice).
  range.SetPixelFormat(FRangeType == rtRect ? vcl::pf32bit : vcl::pf24bit);
  range.SetSize(Width, Height);
  vcl::TCanvas& canvas = range.Canvas();
  canvas.Brush().Style = vcl::bsSolid;
  canvas.Pen().Style = vcl::psSolid;
  canvas.Pen().Width = 1;
  canvas.Brush().Color = FTransparentRange ? rtl::clWhite : rtl::clBlack;
  canvas.FillRect(rtl::Rect(0, 0, Width, Height));

  const int cx = ASize.cx, cy = ASize.cy;
  int64_t number = FTransparentRange ? 0 : 1;
  if (FRangeType == rtRect) {
    // Rectangles tile the bitmap: each row is written once, cell colour after cell colour, which
    // gives the same pixels as filling every cell through the canvas, without a call per cell.
    canvas.Flush();
    std::vector<uint8_t> row(size_t(Width) * 4);
    for (int64_t Y = 0; Y < Height; Y += cy) {
      for (int64_t X = 0, n = number; X < Width; X += cx, ++n) {
        const uint8_t r = uint8_t(n), g = uint8_t(n >> 8), b = uint8_t(n >> 16);
        for (int64_t x = X; x < std::min<int64_t>(X + cx, Width); ++x) {
          row[x * 4] = b;
          row[x * 4 + 1] = g;
          row[x * 4 + 2] = r;
          row[x * 4 + 3] = 0xFF;
        }
      }
      number += (Width + int64_t(cx) - 1) / cx;
      for (int64_t y = Y; y < std::min<int64_t>(Y + cy, Height); ++y)
        std::memcpy(range.ScanLine(int(y)), row.data(), row.size());
    }
    return;
  }
  // One cell's shape in its colour, through a canvas.
  const auto drawCell = [&](vcl::TCanvas& on, int x, int y, int64_t n) {
    const auto colour = static_cast<rtl::TColor>(n & 0xFFFFFF);
    on.Brush().Color = colour;
    on.Pen().Color = colour;
    switch (FRangeType) {
      case rtRect:
        on.FillRect(rtl::Bounds(x, y, cx, cy));
        break;
      case rtEllipse:
        on.Ellipse(x, y, x + cx, y + cy);
        break;
      case rtFrame:
        on.FrameRect(rtl::Bounds(x, y, cx, cy));
        break;
      case rtStar5: {
        const TPoint a[] = {
            {x + cx / 2, y}, {x + cx - cx / 8, y + cy}, {x + cx / 2, y + cy - cy / 4}, {x + cx / 8, y + cy}};
        on.Polygon(a);
        const TPoint b[] = {{x, y + cy / 3}, {x + cx, y + cy / 3}, {x + cx / 2, y + cy - cy / 4}};
        on.Polygon(b);
        break;
      }
      case rtStar6: {
        const TPoint a[] = {{x + cx / 2, y}, {x + cx, y + cy - cy / 4}, {x, y + cy - cy / 4}};
        on.Polygon(a);
        const TPoint b[] = {{x, y + cy / 4}, {x + cx, y + cy / 4}, {x + cx / 2, y + cy}};
        on.Polygon(b);
        break;
      }
      default:
        FShapePoints->SetRange(MakeRange(x, y, cx, cy));
        FShapePoints->SetShapeType(static_cast<TShapeType>(FRangeType - rtTriangle0));
        on.Polygon(FShapePoints->Points());
        break;
    }
  };
  if (StampRangeShapes(Width, Height, ASize, drawCell)) return;
  // 64-bit steps: a cell as large as the int range must not overflow the walk.
  for (int64_t Y = 0; Y < Height; Y += cy) {
    for (int64_t X = 0; X < Width; X += cx)
      drawCell(canvas, static_cast<int>(X), static_cast<int>(Y), number++);
  }
  canvas.Flush();
}

bool TCustomEffects::StampRangeShapes(int Width, int Height, TSize ASize,
                                      const std::function<void(vcl::TCanvas&, int, int, int64_t)>& drawCell) {
  // A shape drawn whole, away from the bitmap's edges, covers the same pixels wherever it lies:
  // it is drawn once and its pixels are copied into every such cell, and only the cells near an
  // edge (which the edge cuts) go through the canvas. A call per cell would cost seconds for
  // small cells. Where shapes overlap, the later cell keeps the pixel, as in drawing order.
  constexpr int kMargin = 4;  // beyond what any shape reaches outside its cell
  const int cx = ASize.cx, cy = ASize.cy;
  const int64_t columns = (Width + int64_t(cx) - 1) / cx, rows = (Height + int64_t(cy) - 1) / cy;
  const int64_t base = FTransparentRange ? 0 : 1;
  // Cell colours must tell cells and the background apart.
  if (columns * rows + base >= 0xFFFFFF || cx > 4096 || cy > 4096) return false;
  TBitmap stamp;
  stamp.SetPixelFormat(vcl::pf24bit);
  stamp.SetSize(cx + 2 * kMargin, cy + 2 * kMargin);
  {
    vcl::TCanvas& on = stamp.Canvas();
    on.Brush().Style = vcl::bsSolid;
    on.Pen().Style = vcl::psSolid;
    on.Pen().Width = 1;
    on.Brush().Color = rtl::clWhite;
    on.FillRect(rtl::Rect(0, 0, stamp.Width(), stamp.Height()));
    drawCell(on, kMargin, kMargin, 0);
    on.Flush();
  }
  struct TRun {
    int Dy, Dx, Length;
  };
  std::vector<TRun> runs;
  int reach = 0;
  for (int j = 0; j < stamp.Height(); ++j) {
    const uint8_t* p = stamp.ScanLine(j);
    for (int i = 0; i < stamp.Width();) {
      const auto covered = [&](int k) { return p[k * 3] == 0 && p[k * 3 + 1] == 0 && p[k * 3 + 2] == 0; };
      if (!covered(i)) {
        ++i;
        continue;
      }
      int end = i;
      while (end < stamp.Width() && covered(end)) ++end;
      // A shape that reaches the stamp's border could be cut by it.
      if (j == 0 || i == 0 || j == stamp.Height() - 1 || end == stamp.Width()) return false;
      runs.push_back({j - kMargin, i - kMargin, end - i});
      reach = std::max({reach, kMargin - j, j + 1 - kMargin - cy, kMargin - i, end - kMargin - cx});
      i = end;
    }
  }
  // Cells whose shapes may overlap: this many cells away (a cut shape may differ by a pixel).
  const int64_t nearX = (reach + 1 + cx - 1) / cx, nearY = (reach + 1 + cy - 1) / cy;
  std::vector<bool> edgeRow(static_cast<size_t>(rows)), edgeColumn(static_cast<size_t>(columns));
  for (int64_t r = 0; r < rows; ++r) edgeRow[size_t(r)] = r * cy < kMargin || r * cy + cy + kMargin > Height;
  for (int64_t c = 0; c < columns; ++c)
    edgeColumn[size_t(c)] = c * cx < kMargin || c * cx + cx + kMargin > Width;
  const auto edge = [&](int64_t r, int64_t c) { return edgeRow[size_t(r)] || edgeColumn[size_t(c)]; };
  TBitmap& range = *FRangeBitmap;
  vcl::TCanvas& canvas = range.Canvas();
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < columns; ++c)
      if (edge(r, c)) drawCell(canvas, int(c * cx), int(r * cy), base + r * columns + c);
  canvas.Flush();
  std::vector<int64_t> later;  // the colours of cut cells drawn after the one being stamped
  for (int64_t r = 0; r < rows; ++r) {
    if (edgeRow[size_t(r)]) continue;
    bool rowNearEdge = false;
    for (int64_t i = r; i <= std::min(rows - 1, r + nearY); ++i)
      rowNearEdge = rowNearEdge || edgeRow[size_t(i)];
    for (int64_t c = 0; c < columns; ++c) {
      if (edgeColumn[size_t(c)]) continue;
      later.clear();
      bool nearEdge = rowNearEdge;
      for (int64_t k = std::max<int64_t>(0, c - nearX); k <= std::min(columns - 1, c + nearX); ++k)
        nearEdge = nearEdge || edgeColumn[size_t(k)];
      if (nearEdge)
        for (int64_t i = r; i <= std::min(rows - 1, r + nearY); ++i)
          for (int64_t k = std::max<int64_t>(0, c - nearX); k <= std::min(columns - 1, c + nearX); ++k)
            if ((i > r || k > c) && edge(i, k)) later.push_back(base + i * columns + k);
      const int64_t n = base + r * columns + c;
      const uint8_t b = uint8_t(n >> 16), g = uint8_t(n >> 8), red = uint8_t(n);
      for (const TRun& run : runs) {
        uint8_t* p = range.ScanLine(int(r * cy + run.Dy)) + (c * cx + run.Dx) * 3;
        for (int i = 0; i < run.Length; ++i, p += 3) {
          if (!later.empty() &&
              std::find(later.begin(), later.end(), int64_t(p[0]) << 16 | p[1] << 8 | p[2]) != later.end())
            continue;
          p[0] = b;
          p[1] = g;
          p[2] = red;
        }
      }
    }
  }
  return true;
}

void TCustomEffects::DoScanRange(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex,
                                 const TLines& Lines, void* Data, bool& Continue) {
  if (!FOnScanRange) return;
  auto* range = static_cast<TRangeScanData*>(Data);
  const int px = HorzIndex / BytesPerPixel;
  const uint8_t* p = Lines[VertIndex] + px * BytesPerPixel;
  const int number = ResolveRangeNumber(range->Grid, p[2] | (p[1] << 8) | (p[0] << 16), px, VertIndex);
  if (number < 0) return;
  const int cx = range->Grid.Size.cx, cy = range->Grid.Size.cy;
  TRect rect;
  rect.Left = px - px % cx;
  rect.Top = VertIndex - VertIndex % cy;
  rect.Right = rect.Left + cx;
  rect.Bottom = rect.Top + cy;
  FOnScanRange(PixelRef, HorzIndex, VertIndex, number, rect, range->Data, Continue);
}

// ---------------------------------------------------------------------------------------------
// Bit scan

namespace {

bool ScanConvertsTo8Bit(vcl::TPixelFormat pf) {
  return pf == vcl::pfDevice || pf == vcl::pf1bit || pf == vcl::pf4bit;
}

int ScanPixelBytes(vcl::TPixelFormat pf) { return ScanConvertsTo8Bit(pf) ? 1 : PixelFormatBytes[pf]; }

}  // namespace

int TCustomEffects::GetBitmapCapacity(const TBitmap* Bitmap) {
  if (Bitmap == nullptr) return 0;
  return static_cast<int>(int64_t(Bitmap->Width()) * Bitmap->Height() *
                          ScanPixelBytes(Bitmap->PixelFormat()) / 8);
}

void TCustomEffects::CheckBitScan(int64_t StreamSize, const TBitmap* Bitmap,
                                  TDistributionType DistributionType, TFactor Factor, int Start) {
  RTL_ASSERT(Bitmap != nullptr, "The bitmap must exist");
  RTL_ASSERT(Start >= 0, "The first carrier byte must not be negative");
  RTL_ASSERT(DistributionType == dtEven || Factor >= 1, "The carrier spacing must be at least 1");
  if (StreamSize <= 0) throw EStreamError("The data size is zero");
  const int64_t bits = StreamSize * 8;
  const int64_t needed = DistributionType == dtCustom ? bits * Factor : bits;
  const int64_t rowBytes = int64_t(Bitmap->Width()) * ScanPixelBytes(Bitmap->PixelFormat());
  const int64_t available = Bitmap->Height() * rowBytes - Start;
  if (available < needed) throw EBitmapError("Out of bitmap space");
}

void TCustomEffects::ScanBitmap(rtl::TMemoryStream& Stream, TBitmap* Bitmap, TScanType ScanType,
                                TDistributionType DistributionType, TFactor Factor, int Start) {
  // Checked before the bitmap is converted, so that a refused scan leaves it as it was.
  CheckBitScan(Stream.Size(), Bitmap, DistributionType, Factor, Start);
  if (ScanConvertsTo8Bit(Bitmap->PixelFormat())) Bitmap->SetPixelFormat(vcl::pf8bit);

  const int64_t bits = Stream.Size() * 8;
  const int64_t rowBytes = int64_t(Bitmap->Width()) * PixelFormatBytes[Bitmap->PixelFormat()];
  const int64_t available = Bitmap->Height() * rowBytes - Start;
  const int64_t step = DistributionType == dtEven ? available / bits : Factor;
  uint8_t* memory = Stream.Memory();

  int64_t k = 0;
  int64_t x = 0;
  for (int64_t r = Start / rowBytes; r < Bitmap->Height() && k < bits; ++r) {
    if (x >= rowBytes) x -= rowBytes;
    uint8_t* row = Bitmap->ScanLine(static_cast<int>(r));
    const int64_t rowStart = r * rowBytes;
    for (; x < rowBytes && k < bits; x += step) {
      if (rowStart + x < Start) continue;
      if (ScanType == stImport)
        DoImport(row[x], memory, k);
      else
        DoExport(row[x], memory, k);
      ++k;
    }
  }
}

void TCustomEffects::DoImport(uint8_t& Data, void* P, int64_t BitNumber) {
  if (FOnImport) FOnImport(Data, P, static_cast<int>(BitNumber / 8), static_cast<int>(BitNumber % 8));
}

void TCustomEffects::DoExport(uint8_t Data, void* P, int64_t BitNumber) {
  if (FOnExport) FOnExport(Data, P, static_cast<int>(BitNumber / 8), static_cast<int>(BitNumber % 8));
}

}  // namespace effects
