/*
 * Turns metafile brushes that the SVG libraries would draw as plain colours into their real
 * hatched or bitmap tiles. TMetafileFills hands out marker colours that are neither grey nor taken
 * by the file's bytes, and keeps the tile behind each one. For EMF, MarkEmfFills rewrites each
 * special brush record as a solid brush of its marker, and TBrushTracker follows selections,
 * background, text colour and saved states so that a fresh marker brush is selected whenever the
 * tile would change. After conversion, RenderSvg paints through TFillEngine, which swaps any solid
 * brush or pen of a marker colour for its tile, aligned to the picture's pixels. The same
 * TMetafileFills must serve both marking and painting, because its pixel and marker budgets are
 * shared across a file.
 */
#include "MetafileFills.h"

#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <unordered_set>

namespace decoder {

namespace {

// A COLORREF keeps red in the low byte, then green and blue: 0x00336699 gives red 0x99, green 0x66
// and blue 0x33. ToColorRef is the inverse and drops alpha.
QRgb FromColorRef(uint32_t c) { return qRgb(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }
uint32_t ToColorRef(QRgb c) {
  return uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16;
}
// A colour given by its place in the palette, which the libraries look up themselves.
bool IsPaletteIndex(uint32_t c) { return (c >> 24) == 1; }

// Brush bitmaps larger than this are left to the libraries, and so is what passes the budget of
// pixels that brushes may take in one file.
constexpr int kMaxBrushSide = 256;
// 2^22 (4,194,304) pixels, shared by every tile Marker keeps and every bitmap TakePixels pays for
// in one TMetafileFills.
constexpr int64_t kMaxBrushPixels = int64_t{1} << 22;
constexpr size_t kMaxFills = 4096;
// Saves past this count are only counted, so that the matching restores stay paired with them.
constexpr size_t kMaxSavedStates = 4096;

}  // namespace

// The tile's bytes also key Marker's cache, so brushes that lay down equal pixels share one
// marker.
QImage BrushTile(const TBrushRecipe& recipe, const TFillState& state) {
  if (recipe.Kind == TBrushRecipe::Pattern)
    return recipe.Bits.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (recipe.Kind == TBrushRecipe::Mono) {
    // In a one-bit bitmap, index 0 takes the text colour and index 1 the background. A change to
    // either gives a different tile and, through Stale, a different marker.
    QImage bits = recipe.Bits;
    bits.setColorTable({qRgb(qRed(state.Text), qGreen(state.Text), qBlue(state.Text)),
                        qRgb(qRed(state.Background), qGreen(state.Background), qBlue(state.Background))});
    return bits.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  QImage tile(kHatchCell, kHatchCell, QImage::Format_ARGB32_Premultiplied);
  // Over a transparent background the gaps keep zero alpha, so the picture shows through between
  // the hatch lines.
  tile.fill(state.Opaque ? qRgb(qRed(state.Background), qGreen(state.Background), qBlue(state.Background))
                         : 0u);
  const int last = kHatchCell - 1;
  for (int y = 0; y < kHatchCell; ++y)
    for (int x = 0; x < kHatchCell; ++x) {
      // Each hatch line is one pixel wide: row 0 is horizontal, column 0 is vertical, x == y runs
      // forward and x + y == last runs backward.
      const bool horizontal = y == 0, vertical = x == 0, forward = x == y, backward = x + y == last;
      bool on = false;
      switch (recipe.Style) {
        case hsHorizontal:
          on = horizontal;
          break;
        case hsVertical:
          on = vertical;
          break;
        case hsFDiagonal:
          on = forward;
          break;
        case hsBDiagonal:
          on = backward;
          break;
        case hsCross:
          on = horizontal || vertical;
          break;
        // The default covers hsDiagCross, and callers pass no style above it.
        default:
          on = forward || backward;
          break;
      }
      if (on) tile.setPixel(x, y, recipe.Colour | 0xFF000000u);
    }
  return tile;
}

// Accepts only uncompressed, single-plane DIBs of 1, 4, 8, 24 or 32 bits, at most kMaxBrushSide a
// side. Anything else yields a null image, and callers then leave that brush to the libraries.
QImage ReadDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize) {
  if (infoSize < 40) return {};
  const uint32_t headerSize = Le32(info);
  const int64_t width = int32_t(Le32(info + 4)), height = int32_t(Le32(info + 8));
  const uint16_t depth = Le16(info + 14);
  const uint32_t compression = Le32(info + 16), used = Le32(info + 32);
  if (headerSize < 40 || headerSize > infoSize || Le16(info + 12) != 1 || compression != 0) return {};
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return {};
  // A negative height means the rows are stored top-down. Otherwise the last stored row is the top
  // one, which the row pick below follows.
  const int64_t rows = height < 0 ? -height : height;
  if (width < 1 || width > kMaxBrushSide || rows < 1 || rows > kMaxBrushSide) return {};
  // Rows are padded to four bytes: 3 pixels at 24 bits take (72 + 31) / 32 * 4 = 12 bytes.
  const int64_t stride = (width * depth + 31) / 32 * 4;
  if (uint64_t(stride * rows) > bitsSize) return {};
  QImage image;
  if (depth <= 8) {
    // A used count of zero means the full 2^depth palette. Entries sit right after the header as
    // blue, green, red and a spare byte.
    const uint64_t colours = used ? used : uint64_t{1} << depth;
    if (colours > (uint64_t{1} << depth) || colours * 4 > infoSize - headerSize) return {};
    image = QImage(int(width), int(rows), QImage::Format_Indexed8);
    // The table always has 2^depth entries, so any index the bits hold has a colour; entries past
    // the file's count stay black.
    QList<QRgb> table(1 << depth, qRgb(0, 0, 0));
    for (uint64_t i = 0; i < colours; ++i) {
      const uint8_t* c = info + headerSize + 4 * i;
      table[qsizetype(i)] = qRgb(c[2], c[1], c[0]);
    }
    image.setColorTable(table);
  } else {
    image = QImage(int(width), int(rows), QImage::Format_RGB32);
  }
  if (image.isNull()) return {};
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* row = bits + stride * (height < 0 ? y : rows - 1 - y);
    uchar* to = image.scanLine(int(y));
    for (int64_t x = 0; x < width; ++x) {
      if (depth <= 8) {
        const int64_t bit = x * depth;
        // Pixels are packed from the high bit. At 4 bits, x = 3 gives bit 12, so byte 1 is shifted
        // right by 8 - 4 - 4 = 0 and masked with 15, keeping its low nibble.
        to[x] = uchar(row[bit / 8] >> (8 - depth - bit % 8) & ((1 << depth) - 1));
      } else {
        const uint8_t* px = row + x * (depth / 8);
        // 32-bit pixels are read like 24-bit ones, with the fourth byte ignored.
        reinterpret_cast<QRgb*>(to)[x] = qRgb(px[2], px[1], px[0]);
      }
    }
  }
  return image;
}

// ------------------------------------------------------------------ markers

std::optional<QRgb> TMetafileFills::Marker(const QImage& tile) {
  if (tile.isNull()) return std::nullopt;
  // The Used bitmap is filled on the first call only: 2^18 words of 64 bits, one bit for each
  // 24-bit colour. A marker can then never equal a colour the file or the WMF library might paint
  // by itself.
  if (Used.empty()) {
    // Every run of three bytes at an even offset, read as a colour field's red, green and blue
    // (or blue, green and red, as the extended records keep them).
    Used.resize(size_t{1} << 18);
    auto mark = [this](uint32_t rgb) { Used[rgb >> 6] |= uint64_t{1} << (rgb & 63); };
    for (size_t i = 0; i + 3 <= Size; i += 2) {
      mark(uint32_t(Data[i]) << 16 | uint32_t(Data[i + 1]) << 8 | Data[i + 2]);
      mark(uint32_t(Data[i + 2]) << 16 | uint32_t(Data[i + 1]) << 8 | Data[i]);
    }
    // The WMF library writes every colour as the name of the nearest named one.
    for (const QString& name : QColor::colorNames()) mark(QColor(name).rgb() & 0xFFFFFFu);
  }
  // The width is appended so that equal bytes in different shapes give different keys. A repeated
  // tile gets its earlier marker back without paying the budget again.
  std::string key(reinterpret_cast<const char*>(tile.constBits()), size_t(tile.sizeInBytes()));
  key += std::to_string(tile.width());
  if (const auto found = ByPixels.find(key); found != ByPixels.end()) return found->second;
  if (Tiles.size() >= kMaxFills || Pixels + int64_t(tile.width()) * tile.height() > kMaxBrushPixels)
    return std::nullopt;
  // An odd step visits every colour once; greys are left out, being what the libraries use of
  // their own for stock objects.
  for (int tries = 0; tries < (1 << 20); ++tries) {
    // Next moves by an odd step modulo 2^24, so it passes every colour once before repeating. The
    // search gives up after 2^20 candidates.
    const uint32_t rgb = Next;
    Next = (Next + 0x3C6EF3u) & 0xFFFFFFu;
    const int r = int(rgb >> 16), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    if (Used[rgb >> 6] >> (rgb & 63) & 1 || (r == g && g == b)) continue;
    // Taking the colour at once keeps the next tile from getting the same marker.
    Used[rgb >> 6] |= uint64_t{1} << (rgb & 63);
    const QRgb marker = qRgb(r, g, b);
    ByPixels.emplace(std::move(key), marker);
    Tiles.emplace(marker, tile);
    Pixels += int64_t(tile.width()) * tile.height();
    return marker;
  }
  return std::nullopt;
}

// Looked up at paint time; any colour that is not a marker gives null.
const QImage* TMetafileFills::TileOf(QRgb colour) const {
  const auto found = Tiles.find(colour);
  return found == Tiles.end() ? nullptr : &found->second;
}

// Charges the same budget that Marker's tiles draw on. A refusal leaves Pixels unchanged, so the
// caller can skip decoding the bitmap.
bool TMetafileFills::TakePixels(int64_t pixels) {
  if (Pixels + pixels > kMaxBrushPixels) return false;
  Pixels += pixels;
  return true;
}

// ------------------------------------------------------------------ records

namespace {

// The brushes of the records read so far, and the state they fill in: what each record that
// makes, selects or deletes a brush, or changes the background, the text colour or the saved
// states, does to the drawing.
class TBrushTracker {
public:
  // Holds a reference, so the fills must outlive the tracker.
  explicit TBrushTracker(TMetafileFills& fills) : Fills(fills) {}

