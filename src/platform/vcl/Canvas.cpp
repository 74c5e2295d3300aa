/*
 * Draws onto a TCanvasSurface in two ways. Shapes, wide or styled lines and text go through a
 * QPainter that Painter() opens on the surface's image when first needed. Fills, thin frames,
 * single pixels and pixel copies write rows straight through the surface's ReadPixels and
 * WritePixels. Every direct path calls Flush() first, which ends the painter and returns the image
 * with EndPaint, so painter output is already in the pixels before they are read or overwritten;
 * the next painter call opens a new one. Each drawing call ends with Changed() so the surface
 * hears of the change.
 */
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>

#include "Graphics.h"
#include "rtl/Color.h"

namespace vcl {

namespace {

// System colours are resolved to plain RGB first, and the QColor built from them is always opaque.
QColor ToQColor(TColor c) {
  TColor rgb = rtl::ColorToRGB(c);
  return QColor(rtl::GetRValue(rgb), rtl::GetGValue(rgb), rtl::GetBValue(rgb));
}

// The 32-bit value the direct pixel paths write; ColorToRGB resolves system colours before
// ColorToARGB packs them.
uint32_t ToPixel(TColor c) { return rtl::ColorToARGB(rtl::ColorToRGB(c)); }

QFont ToQFont(const TFont& f) {
  // The pixel size below rounds to the nearest pixel because 36 is half of 72. Size 9 gives (864 +
  // 36) / 72 = 12 and size 10 gives (960 + 36) / 72 = 13. A zero or negative size gives 1.
  QFont font(QString::fromStdString(f.Name));
  // Points at the class library's 96 dots per inch, whatever device the text lands on.
  font.setPixelSize(std::max(1, (f.Size * 96 + 36) / 72));
  font.setBold(f.Style & fsBold);
  font.setItalic(f.Style & fsItalic);
  font.setUnderline(f.Style & fsUnderline);
  font.setStrikeOut(f.Style & fsStrikeOut);
  // With antialiasing off, glyph edges stay hard, as the painter's render hints also keep them.
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// Blends a straight-alpha source over a destination, with alpha in the top byte. Each colour
// channel is (s·a + d·(255−a) + 127) / 255, and the result's alpha is a plus the destination alpha
// scaled by 255−a. Example: red 255 at alpha 128 over red 0 gives (32640 + 127) / 255 = 128. Alpha
// 255 returns s and alpha 0 returns d unchanged.
inline uint32_t Blend(uint32_t s, uint32_t d) {
  uint32_t a = s >> 24;
  if (a == 255) return s;
  if (a == 0) return d;
  uint32_t na = 255 - a, out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    uint32_t c = (((s >> sh) & 0xFF) * a + ((d >> sh) & 0xFF) * na + 127) / 255;
    out |= c << sh;
  }
  uint32_t oa = a + (((d >> 24) * na + 127) / 255);
  return out | (oa << 24);
}

// Blends a premultiplied source over a destination. Every byte, alpha included, is s +
// d·(255−a)/255 rounded, then clamped to 255 when a source colour byte exceeds its alpha. Only a
// == 255 takes the short cut.
inline uint32_t BlendPremultiplied(uint32_t s, uint32_t d) {
  uint32_t a = s >> 24;
  if (a == 255) return s;
  uint32_t na = 255 - a, out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t c = ((s >> sh) & 0xFF) + (((d >> sh) & 0xFF) * na + 127) / 255;
    out |= std::min<uint32_t>(c, 255) << sh;
  }
  return out;
}

}  // namespace

TCanvas::TCanvas(TCanvasSurface& surface) : FSurface(surface) {}

TCanvas::~TCanvas() { Flush(); }

// Always the whole surface; every drawing path clips against this rectangle and no other.
TRect TCanvas::ClipRect() const { return rtl::Rect(0, 0, FSurface.SurfaceWidth(), FSurface.SurfaceHeight()); }

