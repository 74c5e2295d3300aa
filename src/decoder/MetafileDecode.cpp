// Windows metafiles: the library turns the records into SVG, and Qt SVG paints that at the
// picture's own size on white.
#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QRectF>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "MetafileFills.h"
#include "PictureDecoder.h"

// After the toolkit's headers: libwmf's type macros (U8, U16) would clash with them.
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/defs.h>
#include <libwmf/ipa.h>
#include <libwmf/macro.h>
#include <libwmf/svg.h>

namespace decoder {

namespace {

int16_t SLe16(const uint8_t* p) { return int16_t(Le16(p)); }
int32_t SLe32(const uint8_t* p) { return int32_t(Le32(p)); }

// Paints the SVG's viewBox area into a white picture of width x height, with the fills that the
// file's brushes became.
QImage Paint(const QByteArray& svg, const std::optional<QRectF>& viewBox, int64_t width, int64_t height,
             int64_t maxPixels, const TMetafileFills& fills) {
  QImage image = NewPicture(width, height, maxPixels, true);
  PrepareMetafiles();
  QSvgRenderer renderer(svg);
  // The library took the file but wrote a drawing that cannot be drawn.
  if (!renderer.isValid()) throw EDecodeError(TReason::Unsupported);
  if (viewBox) renderer.setViewBox(*viewBox);
  RenderSvg(renderer, image, QRectF(0, 0, double(width), double(height)), fills);
  return image;
}

int64_t Pixels(double v) { return int64_t(std::llround(std::min(std::fabs(v), 1e9))); }

// ------------------------------------------------------------------ WMF

// The frame in the coordinates the library plays in: its origin is the top-left corner of the
// placeable header's box, or the window origin, whatever logical coordinates the file uses.
struct TWmfFrame {
  double Right = 0, Bottom = 0;   // the library's units: points (1/72 inch) or logical units
  int64_t Width = 0, Height = 0;  // pixels
  bool Known = false;
};

bool IsPlaceable(const uint8_t* p, size_t n) { return n >= 22 && Le32(p) == 0x9AC6CDD7u; }

// A placeable header gives the frame in logical units and their number per inch; the library
// plays it in points.
TWmfFrame PlaceableFrame(const uint8_t* p, size_t n) {
  TWmfFrame f;
  if (!IsPlaceable(p, n)) return f;
  const double width = std::fabs(double(SLe16(p + 10)) - SLe16(p + 6));
  const double height = std::fabs(double(SLe16(p + 12)) - SLe16(p + 8));
  const double inch = Le16(p + 14) ? Le16(p + 14) : 96;
  f.Right = width * 72 / inch;
  f.Bottom = height * 72 / inch;
  f.Width = Pixels(width * 96 / inch);
  f.Height = Pixels(height * 96 / inch);
  f.Known = f.Width > 0 && f.Height > 0;
  return f;
}

// Without one, the window extent of the first records, logical units as pixels; the library
// plays the window from its origin in logical units.
TWmfFrame WindowFrame(const uint8_t* p, size_t n) {
  TWmfFrame f;
  const size_t base = IsPlaceable(p, n) ? 22 : 0;
  if (n < base + 18) return f;
  size_t at = base + size_t(Le16(p + base + 2)) * 2;
  while (at + 6 <= n) {
    const uint64_t words = Le32(p + at);
    const uint16_t function = Le16(p + at + 4);
    if (words < 3 || function == 0 || words * 2 > n - at) break;
    if (function == 0x020C && words >= 5) {  // SETWINDOWEXT y, x
      f.Right = std::fabs(double(SLe16(p + at + 8)));
      f.Bottom = std::fabs(double(SLe16(p + at + 6)));
      f.Width = Pixels(f.Right);
      f.Height = Pixels(f.Bottom);
      f.Known = f.Width > 0 && f.Height > 0;
      return f;
    }
    at += size_t(words) * 2;
  }
  return f;
}

// The library sizes its record buffer by the header's largest record: that claim is cut to the
// largest record the file holds.
void SanitiseWmf(uint8_t* p, size_t n) {
  const size_t base = n >= 22 && Le32(p) == 0x9AC6CDD7u ? 22 : 0;
  if (n < base + 18) return;
  uint64_t at = base + uint64_t(Le16(p + base + 2)) * 2, largest = 3;
  while (at + 6 <= n) {
    const uint64_t words = Le32(p + at);
    if (words < 3 || words * 2 > n - at) break;
    largest = std::max(largest, words);
    if (Le16(p + at + 4) == 0) break;
    at += words * 2;
  }
  if (Le32(p + base + 12) > largest)
    for (int i = 0; i < 4; ++i) p[base + 12 + i] = uint8_t(largest >> (8 * i));
}

struct TWmfApi {
  wmfAPI* Api = nullptr;
  ~TWmfApi() {
    if (Api) wmf_api_destroy(Api);
  }
};

// The library draws each brush as its plain colour. The calls that fill shapes are passed through
// here: a shape filled with a hatched or pattern brush is put between comments that name the
// brush's marker (the state of the drawing at that moment, the background included, making the
// brush's pixels), and the shape's fill becomes the marker afterwards.
struct TWmfBrushes {
  wmfFunctionReference Original{};
  TMetafileFills* Fills = nullptr;
};

TWmfBrushes& Brushes(wmfAPI* api) { return *static_cast<TWmfBrushes*>(api->user_data); }

QRgb Rgb(const wmfRGB& c) { return qRgb(c.r, c.g, c.b); }

std::optional<QRgb> WmfMarker(wmfAPI* api, wmfDC* dc) {
  wmfBrush* brush = dc ? WMF_DC_BRUSH(dc) : nullptr;
  if (!brush) return std::nullopt;
  TBrushRecipe recipe;
  if (brush->lbStyle == BS_HATCHED && brush->lbHatch <= hsDiagCross) {
    recipe.Style = brush->lbHatch;
    recipe.Colour = Rgb(brush->lbColor);
  } else if (brush->lbStyle == BS_PATTERN || brush->lbStyle == BS_DIBPATTERN) {
    wmfBMP* bmp = WMF_BRUSH_BITMAP(brush);
    const int width = bmp->width, height = bmp->height;
    if (!bmp->data || width < 1 || height < 1 || width > 256 || height > 256 ||
        !Brushes(api).Fills->TakePixels(int64_t(width) * height))
      return std::nullopt;
    recipe.Kind = TBrushRecipe::Pattern;
    recipe.Bits = QImage(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        wmfRGB c{};
        wmf_ipa_bmp_color(api, bmp, &c, unsigned(x), unsigned(y));
        recipe.Bits.setPixel(x, height - 1 - y, Rgb(c));  // the library counts rows from the bottom
      }
  } else {
    return std::nullopt;
  }
  const TFillState state{WMF_DC_OPAQUE(dc) != 0, Rgb(*WMF_DC_BACKGROUND(dc)), Rgb(*WMF_DC_TEXTCOLOR(dc))};
  return Brushes(api).Fills->Marker(BrushTile(recipe, state));
}

void WriteSvg(wmfAPI* api, const char* text) {
  char format[] = "%s";
  wmf_stream_printf(api, WMF_SVG_GetData(api)->out, format, text);
}

template <typename TDraw>
void Filled(wmfAPI* api, TDraw* draw, void (*original)(wmfAPI*, TDraw*)) {
  const auto marker = WmfMarker(api, draw->dc);
  if (marker) {
    char open[32];
    std::snprintf(open, sizeof open, "<!--vm-fill-%06x-->", unsigned(*marker & 0xFFFFFFu));
    WriteSvg(api, open);
  }
  original(api, draw);
  if (marker) WriteSvg(api, "<!--vm-fill-end-->");
}

void FilledPie(wmfAPI* a, wmfDrawArc_t* d) { Filled(a, d, Brushes(a).Original.draw_pie); }
void FilledChord(wmfAPI* a, wmfDrawArc_t* d) { Filled(a, d, Brushes(a).Original.draw_chord); }
void FilledEllipse(wmfAPI* a, wmfDrawArc_t* d) { Filled(a, d, Brushes(a).Original.draw_ellipse); }
void FilledPolygon(wmfAPI* a, wmfPolyLine_t* d) { Filled(a, d, Brushes(a).Original.draw_polygon); }
void FilledPolyPolygon(wmfAPI* a, wmfPolyPoly_t* d) { Filled(a, d, Brushes(a).Original.draw_polypolygon); }
void FilledRectangle(wmfAPI* a, wmfDrawRectangle_t* d) { Filled(a, d, Brushes(a).Original.draw_rectangle); }
void FilledRegion(wmfAPI* a, wmfPolyRectangle_t* d) { Filled(a, d, Brushes(a).Original.region_paint); }
void FramedRegion(wmfAPI* a, wmfPolyRectangle_t* d) { Filled(a, d, Brushes(a).Original.region_frame); }

void HookBrushes(wmfAPI* api, TWmfBrushes& brushes) {
  auto* calls = static_cast<wmfFunctionReference*>(api->function_reference);
  brushes.Original = *calls;
  api->user_data = &brushes;
  auto hook = [](auto& call, auto wrapper) {
    if (call) call = wrapper;
  };
  hook(calls->draw_pie, FilledPie);
  hook(calls->draw_chord, FilledChord);
  hook(calls->draw_ellipse, FilledEllipse);
  hook(calls->draw_polygon, FilledPolygon);
  hook(calls->draw_polypolygon, FilledPolyPolygon);
  hook(calls->draw_rectangle, FilledRectangle);
  hook(calls->region_paint, FilledRegion);
  hook(calls->region_frame, FramedRegion);
}

// Each shape between a marker's comments filled with the marker, wholly opaque (the library
// halves the opacity of a hatch over a transparent background; the marker's tile leaves the gaps
// clear itself).
void FillGroups(QString& svg) {
  static const QRegularExpression group(
      QStringLiteral(R"re(<!--vm-fill-([0-9a-f]{6})-->(.*?)<!--vm-fill-end-->)re"),
      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression fill(QStringLiteral(R"re((?<![\w-])fill:\s*[^;"]+)re"));
  static const QRegularExpression opacity(QStringLiteral(R"re((?<![\w-])fill-opacity:\s*[^;"]+)re"));
  QString out;
  qsizetype done = 0;
  for (auto it = group.globalMatch(svg); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(svg).mid(done, m.capturedStart() - done);
    out += m.captured(2)
               .replace(fill, QStringLiteral("fill:#") + m.captured(1))
               .replace(opacity, QStringLiteral("fill-opacity:1"));
    done = m.capturedEnd();
  }
  if (done == 0) return;
  out += QStringView(svg).mid(done);
  svg = out;
}

}  // namespace

// Qt's painting and fonts need the application object (the offscreen platform needs no display)
// and the font database, which reads the font configuration and its cache.
void PrepareMetafiles() {
  if (QGuiApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "vm_decoder";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  (void)QFontDatabase::families();
}

QImage DecodeWmf(const uint8_t* data, size_t size, int64_t maxPixels) {
  std::vector<unsigned char> bytes(data, data + size);  // the library wants writable memory
  SanitiseWmf(bytes.data(), bytes.size());
  TWmfApi api;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  if (wmf_api_create(&api.Api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None)
    throw EDecodeError(TReason::NoMemory);
  if (wmf_mem_open(api.Api, bytes.data(), long(bytes.size())) != wmf_E_None)
    throw EDecodeError(TReason::NotThisKind);
  wmfD_Rect box{};
  if (wmf_scan(api.Api, 0, &box) != wmf_E_None) throw EDecodeError(TReason::Damaged);
  TWmfFrame frame = PlaceableFrame(data, size);
  if (!frame.Known) frame = WindowFrame(data, size);
  double left = 0, top = 0;
  if (!frame.Known) {
    // Nor that: what the records draw, logical units as pixels.
    left = box.TL.x;
    top = box.TL.y;
    frame.Right = box.BR.x;
    frame.Bottom = box.BR.y;
    frame.Width = Pixels(box.BR.x - box.TL.x);
    frame.Height = Pixels(box.BR.y - box.TL.y);
  }
  // Checked before anything is drawn.
  NewPicture(frame.Width, frame.Height, maxPixels, false);
  wmf_svg_t* svg = WMF_SVG_GetData(api.Api);
  svg->out = wmf_stream_create(api.Api, nullptr);
  if (!svg->out) throw EDecodeError(TReason::NoMemory);
  svg->Description = nullptr;
  svg->bbox.TL.x = float(left);
  svg->bbox.TL.y = float(top);
  svg->bbox.BR.x = float(frame.Right);
  svg->bbox.BR.y = float(frame.Bottom);
  svg->width = unsigned(frame.Width);
  svg->height = unsigned(frame.Height);
  svg->flags |= WMF_SVG_INLINE_IMAGES;
  TMetafileFills fills(data, size);
  TWmfBrushes brushes;
  brushes.Fills = &fills;
  HookBrushes(api.Api, brushes);
  const wmf_error_t played = wmf_play(api.Api, 0, &box);
  char* text = nullptr;
  unsigned long length = 0;
  wmf_stream_destroy(api.Api, svg->out, &text, &length);
  if (played != wmf_E_None || !text) throw EDecodeError(TReason::Damaged);
  // The library places a bitmap by its x, y, width and height and then scales and moves it once
  // more by a transform that does the same: without the transform it lands where it belongs.
  QString drawing = QString::fromUtf8(text, qsizetype(length));
  static const QRegularExpression imageTransform(
      QStringLiteral(R"re((<image\b[^>]*?)\s+transform="matrix\([^"]*\)")re"));
  drawing.replace(imageTransform, QStringLiteral("\\1"));
  FillGroups(drawing);
  return Paint(drawing.toUtf8(), std::nullopt, frame.Width, frame.Height, maxPixels, fills);
}

// ------------------------------------------------------------------ EMF

// The library refuses headers that it need not: one whose description (it names the program and
// the picture and draws nothing) lacks the picture's name, as writers often leave it, and one
// that counts fewer object handles than the records make. The description is dropped and the
// count raised to what the records use. The library trusts the records' sizes too: they end at
// the first one whose size does not fit (that one becomes the end-of-file record when it has
// room for it). False when the records had to be ended so.
bool SanitiseEmf(uint8_t* p, size_t n) {
  Put32(p + 60, 0);
  Put32(p + 64, 0);
  uint64_t at = 0;
  while (at + 8 <= n) {
    const uint64_t recordSize = Le32(p + at + 4);
    if (recordSize >= 12 && recordSize <= n - at && MakesObject(Le32(p + at))) {
      const uint32_t handle = Le32(p + at + 8);
      if (handle < 0xFFFF && handle >= Le16(p + 56)) Put16(p + 56, uint16_t(handle + 1));
    }
    if (recordSize < 8 || recordSize % 4 != 0 || recordSize > n - at) {
      if (n - at >= 20) {
        Put32(p + at, 14);  // EMR_EOF without a palette
        Put32(p + at + 4, 20);
        Put32(p + at + 8, 0);
        Put32(p + at + 12, 16);
        Put32(p + at + 16, 20);
      } else {
        Put32(p + at, 14);
        Put32(p + at + 4, 8);
      }
      return false;
    }
    if (Le32(p + at) == 14) return true;  // EMR_EOF
    at += recordSize;
  }
  return false;
}

// The library writes a rectangle from its right or bottom edge with a negative width or height,
// which SVG does not draw, and a rounded one with the corners' ellipse as their radius: each is
// given from its top-left corner, with half the ellipse as the radius.
void MendRects(QString& svg) {
  static const QRegularExpression rect(QStringLiteral(R"re(<rect\b[^>]*>)re"));
  static const QRegularExpression number(
      QStringLiteral(R"re(\s(x|y|width|height|rx|ry)="(-?[0-9.eE+-]+)")re"));
  static const QStringList names = {QStringLiteral("x"),      QStringLiteral("y"),  QStringLiteral("width"),
                                    QStringLiteral("height"), QStringLiteral("rx"), QStringLiteral("ry")};
  QString out;
  qsizetype done = 0;
  for (auto it = rect.globalMatch(svg); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString element = m.captured(0);
    double v[6] = {};  // x, y, width, height, rx, ry
    bool seen[6] = {};
    for (auto a = number.globalMatch(element); a.hasNext();) {
      const QRegularExpressionMatch n = a.next();
      const qsizetype i = names.indexOf(n.captured(1));
      v[i] = n.captured(2).toDouble(&seen[i]);
    }
    if (seen[2] && seen[3]) {
      for (int i = 0; i < 2; ++i)
        if (v[2 + i] < 0) {
          v[i] += v[2 + i];
          v[2 + i] = -v[2 + i];
        }
      v[4] /= 2;
      v[5] /= 2;
      QString fields;
      for (int i = 0; i < 6; ++i)
        if (seen[i] || i < 4) fields += QStringLiteral(" %1=\"%2\"").arg(names[i]).arg(v[i], 0, 'f', 4);
      element.replace(number, QString());
      element.insert(5, fields);
    }
    out += QStringView(svg).mid(done, m.capturedStart() - done);
    out += element;
    done = m.capturedEnd();
  }
  if (done == 0) return;
  out += QStringView(svg).mid(done);
  svg = out;
}

QImage DecodeEmf(const uint8_t* data, size_t size, int64_t maxPixels) {
  if (size < 88 || Le32(data) != 1 || Le32(data + 40) != 0x464D4520u)
    throw EDecodeError(TReason::NotThisKind);
  const double boundsL = SLe32(data + 8), boundsT = SLe32(data + 12), boundsR = SLe32(data + 16),
               boundsB = SLe32(data + 20);
  const double frameL = SLe32(data + 24), frameT = SLe32(data + 28), frameR = SLe32(data + 32),
               frameB = SLe32(data + 36);
  const double deviceX = SLe32(data + 72), deviceY = SLe32(data + 76), mmX = SLe32(data + 80),
               mmY = SLe32(data + 84);
  int64_t width = 0, height = 0;
  QRectF view;
  if (frameR > frameL && frameB > frameT) {
    // The frame is in hundredths of a millimetre; the drawing is in device units.
    const double perMmX = deviceX > 0 && mmX > 0 ? deviceX / mmX : 96 / 25.4;
    const double perMmY = deviceY > 0 && mmY > 0 ? deviceY / mmY : 96 / 25.4;
    width = Pixels((frameR - frameL) * 96 / 2540);
    height = Pixels((frameB - frameT) * 96 / 2540);
    view = QRectF(frameL / 100 * perMmX - boundsL, frameT / 100 * perMmY - boundsT,
                  (frameR - frameL) / 100 * perMmX, (frameB - frameT) / 100 * perMmY);
  } else if (boundsR >= boundsL && boundsB >= boundsT) {
    width = Pixels(boundsR - boundsL + 1);
    height = Pixels(boundsB - boundsT + 1);
    view = QRectF(0, 0, double(width), double(height));
  } else {
    throw EDecodeError(TReason::Damaged);
  }
  NewPicture(width, height, maxPixels, false);
  std::vector<char> bytes(data, data + size);
  const bool whole = SanitiseEmf(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  TMetafileFills fills(data, size);
  MarkEmfFills(bytes, fills);
  generatorOptions options{};
  char noNamespace[] = "";
  options.nameSpace = noNamespace;
  options.svgDelimiter = true;
  options.emfplus = true;
  char* text = nullptr;
  size_t length = 0;
  const int ok = emf2svg(bytes.data(), bytes.size(), &text, &length, &options);
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  // Records cut short make a damaged file; whole ones the library refuses, a file it cannot draw.
  if (!ok || !text) throw EDecodeError(whole ? TReason::Unsupported : TReason::Damaged);
  QString drawing = QString::fromUtf8(text, qsizetype(length));
  MendRects(drawing);
  return Paint(drawing.toUtf8(), view, width, height, maxPixels, fills);
}

}  // namespace decoder
