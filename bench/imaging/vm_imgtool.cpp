// Developer tool over the image library's registry: works for whatever codecs are registered.
//   vm_imgtool info FILE
//   vm_imgtool decode FILE OUT.pam|OUT.ppm|OUT.pgm|- [--index N]    ("-": decode only, nothing written)
//   vm_imgtool encode IN OUT.EXT [--option ID VALUE]...   (the library's numbered options)
//   vm_imgtool resize IN OUT.pam|OUT.ppm|OUT.pgm W H nearest|bilinear|bicubic|lanczos
//   vm_imgtool time decode|encode|resize ARGS... --runs N
// Pictures keep their own pixel format on the way through (grey, RGB, alpha, 16 bits): a PAM
// written holds what the file held, and an RGB source is saved as RGB.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Pam.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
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
               "       vm_imgtool decode FILE OUT.pam|OUT.ppm|OUT.pgm|- [--index N]\n"
               "       vm_imgtool encode IN OUT.EXT [--option ID VALUE]...\n"
               "       vm_imgtool resize IN OUT.pam|OUT.ppm|OUT.pgm W H nearest|bilinear|bicubic|lanczos\n"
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

// A conversion to a format of no more bytes a pixel, made in the picture's own block a band
// at a time: a large picture is not held twice to be written. False for any other.
bool ConvertInPlace(TImageData& img, TImageFormat target) {
  const PImageFormatInfo si = FormatInfo(img.Format), di = FormatInfo(target);
  if (!si || !di || si->IsSpecial || di->IsSpecial || si->IsIndexed || di->IsIndexed ||
      di->BytesPerPixel > si->BytesPerPixel)
    return false;
  const size_t n = static_cast<size_t>(img.Width) * static_cast<size_t>(img.Height);
  const size_t sb = static_cast<size_t>(si->BytesPerPixel), db = static_cast<size_t>(di->BytesPerPixel);
  constexpr size_t kBand = size_t{1} << 16;
  std::vector<uint8_t> band(std::min(n, kBand) * db);
  auto* bits = static_cast<uint8_t*>(img.Bits);
  // Pixel i moves from i * sb to i * db, never past pixels not converted yet.
  for (size_t done = 0; done < n; done += kBand) {
    const size_t k = std::min(kBand, n - done);
    ConvertPixels(static_cast<int64_t>(k), bits + done * sb, band.data(), si, di, nullptr, nullptr);
    std::memcpy(bits + done * db, band.data(), k * db);
  }
  img.Format = target;
  img.Size = static_cast<int32_t>(n * db);
  return true;
}

// decode and resize write maps only: a name of another format would get a map's data under it.
void CheckMapName(const std::string& path) {
  if (vmtool::EndsWith(path, ".pam") || vmtool::EndsWith(path, ".ppm") || vmtool::EndsWith(path, ".pgm"))
    return;
  Fail("\"" + path +
       "\" is not a .pam, .ppm or .pgm file: decode and resize write those (encode writes the others)");
}

// The picture in the layout the output holds: its own in a PAM; RGB in a PPM, grey in a PGM
// (16-bit where the picture has deeper samples).
void WriteMap(const std::string& path, TImageData& img) {
  TImageFormat target = vmtool::MapFormatFor(img.Format);
  const bool ppm = vmtool::EndsWith(path, ".ppm"), pgm = vmtool::EndsWith(path, ".pgm");
  if (ppm || pgm) {
    vmtool::MapLayout l;
    vmtool::MapLayoutOf(target, l);
    target = ppm ? (l.Wide ? ifR16G16B16 : ifR8G8B8) : (l.Wide ? ifGray16 : ifGray8);
  }
  if (img.Format != target && !ConvertInPlace(img, target) && !ConvertImage(img, target))
    Fail("Cannot convert the picture for \"" + path + "\"");
  vmtool::WritePam(path, img);
}

void Decode(const std::vector<std::string>& a) {
  int32_t index = 0;
  for (size_t i = 2; i + 1 < a.size(); ++i)
    if (a[i] == "--index") index = ToInt(a[i + 1]);
  if (a[1] != "-") CheckMapName(a[1]);
  TImageData img = LoadOne(a[0], index);
  try {
    if (a[1] != "-") WriteMap(a[1], img);
  } catch (...) {
    FreeImage(img);
    throw;
  }
  FreeImage(img);
}