  // A brush made under `handle`: special ones get a marker to be written into the record.
  std::optional<QRgb> Made(uint32_t handle, std::optional<TBrushRecipe> recipe) {
    // A handle reused by a new record drops whatever brush it held before.
    Forget(handle);
    if (recipe)
      if (const auto marker = Fills.Marker(BrushTile(*recipe, Dc.State))) {
        Special[handle] = {std::move(*recipe), *marker};
        return marker;
      }
    // A recipe that got no marker, through budget, size or kind, counts as plain, so selecting it
    // clears the special brush.
    Plain.insert(handle);
    return std::nullopt;
  }
  void MadeOther(uint32_t handle) { Forget(handle); }
  void Forget(uint32_t handle) {
    Special.erase(handle);
    Plain.erase(handle);
  }
  // A stock brush, a brush of the file or another object selected.
  void SelectedStockBrush() { Dc.Brush.reset(); }
  // A handle that is neither special nor plain, such as a pen or a font, leaves the current brush
  // as it is.
  void Selected(uint32_t handle) {
    if (const auto found = Special.find(handle); found != Special.end())
      Dc.Brush = found->second;
    else if (Plain.count(handle))
      Dc.Brush.reset();
  }
  TFillState& State() { return Dc.State; }
  // A save copies the selected brush along with the background mode and colours, since a restore
  // brings all of them back together.
  void Save() {
    if (Saved.size() < kMaxSavedStates)
      Saved.push_back(Dc);
    else
      ++Lost;
  }
  // Only a negative count pops, -2 popping two states; zero or a positive count pops nothing. Lost
  // saves are consumed first, and an empty stack stops the loop.
  void Restore(int64_t relative) {
    for (int64_t i = 0; i < -relative; ++i) {
      if (Lost) {
        --Lost;
        continue;
      }
      if (Saved.empty()) return;
      Dc = std::move(Saved.back());
      Saved.pop_back();
    }
  }
  // The marker the library should fill with now, when it differs from the one it has: the
  // caller makes and selects a plain brush of it.
  std::optional<QRgb> Stale() {
    // With a plain or stock brush selected, the library's own colour is already right.
    if (!Dc.Brush) return std::nullopt;
    // The tile is rebuilt under the current state. If a hatch turns opaque or the background
    // colour changes, the tile differs and gets a new marker. That marker is stored, so repeated
    // calls return nothing until the state changes again.
    const auto wanted = Fills.Marker(BrushTile(Dc.Brush->Recipe, Dc.State));
    if (!wanted || *wanted == Dc.Brush->Marker) return std::nullopt;
    Dc.Brush->Marker = *wanted;
    return wanted;
  }

private:
  struct TSpecial {
    TBrushRecipe Recipe;
    QRgb Marker;  // what the library fills with while it is selected
  };
  // The part of the drawing state that SaveDC and RestoreDC move.
  struct TDc {
    TFillState State;
    std::optional<TSpecial> Brush;
  };
  TMetafileFills& Fills;
  std::unordered_map<uint32_t, TSpecial> Special;
  std::unordered_set<uint32_t> Plain;
  TDc Dc;
  std::vector<TDc> Saved;
  // Saves refused by the kMaxSavedStates limit, consumed by restores before the stack is touched.
  size_t Lost = 0;
};

std::optional<TBrushRecipe> HatchRecipe(uint32_t style, uint32_t colour, uint32_t hatch) {
  // Colours given as palette indices are left to the libraries, since no RGB is known here.
  if (style != 2 || hatch > hsDiagCross || IsPaletteIndex(colour)) return std::nullopt;  // BS_HATCHED
  TBrushRecipe r;
  r.Kind = TBrushRecipe::Hatch;
  r.Style = hatch;
  r.Colour = FromColorRef(colour);
  return r;
}

// A brush of a bitmap: one bit per pixel in the text and background colours (mono), or the
// bitmap's own colours.
// `fills`, when given, pays for the bitmap.
std::optional<TBrushRecipe> PatternRecipe(bool mono, const uint8_t* info, size_t infoSize,
                                          const uint8_t* bits, size_t bitsSize, TMetafileFills* fills) {
  QImage image = ReadDib(info, infoSize, bits, bitsSize);
  // A mono brush must hold one bit per pixel. ReadDib's success already guarantees the 40 header
  // bytes read here.
  if (image.isNull() || (mono && Le16(info + 14) != 1)) return std::nullopt;
  // Without fills (the detection pass) nothing is charged.
  if (fills && !fills->TakePixels(int64_t(image.width()) * image.height())) return std::nullopt;
  TBrushRecipe r;
  r.Kind = mono ? TBrushRecipe::Mono : TBrushRecipe::Pattern;
  r.Bits = std::move(image);
  return r;
}

// Checks without forming a sum: offset 20 with size 16 fails before size - offset could wrap.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

template <typename Bytes>
void Append(Bytes& out, const uint8_t* p, size_t n) {
  out.insert(out.end(), reinterpret_cast<const typename Bytes::value_type*>(p),
             reinterpret_cast<const typename Bytes::value_type*>(p + n));
}

// ------------------------------------------------------------------ EMF

constexpr uint32_t kEmrSetBkMode = 18, kEmrSetTextColor = 24, kEmrSetBkColor = 25, kEmrSaveDc = 33,
                   kEmrRestoreDc = 34, kEmrSelectObject = 37, kEmrDeleteObject = 40,
                   kEmrCreateBrushIndirect = 39, kEmrCreateMonoBrush = 93, kEmrCreateDibPatternBrushPt = 94,
                   kEmrEof = 14;

// CreateBrushIndirect holds the handle at 8, then style, colour and hatch. Pattern brushes give
// the bitmap's offsets from the record start, and only usage 0, plain RGB colours, is read.
std::optional<TBrushRecipe> EmfRecipe(const uint8_t* r, uint32_t type, uint32_t size, TMetafileFills* fills) {
  if (type == kEmrCreateBrushIndirect && size >= 24)
    return HatchRecipe(Le32(r + 12), Le32(r + 16), Le32(r + 20));
  if ((type == kEmrCreateMonoBrush || type == kEmrCreateDibPatternBrushPt) && size >= 32) {
    const uint32_t usage = Le32(r + 12), offInfo = Le32(r + 16), infoSize = Le32(r + 20),
                   offBits = Le32(r + 24), bitsSize = Le32(r + 28);
    if (usage != 0 || !Fits(offInfo, infoSize, size) || !Fits(offBits, bitsSize, size)) return std::nullopt;
    return PatternRecipe(type == kEmrCreateMonoBrush, r + offInfo, infoSize, r + offBits, bitsSize, fills);
  }
  return std::nullopt;
}

// Writes a 24-byte solid brush record under the special brush's own handle, so later selections of
// that handle make the library fill with the marker.
void PutEmfBrush(std::vector<char>& out, uint32_t handle, QRgb colour) {
  uint8_t r[24];
  Put32(r, kEmrCreateBrushIndirect);
  Put32(r + 4, 24);
  Put32(r + 8, handle);
  Put32(r + 12, 0);  // BS_SOLID
  Put32(r + 16, ToColorRef(colour));
  Put32(r + 20, 0);
  Append(out, r, 24);
}

void PutEmfSelect(std::vector<char>& out, uint32_t handle) {
  uint8_t r[12];
  Put32(r, kEmrSelectObject);
  Put32(r + 4, 12);
  Put32(r + 8, handle);
  Append(out, r, 12);
}

}  // namespace

// Rebuilds the record stream into a copy and swaps it in at the end, fixing the header's byte,
// record and handle counts. Left untouched when no record makes a special brush.
void MarkEmfFills(std::vector<char>& emf, TMetafileFills& fills) {
  const auto* p = reinterpret_cast<const uint8_t*>(emf.data());
  const size_t n = emf.size();
  if (n < 88) return;
  const uint64_t headerSize = Le32(p + 4);
  if (headerSize < 88 || headerSize > n || headerSize % 4) return;
  // Brushes the libraries draw as they are need nothing.
  bool any = false;
  // A cheap pass that only asks whether any brush is special, without charging pixels.
  for (uint64_t at = headerSize; at + 8 <= n && !any;) {
    const uint32_t type = Le32(p + at), size = Le32(p + at + 4);
    if (size < 8 || size > n - at || type == kEmrEof) break;
    any = EmfRecipe(p + at, type, size, nullptr).has_value();
    at += size;
  }
  if (!any) return;

  // Selections made here take a handle of their own, past those of the file.
  const uint32_t spare = Le16(p + 56);
  const bool canSelect = spare < 0xFFFF;
  TBrushTracker tracker(fills);
  std::vector<char> out(emf.begin(), emf.begin() + int64_t(headerSize));
  // The header counts as the first record.
  uint32_t records = 1;
  uint64_t at = headerSize;
  while (at + 8 <= n) {
    const uint8_t* r = p + at;
    const uint32_t type = Le32(r), size = Le32(r + 4);
    if (size < 8 || size > n - at) break;
    // The first parameter is a handle, mode or colour, depending on the type.
    const uint32_t first = size >= 12 ? Le32(r + 8) : 0;
    bool copied = false;
    if (type == kEmrCreateBrushIndirect || type == kEmrCreateMonoBrush ||
        type == kEmrCreateDibPatternBrushPt) {
      // Made runs even when EmfRecipe yields nothing, so the handle is recorded as plain.
      if (size >= 12)
        if (const auto marker = tracker.Made(first, EmfRecipe(r, type, size, &fills))) {
          PutEmfBrush(out, first, *marker);
          copied = true;
        }
    } else if (MakesObject(type) && size >= 12) {
      tracker.MadeOther(first);
    }
    if (!copied) Append(out, r, size);
    ++records;
    if (type == kEmrEof) break;
    at += size;
    // Records too short for a parameter cannot change the state. SaveDC has no parameter and is
    // still handled.
    if (size < 12 && type != kEmrSaveDc) continue;
    switch (type) {
      case kEmrSelectObject:
        if (first & 0x80000000u) {
          const uint32_t stock = first & 0x7FFFFFFFu;
          if (stock <= 5 || stock == 18) tracker.SelectedStockBrush();  // the stock brushes
        } else {
          tracker.Selected(first);
        }
        break;
      // Deleting a handle leaves the selected brush as it is, so no refresh follows.
      case kEmrDeleteObject:
        tracker.Forget(first);
        continue;
      case kEmrSetBkMode:
        if (first == 1 || first == 2) tracker.State().Opaque = first == 2;
        break;
      case kEmrSetBkColor:
        tracker.State().Background = FromColorRef(first);
        break;
      case kEmrSetTextColor:
        tracker.State().Text = FromColorRef(first);
        break;
      case kEmrSaveDc:
        tracker.Save();
        continue;
      case kEmrRestoreDc:
        tracker.Restore(int32_t(first));
        break;
      default:
        continue;
    }
    // Without a spare handle, markers made under an older state stay as they are.
    if (!canSelect) continue;
    // After a selection, a mode or colour change, or a restore, a stale marker is replaced by a
    // new brush under the spare handle, selected at once.
    if (const auto marker = tracker.Stale()) {
      PutEmfBrush(out, spare, *marker);
      PutEmfSelect(out, spare);
      records += 2;
    }
  }
  // The EMF header keeps the total byte size at 48, the record count at 52 and the handle count at
  // 56.
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  Put32(o + 48, uint32_t(out.size()));
  Put32(o + 52, records);
  if (canSelect) Put16(o + 56, uint16_t(spare + 1));
  emf.swap(out);
}

// ------------------------------------------------------------------ painting

namespace {

// Passes what the SVG renderer paints on to a painter of the picture, with each brush or pen of
// a marker colour replaced by its tile, laid on the picture's pixels.
class TFillEngine : public QPaintEngine {
public:
  // AllFeatures makes QPainter hand every call to this engine rather than emulating some itself.
  TFillEngine(QPainter& target, const TMetafileFills& fills)
      : QPaintEngine(AllFeatures), T(target), Fills(fills) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return User; }

