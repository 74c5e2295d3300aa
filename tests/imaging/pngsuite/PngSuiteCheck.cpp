// Decodes PNG test files that nobody here wrote and compares every pixel with the text dumps
// (.sng) shipped beside them. Run through check.sh, which fetches the files.
//   imaging_pngsuite_check TESTDATA_DIR     (the folder holding pngsuite/ and the other files)
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInit.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

// Samples are held as plain integers at whatever depth the caller uses: the dump's depth in Sng,
// 16 bits from Pixel16.
struct Rgba {
  uint32_t R = 0, G = 0, B = 0, A = 0;
};

// What a dump says: size, sample depth, layout, palette, transparency and the pixels as RGBA
// at the dump's depth (8 or 16 bits).
struct Sng {
  int Width = 0, Height = 0, Depth = 8;
  // The colour-type phrase after "using " in the IHDR block; it picks the channel count and how
  // tRNS is read.
  std::string Using;
  std::vector<Rgba> Palette;
  // One alpha per palette entry; entries past its end count as opaque.
  std::vector<uint32_t> PaletteAlpha;
  bool HasKey = false;
  // The transparent colour of non-palette images, compared at the dump's depth; matching pixels
  // get alpha 0.
  Rgba Key;
  std::vector<Rgba> Pixels;
};

// The name must start a line, and the block runs from the next '{' to the first '}' after it; a
// missing block gives an empty string.
std::string Block(const std::string& text, const std::string& name) {
  const size_t at = text.find("\n" + name + " {");
  if (at == std::string::npos) return "";
  const size_t open = text.find('{', at), close = text.find('}', open);
  return text.substr(open + 1, close - open - 1);
}

// Reads the decimal number after "name:"; a missing field gives 0.
uint32_t Field(const std::string& block, const std::string& name) {
  const size_t at = block.find(name + ":");
  return at == std::string::npos
             ? 0
             : static_cast<uint32_t>(std::strtoul(block.c_str() + at + name.size() + 1, nullptr, 10));
}

bool ParseSng(const std::string& path, Sng& s, std::string& why) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  // The leading newline lets Block find a chunk that opens the file.
  const std::string text = "\n" + ss.str();
  const std::string ihdr = Block(text, "IHDR");
  s.Width = static_cast<int>(Field(ihdr, "width"));
  s.Height = static_cast<int>(Field(ihdr, "height"));
  s.Depth = static_cast<int>(Field(ihdr, "bitdepth"));
  const size_t u = ihdr.find("using ");
  s.Using = u == std::string::npos ? "" : ihdr.substr(u + 6, ihdr.find(';', u) - u - 6);
  // Full opacity at the dump's depth, used as alpha for layouts that carry none.
  const uint32_t max = s.Depth == 16 ? 65535 : 255;

  std::istringstream plte(Block(text, "PLTE"));
  std::string line;
  while (std::getline(plte, line)) {
    int r, g, b;
    // Only lines of the form "(r,g,b)" add entries; any other line in the block is skipped.
    if (std::sscanf(line.c_str(), " (%d,%d,%d)", &r, &g, &b) == 3)
      s.Palette.push_back(
          {static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b), 255});
  }
  const std::string trns = Block(text, "tRNS");
  if (!trns.empty()) {
    if (s.Using == "color palette") {
      std::istringstream t(trns);
      uint32_t a;
      while (t >> a) s.PaletteAlpha.push_back(a);
    } else {
      s.HasKey = true;
      s.Key = {Field(trns, "red"), Field(trns, "green"), Field(trns, "blue"), 0};
      if (s.Using == "grayscale") s.Key.R = s.Key.G = s.Key.B = Field(trns, "gray");
    }
  }

  const size_t img = text.find("pixels hex");
  if (img == std::string::npos) return why = "no pixels in the dump", false;
  // Skips the ten characters of "pixels hex" and takes everything up to the closing brace.
  std::istringstream rows(text.substr(img + 10, text.find('}', img) - img - 10));
  // Palette images and unknown layouts read one sample per pixel, the index.
  const int channels = s.Using == "grayscale"         ? 1
                       : s.Using == "grayscale alpha" ? 2
                       : s.Using == "color"           ? 3
                       : s.Using == "color alpha"     ? 4
                                                      : 1;
  const bool palette = s.Using == "color palette";
  // Stops once Width x Height pixels are collected, so later lines are ignored.
  while (std::getline(rows, line) && static_cast<int>(s.Pixels.size()) < s.Width * s.Height) {
    std::string hex;
    // Keeps only hex digits, dropping spaces and any other characters.
    for (char c : line)
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    if (hex.empty()) continue;
    // Samples of the row, packed at the dump's depth for palette indices.
    const int bits = palette ? s.Depth : (s.Depth == 16 ? 16 : 8);
    std::vector<uint32_t> samples;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      const uint32_t byte = static_cast<uint32_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
      // With 2 bits the byte 0xB4, bits 10 11 01 00, yields 2, 3, 1, 0 for k = 6, 4, 2, 0; for 16
      // bits, every fourth hex digit starts a new high byte and the next byte is ORed in as the
      // low one.
      if (bits < 8)
        for (int k = 8 - bits; k >= 0; k -= bits) samples.push_back((byte >> k) & ((1u << bits) - 1));
      else if (bits == 8)
        samples.push_back(byte);
      else if (i % 4 == 0)
        samples.push_back(byte << 8);
      else
        samples.back() |= byte;
    }
    // Padding samples after the last pixel of a packed row are never read.
    for (int x = 0; x < s.Width; ++x) {
      Rgba p;
      const size_t at = static_cast<size_t>(x) * channels;
      if (at + channels > samples.size()) return why = "short pixel row in the dump", false;
      if (palette) {
        const uint32_t idx = samples[at];
        if (idx >= s.Palette.size()) return why = "palette index past the dump's palette", false;
        p = s.Palette[idx];
        p.A = idx < s.PaletteAlpha.size() ? s.PaletteAlpha[idx] : 255;
      } else if (channels <= 2) {
        p = {samples[at], samples[at], samples[at], channels == 2 ? samples[at + 1] : max};
      } else {
        p = {samples[at], samples[at + 1], samples[at + 2], channels == 4 ? samples[at + 3] : max};
      }
      // The key is checked after expansion, so a grayscale key matches all three equal channels.
      if (s.HasKey && p.R == s.Key.R && p.G == s.Key.G && p.B == s.Key.B) p.A = 0;
      s.Pixels.push_back(p);
    }
  }
  if (static_cast<int>(s.Pixels.size()) != s.Width * s.Height)
    return why = "the dump has too few rows", false;
  return true;
}