// Keeps one painter open until Flush. Returns null when the surface gives no image, and each
// painter-based call then draws nothing.
QPainter* TCanvas::Painter() {
  if (FPainter) return FPainter.get();
  QImage* image = FSurface.BeginPaint();
  if (!image) return nullptr;
  FPainter = std::make_unique<QPainter>(image);
  FPainter->setRenderHint(QPainter::Antialiasing, false);
  FPainter->setRenderHint(QPainter::TextAntialiasing, false);
  FPainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
  return FPainter.get();
}

// Does nothing when no painter is open. The destructor calls it too, so painting never stays
// unfinished on the surface.
void TCanvas::Flush() {
  if (!FPainter) return;
  FPainter->end();
  FPainter.reset();
  FSurface.EndPaint();
}

void TCanvas::Unlock() {
  // An Unlock without a matching lock is ignored; the last Unlock flushes.
  if (FLockCount > 0 && --FLockCount == 0) Flush();
}

void TCanvas::Changed() { FSurface.SurfaceChanged(); }

void TCanvas::ApplyPen(QPainter& p, bool) {
  if (FPen.Style == psClear) {
    p.setPen(Qt::NoPen);
    return;
  }
  QPen pen(ToQColor(FPen.Color));
  // Widths 0 and 1 both become Qt's cosmetic width 0, which draws a one-pixel line.
  pen.setWidth(FPen.Width <= 1 ? 0 : FPen.Width);
  switch (FPen.Style) {
    case psDash:
      pen.setStyle(Qt::DashLine);
      break;
    case psDot:
      pen.setStyle(Qt::DotLine);
      break;
    case psDashDot:
      pen.setStyle(Qt::DashDotLine);
      break;
    case psDashDotDot:
      pen.setStyle(Qt::DashDotDotLine);
      break;
    default:
      pen.setStyle(Qt::SolidLine);
      break;
  }
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
}

// Any style but bsClear fills solid in the brush colour.
void TCanvas::ApplyBrush(QPainter& p) {
  if (FBrush.Style == bsClear)
    p.setBrush(Qt::NoBrush);
  else
    p.setBrush(ToQColor(FBrush.Color));
}

namespace {

// Fills the part of r inside the surface with one pixel value.
void FillArea(TCanvasSurface& s, TRect r, uint32_t pixel) {
  TRect clip;
  if (!rtl::IntersectRect(clip, r, rtl::Rect(0, 0, s.SurfaceWidth(), s.SurfaceHeight()))) return;
  // One row is built once and written for every line of the clipped area; an empty intersection
  // has already returned.
  std::vector<uint32_t> row(size_t(clip.Width()), pixel);
  for (int y = clip.Top; y < clip.Bottom; ++y) s.WritePixels(y, clip.Left, clip.Width(), row.data());
}

}  // namespace

void TCanvas::FillRect(const TRect& rect) {
  // Uses only the brush; the pen plays no part. Right and Bottom are exclusive, as FillArea's
  // loops show.
  if (FBrush.Style == bsClear || rect.IsEmpty()) return;
  Flush();
  FillArea(FSurface, rect, ToPixel(FBrush.Color));
  Changed();
}

