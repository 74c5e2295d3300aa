// Opening a 6000 x 4000 baseline JPEG through the picture loader into a 32-bit bitmap, against
// djpeg decoding the same file in the same run (and a plain in-process libjpeg decode).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PhotoJpeg.h"
#include "gdiplus/GdiPlus.h"
#include "gdiplus/ImgChange.h"
#include "gr32/GR32.h"
// clang-format off
#include <jpeglib.h>
// clang-format on

extern char** environ;

namespace {

// There is no preparation step, so anything fn allocates is timed along with it.
double MedianMs(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    fn();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

using bench::MakeJpeg;

// The reference decode goes straight through libjpeg from memory in BGRX, four bytes a pixel, so
// its buffer matches a 32-bit bitmap in size.
void PlainDecode(const std::vector<uint8_t>& data, std::vector<uint8_t>& pixels) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data.data(), data.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&d);
  // Sized only after jpeg_start_decompress, once the output dimensions are known. When the buffer
  // kept from an earlier run already has this size, resize allocates nothing.
  pixels.resize(size_t(d.output_width) * d.output_height * 4);
  // One scanline per call, each written at its own row offset.
  while (d.output_scanline < d.output_height) {
    JSAMPROW p = pixels.data() + size_t(d.output_scanline) * d.output_width * 4;
    jpeg_read_scanlines(&d, &p, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

// Runs djpeg from PATH with its output sent to /dev/null and waits for it. Returns false if it
// cannot be started or exits with a failure.
bool RunDjpeg(const std::string& path) {
  const char* argv[] = {"djpeg", "-outfile", "/dev/null", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  const int w = 6000, h = 4000, runs = 7;
  // mkdtemp replaces the XXXXXX in place, so the name must be a writable array.
  char dir[] = "/tmp/vm-bench-gdip-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/photo.jpg";
  std::vector<uint8_t> jpeg = MakeJpeg(w, h);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size()) return 1;
  std::fclose(f);
  std::printf("%d x %d baseline JPEG, %zu bytes, median of %d runs\n", w, h, jpeg.size(), runs);

  imaging::StartupGdiPlus();
  gr32::TBitmap32 check;
  // Checks that the loader produced a full-size picture before any timing, so a failing loader is
  // never reported as a fast one.
  imaging::LoadPictureToBitmap32(check, path);
  if (check.Width() != w || check.Height() != h) {
    std::printf("the loader did not decode the picture\n");
    return 1;
  }
  // A new bitmap on each run, so its memory is allocated and first touched inside the timed span.
  double fresh = MedianMs(runs, [&] {
    gr32::TBitmap32 b;
    imaging::LoadPictureToBitmap32(b, path);
  });
  gr32::TBitmap32 reused;
  // The same bitmap every run; after the first load it already has the picture's size.
  double again = MedianMs(runs, [&] { imaging::LoadPictureToBitmap32(reused, path); });
  double plain = MedianMs(runs, [&] {
    std::vector<uint8_t> px;
    PlainDecode(jpeg, px);
  });
  std::vector<uint8_t> kept;
  double plainKept = MedianMs(runs, [&] { PlainDecode(jpeg, kept); });
  imaging::ShutdownGdiPlus();

  std::printf("%-44s %9.2f ms\n", "loader into a new TBitmap32", fresh);
  std::printf("%-44s %9.2f ms\n", "loader into a TBitmap32 of that size", again);
  // A new bitmap's memory is touched for the first time while the rows are decoded into it; the
  // plain decode into a new buffer pays the same, djpeg (one row at a time) does not.
  std::printf("%-44s %9.2f ms  ratio %.2f\n", "plain libjpeg decode into a new buffer", plain, fresh / plain);
  std::printf("%-44s %9.2f ms  ratio %.2f\n", "plain libjpeg decode into a kept buffer", plainKept,
              again / plainKept);
  // The first call also checks that djpeg is present; its time is not counted.
  if (!RunDjpeg(path)) {
    std::printf("djpeg not found (libjpeg-turbo-progs, deps/bench.txt): no djpeg ratio\n");
  } else {
    double djpeg = MedianMs(runs, [&] { RunDjpeg(path); });
    std::printf("%-44s %9.2f ms\n", "djpeg -outfile /dev/null", djpeg);
    std::printf("ratio loader / djpeg: %.2f (new bitmap), %.2f (reused bitmap); goal <= 1.20\n",
                fresh / djpeg, again / djpeg);
  }
  // The file goes first, because rmdir only removes an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
  return 0;
}