// The header of a binary PPM of 8-bit samples whose file holds every sample, the file left at
// the first one; false for anything else (which the library reads).
bool ReadPpmHeader(rtl::TFileStream& f, vmtool::PamHeader& ppm) {
  f.Seek(0, rtl::soBeginning);
  std::string head(512, '\0');
  head.resize(static_cast<size_t>(f.Read(head.data(), static_cast<int64_t>(head.size()))));
  if (head.rfind("P6", 0) != 0) return false;
  size_t at = 2;
  int64_t v[3] = {};
  for (int64_t& value : v) {
    // Whitespace and comments up to the end of their line come before each number.
    for (;;) {
      while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
      if (at >= head.size() || head[at] != '#') break;
      while (at < head.size() && head[at] != '\n') ++at;
    }
    const size_t from = at;
    while (at < head.size() && std::isdigit(static_cast<unsigned char>(head[at])) && at - from < 8)
      value = value * 10 + (head[at++] - '0');
    if (at == from || at >= head.size() || !std::isspace(static_cast<unsigned char>(head[at]))) return false;
  }
  const size_t body = at + 1;  // one whitespace byte ends the header
  if (v[0] < 1 || v[1] < 1 || v[0] > 1 << 20 || v[1] > 1 << 20 || v[2] != 255) return false;
  if (f.Size() - static_cast<int64_t>(body) < v[0] * v[1] * 3) return false;
  f.Seek(static_cast<int64_t>(body), rtl::soBeginning);
  ppm = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), 3};
  return true;
}

// The header of an 8-bit PAM or PPM, which the JPEG encoder takes a block of rows at a time.
bool ReadRowsHeader(rtl::TFileStream& f, vmtool::PamHeader& map) {
  return vmtool::ReadPamHeader(f, map) || ReadPpmHeader(f, map);
}

// An 8-bit PAM or PPM to JPEG goes a block of rows at a time, never held whole: the same file as
// a save of the whole picture, without the cost of a fresh picture-sized block.
bool EncodeJpegRows(const std::string& in, const std::string& out) {
  auto* jpeg = dynamic_cast<TJpegFileFormat*>(FindImageFileFormatByName(out));
  if (!jpeg) return false;
  rtl::TFileStream f(in, rtl::fmOpenRead | rtl::fmShareDenyNone);
  vmtool::PamHeader pam;
  if (!ReadRowsHeader(f, pam)) Fail("Not a PAM or PPM file: \"" + in + "\"");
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

// An 8-bit PAM or a PPM of 8-bit samples, which go to JPEG a block of rows at a time.
bool StreamsToJpeg(const std::string& path) {
  try {
    rtl::TFileStream f(path, rtl::fmOpenRead | rtl::fmShareDenyNone);
    vmtool::PamHeader map;
    return ReadRowsHeader(f, map);
  } catch (const std::exception&) {
    return false;
  }
}

// Any picture the library reads, saved in its own pixel format where the target codec holds it.
void Encode(const std::vector<std::string>& a) {
  for (size_t i = 2; i < a.size(); i += 3) {
    if (a[i] != "--option" || i + 2 >= a.size()) Fail("Expected --option ID VALUE");
    if (!SetOption(ToInt(a[i + 1]), ToInt(a[i + 2]))) Fail("No such option: " + a[i + 1]);
  }
  if (StreamsToJpeg(a[0]) && EncodeJpegRows(a[0], a[1])) return;
  TImageData img = LoadOne(a[0], 0);
  bool ok = false;
  try {
    ok = SaveImageToFile(a[1], img);
  } catch (...) {
    FreeImage(img);
    throw;
  }
  FreeImage(img);
  if (!ok) Fail("No codec can save \"" + a[1] + "\"");
}

void Resize(const std::vector<std::string>& a) {
  CheckMapName(a[1]);
  TImageData img = LoadOne(a[0], 0);
  const int32_t w = ToInt(a[2]), h = ToInt(a[3]);
  if (w <= 0 || h <= 0) {
    FreeImage(img);
    Fail("Width and height must be positive");
  }
  try {
    const TImageFormat own = vmtool::MapFormatFor(img.Format);
    if (img.Format != own) ConvertImage(img, own);
    ResizeImage(img, w, h, FilterOf(a[4]));  // false for the same size: nothing to do
    WriteMap(a[1], img);
  } catch (...) {
    FreeImage(img);
    throw;
  }
  FreeImage(img);
}

void Info(const std::string& path) {
  std::string ext = DetermineFileFormat(path);
  TImageFileFormat* codec = FindImageFileFormatByExt(ext);
  if (!codec) Fail("No codec recognises \"" + path + "\"");
  TDynImageDataArray images = LoadAll(path);
  std::printf("format: %s\nimages: %zu\n", codec->Name().c_str(), images.size());
  for (size_t i = 0; i < images.size(); ++i)
    std::printf("image %zu: %dx%d %s\n", i, images[i].Width, images[i].Height,
                GetFormatName(images[i].Format).c_str());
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
  } else if (cmd == "encode" && rest.size() >= 2) {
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
    void (*fn)(const std::vector<std::string>&) = rest[0] == "decode"   ? Decode
                                                  : rest[0] == "encode" ? Encode
                                                  : rest[0] == "resize" ? Resize
                                                                        : nullptr;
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

// A one-shot program: its heap is made large at once, asks for huge pages and is never given
// back, so that a picture-sized block costs a page fault every 2 MB rather than every 4 KB (on
// a virtual machine under load a fault costs more than decoding the page's pixels).
void PrepareHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest: bigger blocks are mapped (and advised) by the library
  mallopt(M_TOP_PAD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  void* first = std::malloc(8 << 20);  // grows the heap by the block and the pad
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(first) + 4095) & ~uintptr_t{4095};
  if (first && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  std::free(first);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareHeap();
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
