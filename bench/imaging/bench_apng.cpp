// Decode and composition of a 100-frame 640x480 animated PNG (a full first frame, then moving
// semi-transparent sub-rectangles blended over the canvas, with every dispose operation) beside
// ImageMagick's coalesce of the same file in the same run (`convert APNG:file -coalesce null:`;
// ImageMagick reads animated PNGs through ffmpeg). Both figures are whole loads from a file in
// a RAM-backed folder; ImageMagick's include starting its processes.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
// The chunk writer of the codec tests.
#include "../../tests/imaging/NetworkGraphicsTestUtil.h"

using namespace imaging;

namespace {

using ngtest::Be32;
using ngtest::Bytes;

void Append(Bytes& file, const Bytes& chunk) { file.insert(file.end(), chunk.begin(), chunk.end()); }

// RGBA rows of a w x h frame, each with the Sub filter (as encoders commonly choose), deflated.
Bytes FrameData(uint32_t w, uint32_t h, int frame, bool translucent) {
  Bytes raw;
  raw.reserve(static_cast<size_t>(w * 4 + 1) * h);
  uint32_t seed = 99u + static_cast<uint32_t>(frame);
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(1);
    uint8_t prev[4] = {0, 0, 0, 0};
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      const uint8_t px[4] = {static_cast<uint8_t>(128 + 100 * std::sin((x + frame * 7) / 53.0)),
                             static_cast<uint8_t>(128 + 100 * std::cos((y + frame * 3) / 41.0)),
                             static_cast<uint8_t>((x + y + frame) & 0xFF),
                             static_cast<uint8_t>(translucent ? 96 + ((seed >> 16) & 127) : 255)};
      for (int k = 0; k < 4; ++k) {
        raw.push_back(static_cast<uint8_t>(px[k] - prev[k]));
        prev[k] = px[k];
      }
    }
  }
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(n);
  compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 6);
  z.resize(n);
  return z;
}

Bytes Animation(uint32_t cw, uint32_t ch, int frames) {
  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Be32(ihdr, cw);
  Be32(ihdr, ch);
  for (uint8_t v : {8, 6, 0, 0, 0}) ihdr.push_back(v);
  Append(file, ngtest::Chunk("IHDR", ihdr));
  Bytes ac;
  Be32(ac, static_cast<uint32_t>(frames));
  Be32(ac, 0);
  Append(file, ngtest::Chunk("acTL", ac));
  uint32_t seq = 0;
  for (int i = 0; i < frames; ++i) {
    const uint32_t w = i == 0 ? cw : 240, h = i == 0 ? ch : 180;
    const uint32_t x = i == 0 ? 0 : static_cast<uint32_t>(i * 37) % (cw - w);
    const uint32_t y = i == 0 ? 0 : static_cast<uint32_t>(i * 23) % (ch - h);
    Bytes fc;
    for (uint32_t v : {seq++, w, h, x, y}) Be32(fc, v);
    for (uint8_t v : {0, 4, 0, 100}) fc.push_back(v);        // 40 ms
    fc.push_back(static_cast<uint8_t>(i == 0 ? 0 : i % 3));  // dispose: none, background, previous
    fc.push_back(static_cast<uint8_t>(i == 0 ? 0 : 1));      // blend over
    Append(file, ngtest::Chunk("fcTL", fc));
    const Bytes z = FrameData(w, h, i, i != 0);
    if (i == 0) {
      Append(file, ngtest::Chunk("IDAT", z));
    } else {
      Bytes fd;
      Be32(fd, seq++);
      fd.insert(fd.end(), z.begin(), z.end());
      Append(file, ngtest::Chunk("fdAT", fd));
    }
  }
  Append(file, ngtest::Chunk("IEND", {}));
  return file;
}

}  // namespace

int main() {
  InitializeImaging();
  const std::string dir =
      (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
      "/vm_bench_apng." + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/anim.png";
  const Bytes bytes = Animation(640, 480, 100);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const int runs = 5;
  size_t frames = 0;
  const double ours = vmbench::MedianMs(runs, [&] {
    TDynImageDataArray images;
    if (!LoadMultiImageFromFile(file, images)) std::printf("our load failed\n");
    frames = images.size();
    for (const TImageData& img : images) vmbench::Consume(img.Bits, static_cast<size_t>(img.Size));
    FreeImagesInArray(images);
  });
  const bool magick = std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0 &&
                      std::system("command -v ffmpeg >/dev/null") == 0;
  if (magick) {
    const std::string cmd = "convert APNG:" + file + " -coalesce null: 2>/dev/null";
    const double ref = vmbench::MedianMs(runs, [&] {
      if (std::system(cmd.c_str()) != 0) std::printf("convert failed\n");
    });
    vmbench::Report("100x640x480 APNG decode+compose vs convert", ours, ref);
  } else {
    std::printf("100x640x480 APNG decode+compose: ours %.2f ms (ImageMagick with ffmpeg not installed)\n",
                ours);
  }
  std::printf("%zu frames, %zu bytes\n", frames, bytes.size());
  std::filesystem::remove_all(dir);
  FinalizeImaging();
  return 0;
}