void TCanvas::FrameRect(const TRect& rect) {
  if (FBrush.Style == bsClear || rect.IsEmpty()) return;
  Flush();
  // Four one-pixel strips inside rect in the brush colour; the corners are written twice with the
  // same value.
  uint32_t c = ToPixel(FBrush.Color);
  FillArea(FSurface, rtl::Rect(rect.Left, rect.Top, rect.Right, rect.Top + 1), c);
  FillArea(FSurface, rtl::Rect(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom), c);
  FillArea(FSurface, rtl::Rect(rect.Left, rect.Top, rect.Left + 1, rect.Bottom), c);
  FillArea(FSurface, rtl::Rect(rect.Right - 1, rect.Top, rect.Right, rect.Bottom), c);
  Changed();
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  // Swapped corners are put in order first, so Rectangle(4, 3, 0, 0) draws the same as
  // Rectangle(0, 0, 4, 3).
  TRect r = rtl::NormalizeRect(rtl::Rect(x1, y1, x2, y2));
  if (FPen.Style == psClear) {
    // Without a pen the filled area is one pixel smaller, as the class library draws it.
    if (FBrush.Style == bsSolid) {
      Flush();
      FillArea(FSurface, rtl::Rect(r.Left, r.Top, r.Right - 1, r.Bottom - 1), ToPixel(FBrush.Color));
      Changed();
    }
    return;
  }
  // A thin solid pen is drawn with direct writes. The fill covers r, then the pen frames it by
  // borrowing the brush for FrameRect, and the brush style and colour are restored afterwards.
  // Example: Rectangle(0, 0, 4, 3) covers columns 0 to 3 and rows 0 to 2, and its border is the
  // outer ring of those pixels.
  if (FPen.Width <= 1 && (FPen.Style == psSolid || FPen.Style == psInsideFrame)) {
    Flush();
    if (FBrush.Style == bsSolid) FillArea(FSurface, r, ToPixel(FBrush.Color));
    TBrushStyle keep = FBrush.Style;
    TColor keepColor = FBrush.Color;
    FBrush.Style = bsSolid;
    FBrush.Color = FPen.Color;
    FrameRect(r);
    FBrush.Style = keep;
    FBrush.Color = keepColor;
    Changed();
    return;
  }
  // Wider or dashed pens go through the painter. Qt's rectangle of width−1 by height−1 runs from
  // Left to Right−1, so the stroke centres on the same outermost pixels the direct path covers.
  QPainter* p = Painter();
  if (!p) return;
  ApplyPen(*p, true);
  ApplyBrush(*p);
  p->drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
  Changed();
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  TRect r = rtl::NormalizeRect(rtl::Rect(x1, y1, x2, y2));
  if (r.IsEmpty()) return;
  if (r.Width() <= 2 || r.Height() <= 2) {
    // The ellipse in a box this thin is the box; the painter would leave 1-pixel boxes empty.
    if (FPen.Style != psClear || FBrush.Style == bsSolid) {
      Flush();
      // With a pen the whole thin box counts as outline, so the pen colour wins over the brush.
      FillArea(FSurface, r, ToPixel(FPen.Style != psClear ? FPen.Color : FBrush.Color));
      Changed();
    }
    return;
  }
  QPainter* p = Painter();
  if (!p) return;
  ApplyPen(*p, true);
  ApplyBrush(*p);
  // The box is shrunk by one, as in Rectangle, so Right and Bottom stay exclusive.
  p->drawEllipse(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
  Changed();
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  if (points.empty()) return;
  QPainter* p = Painter();
  if (!p) return;
  ApplyPen(*p, true);
  ApplyBrush(*p);
  QPolygon poly;
  for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
  // Odd-even fill leaves the overlapping parts of a self-crossing polygon unfilled.
  p->drawPolygon(poly, Qt::OddEvenFill);
  Changed();
}

void TCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  QPainter* p = Painter();
  if (!p) return;
  ApplyPen(*p, false);
  QPolygon poly;
  for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
  p->drawPolyline(poly);
  // The pen position ends at the last point, where LineTo would leave it.
  FPenPos = points.back();
  Changed();
}

void TCanvas::MoveTo(int x, int y) { FPenPos = {x, y}; }

