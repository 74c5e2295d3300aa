// XPM codec. The reader never indexes past its line list or a line: missing colour or pixel
// lines and short codes give transparent black.
#include "imaging/ImagingXpm.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "imaging/ImagingByteReader.h"
#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Exceptions.h"

namespace imaging {

// ---- TSimpleBucketList

TSimpleBucketList::TSimpleBucketList() : FBuckets(kBucketCount) {}

int32_t TSimpleBucketList::BucketOf(uint32_t key) {
  const uint32_t b0 = key & 255, b1 = key >> 8 & 255, b2 = key >> 16 & 255, b3 = key >> 24;
  return static_cast<int32_t>((b3 + 11 * b0 + 59 * b2 + 119 * b1) % kBucketCount);
}

const TSimpleBucketList::TBucketItem* TSimpleBucketList::Find(uint32_t key) const {
  const auto it = FIndex.find(key);
  if (it == FIndex.end()) return nullptr;
  return &FBuckets[static_cast<size_t>(BucketOf(key))].Items[static_cast<size_t>(it->second)];
}

void TSimpleBucketList::Add(uint32_t key, const std::string& data) {
  if (Find(key)) return;
  TBucket& b = FBuckets[static_cast<size_t>(BucketOf(key))];
  if (b.Count == static_cast<int32_t>(b.Items.size())) {
    const size_t grow = b.Items.size() < 65 ? 16 : b.Items.size() / 4;
    b.Items.resize(b.Items.size() + grow);
  }
  FIndex.emplace(key, b.Count);
  b.Items[static_cast<size_t>(b.Count++)] = TBucketItem{key, data.substr(0, 8)};
  ++FItemCount;
}

bool TSimpleBucketList::Exists(uint32_t key) const { return Find(key) != nullptr; }

std::string TSimpleBucketList::GetData(uint32_t key) const {
  const TBucketItem* item = Find(key);
  return item ? item->Data : std::string();
}

void TSimpleBucketList::SetData(uint32_t key, const std::string& data) {
  if (auto* item = const_cast<TBucketItem*>(Find(key))) item->Data = data.substr(0, 8);
}

uint32_t TSimpleBucketList::EnumNext(std::string& data) {
  RTL_ASSERT(FItemCount > 0, "Enumerating an empty bucket list");
  while (FAIndex >= FBuckets[static_cast<size_t>(FABucket)].Count) {
    FABucket = (FABucket + 1) % kBucketCount;
    FAIndex = 0;
  }
  const TBucketItem& item = FBuckets[static_cast<size_t>(FABucket)].Items[static_cast<size_t>(FAIndex++)];
  data = item.Data;
  return item.Key;
}

int32_t TSimpleBucketList::BucketCapacity(uint32_t key) const {
  return static_cast<int32_t>(FBuckets[static_cast<size_t>(BucketOf(key))].Items.size());
}

namespace {

constexpr std::string_view kCodeChars =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";
static_assert(kCodeChars.size() == 92);
constexpr int32_t kMaxCharsPerPixel = 8;

struct NamedColor {
  const char* Name;
  uint32_t Color;
};
// The X11 colour table, folded (lower case, no spaces) and sorted.
constexpr NamedColor kX11Colors[] = {
#include "ImagingXpmColors.inc"
};
// Names X11 does not have; "none" is the XPM word for a transparent pixel.
constexpr NamedColor kOtherColors[] = {
    {"transparent", 0x00000000}, {"none", 0x00000000},  {"dkblue", 0xFF000080},    {"dkgreen", 0xFF008000},
    {"dkcyan", 0xFF008080},      {"dkred", 0xFF800000}, {"dkmagenta", 0xFF800080}, {"dkyellow", 0xFF808000},
    {"olive", 0xFF808000},       {"teal", 0xFF008080},  {"silver", 0xFFC0C0C0},    {"lime", 0xFF00FF00},
    {"fuchsia", 0xFFFF00FF},     {"aqua", 0xFF00FFFF},
};

// A colour name in the X11 way: case and spaces do not count; unknown names are transparent.
uint32_t NamedColorValue(std::string_view value) {
  std::string folded;
  for (char c : value) {
    if (c == ' ' || c == '\t') continue;
    folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (const NamedColor& n : kOtherColors)
    if (folded == n.Name) return n.Color;
  const auto* end = std::end(kX11Colors);
  const auto* it = std::lower_bound(std::begin(kX11Colors), end, folded,
                                    [](const NamedColor& n, const std::string& key) { return n.Name < key; });
  return it != end && folded == it->Name ? it->Color : 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    const size_t start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

int HexDigit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

// "#" and hexadecimal digits with the alpha byte forced to full, or a named colour. The X11
// forms #RGB, #RRGGBB, #RRRGGGBBB and #RRRRGGGGBBBB give three components of 1 to 4 digits
// (the high byte of each is kept; a single digit is repeated); other counts up to 8 digits
// are read as one number.
uint32_t ParseColor(std::string_view value) {
  if (!value.empty() && value[0] == '#') {
    const std::string_view hex = value.substr(1);
    bool ok = !hex.empty() && (hex.size() <= 8 || hex.size() == 9 || hex.size() == 12);
    for (char c : hex)
      if (HexDigit(c) < 0) ok = false;
    if (!ok) throw rtl::EConvertError("'$" + std::string(hex) + "' is not a valid integer value");
    if (hex.size() % 3 == 0) {
      const size_t k = hex.size() / 3;
      uint32_t v = 0xFF000000u;
      for (size_t c = 0; c < 3; ++c) {
        uint32_t part = 0;
        for (size_t i = 0; i < k; ++i) part = part << 4 | static_cast<uint32_t>(HexDigit(hex[c * k + i]));
        const uint32_t byte = k == 1 ? part * 17 : k == 2 ? part : part >> (4 * (k - 2));
        v |= byte << (16 - 8 * c);
      }
      return v;
    }
    uint32_t v = 0;
    for (char c : hex) v = v << 4 | static_cast<uint32_t>(HexDigit(c));
    return v | 0xFF000000u;
  }
  return NamedColorValue(value);
}

// The colour of a colour line's words after the code: the value of its colour key (c), else of
// its grey (g, g4) or mono (m) key; a value runs to the next key, so names with spaces ("light
// goldenrod") are whole. A symbolic name (s) is no colour: a line with nothing else is opaque
// black. A line without any key takes its second word.
uint32_t LineColor(const std::vector<std::string_view>& words) {
  constexpr std::string_view kVisual[] = {"c", "g", "g4", "m"};
  const auto isKey = [](std::string_view w) {
    return w == "c" || w == "g" || w == "g4" || w == "m" || w == "s";
  };
  bool anyKey = false;
  for (std::string_view key : kVisual)
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      if (!isKey(words[i])) continue;
      anyKey = true;
      if (words[i] != key || isKey(words[i + 1])) continue;
      size_t last = i + 1;
      while (words[i + 1][0] != '#' && last + 1 < words.size() && !isKey(words[last + 1])) ++last;
      // The words are views into one line: the value is the text from the first to the last.
      const char* from = words[i + 1].data();
      return ParseColor(
          std::string_view(from, static_cast<size_t>(words[last].data() + words[last].size() - from)));
    }
  if (anyKey || (!words.empty() && words[0] == "s")) return 0xFF000000u;
  return ParseColor(words.size() >= 2 ? words[1] : std::string_view());
}

// The quoted text of every line that has a double quote, in order.
std::vector<std::string_view> QuotedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = text.substr(i, end - i);
    const size_t first = line.find('"');
    if (first != std::string_view::npos) {
      const size_t last = line.rfind('"');
      lines.push_back(last > first ? line.substr(first + 1, last - first - 1) : std::string_view());
    }
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

// The values line: width, height, colours and characters per pixel; false when it has no four
// numbers, EImagingError for characters per pixel out of range.
bool ReadValues(std::string_view line, int32_t (&v)[4]) {
  const std::vector<std::string_view> values = Words(line);
  if (values.size() < 4) return false;
  for (int i = 0; i < 4; ++i)
    if (!rtl::TryStrToInt(values[static_cast<size_t>(i)], v[i])) return false;
  if (v[3] < 1 || v[3] > kMaxCharsPerPixel)
    throw EImagingError(rtl::Format("The XPM picture has %d characters per pixel; it may have 1 to %d.", v[3],
                                    kMaxCharsPerPixel));
  return true;
}

}  // namespace

// ---- TXPMFileFormat

void TXPMFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FName = "X Window Pixmap";
  FFeatures = ffLoad | ffSave;
  FSupportedFormats = MakeImageFormats({ifA8R8G8B8});
  AddMasks("*.xpm");
}

bool TXPMFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  char buf[9] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, 9);
  return got == 9 && std::memcmp(buf, "/* XPM */", 9) == 0;
}

