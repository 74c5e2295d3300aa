// Whole-program decode beside the fastest peers on this machine, each side writing the same
// picture file to a RAM-backed folder, taking turns, median of 7:
//   jpeg   a 6000x4000 JPEG to a PPM: `vm_imgtool decode F OUT.ppm` vs `djpeg -outfile OUT.ppm F`
//          and `vips copy F OUT.ppm`
//   png    6000x4000 RGB8 / RGB16 PNGs to (16-bit) PPMs vs `vips copy F OUT.ppm`; RGB8 also vs
//          libpng (`png_ref_decode F OUT.ppm`)
//   tiff   a 6000x4000 LZW TIFF to a PPM vs `vips copy F OUT.ppm`
// Every vips line comes twice: vips writing the PPM, and vips writing its own format (OUT.v),
// which spares it its slow PPM writer.
//   pnm    6000x4000 PPM / PGM to the same vs netpbm's `ppmtoppm` / `pgmtopgm` (with page faults)
//   gif    a 6000x4000 GIF to a PPM vs giflib's `gif2rgb -1 -o OUT.rgb` (the same pixels without
//          the PPM's header); a 40-frame 800x600 animation, all frames decoded, one written
// vips runs on all cores and on one core (both sides pinned); the other peers use one thread.
// The photo-like inputs (noise and detail, bench/imaging/PhotoPixels.h) are written once into
// /tmp/vm_bench_decode_cache and reused. bench_decode_tool [jpeg|png|tiff|pnm|gif ...] [--jpeg FILE]
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "PhotoJpeg.h"
#include "PhotoPixels.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingTiff.h"

namespace fs = std::filesystem;
using namespace imaging;

namespace {

constexpr int kW = 6000, kH = 4000, kRuns = 7;

void Row(const std::string& name, const vmbench::Command& ours, const vmbench::Command& peer,
         bool faults = false) {
  const auto m = vmbench::AlternatedMedians({ours, peer}, kRuns);
  vmbench::ReportProcesses(name, m[0], m[1]);
  if (faults && m[0].Ms >= 0 && m[1].Ms >= 0)
    std::printf("  page faults: ours %ld  peer %ld\n", m[0].MinFlt, m[1].MinFlt);
}

// ---- inputs ---------------------------------------------------------------------------------

bool Save(const std::string& path, TImageData& img) {
  const fs::path p(path);
  const std::string tmp =
      (p.parent_path() / ("part-" + p.filename().string())).string();  // the codec follows the extension
  const bool ok = SaveImageToFile(tmp, img);
  FreeImage(img);
  if (ok) fs::rename(tmp, path);
  return ok;
}

struct GifFrame {
  int left, top, w, h, disposal, transparent;  // transparent: index or -1
  std::vector<uint8_t> px;
};

// Written by giflib itself: a global 3-3-2 colour table, then each frame with its control block.
bool WriteGif(const std::string& path, int w, int h, const std::vector<GifFrame>& frames) {
  const std::string tmp = path + ".part";
  int err = 0;
  GifFileType* g = EGifOpenFileName(tmp.c_str(), false, &err);
  if (!g) return false;
  std::vector<GifColorType> colors(256);
  for (int i = 0; i < 256; ++i)
    colors[i] = {GifByteType((i >> 5) * 255 / 7), GifByteType((i >> 2 & 7) * 255 / 7),
                 GifByteType((i & 3) * 85)};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  EGifSetGifVersion(g, true);
  bool ok = EGifPutScreenDesc(g, w, h, 8, 0, map) == GIF_OK;
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, 4, f.transparent < 0 ? NO_TRANSPARENT_COLOR : f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ok = ok && EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK;
    ok = ok && EGifPutImageDesc(g, f.left, f.top, f.w, f.h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < f.h; ++y)
      ok = EGifPutLine(g, const_cast<GifPixelType*>(f.px.data() + size_t(y) * f.w), f.w) == GIF_OK;
  }
  ok = EGifCloseFile(g, &err) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (ok) fs::rename(tmp, path);
  return ok;
}

// The photo reduced to the 3-3-2 table.
std::vector<uint8_t> Indexed(const TImageData& photo, int x0, int y0, int w, int h) {
  std::vector<uint8_t> px(size_t(w) * h);
  const auto* p = static_cast<const uint8_t*>(photo.Bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* q = p + (size_t(y0 + y) * photo.Width + (x0 + x)) * 4;  // B, G, R, A
      px[size_t(y) * w + x] = uint8_t((q[2] >> 5) << 5 | (q[1] >> 5) << 2 | q[0] >> 6);
    }
  return px;
}