void TCanvas::LineTo(int x, int y) {
  TPoint from = FPenPos;
  FPenPos = {x, y};
  // A line to the current position draws nothing.
  if (from == FPenPos) return;
  QPainter* p = Painter();
  if (!p) return;
  ApplyPen(*p, false);
  QPen pen = p->pen();
  // A flat cap replaces the square cap ApplyPen set, so the segment stops at its end point and
  // does not run half a pen width past it.
  pen.setCapStyle(Qt::FlatCap);
  p->setPen(pen);
  p->drawLine(QPoint(from.X, from.Y), QPoint(x, y));
  Changed();
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
  // The graphic is drawn at its own size with its top-left corner at (x, y).
  graphic.Draw(*this, rtl::Bounds(x, y, graphic.Width(), graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic) { graphic.Draw(*this, rect); }

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
  DrawPixels(dest, source.Surface(), sourceRect, pmOpaque);
}

void TCanvas::DrawPixels(const TRect& dest, const TCanvasSurface& source, const TRect& sourceRect,
                         TPixelMode mode, uint32_t key) {
  Flush();
  // A rectangle reversed on one side only flips the copy on that axis. Reversed on both sides, the
  // copy is not flipped.
  bool mirrorX = (dest.Right < dest.Left) != (sourceRect.Right < sourceRect.Left);
  bool mirrorY = (dest.Bottom < dest.Top) != (sourceRect.Bottom < sourceRect.Top);
  TRect d = rtl::NormalizeRect(dest), s = rtl::NormalizeRect(sourceRect);
  int64_t dw = d.Width(), dh = d.Height(), sw = s.Width(), sh = s.Height();
  int srcW = source.SurfaceWidth(), srcH = source.SurfaceHeight();
  // Any empty rectangle, or an empty source surface, copies nothing.
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || srcW <= 0 || srcH <= 0) return;
  TRect clip;
  if (!rtl::IntersectRect(clip, d, ClipRect())) return;

  // Nearest neighbour through pixel centres.
  std::vector<int> xmap(static_cast<size_t>(clip.Width()));
  // The range of source columns the destination reads, so each source row is fetched as one span.
  int minX = INT32_MAX, maxX = INT32_MIN;
  for (int x = clip.Left; x < clip.Right; ++x) {
    int64_t i = x - d.Left;
    if (mirrorX) i = dw - 1 - i;
    // Each destination column samples the source at its pixel centre: s.Left + ((2i+1)·sw) /
    // (2·dw). Halving a 4-wide source onto 2 columns gives 4/4 = 1 for i=0 and 12/4 = 3 for i=1.
    // The clamp repeats edge pixels when the source rectangle runs off the surface.
    int sx = std::clamp<int>(int(s.Left + ((2 * i + 1) * sw) / (2 * dw)), 0, srcW - 1);
    xmap[size_t(x - clip.Left)] = sx;
    minX = std::min(minX, sx);
    maxX = std::max(maxX, sx);
  }
  auto rowOf = [&](int y) {
    int64_t j = y - d.Top;
    if (mirrorY) j = dh - 1 - j;
    return std::clamp<int>(int(s.Top + ((2 * j + 1) * sh) / (2 * dh)), 0, srcH - 1);
  };
  int span = maxX - minX + 1;
  // Copying within one surface reads everything first, so overlapping areas come out right.
  bool same = &source == &FSurface;
  std::vector<uint32_t> snapshot;
  // For a copy within one surface, the rows the copy reads are found first so that all of them are
  // captured before anything is written.
  int minY = rowOf(clip.Top), maxY = minY;
  if (same) {
    for (int y = clip.Top; y < clip.Bottom; ++y) {
      minY = std::min(minY, rowOf(y));
      maxY = std::max(maxY, rowOf(y));
    }
    snapshot.resize(size_t(span) * size_t(maxY - minY + 1));
    for (int sy = minY; sy <= maxY; ++sy)
      source.ReadPixels(sy, minX, span, snapshot.data() + size_t(sy - minY) * span);
  }
  // srcRow is unused, and left empty, when the snapshot serves as the source.
  std::vector<uint32_t> srcRow(same ? 0 : size_t(span)), out(size_t(clip.Width())), dst(out.size());
  int lastSy = -1;
  const uint32_t* seg = nullptr;
  for (int y = clip.Top; y < clip.Bottom; ++y) {
    int sy = rowOf(y);
    if (same) {
      seg = snapshot.data() + size_t(sy - minY) * span;
    } else if (sy != lastSy) {
      source.ReadPixels(sy, minX, span, srcRow.data());
      seg = srcRow.data();
      lastSy = sy;
    }
    // Only the blending and colour-key modes need the destination's current pixels.
    if (mode != pmOpaque) FSurface.ReadPixels(y, clip.Left, clip.Width(), dst.data());
    for (size_t i = 0; i < out.size(); ++i) {
      uint32_t px = seg[xmap[i] - minX];
      switch (mode) {
        case pmOpaque:
          out[i] = px;
          break;
        case pmAlphaBlend:
          out[i] = Blend(px, dst[i]);
          break;
        case pmPremultipliedBlend:
          out[i] = BlendPremultiplied(px, dst[i]);
          break;
        case pmTransparentKey:
          // The key compares colour only, not alpha. A source pixel whose RGB equals the key keeps
          // the destination pixel.
          out[i] = ((px ^ key) & 0xFFFFFF) ? px : dst[i];
          break;
      }
    }
    FSurface.WritePixels(y, clip.Left, clip.Width(), out.data());
  }
  Changed();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  QPainter* p = Painter();
  if (!p) return;
  QFont font = ToQFont(FFont);
  QFontMetrics fm(font);
  QString s = QString::fromStdString(text);
  // y is the top of the text, not its baseline. A solid brush first fills the box the text takes,
  // its advance wide and one line high.
  if (FBrush.Style == bsSolid)
    p->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(FBrush.Color));
  p->setFont(font);
  p->setPen(ToQColor(FFont.Color));
  p->drawText(QPoint(x, y + fm.ascent()), s);
  // The pen position moves to the end of the text, on the same top line.
  FPenPos = {x + fm.horizontalAdvance(s), y};
  Changed();
}