bool TXPMFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  // The values line comes before the colours and pixels: the file's beginning holds it.
  const TIOFunctions io = GetIOFunctions();  // the reader keeps a reference
  TByteReader in(io, handle);
  std::string text(static_cast<size_t>(std::clamp<int64_t>(in.Left(), 0, 64 << 10)), '\0');
  text.resize(static_cast<size_t>(in.Read(text.data(), static_cast<int64_t>(text.size()))));
  in.Finish();
  const std::vector<std::string_view> lines = QuotedLines(text);
  int32_t v[4];
  if (lines.empty() || !ReadValues(lines[0], v)) return false;
  header.Width = v[0];
  header.Height = v[1];
  header.Format = ifA8R8G8B8;
  return true;
}

bool TXPMFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  const TIOFunctions io = GetIOFunctions();
  TByteReader in(io, handle);
  std::string text(static_cast<size_t>(std::max<int64_t>(in.Left(), 0)), '\0');
  text.resize(static_cast<size_t>(in.Read(text.data(), static_cast<int64_t>(text.size()))));
  in.Finish();
  const std::vector<std::string_view> lines = QuotedLines(text);
  if (lines.empty()) return false;

  int32_t v[4];
  if (!ReadValues(lines[0], v)) return false;
  const int32_t width = v[0], height = v[1], colors = std::max(v[2], 0), cpp = v[3];
  // Every pixel is written as characters-per-pixel characters of text.
  CheckImagePixels(width, height);
  CheckDataHolds(MulClamped(width, height), static_cast<int64_t>(text.size()) / cpp, width, height);
  images.resize(1);
  TImageData& img = images[0];
  NewImageChecked(width, height, ifA8R8G8B8, img);

  // Codes of one or two characters index a table directly; unknown codes stay 0 either way.
  std::vector<uint32_t> table(cpp == 1 ? 256 : cpp == 2 ? 65536 : 0, 0);
  std::map<std::string, uint32_t, std::less<>> codes;
  const size_t colorEnd = std::min<size_t>(lines.size(), 1 + static_cast<size_t>(colors));
  for (size_t i = 1; i < colorEnd; ++i) {
    const std::string_view line = lines[i];
    const std::string_view code = line.substr(0, static_cast<size_t>(cpp));
    const uint32_t color = LineColor(Words(line.substr(code.size())));
    if (!codes.emplace(std::string(code), color).second || code.size() != static_cast<size_t>(cpp)) continue;
    if (cpp == 1) table[static_cast<uint8_t>(code[0])] = color;
    if (cpp == 2)
      table[static_cast<uint8_t>(code[0]) | static_cast<size_t>(static_cast<uint8_t>(code[1])) << 8] = color;
  }

  auto* bits = static_cast<uint32_t*>(img.Bits);
  for (int64_t y = 0; y < height; ++y) {
    const size_t at = 1 + static_cast<size_t>(colors) + static_cast<size_t>(y);
    if (at >= lines.size()) break;
    const std::string_view line = lines[at];
    uint32_t* row = bits + y * width;
    const int64_t whole = std::min<int64_t>(width, static_cast<int64_t>(line.size()) / cpp);
    for (int64_t x = 0; x < whole; ++x) {
      const char* c = line.data() + x * cpp;
      if (cpp == 1) {
        row[x] = table[static_cast<uint8_t>(c[0])];
      } else if (cpp == 2) {
        row[x] = table[static_cast<uint8_t>(c[0]) | static_cast<size_t>(static_cast<uint8_t>(c[1])) << 8];
      } else {
        const auto it = codes.find(std::string_view(c, static_cast<size_t>(cpp)));
        row[x] = it == codes.end() ? 0 : it->second;
      }
    }
  }
  return true;
}

