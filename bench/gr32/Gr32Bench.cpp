// Times the 32-bit bitmap's hot paths beside Qt doing the same work in the same run, and prints
// the ratios (ours / Qt; below 1 is faster). Run: build/bench/gr32/gr32_bench [repetitions]
#include <sched.h>

#include <QImage>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "gr32/GR32.h"
#include "gr32/GR32_Resamplers.h"

using namespace gr32;

namespace {

// Takes the vector by value so that sorting leaves the caller's copy unchanged, then returns the
// middle element.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// setup runs before the clock starts, so refreshing the input stays out of the measured time.
double Time(int reps, const std::function<void()>& setup, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < reps; ++i) {
    setup();
    auto t0 = std::chrono::steady_clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return Median(ms);
}

void Report(const char* name, double ours, double qt) {
  std::printf("%-44s %9.1f ms %9.1f ms %7.2fx\n", name, ours, qt, ours / qt);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-number, which the max raises to 1; without an argument there are 7
  // runs.
  int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int W = 6000, H = 4000, DW = 1920, DH = 1280;

  TBitmap32 src(W, H);
  uint32_t seed = 12345;
  for (int y = 0; y < H; ++y) {
    TColor32* row = src.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      // A linear congruential step. seed >> 29 keeps the top three bits, 0 to 7, as noise added to
      // the third channel.
      seed = seed * 1664525u + 1013904223u;
      // Smooth content with some noise, opaque like a photograph.
      row[x] = Color32(uint8_t(x * 255 / W), uint8_t(y * 255 / H), uint8_t((x ^ y) + (seed >> 29)));
    }
  }
  // Converted to RGB32 so that Qt scales the same opaque 32-bit pixels.
  QImage qsrc = src.ToQImage().convertToFormat(QImage::Format_RGB32);

  cpu_set_t cpus;
  // The number of processors this process may run on, taken from its affinity mask, or 1 when the
  // call fails. It is only printed.
  int processors = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  std::printf("%d x %d, median of %d runs, %d processors\n", W, H, reps, processors);
  std::printf("%-44s %12s %12s %8s\n", "", "ours", "Qt", "ratio");

  TBitmap32 dst(DW, DH);
  QImage qdst;
  // The stretches need no setup: they overwrite dst and only read src.
  auto none = [] {};
  // Timed once and used as the reference for the linear, Lanczos and draft rows.
  double qtSmooth =
      Time(reps, none, [&] { qdst = qsrc.scaled(DW, DH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
  TLinearResampler linear;
  Report("stretch to 1920x1280, linear / smooth",
         Time(reps, none,
              [&] {
                StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect(), linear,
                                dmOpaque);
              }),
         qtSmooth);
  TKernelResampler lanczos(std::make_unique<TLanczosKernel>());
  Report("stretch to 1920x1280, Lanczos / smooth",
         Time(reps, none,
              [&] {
                StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect(), lanczos,
                                dmOpaque);
              }),
         qtSmooth);
  TDraftResampler draft;
  // Qt's fast scaling is the reference only for the nearest row.
  double qtFast =
      Time(reps, none, [&] { qdst = qsrc.scaled(DW, DH, Qt::IgnoreAspectRatio, Qt::FastTransformation); });
  Report("stretch to 1920x1280, draft / smooth",
         Time(reps, none,
              [&] {
                StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect(), draft,
                                dmOpaque);
              }),
         qtSmooth);
  TNearestResampler nearest;
  Report("stretch to 1920x1280, nearest / fast",
         Time(reps, none,
              [&] {
                StretchTransfer(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect(), nearest,
                                dmOpaque);
              }),
         qtFast);

  // The preview and navigator reductions after each photo: too small a job to be worth threads.
  {
    TBitmap32 photo(2400, 1600), preview(320, 213);
    // Makes a 2400 x 1600 picture of the same content by a nearest stretch, untimed.
    StretchTransfer(photo, photo.BoundsRect(), photo.BoundsRect(), src, src.BoundsRect(), nearest, dmOpaque);
    QImage qphoto = photo.ToQImage().convertToFormat(QImage::Format_RGB32), qpreview;
    // Five times the runs, since each reduction is short and the median then rests on more
    // samples.
    Report("reduce 2400x1600 to 320x213, draft / smooth",
           Time(reps * 5, none,
                [&] {
                  StretchTransfer(preview, preview.BoundsRect(), preview.BoundsRect(), photo,
                                  photo.BoundsRect(), draft, dmOpaque);
                }),
           Time(reps * 5, none, [&] {
             qpreview = qphoto.scaled(320, 213, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
           }));
  }

  // The turns work in place on a fresh copy each time; Qt's return a new image.
  TBitmap32 work;
  QImage qwork;
  // Each turn changes work in place, so src is copied in before every run; otherwise each run
  // would turn the previous result.
  auto fresh = [&] { work.Assign(&src); };
  // Qt also starts every run from an untouched copy, made outside the timed span.
  auto qfresh = [&] { qwork = qsrc.copy(); };
  struct Turn {
    const char* name;
    // A member function with no arguments, called on work as (work.*t.ours)().
    void (TBitmap32::*ours)();
    std::function<void()> qt;
  } turns[] = {
      {"rotate 90 / transformed", &TBitmap32::Rotate90,
       [&] { qwork = qwork.transformed(QTransform().rotate(90)); }},
      {"rotate 180 / transformed", &TBitmap32::Rotate180,
       [&] { qwork = qwork.transformed(QTransform().rotate(180)); }},
      {"rotate 270 / transformed", &TBitmap32::Rotate270,
       [&] { qwork = qwork.transformed(QTransform().rotate(270)); }},
      {"flip left-right / mirrored", &TBitmap32::FlipHorz,
       [&] { qwork = std::move(qwork).mirrored(true, false); }},
      {"flip top-bottom / mirrored", &TBitmap32::FlipVert,
       [&] { qwork = std::move(qwork).mirrored(false, true); }},
  };
  // Each row times our turn after fresh and Qt's turn after qfresh, with the same number of runs.
  for (const Turn& t : turns)
    Report(t.name, Time(reps, fresh, [&] { (work.*t.ours)(); }), Time(reps, qfresh, t.qt));
  return 0;
}
