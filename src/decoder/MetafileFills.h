#pragma once
// Hatched and pattern brushes of Windows metafiles. The metafile libraries draw every brush as
// one plain colour, so a hatched brush comes out as a solid blob: before they read the records,
// each such brush is handed to them as a plain brush of a colour the file does not use (its
// marker), and the SVG they write is painted with every fill of a marker colour replaced by the
// brush's pixels, laid on the picture's own pixel grid as the system draws brushes.
#include <QImage>
#include <QRectF>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QSvgRenderer;

namespace decoder {

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The EMF records that make an object (a pen, brush, font, palette or colour space) under the
// handle in their first field.
inline bool MakesObject(uint32_t type) {
  for (uint32_t t : {38u, 39u, 49u, 82u, 93u, 94u, 95u, 99u, 122u})
    if (type == t) return true;
  return false;
}

// The six hatch styles of a hatched brush, by their number in the records.
enum THatchStyle : uint32_t { hsHorizontal, hsVertical, hsFDiagonal, hsBDiagonal, hsCross, hsDiagCross };
// One cell of the hatch: lines one pixel wide every kHatchCell pixels.
inline constexpr int kHatchCell = 8;

// What a brush fills with, but for the state of the drawing at the time it fills.
struct TBrushRecipe {
  enum TKind { Hatch, Pattern, Mono } Kind = Hatch;
  uint32_t Style = 0;  // a THatchStyle
  QRgb Colour = 0;     // the hatch lines' colour
  QImage Bits;         // Pattern: the brush's pixels; Mono: its 1-bit picture
};

// The drawing state a brush depends on.
struct TFillState {
  bool Opaque = true;             // background mode: the gaps of a hatch filled, or left
  QRgb Background = 0xFFFFFFFFu;  // the gaps' colour, and a 1-bit pattern's set pixels
  QRgb Text = 0xFF000000u;        // a 1-bit pattern's clear pixels
};

// The pixels a brush fills with in that state, as a tile repeated from the picture's top-left
// corner (transparent where a hatch leaves the background as it is).
QImage BrushTile(const TBrushRecipe& recipe, const TFillState& state);

// A picture's 1, 4, 8, 24 or 32 bit device-independent bitmap (header, colours, then the bits
// at `bits`), as ARGB32; null for another kind or one larger than a brush needs to be.
QImage ReadDib(const uint8_t* info, size_t infoSize, const uint8_t* bits, size_t bitsSize);

// The fills that the metafile's brushes became, by marker colour.
class TMetafileFills {
public:
  // Markers are chosen among colours that no colour field of `data` can hold; the data must
  // outlive the markers' choice.
  TMetafileFills(const uint8_t* data, size_t size) : Data(data), Size(size) {}
  // The marker for these pixels; none when the file leaves no colour free or holds too many
  // different fills.
  std::optional<QRgb> Marker(const QImage& tile);
  bool Empty() const { return Tiles.empty(); }
  // The tile painted in place of a marker, or null.
  const QImage* TileOf(QRgb colour) const;
  // Takes that many pixels of brush bitmaps from the file's budget; false when it has not them.
  bool TakePixels(int64_t pixels);

private:
  const uint8_t* Data;
  size_t Size;
  std::vector<uint64_t> Used;  // one bit per RGB colour the file could name, once a marker is needed
  uint32_t Next = 0x2F6A13;
  int64_t Pixels = 0;
  std::unordered_map<std::string, QRgb> ByPixels;
  std::unordered_map<QRgb, QImage> Tiles;
};

// Makes the EMF's hatched and pattern brushes plain brushes of their markers, with records added
// that keep the markers in step with the background when it changes while such a brush is
// selected; leaves a file without such brushes as it is. The records must be whole up to the
// end-of-file record.
void MarkEmfFills(std::vector<char>& emf, TMetafileFills& fills);

// Paints the SVG into `target` of `image`, each marker fill as its tile.
void RenderSvg(QSvgRenderer& renderer, QImage& image, const QRectF& target, const TMetafileFills& fills);

}  // namespace decoder