void TCanvas::TextRect(const TRect& rect, int x, int y, const std::string& text) {
  QPainter* p = Painter();
  if (!p) return;
  QRect r(rect.Left, rect.Top, rect.Width(), rect.Height());
  // save and restore keep the clip and font from outlasting this call.
  p->save();
  p->setClipRect(r);
  // A solid brush fills the whole rectangle, not just the box the text takes.
  if (FBrush.Style == bsSolid) p->fillRect(r, ToQColor(FBrush.Color));
  QFont font = ToQFont(FFont);
  p->setFont(font);
  p->setPen(ToQColor(FFont.Color));
  p->drawText(QPoint(x, y + QFontMetrics(font).ascent()), QString::fromStdString(text));
  p->restore();
  Changed();
}

// Uses the same font conversion as TextOut, so the measured size matches the drawn text.
TSize TCanvas::TextExtent(const std::string& text) const {
  QFontMetrics fm(ToQFont(FFont));
  return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

TColor TCanvas::Pixel(int x, int y) const {
  // Outside the surface, -1 is returned and nothing is read.
  if (x < 0 || y < 0 || x >= FSurface.SurfaceWidth() || y >= FSurface.SurfaceHeight()) return -1;
  // Pending painter output must be in the pixels before the read; flushing changes only painter
  // state, hence the const_cast.
  const_cast<TCanvas*>(this)->Flush();
  uint32_t c;
  FSurface.ReadPixels(y, x, 1, &c);
  return rtl::ARGBToColor(c);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= FSurface.SurfaceWidth() || y >= FSurface.SurfaceHeight()) return;
  Flush();
  uint32_t c = ToPixel(color);
  FSurface.WritePixels(y, x, 1, &c);
  Changed();
}

// The callback gets the open painter between save and restore, so any pen, brush, font or clip it
// sets ends with it. Without a painter nothing is called.
void TCanvas::PaintWith(const std::function<void(QPainter&)>& paint) {
  QPainter* p = Painter();
  if (!p) return;
  p->save();
  paint(*p);
  p->restore();
  Changed();
}

}  // namespace vcl