  void updateState(const QPaintEngineState& s) override {
    const DirtyFlags f = s.state();
    if (f & DirtyTransform) T.setTransform(s.transform());
    if (f & DirtyPen) Pen = s.pen();
    if (f & DirtyBrush) Brush = s.brush();
    if (f & DirtyHints) Hints = s.renderHints();
    // The tile's transform depends on the world transform, so any of these changes reapplies the
    // brush and pen.
    if (f & (DirtyTransform | DirtyPen | DirtyBrush | DirtyHints)) Apply();
    if (f & DirtyBrushOrigin) T.setBrushOrigin(s.brushOrigin());
    if (f & DirtyBackground) T.setBackground(s.backgroundBrush());
    if (f & DirtyBackgroundMode) T.setBackgroundMode(s.backgroundMode());
    if (f & DirtyFont) T.setFont(s.font());
    if (f & DirtyCompositionMode) T.setCompositionMode(s.compositionMode());
    if (f & DirtyOpacity) T.setOpacity(s.opacity());
    if (f & DirtyClipRegion) T.setClipRegion(s.clipRegion(), s.clipOperation());
    if (f & DirtyClipPath) T.setClipPath(s.clipPath(), s.clipOperation());
    if (f & DirtyClipEnabled) T.setClipping(s.isClipEnabled());
  }