// One of our pixels as 16-bit RGBA.
Rgba Pixel16(const TImageData& img, int x, int y) {
  const auto* bits = static_cast<const uint8_t*>(img.Bits);
  // Bit rows are padded to whole bytes with the leftmost pixel in the high bit; a set bit is
  // white.
  if (img.Format == ifBinary) {
    const uint32_t v =
        (bits[static_cast<size_t>(y) * ((img.Width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1 ? 65535 : 0;
    return {v, v, v, 65535};
  }
  // Other formats are read as tightly packed rows of Width x bpp bytes.
  const int bpp = FormatInfo(img.Format)->BytesPerPixel;
  const uint8_t* p = bits + (static_cast<size_t>(y) * img.Width + x) * bpp;
  const auto* w = reinterpret_cast<const uint16_t*>(p);
  // Widens 8-bit values to 16 bits: 0x80 becomes 0x8080.
  auto up = [](uint32_t v) { return v * 257; };
  switch (img.Format) {
    case ifIndex8: {
      const TColor32Rec c = img.Palette[p[0]];
      return {up(c.R), up(c.G), up(c.B), up(c.A)};
    }
    case ifGray8:
      return {up(p[0]), up(p[0]), up(p[0]), 65535};
    case ifA8Gray8:
      return {up(p[0]), up(p[0]), up(p[0]), up(p[1])};
    case ifGray16:
      return {w[0], w[0], w[0], 65535};
    case ifA16Gray16:
      return {w[0], w[0], w[0], w[1]};
    case ifR8G8B8:
      // These formats store blue first, so the byte and word indices are reversed.
      return {up(p[2]), up(p[1]), up(p[0]), 65535};
    case ifA8R8G8B8:
      return {up(p[2]), up(p[1]), up(p[0]), up(p[3])};
    case ifR16G16B16:
      return {w[2], w[1], w[0], 65535};
    case ifA16R16G16B16:
      return {w[2], w[1], w[0], w[3]};
    // Unlisted formats give all zeros, which mismatch any pixel that is not all zero.
    default:
      return {};
  }
}

// A false return and any std::exception both turn into a reason string.
bool LoadOne(const fs::path& file, TImageData& img, std::string& why) {
  try {
    if (LoadImageFromFile(file.string(), img)) return true;
    why = "the load reported failure";
  } catch (const std::exception& e) {
    why = e.what();
  }
  return false;
}

// Running tallies for the summary line and the exit code.
int gPassed = 0, gFailed = 0;
void Report(const std::string& name, bool ok, const std::string& note) {
  std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name.c_str(), note.empty() ? "" : ": ", note.c_str());
  (ok ? gPassed : gFailed)++;
}

void CheckAgainstDump(const fs::path& png, const fs::path& sng) {
  const std::string name = png.filename().string();
  Sng s;
  std::string why;
  if (!ParseSng(sng.string(), s, why)) return Report(name, false, why);
  TImageData img;
  if (!LoadOne(png, img, why)) return Report(name, false, why);
  if (img.Width != s.Width || img.Height != s.Height) {
    FreeImage(img);
    return Report(name, false, "size differs");
  }
  // A bit raster keeps no transparency: there only the colours can be compared.
  const bool colourOnly = img.Format == ifBinary;
  // 8-bit dump values times 257 line up with Pixel16's 16-bit values.
  const uint32_t scale = s.Depth == 16 ? 1 : 257;
  int bad = 0;
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      const Rgba e = s.Pixels[static_cast<size_t>(y) * s.Width + x], o = Pixel16(img, x, y);
      // A pixel with the wrong alpha counts once, and its colours are not compared.
      if (!colourOnly && e.A * scale != o.A)
        ++bad;
      else if (colourOnly || e.A != 0)  // fully transparent pixels may hold any colour
        bad += (e.R * scale != o.R) + (e.G * scale != o.G) + (e.B * scale != o.B);
    }
  const std::string format = GetFormatName(img.Format);
  FreeImage(img);
  // On success the note names the format the loader produced.
  Report(name, bad == 0,
         bad ? std::to_string(bad) + " samples differ"
             : format + (colourOnly && s.HasKey ? ", transparency not kept" : ""));
}

void CheckSamePixels(const fs::path& a, const fs::path& b) {
  TImageData x, y;
  std::string why;
  const std::string name = a.filename().string() + " = " + b.filename().string();
  if (!LoadOne(a, x, why) || !LoadOne(b, y, why)) {
    FreeImage(x);
    return Report(name, false, why);
  }
  // Width, height, format and byte size must agree before the whole buffer is compared.
  const bool same = x.Width == y.Width && x.Height == y.Height && x.Format == y.Format && x.Size == y.Size &&
                    std::memcmp(x.Bits, y.Bits, static_cast<size_t>(x.Size)) == 0;
  FreeImage(x);
  FreeImage(y);
  Report(name, same, same ? "" : "pixels differ");
}

// Broken files: loading may succeed (CRCs are not checked) or fail with the library's error,
// never anything else.
void CheckLoadsOrFails(const fs::path& file, bool mustLoad) {
  TImageData img;
  std::string why;
  const bool ok = LoadOne(file, img, why);
  FreeImage(img);
  // A reason naming a source file and line is not counted as the library's own error.
  const bool clean = why.find(".cpp, line ") == std::string::npos;
  // Files that must load pass only when they do; the others pass either way, provided any failure
  // gives a clean reason.
  Report(file.filename().string(), (mustLoad ? ok : true) && clean, ok ? "loads" : why);
}

}  // namespace

// Returns 2 for usage errors and 1 when any check fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: imaging_pngsuite_check TESTDATA_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  if (!fs::is_directory(root / "pngsuite")) {
    std::fprintf(stderr, "no pngsuite folder in %s\n", argv[1]);
    return 2;
  }
  // The library is set up before any load and shut down after the last one.
  InitializeImaging();
  std::vector<fs::path> files;
  // Only .png files are taken, sorted so the report order is stable.
  for (const auto& e : fs::directory_iterator(root / "pngsuite"))
    if (e.path().extension() == ".png") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    fs::path sng = f;
    sng.replace_extension(".sng");
    // A PNG without a matching .sng dump is skipped.
    if (fs::exists(sng)) CheckAgainstDump(f, sng);
  }
  // The interlaced and plain versions must decode to identical pixels.
  CheckSamePixels(root / "benchRGB.png", root / "benchRGB-interlace.png");
  CheckSamePixels(root / "gray-gradient.png", root / "gray-gradient.interlaced.png");
  for (const char* f : {"benchGray.png", "benchNRGBA-gradient.png", "benchNRGBA-opaque.png",
                        "benchPaletted.png", "invalid-crc32.png", "invalid-noend.png"})
    CheckLoadsOrFails(root / f, true);
  for (const char* f : {"invalid-trunc.png", "invalid-zlib.png", "invalid-palette.png"})
    CheckLoadsOrFails(root / f, false);
  FinalizeImaging();
  std::printf("%d passed, %d failed\n", gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}
