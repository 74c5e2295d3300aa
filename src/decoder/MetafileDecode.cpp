// Windows metafiles: the library turns the records into SVG, and Qt SVG paints that at the
// picture's own size on white.
#include <QByteArray>
#include <QGuiApplication>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "PictureDecoder.h"

// After the toolkit's headers: libwmf's type macros (U8, U16) would clash with them.
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace decoder {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t SLe16(const uint8_t* p) { return int16_t(Le16(p)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
int32_t SLe32(const uint8_t* p) { return int32_t(Le32(p)); }

// Qt's painting and fonts need the application object; the offscreen platform needs no display.
void EnsureToolkit() {
  if (QGuiApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "vm_decoder";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

// Paints the SVG's viewBox area into a white picture of width x height.
QImage Paint(const QByteArray& svg, const std::optional<QRectF>& viewBox, int64_t width, int64_t height,
             int64_t maxPixels) {
  QImage image = NewPicture(width, height, maxPixels, true);
  EnsureToolkit();
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) throw EDecodeError("the drawing made from the metafile could not be read");
  if (viewBox) renderer.setViewBox(*viewBox);
  QPainter painter(&image);
  renderer.render(&painter, QRectF(0, 0, double(width), double(height)));
  painter.end();
  return image;
}

int64_t Pixels(double v) { return int64_t(std::llround(std::min(std::fabs(v), 1e9))); }

// ------------------------------------------------------------------ WMF

struct TWmfFrame {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;  // in points (1/72 inch), as the library draws
  int64_t Width = 0, Height = 0;                   // pixels
  bool Known = false;
};

// A placeable header gives the frame in logical units and their number per inch.
TWmfFrame PlaceableFrame(const uint8_t* p, size_t n) {
  TWmfFrame f;
  if (n < 22 || Le32(p) != 0x9AC6CDD7u) return f;
  const double left = SLe16(p + 6), top = SLe16(p + 8), right = SLe16(p + 10), bottom = SLe16(p + 12);
  const double inch = Le16(p + 14) ? Le16(p + 14) : 96;
  f.Left = std::min(left, right) * 72 / inch;
  f.Top = std::min(top, bottom) * 72 / inch;
  f.Right = std::max(left, right) * 72 / inch;
  f.Bottom = std::max(top, bottom) * 72 / inch;
  f.Width = Pixels((right - left) * 96 / inch);
  f.Height = Pixels((bottom - top) * 96 / inch);
  f.Known = f.Width > 0 && f.Height > 0;
  return f;
}

// Without one, the window origin and extent of the first records, logical units as pixels.
TWmfFrame WindowFrame(const uint8_t* p, size_t n) {
  TWmfFrame f;
  if (n < 18) return f;
  size_t at = size_t(Le16(p + 2)) * 2;
  double orgX = 0, orgY = 0;
  while (at + 6 <= n) {
    const uint64_t words = Le32(p + at);
    const uint16_t function = Le16(p + at + 4);
    if (words < 3 || function == 0 || words * 2 > n - at) break;
    if (function == 0x020B && words >= 5) {  // SETWINDOWORG y, x
      orgY = SLe16(p + at + 6);
      orgX = SLe16(p + at + 8);
    } else if (function == 0x020C && words >= 5) {  // SETWINDOWEXT y, x
      const double extY = SLe16(p + at + 6), extX = SLe16(p + at + 8);
      f.Left = std::min(orgX, orgX + extX);
      f.Right = std::max(orgX, orgX + extX);
      f.Top = std::min(orgY, orgY + extY);
      f.Bottom = std::max(orgY, orgY + extY);
      f.Width = Pixels(extX);
      f.Height = Pixels(extY);
      f.Known = f.Width > 0 && f.Height > 0;
      return f;
    }
    at += size_t(words) * 2;
  }
  return f;
}

struct TWmfApi {
  wmfAPI* Api = nullptr;
  ~TWmfApi() {
    if (Api) wmf_api_destroy(Api);
  }
};

}  // namespace

QImage DecodeWmf(const uint8_t* data, size_t size, int64_t maxPixels) {
  std::vector<unsigned char> bytes(data, data + size);  // the library wants writable memory
  TWmfApi api;
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  if (wmf_api_create(&api.Api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None)
    throw EDecodeError("the metafile reader could not be started");
  if (wmf_mem_open(api.Api, bytes.data(), long(bytes.size())) != wmf_E_None)
    throw EDecodeError("the data are not a Windows metafile");
  wmfD_Rect box{};
  if (wmf_scan(api.Api, 0, &box) != wmf_E_None) throw EDecodeError("the metafile's records are damaged");
  TWmfFrame frame = PlaceableFrame(data, size);
  if (!frame.Known) frame = WindowFrame(data, size);
  if (!frame.Known) {
    frame.Left = box.TL.x;
    frame.Top = box.TL.y;
    frame.Right = box.BR.x;
    frame.Bottom = box.BR.y;
    frame.Width = Pixels((box.BR.x - box.TL.x) * 96 / 72);
    frame.Height = Pixels((box.BR.y - box.TL.y) * 96 / 72);
  }
  // Checked before anything is drawn.
  NewPicture(frame.Width, frame.Height, maxPixels, false);
  wmf_svg_t* svg = WMF_SVG_GetData(api.Api);
  svg->out = wmf_stream_create(api.Api, nullptr);
  if (!svg->out) throw EDecodeError("not enough memory for the metafile");
  svg->Description = nullptr;
  svg->bbox.TL.x = float(frame.Left);
  svg->bbox.TL.y = float(frame.Top);
  svg->bbox.BR.x = float(frame.Right);
  svg->bbox.BR.y = float(frame.Bottom);
  svg->width = unsigned(frame.Width);
  svg->height = unsigned(frame.Height);
  svg->flags |= WMF_SVG_INLINE_IMAGES;
  const wmf_error_t played = wmf_play(api.Api, 0, &box);
  char* text = nullptr;
  unsigned long length = 0;
  wmf_stream_destroy(api.Api, svg->out, &text, &length);
  if (played != wmf_E_None || !text) throw EDecodeError("the metafile's records are damaged");
  const QByteArray drawing(text, qsizetype(length));
  return Paint(drawing, std::nullopt, frame.Width, frame.Height, maxPixels);
}

// ------------------------------------------------------------------ EMF

QImage DecodeEmf(const uint8_t* data, size_t size, int64_t maxPixels) {
  if (size < 88 || Le32(data) != 1 || Le32(data + 40) != 0x464D4520u)
    throw EDecodeError("the data are not an enhanced metafile");
  const double boundsL = SLe32(data + 8), boundsT = SLe32(data + 12), boundsR = SLe32(data + 16),
               boundsB = SLe32(data + 20);
  const double frameL = SLe32(data + 24), frameT = SLe32(data + 28), frameR = SLe32(data + 32),
               frameB = SLe32(data + 36);
  const double deviceX = SLe32(data + 72), deviceY = SLe32(data + 76), mmX = SLe32(data + 80), mmY = SLe32(data + 84);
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
    throw EDecodeError("the metafile's header gives no size");
  }
  NewPicture(width, height, maxPixels, false);
  std::vector<char> bytes(data, data + size);
  generatorOptions options{};
  char noNamespace[] = "";
  options.nameSpace = noNamespace;
  options.svgDelimiter = true;
  options.emfplus = true;
  char* text = nullptr;
  size_t length = 0;
  const int ok = emf2svg(bytes.data(), bytes.size(), &text, &length, &options);
  std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  if (!ok || !text) throw EDecodeError("the metafile's records are damaged");
  return Paint(QByteArray(text, qsizetype(length)), view, width, height, maxPixels);
}

}  // namespace decoder
