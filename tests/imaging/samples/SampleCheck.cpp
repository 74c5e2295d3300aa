// Compares what the library decodes from real-world files with references decoded elsewhere
// (PNG through libpng, PNM written by another decoder), or two files with each other.
//   imaging_sample_check png FILE REF.png [TOLERANCE]
//   imaging_sample_check pnm FILE REF.pnm [TOLERANCE]
//   imaging_sample_check same FILE OTHER_FILE
//   imaging_sample_check loads FILE
// Exit status 0 when the check holds; one line of explanation either way.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {

// Holds one decoded picture as four bytes per pixel in B, G, R, A order, so that Compare can walk
// two of them byte by byte; w and h stay 0 until a loader sets them.
struct Bgra {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // B, G, R, A
};

// Loads through the library and turns any thrown exception into a false result with the message in
// info, so a decoder that throws still gives a FAIL line rather than ending the program.
bool LoadOurs(const std::string& file, Bgra& out, std::string& info) {
  TImageData img;
  try {
    if (!LoadImageFromFile(file, img)) {
      info = "the library did not load it";
      return false;
    }
  } catch (const std::exception& e) {
    info = e.what();
    return false;
  }
  // Read before the conversion, which replaces img.Format, so info names the file's own format.
  info = GetFormatName(img.Format);
  // Converting every result to one 32-bit format lets the library's pixels be compared byte for
  // byte with the BGRA references.
  ConvertImage(img, ifA8R8G8B8);
  out.w = img.Width;
  out.h = img.Height;
  const auto* p = static_cast<const uint8_t*>(img.Bits);
  // Copied before FreeImage releases the library's buffer; the length is img.Size as the library
  // reports it.
  out.px.assign(p, p + img.Size);
  FreeImage(img);
  return true;
}

bool LoadPng(const std::string& file, Bgra& out) {
  png_image image;
  // The simplified libpng API requires a zeroed structure with its version set before reading
  // begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  // Set after the header is read and before finishing, so libpng converts any source layout to
  // 8-bit BGRA.
  image.format = PNG_FORMAT_BGRA;
  out.w = static_cast<int>(image.width);
  out.h = static_cast<int>(image.height);
  // Taken after the format is set, so it counts four bytes per pixel: a 3x2 image needs 24 bytes.
  out.px.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for packed rows; no background colour and no colour map are passed.
  const bool ok = png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// Binary P5/P6 with any maxval; 16-bit samples keep their high byte.
bool LoadPnm(const std::string& file, Bgra& out) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  // Header fields, each possibly preceded by "#" comment lines.
  auto field = [&](auto& v) {
    in >> std::ws;
    // Comment lines may appear before any header field, and each is skipped whole up to its line
    // end.
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    in >> v;
  };
  field(magic);
  field(out.w);
  field(out.h);
  field(maxval);
  // Consumes the single whitespace byte that ends the header; the samples start right after it.
  in.get();
  // A failed read of any field leaves the stream failed, so a short or malformed header is caught
  // here along with unknown magic and a zero maxval.
  if (!in || (magic != "P5" && magic != "P6") || maxval <= 0) return false;
  // A maxval above 255 means two bytes per sample.
  const int channels = magic == "P6" ? 3 : 1, bytes = maxval > 255 ? 2 : 1;
  std::vector<uint8_t> raw(static_cast<size_t>(out.w) * out.h * channels * bytes);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  out.px.resize(static_cast<size_t>(out.w) * out.h * 4);
  for (size_t i = 0; i < static_cast<size_t>(out.w) * out.h; ++i) {
    uint8_t c[3];
    for (int k = 0; k < channels; ++k) {
      const size_t at = (i * channels + k) * bytes;
      // Two-byte samples are read big-endian, high byte first.
      const int v = bytes == 2 ? (raw[at] << 8 | raw[at + 1]) : raw[at];
      // Scales to 0..255 with integer division: with maxval 1023, a sample of 512 gives
      // 512*255/1023 = 127.
      c[k] = static_cast<uint8_t>(v * 255 / maxval);
    }
    // A grey sample is copied into all three colour slots.
    if (channels == 1) c[1] = c[2] = c[0];
    // c holds the file's R, G, B order and is written reversed to match B, G, R, A; alpha is
    // opaque because PNM carries none.
    out.px[i * 4] = c[2];
    out.px[i * 4 + 1] = c[1];
    out.px[i * 4 + 2] = c[0];
    out.px[i * 4 + 3] = 255;
  }
  return true;
}

int Compare(const Bgra& a, const Bgra& b, int tolerance, const std::string& what) {
  if (a.w != b.w || a.h != b.h) {
    std::printf("FAIL %s: size %dx%d, reference %dx%d\n", what.c_str(), a.w, a.h, b.w, b.h);
    return 1;
  }
  // worst is the largest absolute difference over every byte, alpha included; off keeps the first
  // byte where it occurs, since only a strictly larger value replaces it.
  int worst = 0;
  size_t off = 0;
  for (size_t i = 0; i < a.px.size(); ++i) {
    const int d = std::abs(a.px[i] - b.px[i]);
    if (d > worst) {
      worst = d;
      off = i;
    }
  }
  if (worst > tolerance) {
    // The byte offset splits into pixel off/4 and channel off%4, where channel 0 is blue.
    std::printf("FAIL %s: largest difference %d at pixel %zu channel %zu\n", what.c_str(), worst, off / 4,
                off % 4);
    return 1;
  }
  std::printf("ok   %s (%dx%d, largest difference %d)\n", what.c_str(), a.w, a.h, worst);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 marks wrong usage, 1 a failed check.
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s png|pnm|same|loads FILE [REFERENCE [TOLERANCE]]\n", argv[0]);
    return 2;
  }
  // Must run before the first load through the library.
  InitializeImaging();
  const std::string mode = argv[1], file = argv[2];
  // With no slash, find_last_of gives npos and npos+1 wraps to 0, so the whole argument is kept.
  const std::string name = file.substr(file.find_last_of('/') + 1);
  Bgra ours;
  std::string info;
  // The file under test must load in every mode, including "loads".
  if (!LoadOurs(file, ours, info)) {
    std::printf("FAIL %s: %s\n", name.c_str(), info.c_str());
    return 1;
  }
  if (mode == "loads") {
    std::printf("ok   %s loads as %s %dx%d\n", name.c_str(), info.c_str(), ours.w, ours.h);
    return 0;
  }
  // Every mode but "loads" needs a reference; its absence exits 2 without a message.
  if (argc < 4) return 2;
  // A missing or non-numeric tolerance becomes 0, demanding identical bytes.
  const int tolerance = argc > 4 ? std::atoi(argv[4]) : 0;
  Bgra ref;
  std::string refInfo;
  bool ok = false;
  // An unknown mode leaves ok false and is reported as a reference that does not load.
  if (mode == "png") ok = LoadPng(argv[3], ref);
  if (mode == "pnm") ok = LoadPnm(argv[3], ref);
  // refInfo is filled only in this mode, so the failure line names a reason only for "same".
  if (mode == "same") ok = LoadOurs(argv[3], ref, refInfo);
  if (!ok) {
    std::printf("FAIL %s: reference %s does not load %s\n", name.c_str(), argv[3], refInfo.c_str());
    return 1;
  }
  const std::string refName = std::string(argv[3]).substr(std::string(argv[3]).find_last_of('/') + 1);
  return Compare(ours, ref, tolerance, name + " (" + info + ") against " + refName);
}
