// Turns, flips and free rotation, inserting one bitmap into another, channels to grey bitmaps
// and back, and data hidden in the lowest bits of the pixel bytes.
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/Effects.h"
#include "effects/EffectsUtil.h"
#include "rtl/RtlMath.h"

namespace effects {

namespace {

// Rounds to nearest while it lives; the caller's mode comes back afterwards.
class TRoundToNearest {
public:
  // Saves the current floating-point rounding mode before switching; copying is deleted so the
  // saved mode is put back exactly once.
  TRoundToNearest() : FSaved(std::fegetround()) { std::fesetround(FE_TONEAREST); }
  ~TRoundToNearest() { std::fesetround(FSaved); }
  TRoundToNearest(const TRoundToNearest&) = delete;
  TRoundToNearest& operator=(const TRoundToNearest&) = delete;

private:
  int FSaved;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Quarter and half turns

bool TEffects::Turn(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background, TTurn turn) {
  // A source that is w wide and h tall; every source pixel is written to exactly one target pixel.
  if (SourceBitmap == nullptr || TargetBitmap == nullptr) return false;
  const int w = SourceBitmap->Width(), h = SourceBitmap->Height();
  const bool sideways = turn == TTurn::RotateLeft || turn == TTurn::RotateRight;
  // A quarter turn swaps the sides, so a 30x20 source gives a 20x30 target.
  TargetBitmap->SetSize(sideways ? h : w, sideways ? w : h);
  // With a mask, only the selected pixels move; the scan stretches the mask into the work bitmap.
  std::unique_ptr<TBitmap> workMask;
  if (FMasked && !FMaskBitmap->Empty()) {
    workMask = std::make_unique<TBitmap>();
    // Only under a mask can target pixels stay unwritten, so the background is filled only then,
    // ignoring the mask.
    if (Background != nullptr) FillUnmasked(TargetBitmap, *Background);
  }
  struct TData {
    int Width, Height;
    TTurn Turn;
  } d{w, h, turn};
  // The callback runs for each source pixel: hi is a byte offset in the row, hence the division by
  // BytesPerPixel, vi is the row, and lines are the target's rows.
  return ScanPairWith(SourceBitmap, TargetBitmap, &d, workMask.get(),
                      [](const TPixelRef& p, int& hi, int& vi, const TLines& lines, void* data, bool&) {
                        const auto& d = *static_cast<const TData*>(data);
                        const int x = hi / BytesPerPixel, y = vi;
                        int tx = x, ty = y;
                        switch (d.Turn) {
                          case TTurn::Mirror:
                            tx = d.Width - 1 - x;
                            break;
                          // Only the row is flipped, so this turns the picture upside down without
                          // mirroring it.
                          case TTurn::Rotate:
                            ty = d.Height - 1 - y;
                            break;
                          case TTurn::RotateAndMirror:
                            tx = d.Width - 1 - x;
                            ty = d.Height - 1 - y;
                            break;
                          // With w=3, h=2, source (0,0) goes to (0,2), the bottom-left of the 2x3
                          // target.
                          case TTurn::RotateLeft:
                            tx = y;
                            ty = d.Width - 1 - x;
                            break;
                          // With w=3, h=2, source (0,0) goes to (1,0), the top-right of the 2x3
                          // target.
                          case TTurn::RotateRight:
                            tx = d.Height - 1 - y;
                            ty = x;
                            break;
                        }
                        uint8_t* t = lines[ty] + tx * BytesPerPixel;
                        // All channels are copied, alpha included.
                        for (int c = 0; c < ChannelCount; ++c) t[c] = *p[c];
                      });
}

bool TEffects::Mirror(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
  return Turn(SourceBitmap, TargetBitmap, Background, TTurn::Mirror);
}
bool TEffects::Rotate(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
  return Turn(SourceBitmap, TargetBitmap, Background, TTurn::Rotate);
}
bool TEffects::RotateAndMirror(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
  return Turn(SourceBitmap, TargetBitmap, Background, TTurn::RotateAndMirror);
}
bool TEffects::RotateLeft(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
  return Turn(SourceBitmap, TargetBitmap, Background, TTurn::RotateLeft);
}
bool TEffects::RotateRight(TBitmap* SourceBitmap, TBitmap* TargetBitmap, PPixel Background) {
  return Turn(SourceBitmap, TargetBitmap, Background, TTurn::RotateRight);
}

// ---------------------------------------------------------------------------------------------
// Rotation by any angle

bool TEffects::RotateCustom(TBitmap* SourceBitmap, TBitmap* TargetBitmap, double ARadians,
                            PPixel Background) {
  RTL_ASSERT(std::isfinite(ARadians), "The angle must be a finite number");
  if (SourceBitmap == nullptr || TargetBitmap == nullptr) return false;
  constexpr double pi = std::numbers::pi;
  constexpr double fullTurn = 2 * pi;
  double angle = ARadians;
  // Huge angles would take ages to bring down turn by turn.
  if (std::fabs(angle) > 1e6) angle = std::fmod(angle, fullTurn);
  while (angle < 0) angle += fullTurn;
  while (angle >= fullTurn) angle -= fullTurn;

  const int w = SourceBitmap->Width(), h = SourceBitmap->Height();
  // A zero angle is a plain opaque copy at the origin over the background.
  if (std::fabs(angle) <= 1e-16) {
    TargetBitmap->SetSize(w, h);
    if (Background != nullptr) FillUnmasked(TargetBitmap, *Background);
    return Insert(SourceBitmap, TargetBitmap, 0, 0, false);
  }
  const auto same = [angle](double value) {
    return std::fabs(angle - value) <= std::max(1e-16, 1e-16 * value);
  };
  // Exact quarter and half turns go to the pixel-exact turns above.
  if (same(pi / 2)) return RotateLeft(SourceBitmap, TargetBitmap, Background);
  if (same(pi)) return RotateAndMirror(SourceBitmap, TargetBitmap, Background);
  if (same(3 * pi / 2)) return RotateRight(SourceBitmap, TargetBitmap, Background);

  // Folds the angle into [0, π/2) so cos and sin are non-negative when sizing the bounding box.
  double reduced;
  if (angle < pi / 2)
    reduced = angle;
  else if (angle < pi)
    reduced = pi - angle;
  else if (angle < 3 * pi / 2)
    reduced = angle - pi;
  else
    reduced = fullTurn - angle;
  const double rc = std::cos(reduced), rs = std::sin(reduced);
  // A 100x50 source at π/6: cos 0.866, sin 0.5, width round(86.6+25) = 112, height round(43.3+50)
  // = 93.
  const int newWidth = static_cast<int>(rtl::Round(w * rc + h * rs));
  const int newHeight = static_cast<int>(rtl::Round(h * rc + w * rs));
  TargetBitmap->SetPixelFormat(vcl::pf32bit);
  TargetBitmap->SetSize(newWidth, newHeight);
  if (Background != nullptr) FillUnmasked(TargetBitmap, *Background);

  std::unique_ptr<TBitmap> workMask;
  // The mask is turned by the same angle with masking switched off, and the corners it leaves
  // uncovered get FNegativePixel, so they select nothing.
  if (FMasked && !FMaskBitmap->Empty()) {
    workMask = std::make_unique<TBitmap>();
    TMaskedSwap off(*this, false);
    const TPixel negative = FNegativePixel;
    RotateCustom(FMaskBitmap.get(), workMask.get(), angle, &negative);
  }

  struct TData {
    int Width, Height, CentreX, CentreY;
    double Cos, Sin;
  } d{w, h, newWidth / 2, newHeight / 2, std::cos(angle), std::sin(angle)};
  // Lives for the whole scan, so the callback's rounding happens under round-to-nearest.
  TRoundToNearest nearest;
  // The scan runs over the target and lines are the source's rows: each target pixel looks back
  // for its source pixel, which leaves no gaps. Pixels that map outside the source keep the
  // background.
  return ScanPairWith(TargetBitmap, SourceBitmap, &d, workMask.get(),
                      [](const TPixelRef& p, int& hi, int& vi, const TLines& lines, void* data, bool&) {
                        const auto& d = *static_cast<const TData*>(data);
                        const int dx = hi / BytesPerPixel - d.CentreX, dy = vi - d.CentreY;
                        // Both centres use integer halves, so the target's centre maps to (w/2,
                        // h/2) of the source.
                        const int64_t sx = rtl::Round(d.Width / 2 + dx * d.Cos - dy * d.Sin);
                        const int64_t sy = rtl::Round(d.Height / 2 + dx * d.Sin + dy * d.Cos);
                        if (sx < 0 || sy < 0 || sx >= d.Width || sy >= d.Height) return;
                        const uint8_t* s = lines[sy] + sx * BytesPerPixel;
                        for (int c = 0; c < ChannelCount; ++c) *p[c] = s[c];
                      });
}

// ---------------------------------------------------------------------------------------------
// Insert

bool TEffects::Insert(TBitmap* SourceBitmap, TBitmap* TargetBitmap, int AX, int AY, bool ATransparent) {
  if (SourceBitmap == nullptr || TargetBitmap == nullptr) return false;
  const TSize targetSize = MakeSize(TargetBitmap->Width(), TargetBitmap->Height());
  auto work = std::make_unique<TBitmap>();
  int x = AX, y = AY;
  // work receives the visible part of the source, and x, y become non-negative. A 50x40 source at
  // AX=-10 in a 30x30 target gives a 30x30 work bitmap placed at x=0.
  if (!ComputeBitmap(SourceBitmap, work.get(), targetSize, x, y)) return false;
  // The mask is read in the target's coordinates, under the placed source.
  std::unique_ptr<TBitmap> workMask;
  if (FMasked && !FMaskBitmap->Empty()) {
    workMask = std::make_unique<TBitmap>();
    ComputeMask(workMask.get(), MakeSize(work->Width(), work->Height()), targetSize, x, y);
  }
  struct TData {
    int X, Y;
    bool Transparent;
  } d{x, y, ATransparent};
  // Runs over work and writes the target pixel at (x + column, y + row).
  return ScanPairWith(work.get(), TargetBitmap, &d, workMask.get(),
                      [](const TPixelRef& p, int& hi, int& vi, const TLines& lines, void* data, bool&) {
                        const auto& d = *static_cast<const TData*>(data);
                        uint8_t* t = lines[d.Y + vi] + (d.X + hi / BytesPerPixel) * BytesPerPixel;
                        if (!d.Transparent) {
                          for (int c = 0; c < ChannelCount; ++c) t[c] = *p[c];
                          return;
                        }
                        // The source's alpha sets the target colour's share: a=255 keeps the
                        // target colour, a=0 takes the source colour. The target's alpha becomes
                        // the source's. The largest sum, 255*255, fits easily in an int.
                        const int a = *p[chAlpha];
                        for (int c = chBlue; c <= chRed; ++c)
                          t[c] = static_cast<uint8_t>((t[c] * a + (255 - a) * *p[c]) / 255);
                        t[chAlpha] = static_cast<uint8_t>(a);
                      });
}

// ---------------------------------------------------------------------------------------------
// Channels

namespace {

struct TGrayRows {
  // An empty vector marks a channel without a grey bitmap, and the scan callbacks skip it.
  std::array<std::vector<uint8_t*>, ChannelCount> Rows;
};

// Row pointers are fetched once up front. height must not exceed any given grey bitmap's height.
void CollectRows(const TGrayBitmaps& grays, int height, TGrayRows& rows) {
  for (int c = 0; c < ChannelCount; ++c) {
    if (grays[c] == nullptr) continue;
    rows.Rows[c].resize(height);
    for (int i = 0; i < height; ++i) rows.Rows[c][i] = grays[c]->ScanLine(i);
  }
}

}  // namespace

bool TEffects::Separate(TBitmap* SourceBitmap, TGrayBitmap* TargetBitmap, TChannel Channel) {
  // Only the chosen channel's slot is set; the others stay null and are skipped.
  TGrayBitmaps grays{};
  grays[Channel] = TargetBitmap;
  return Separate(SourceBitmap, grays);
}

bool TEffects::Separate(TBitmap* Bitmap, const TGrayBitmaps& AGrayBitmaps) {
  if (Bitmap == nullptr) return false;
  for (TGrayBitmap* g : AGrayBitmaps) {
    if (g == nullptr) continue;
    // Each grey bitmap takes the source's size, so every row and column the scan writes exists.
    g->SetSize(Bitmap->Width(), Bitmap->Height());
    g->UpdatePalette();
  }
  TGrayRows rows;
  CollectRows(AGrayBitmaps, Bitmap->Height(), rows);
  return ScanWith(Bitmap, &rows, nullptr, [](const TPixelRef& p, int& hi, int& vi, void* data, bool&) {
    const auto& rows = *static_cast<const TGrayRows*>(data);
    for (int c = 0; c < ChannelCount; ++c)
      if (!rows.Rows[c].empty()) rows.Rows[c][vi][hi / BytesPerPixel] = *p[c];
  });
}

bool TEffects::Assemble(TGrayBitmap* SourceBitmap, TBitmap* TargetBitmap, TChannel Channel) {
  TGrayBitmaps grays{};
  grays[Channel] = SourceBitmap;
  return Assemble(grays, TargetBitmap);
}

// The target takes the smallest width and height among the given grey bitmaps, so every read stays
// inside each of them: 100x80 and 90x100 give 90x80.
bool TEffects::Assemble(const TGrayBitmaps& AGrayBitmaps, TBitmap* Bitmap) {
  if (Bitmap == nullptr) return false;
  bool any = false;
  int width = 0, height = 0;
  for (TGrayBitmap* g : AGrayBitmaps) {
    if (g == nullptr) continue;
    g->UpdatePalette();
    width = any ? std::min(width, g->Width()) : g->Width();
    height = any ? std::min(height, g->Height()) : g->Height();
    any = true;
  }
  // Without a grey bitmap there is no size to take.
  if (!any) return false;
  Bitmap->SetSize(width, height);
  TGrayRows rows;
  CollectRows(AGrayBitmaps, height, rows);
  return ScanWith(Bitmap, &rows, nullptr, [](const TPixelRef& p, int& hi, int& vi, void* data, bool&) {
    const auto& rows = *static_cast<const TGrayRows*>(data);
    for (int c = 0; c < ChannelCount; ++c)
      if (!rows.Rows[c].empty()) *p[c] = rows.Rows[c][vi][hi / BytesPerPixel];
  });
}

// ---------------------------------------------------------------------------------------------
// Hidden data

void TEffects::Import(rtl::TMemoryStream& Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                      TFactor Factor, int Start) {
  // While swap lives, the import handler sets the lowest bit of a pixel byte to bit `bit` of byte
  // `index` of the buffer. For example, 0b10110110 with source byte 0b00000100 and bit 2 becomes
  // 0b10110111.
  TEventSwap<TImportEvent> swap(FOnImport, [](uint8_t& data, void* p, int index, int bit) {
    const uint8_t source = static_cast<const uint8_t*>(p)[index];
    data = static_cast<uint8_t>((data & 0xFE) | ((source >> bit) & 1));
  });
  ScanBitmap(Stream, Bitmap, stImport, DistributionType, Factor, Start);
}

void TEffects::Export(rtl::TMemoryStream& Stream, TBitmap* Bitmap, TDistributionType DistributionType,
                      int Size, TFactor Factor, int Start) {
  // A negative Size asks for the bitmap's full capacity.
  const int64_t size = Size < 0 ? GetBitmapCapacity(Bitmap) : Size;
  // Refused before the stream is touched.
  CheckBitScan(size, Bitmap, DistributionType, Factor, Start);
  // The stream is sized before the scan, so the handler writes into memory that already exists.
  Stream.SetSize(size);
  TEventSwap<TExportEvent> swap(FOnExport, [](uint8_t data, void* p, int index, int bit) {
    uint8_t& target = static_cast<uint8_t*>(p)[index];
    // Sets bit `bit` of the stream byte to the pixel byte's lowest bit: an odd pixel byte with bit
    // 3 turns a zero byte into 8.
    target = static_cast<uint8_t>((target & ~(1 << bit)) | ((data & 1) << bit));
  });
  ScanBitmap(Stream, Bitmap, stExport, DistributionType, Factor, Start);
}

}  // namespace effects