  void drawRects(const QRect* r, int n) override { T.drawRects(r, n); }
  void drawRects(const QRectF* r, int n) override { T.drawRects(r, n); }
  void drawLines(const QLine* l, int n) override { T.drawLines(l, n); }
  void drawLines(const QLineF* l, int n) override { T.drawLines(l, n); }
  void drawEllipse(const QRect& r) override { T.drawEllipse(r); }
  void drawEllipse(const QRectF& r) override { T.drawEllipse(r); }
  void drawPath(const QPainterPath& path) override { T.drawPath(path); }
  void drawPoints(const QPoint* p, int n) override { T.drawPoints(p, n); }
  void drawPoints(const QPointF* p, int n) override { T.drawPoints(p, n); }
  // Polyline mode draws an open line. Convex and winding modes both fill with the winding rule.
  void drawPolygon(const QPoint* p, int n, PolygonDrawMode mode) override {
    if (mode == PolylineMode)
      T.drawPolyline(p, n);
    else
      T.drawPolygon(p, n, mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
  }
  void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override {
    if (mode == PolylineMode)
      T.drawPolyline(p, n);
    else
      T.drawPolygon(p, n, mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
  }
  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override { T.drawPixmap(r, pm, sr); }
  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                 Qt::ImageConversionFlags flags) override {
    T.drawImage(r, image, sr, flags);
  }
  void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override {
    T.drawTiledPixmap(r, pm, s);
  }
  void drawTextItem(const QPointF& p, const QTextItem& item) override { T.drawTextItem(p, item); }

private:
  // The tile of a plain brush of a marker colour, mapped back from the drawing's coordinates so
  // that its pixels fall on the picture's own.
  std::optional<QBrush> Tiled(const QBrush& brush) const {
    // Only fully opaque solid brushes can be markers; gradients, textures and translucent colours
    // pass through.
    if (brush.style() != Qt::SolidPattern || brush.color().alpha() != 255) return std::nullopt;
    const QImage* tile = Fills.TileOf(brush.color().rgb());
    if (!tile) return std::nullopt;
    bool invertible = false;
    // A brush pattern is drawn through the world transform. Setting the inverse cancels it: under
    // a scale of 2 the brush gets a scale of 1/2, so each tile pixel covers one picture pixel.
    const QTransform back = T.worldTransform().inverted(&invertible);
    if (!invertible) return std::nullopt;
    QBrush tiled(*tile);
    tiled.setTransform(back);
    return tiled;
  }
  void Apply() {
    const auto brush = Tiled(Brush);
    T.setBrush(brush ? *brush : Brush);
    QPen pen = Pen;
    const auto penBrush = Tiled(Pen.brush());
    if (penBrush) pen.setBrush(*penBrush);
    T.setPen(pen);
    // A tile laid pixel on pixel needs no smoothing, which would blur it by rounding.
    QPainter::RenderHints hints = Hints;
    if (brush || penBrush) hints &= ~QPainter::SmoothPixmapTransform;
    T.setRenderHints(hints);
    // The first call turns on the wanted hints and this one turns off every other, leaving exactly
    // hints.
    T.setRenderHints(~hints, false);
  }

  QPainter& T;
  const TMetafileFills& Fills;
  QPen Pen;
  QBrush Brush;
  QPainter::RenderHints Hints;
};

// A stand-in for the picture that the SVG renderer paints on: its size and resolution, and the
// engine above.
class TFillDevice : public QPaintDevice {
public:
  // Keeps a reference to the image, which must outlive the device.
  TFillDevice(const QImage& image, QPainter& target, const TMetafileFills& fills)
      : Image(image), Engine(target, fills) {}
  QPaintEngine* paintEngine() const override { return &Engine; }

protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return Image.width();
      case PdmHeight:
        return Image.height();
      case PdmWidthMM:
        return Image.widthMM();
      case PdmHeightMM:
        return Image.heightMM();
      case PdmNumColors:
        return Image.colorCount();
      case PdmDepth:
        return Image.depth();
      case PdmDpiX:
        return Image.logicalDpiX();
      case PdmDpiY:
        return Image.logicalDpiY();
      case PdmPhysicalDpiX:
        return Image.physicalDpiX();
      case PdmPhysicalDpiY:
        return Image.physicalDpiY();
      // A ratio of 1 keeps the renderer from scaling for a high-density screen.
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    }
    return 0;
  }

private:
  const QImage& Image;
  // Mutable because paintEngine is const yet must hand out a writable engine.
  mutable TFillEngine Engine;
};

}  // namespace

// Paints the drawing over the target rectangle of the image.
void RenderSvg(QSvgRenderer& renderer, QImage& image, const QRectF& target, const TMetafileFills& fills) {
  QPainter painter(&image);
  // With no markers, the renderer paints the image directly.
  if (fills.Empty()) {
    renderer.render(&painter, target);
    return;
  }
  TFillDevice device(image, painter, fills);
  // Declared after the painter and device, so it ends first and never outlives them.
  QPainter proxy(&device);
  renderer.render(&proxy, target);
}

}  // namespace decoder