bool TXPMFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TImageData img;
  bool mustBeFreed = false;
  const bool ok = MakeCompatible(images[static_cast<size_t>(index)], img, mustBeFreed);
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  const auto* bits = static_cast<const uint32_t*>(img.Bits);
  const int64_t pixels = static_cast<int64_t>(img.Width) * img.Height;

  TSimpleBucketList colors;
  for (int64_t i = 0; i < pixels; ++i) colors.Add(bits[i], "");
  const int32_t count = colors.ItemCount();
  int32_t cpp = 1;
  for (int64_t power = 92; power < count; power *= 92) ++cpp;
  for (int32_t i = 0; i < count; ++i) {
    std::string data, code;
    const uint32_t key = colors.EnumNext(data);
    for (int32_t k = 0, rest = i; k < cpp; ++k, rest /= 92)
      code.push_back(kCodeChars[static_cast<size_t>(rest % 92)]);
    colors.SetData(key, code);
  }

  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\r\n"; };
  line("/* XPM */");
  line("static char *graphic[] = {");
  line("/* width height num_colors chars_per_pixel */");
  line("\"" + rtl::Format("%d %d %d %d", img.Width, img.Height, count, cpp) + "\", ");
  line("/* colors */");
  for (int32_t i = 0; i < count; ++i) {
    std::string code;
    const uint32_t c = colors.EnumNext(code);
    char buf[64];
    if ((c >> 24) < 128)
      std::snprintf(buf, sizeof buf, "%s c None", code.c_str());
    else
      std::snprintf(buf, sizeof buf, "%s c #%.2x%.2x%.2x", code.c_str(), c >> 16 & 255, c >> 8 & 255,
                    c & 255);
    line("\"" + std::string(buf) + "\",");
  }
  line("/* pixels */");
  std::string row;
  for (int32_t y = 0; y < img.Height; ++y) {
    row = "\"";
    for (int32_t x = 0; x < img.Width; ++x)
      row += colors.GetData(bits[static_cast<int64_t>(y) * img.Width + x]);
    row += y + 1 < img.Height ? "\"," : "\"";
    line(row);
  }
  line("};");
  if (out.size() > static_cast<size_t>(INT32_MAX)) return false;
  const TIOFunctions io = GetIOFunctions();
  return io.Write(handle, out.data(), static_cast<int32_t>(out.size())) == static_cast<int32_t>(out.size());
}

void TXPMFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo&) {
  ConvertImage(image, ifA8R8G8B8);
}

}  // namespace imaging
