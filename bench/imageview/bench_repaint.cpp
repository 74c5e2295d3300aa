// Repaint times of the image view for a 6000 x 4000 picture in a 1600 x 1000 view, offscreen:
// the first paint at a zoom, repaints with nothing changed, repaints after a pan, beside Qt's
// painter drawing the same part of the same picture smoothly on every paint (no cache).
// Run: build/bench/imageview/imageview_bench [repetitions]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "gr32/GR32_Image.h"
#include "gr32/GR32_Resamplers.h"

using namespace gr32;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Time(int reps, const std::function<void(int)>& step) {
  std::vector<double> ms;
  for (int i = 0; i < reps; ++i) {
    QElapsedTimer t;
    t.start();
    step(i);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  return Median(ms);
}

// The reference: a widget that draws the visible part of the picture with Qt's smooth scaling
// on every paint.
class QtView : public QWidget {
public:
  QImage image;
  double scale = 1, x = 0, y = 0;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::SmoothPixmapTransform, scale != 1);
    const QRectF target(-x, -y, image.width() * scale, image.height() * scale);
    p.drawImage(target, image);
  }
};

void Report(const char* name, double ours, double qt) {
  std::printf("%-46s %8.2f ms %8.2f ms %7.2fx\n", name, ours, qt, ours / qt);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int reps = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
  const int W = 6000, H = 4000;

  TImgView32 view;
  view.SetScrollBarVisibility(svHidden);
  view.resize(1600, 1000);
  view.show();
  TBitmap32& b = view.Bitmap();
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y) {
    TColor32* row = b.ScanLine(y);
    for (int x = 0; x < W; ++x)
      row[x] = Color32(uint8_t(x * 7 + y), uint8_t(y * 3 ^ x), uint8_t((x + y) >> 3));
  }
  b.Changed();
  b.SetResampler<TDraftResampler>();
  view.SetScaleMode(smScale);

  QtView ref;
  ref.image = b.ToQImage().convertToFormat(QImage::Format_RGB32);
  ref.resize(1600, 1000);
  ref.show();
  app.processEvents();

  std::printf("%-46s %11s %11s %8s\n", "1600 x 1000 view, 6000 x 4000 picture", "ours", "Qt", "ratio");
  struct Zoom {
    const char* name;
    double scale;
  } zooms[] = {{"fit (0.25)", 0.25}, {"100 %", 1.0}, {"200 %", 2.0}};
  for (const Zoom& z : zooms) {
    char label[96];
    // First paint at this zoom: the visible part is resampled.
    const double first = Time(reps, [&](int i) {
      view.SetScale(z.scale + (i % 2) * 1e-7);
      view.Bitmap().Changed();
      view.repaint();
    });
    ref.scale = z.scale;
    ref.x = z.scale > 0.3 ? 1000 : 0;
    ref.y = z.scale > 0.3 ? 1000 : 0;
    const double qtPaint = Time(reps, [&](int) { ref.repaint(); });
    std::snprintf(label, sizeof label, "%s: first paint", z.name);
    Report(label, first, qtPaint);

    view.SetScale(z.scale);
    view.SetScrollPos(1000, 1000);
    view.repaint();
    const double again = Time(reps, [&](int) { view.repaint(); });
    std::snprintf(label, sizeof label, "%s: repaint, nothing changed", z.name);
    Report(label, again, qtPaint);

    if (z.scale > 0.3) {
      const double pan = Time(reps, [&](int i) {
        view.Scroll(i % 2 ? -23 : 23, i % 2 ? -11 : 11);
        view.repaint();
      });
      const double qtPan = Time(reps, [&](int i) {
        ref.x += i % 2 ? -23 : 23;
        ref.y += i % 2 ? -11 : 11;
        ref.repaint();
      });
      std::snprintf(label, sizeof label, "%s: repaint after a pan of (23, 11)", z.name);
      Report(label, pan, qtPan);
    }
  }
  return 0;
}