// Writes whatever of the cached inputs is missing.
bool MakeInputs(const fs::path& cache, const std::set<std::string>& want) {
  auto need = [&](const char* name) { return !fs::exists(cache / name); };
  const bool jpeg = want.count("jpeg") && need("photo.jpg");
  const bool png = want.count("png") && (need("photo.png") || need("photo16.png"));
  const bool tiff = want.count("tiff") && need("photo-lzw.tif");
  const bool pnm = want.count("pnm") && (need("photo.ppm") || need("photo.pgm"));
  const bool gif = want.count("gif") && (need("photo.gif") || need("anim.gif"));
  if (jpeg) {
    const std::vector<uint8_t> j = bench::MakeJpeg(kW, kH);
    std::ofstream((cache / "photo.jpg").string() + ".part", std::ios::binary)
        .write(reinterpret_cast<const char*>(j.data()), std::streamsize(j.size()));
    fs::rename((cache / "photo.jpg").string() + ".part", cache / "photo.jpg");
  }
  if (!png && !tiff && !pnm && !gif) return true;
  std::printf("writing the inputs into %s ...\n", cache.c_str());
  TImageData photo;
  bench::MakePhoto(kW, kH, photo);
  bool ok = true;
  auto as = [&](TImageFormat f) {
    TImageData c;
    CloneImage(photo, c);
    ConvertImage(c, f);
    return c;
  };
  if (png) {
    TImageData rgb = as(ifR8G8B8);
    ok = ok && Save((cache / "photo.png").string(), rgb);
    // 16 bits with noise in the low byte, as a raw conversion gives.
    TImageData wide;
    NewImage(kW, kH, ifR16G16B16, wide);
    std::mt19937 rng(3);
    const auto* s = static_cast<const uint8_t*>(photo.Bits);
    auto* d = static_cast<uint16_t*>(wide.Bits);
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
      for (int c = 0; c < 3; ++c) d[i * 3 + c] = uint16_t(s[i * 4 + c] << 8 | (rng() & 255));
    ok = ok && Save((cache / "photo16.png").string(), wide);
  }
  if (tiff) {
    SetOption(OptTiffCompression, 1);
    TImageData rgb = as(ifR8G8B8);
    ok = ok && Save((cache / "photo-lzw.tif").string(), rgb);
  }
  if (pnm) {
    TImageData rgb = as(ifR8G8B8), grey = as(ifGray8);
    ok = ok && Save((cache / "photo.ppm").string(), rgb) && Save((cache / "photo.pgm").string(), grey);
  }
  if (gif) {
    ok = ok && WriteGif((cache / "photo.gif").string(), kW, kH,
                        {{0, 0, kW, kH, 0, -1, Indexed(photo, 0, 0, kW, kH)}});
    // An optimised animation: a full first frame, then moving 600x450 updates whose unchanged
    // pixels are transparent, left in place or restored to the background.
    constexpr int aw = 800, ah = 600;
    std::vector<GifFrame> frames{{0, 0, aw, ah, DISPOSE_DO_NOT, -1, Indexed(photo, 0, 0, aw, ah)}};
    std::mt19937 rng(5);
    for (int i = 1; i < 40; ++i) {
      GifFrame f{(i * 37) % 200,
                 (i * 23) % 150,
                 600,
                 450,
                 i % 4 == 3 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT,
                 255,
                 Indexed(photo, 100 * i, 50 * i, 600, 450)};
      for (uint8_t& v : f.px)
        if (rng() % 3 == 0) v = 255;
      frames.push_back(std::move(f));
    }
    ok = ok && WriteGif((cache / "anim.gif").string(), aw, ah, frames);
  }
  FreeImage(photo);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  InitializeImaging();
  std::set<std::string> want;
  std::string jpegFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--jpeg" && i + 1 < argc)
      jpegFile = argv[++i], want.insert("jpeg");
    else
      want.insert(a);
  }
  if (want.empty()) want = {"jpeg", "png", "tiff", "pnm", "gif"};
  const fs::path cache = fs::temp_directory_path() / "vm_bench_decode_cache";
  const fs::path out = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                       ("vm_bench_decode_" + std::to_string(::getpid()));
  fs::create_directories(cache);
  if (!MakeInputs(cache, want)) {
    std::printf("writing the inputs failed\n");
    return 1;
  }
  fs::create_directories(out);
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const std::string tool = (bin / "vm_imgtool").string();
  const std::string ourPpm = (out / "ours.ppm").string(), peerPpm = (out / "peer.ppm").string();
  auto ours = [&](const fs::path& f, const std::string& to, bool oneCore = false) {
    return vmbench::Command{{tool, "decode", f.string(), to}, {}, {}, {}, oneCore};
  };
  // vips writes PPM slowly: it is also timed writing its own format, which costs it no more
  // than the copy of the pixels. Both figures are given.
  const std::string peerV = (out / "peer.v").string();
  auto vipsRows = [&](const std::string& what, const fs::path& f) {
    for (bool oneCore : {false, true}) {
      std::vector<std::string> env;
      if (oneCore) env.push_back("VIPS_CONCURRENCY=1");
      const std::string cores = oneCore ? "one core" : "all cores";
      const vmbench::Command toPpm{{"vips", "copy", f.string(), peerPpm}, env, {}, {}, oneCore};
      const vmbench::Command toV{{"vips", "copy", f.string(), peerV}, env, {}, {}, oneCore};
      const auto m = vmbench::AlternatedMedians({ours(f, ourPpm, oneCore), toPpm, toV}, kRuns);
      vmbench::ReportProcesses(what + " -> PPM vs vips copy -> PPM, " + cores, m[0], m[1]);
      vmbench::ReportProcesses(what + " -> PPM vs vips copy -> .v, " + cores, m[0], m[2]);
    }
  };
  vmbench::PrintLoad();
  if (vmbench::HaveProgram("vips") && (want.count("jpeg") || want.count("png") || want.count("tiff"))) {
    // What vips's own start costs on this machine (its modules load whatever it is given): part
    // of every vips figure below.
    TImageData tiny;
    NewImage(16, 16, ifR8G8B8, tiny);
    const std::string tinyPng = (out / "tiny.png").string();
    if (SaveImageToFile(tinyPng, tiny)) {
      const auto m = vmbench::AlternatedMedians({{{"vips", "copy", tinyPng, peerV}}}, kRuns);
      std::printf("vips copy of a 16x16 PNG to .v (its start): %.0f ms, CPU %.0f ms\n", m[0].Ms, m[0].CpuMs);
    }
    FreeImage(tiny);
  }

  if (want.count("jpeg")) {
    const fs::path f = jpegFile.empty() ? cache / "photo.jpg" : fs::path(jpegFile);
    Row("JPEG 24 MP -> PPM (djpeg)", ours(f, ourPpm), {{"djpeg", "-outfile", peerPpm, f.string()}});
    vipsRows("JPEG 24 MP", f);
    std::printf("  aim: ratio <= 1.0\n");
  }
  if (want.count("png")) {
    vipsRows("PNG RGB8 24 MP", cache / "photo.png");
    Row("PNG RGB8 24 MP -> PPM (libpng: png_ref_decode)", ours(cache / "photo.png", ourPpm),
        {{(bin / "png_ref_decode").string(), (cache / "photo.png").string(), peerPpm, "--runs", "1"}});
    vipsRows("PNG RGB16 24 MP", cache / "photo16.png");
    std::printf("  aim: RGB8 ratio <= 1.0 against vips; 16-bit measured\n");
  }
  if (want.count("tiff")) {
    vipsRows("LZW TIFF 24 MP", cache / "photo-lzw.tif");
    std::printf("  aim: ratio <= 1.0 against vips\n");
  }
  if (want.count("pnm")) {
    Row("PPM 24 MP -> PPM (ppmtoppm)", ours(cache / "photo.ppm", ourPpm),
        {{"ppmtoppm"}, {}, (cache / "photo.ppm").string(), peerPpm}, true);
    Row("PGM 24 MP -> PGM (pgmtopgm)", ours(cache / "photo.pgm", (out / "ours.pgm").string()),
        {{"pgmtopgm"}, {}, (cache / "photo.pgm").string(), (out / "peer.pgm").string()}, true);
    std::printf("  aim: ratio <= 1.5\n");
  }
  if (want.count("gif")) {
    for (const char* name : {"photo.gif", "anim.gif"}) {
      const fs::path f = cache / name;
      const std::string label = std::string(name) == "photo.gif" ? "GIF 6000x4000 -> RGB (gif2rgb)"
                                                                 : "GIF 800x600, 40 frames -> RGB (gif2rgb)";
      Row(label, ours(f, ourPpm), {{"gif2rgb", "-1", "-o", (out / "peer.rgb").string(), f.string()}}, true);
    }
    std::printf("  aim: ratio <= 1.5\n");
  }
  fs::remove_all(out);
  FinalizeImaging();
  return 0;
}
