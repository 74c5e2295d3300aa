// Developer tool over the image library's registry: works for whatever codecs are registered.
//   vm_imgtool info FILE
//   vm_imgtool decode FILE OUT.pam|- [--index N]    ("-": decode only, nothing written)
//   vm_imgtool encode IN.pam OUT.EXT
//   vm_imgtool resize IN OUT.pam W H nearest|bilinear|bicubic|lanczos
//   vm_imgtool time decode|encode|resize ARGS... --runs N
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Pam.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingJpeg.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

using namespace imaging;

namespace {

[[noreturn]] void Fail(const std::string& msg) { throw std::runtime_error(msg); }

int Usage() {
  std::fprintf(stderr,
               "usage: vm_imgtool info FILE\n"
               "       vm_imgtool decode FILE OUT.pam|- [--index N]\n"
               "       vm_imgtool encode IN.pam OUT.EXT\n"
               "       vm_imgtool resize IN OUT.pam W H nearest|bilinear|bicubic|lanczos\n"
               "       vm_imgtool time decode|encode|resize ARGS... --runs N\n");
  return 2;
}

int32_t ToInt(const std::string& s) {
  int32_t v;
  if (!rtl::TryStrToInt(s, v)) Fail("Not a number: " + s);
  return v;
}

// All images of a file through the registry; a PAM no codec claims is read by the tool itself.
TDynImageDataArray LoadAll(const std::string& path) {
  TDynImageDataArray images;
  if (!DetermineFileFormat(path).empty()) {
    if (!LoadMultiImageFromFile(path, images)) {
      FreeImagesInArray(images);
      Fail("Cannot load \"" + path + "\"");
    }
    return images;
  }
  TImageData img;
  if (vmtool::ReadPam(path, img)) return {img};
  Fail("No codec recognises \"" + path + "\"");
}

TImageData LoadOne(const std::string& path, int32_t index) {
  TDynImageDataArray images = LoadAll(path);
  if (index < 0 || index >= static_cast<int32_t>(images.size())) {
    FreeImagesInArray(images);
    Fail("Image index out of range");
  }
  TImageData img = images[static_cast<size_t>(index)];
  for (size_t i = 0; i < images.size(); ++i)
    if (static_cast<int32_t>(i) != index) FreeImage(images[i]);
  return img;
}

TResizeFilter FilterOf(const std::string& name) {
  if (name == "nearest") return rfNearest;
  if (name == "bilinear") return rfBilinear;
  if (name == "bicubic") return rfBicubic;
  if (name == "lanczos") return rfLanczos;
  Fail("Unknown filter: " + name);
}

void Decode(const std::vector<std::string>& a) {
  int32_t index = 0;
  for (size_t i = 2; i + 1 < a.size(); ++i)
    if (a[i] == "--index") index = ToInt(a[i + 1]);
  TImageData img = LoadOne(a[0], index);
  if (a[1] != "-") {
    ConvertImage(img, ifA8R8G8B8);
    vmtool::WritePam(a[1], img);
  }
  FreeImage(img);
}

// A PAM to JPEG goes a block of rows at a time, never held whole: the same file as a save of
// the whole picture, without the cost of a fresh picture-sized block.
bool EncodeJpegRows(const std::string& in, const std::string& out) {
  auto* jpeg = dynamic_cast<TJpegFileFormat*>(FindImageFileFormatByName(out));
  if (!jpeg) return false;
  rtl::TFileStream f(in, rtl::fmOpenRead | rtl::fmShareDenyNone);
  vmtool::PamHeader pam;
  if (!vmtool::ReadPamHeader(f, pam)) Fail("Not a PAM file: \"" + in + "\"");
  // Colour samples go in as the file holds them; grey ones become the picture's 32-bit pixels.
  const bool asIs = pam.Depth >= 3;
  const size_t bpp = asIs ? static_cast<size_t>(pam.Depth) : 4, stride = bpp * static_cast<size_t>(pam.Width);
  const int32_t blockRows = static_cast<int32_t>(std::max<size_t>(1, (size_t{256} << 10) / stride));
  std::vector<uint8_t> block(stride * static_cast<size_t>(std::min(blockRows, pam.Height))), scratch;
  const TJpegRowLayout layout = pam.Depth == 3   ? TJpegRowLayout::RGB
                                : pam.Depth == 4 ? TJpegRowLayout::RGBX
                                                 : TJpegRowLayout::BGRX;
  const bool ok = jpeg->SaveRowsToFile(out, pam.Width, pam.Height, layout, [&](int32_t, int32_t& count) {
    count = std::min(count, blockRows);
    const size_t k = static_cast<size_t>(count) * static_cast<size_t>(pam.Width);
    if (asIs)
      f.ReadBuffer(block.data(), static_cast<int64_t>(k * bpp));
    else
      vmtool::ReadPamPixels(f, pam.Depth, block.data(), k, scratch);
    return block.data();
  });
  if (!ok) Fail("Cannot save \"" + out + "\"");
  return true;
}

void Encode(const std::vector<std::string>& a) {
  if (EncodeJpegRows(a[0], a[1])) return;
  TImageData img;
  if (!vmtool::ReadPam(a[0], img)) Fail("Not a PAM file: \"" + a[0] + "\"");
  bool ok = SaveImageToFile(a[1], img);
  FreeImage(img);
  if (!ok) Fail("No codec can save \"" + a[1] + "\"");
}

void Resize(const std::vector<std::string>& a) {
  TImageData img = LoadOne(a[0], 0);
  const int32_t w = ToInt(a[2]), h = ToInt(a[3]);
  if (w <= 0 || h <= 0) {
    FreeImage(img);
    Fail("Width and height must be positive");
  }
  ConvertImage(img, ifA8R8G8B8);
  ResizeImage(img, w, h, FilterOf(a[4]));
  vmtool::WritePam(a[1], img);
  FreeImage(img);
}

void Info(const std::string& path) {
  std::string ext = DetermineFileFormat(path);
  TImageFileFormat* codec = FindImageFileFormatByExt(ext);
  if (!codec) Fail("No codec recognises \"" + path + "\"");
  TDynImageDataArray images = LoadAll(path);
  std::printf("format: %s\nimages: %zu\n", codec->Name().c_str(), images.size());
  for (size_t i = 0; i < images.size(); ++i)
    std::printf("image %zu: %dx%d %s\n", i, images[i].Width, images[i].Height, GetFormatName(images[i].Format).c_str());
  FreeImagesInArray(images);
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "info" && rest.size() == 1) {
    Info(rest[0]);
  } else if (cmd == "decode" && rest.size() >= 2) {
    Decode(rest);
  } else if (cmd == "encode" && rest.size() == 2) {
    Encode(rest);
  } else if (cmd == "resize" && rest.size() == 5) {
    Resize(rest);
  } else if (cmd == "time" && rest.size() >= 3) {
    int runs = 5;
    std::vector<std::string> op(rest.begin() + 1, rest.end());
    auto r = std::find(op.begin(), op.end(), "--runs");
    if (r != op.end()) {
      if (r + 1 == op.end()) return Usage();
      runs = std::max(1, ToInt(*(r + 1)));
      op.erase(r, r + 2);
    }
    void (*fn)(const std::vector<std::string>&) =
        rest[0] == "decode" ? Decode : rest[0] == "encode" ? Encode : rest[0] == "resize" ? Resize : nullptr;
    if (!fn) return Usage();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
      auto a = std::chrono::steady_clock::now();
      fn(op);
      t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    std::printf("%s: median %.2f ms over %d runs\n", rest[0].c_str(), t[t.size() / 2], runs);
  } else {
    return Usage();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InitializeImaging();
  int rc;
  try {
    rc = Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vm_imgtool: %s\n", e.what());
    rc = 1;
  }
  FinalizeImaging();
  return rc;
}
