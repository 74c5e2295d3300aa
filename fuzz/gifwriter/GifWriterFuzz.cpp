// The writer's round trip. Input that starts with "GIF" is loaded, written and loaded again; any
// other input describes frames (sizes, depths, palettes, indices, timing) that are written and
// must come back from the reader exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/vcl/GifAnim.h"
#include "rtl/Exceptions.h"

namespace {

// Hands out input bytes one at a time. Past the end it gives 0, so an input of any length still
// describes whole frames.
class Bytes {
public:
  Bytes(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  uint8_t Next() { return FPos < FSize ? FData[FPos++] : 0; }
  bool AtEnd() const { return FPos >= FSize; }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// Traps so that a round-trip mismatch shows up as a crash.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Copies the stream's memory out, so the stream can be freed when Save returns.
std::vector<uint8_t> Save(imaging::TGifAnimImage& gif) {
  rtl::TMemoryStream s;
  gif.SaveToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

void Load(imaging::TGifAnimImage& gif, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  gif.LoadFromStream(s);
}

// Load errors are ignored and whatever frames were read are written. A save or reload that throws
// is not a failure here, only a crash is.
void ReadWriteRead(const uint8_t* data, size_t size) {
  imaging::TGifAnimImage gif;
  try {
    Load(gif, std::vector<uint8_t>(data, data + size));
  } catch (const rtl::Exception&) {
  }
  if (gif.Count() == 0) return;
  std::vector<uint8_t> out;
  try {
    out = Save(gif);
  } catch (const rtl::Exception&) {
    return;  // a frame that has neither data nor a picture
  }
  imaging::TGifAnimImage back;
  try {
    Load(back, out);
  } catch (const rtl::Exception&) {
  }
}

void WriteRead(Bytes& in) {
  static const vcl::TPixelFormat kFormats[] = {vcl::pf1bit, vcl::pf4bit, vcl::pf8bit};
  imaging::TGifAnimImage gif;
  std::vector<std::vector<uint8_t>> indices;
  // Plans 1 to 4 frames, but the loop stops once the input runs out, so fewer may be added.
  const int frames = 1 + in.Next() % 4;
  for (int f = 0; f < frames && !in.AtEnd(); ++f) {
    const vcl::TPixelFormat pf = kFormats[in.Next() % 3];
    const int bits = vcl::PixelFormatBits(pf);
    const int w = 1 + in.Next() % 64, h = 1 + in.Next() % 64;
    // Between 1 and 2^bits entries, e.g. 1 to 16 at 4 bits. The first field of each entry comes
    // from the input, the next two from i and 3i.
    const int colours = 1 + in.Next() % (1 << bits);
    std::vector<vcl::TPaletteEntry> palette;
    for (int i = 0; i < colours; ++i) palette.push_back({in.Next(), uint8_t(i), uint8_t(i * 3), 0});
    vcl::TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    b.SetPalette(palette);
    // One index per byte, kept to compare against the frames read back.
    std::vector<uint8_t> px(size_t(w) * h);
    // Runs of one index, so that the encoder's strings grow long.
    for (size_t i = 0; i < px.size();) {
      const uint8_t v = uint8_t(in.Next() % colours);
      // Runs of 1 to 32 pixels, cut off at the end of the frame.
      for (int n = 1 + in.Next() % 32; n > 0 && i < px.size(); --n) px[i++] = v;
    }
    for (int y = 0; y < h; ++y) {
      uint8_t* row = b.ScanLine(y);
      // Cleared first because the packing below ORs bits in. At 1 bit the MSB is first, so x=10
      // goes to byte 1 at shift 5. At 4 bits an even x takes the high nibble.
      std::memset(row, 0, size_t(b.BytesPerLine()));
      for (int x = 0; x < w; ++x) {
        const uint8_t v = px[size_t(y) * w + x];
        if (bits == 1)
          row[x >> 3] |= uint8_t(v << (7 - (x & 7)));
        else if (bits == 4)
          row[x >> 1] |= (x & 1) ? v : uint8_t(v << 4);
        else
          row[x] = v;
      }
    }
    const int index = gif.AddFrame(&b);
    imaging::TGifAnimFrame& frame = gif.GetFrame(index);
    frame.SetOrigin({in.Next(), in.Next()});
    // Input byte times 40, e.g. 7 gives 280. The largest value, 255×40=10200, still fits in
    // uint16.
    frame.SetAnimateInterval(uint16_t(in.Next() * 40));
    frame.SetDisposalMethod(imaging::TDisposalMethod(in.Next() % 4));
    indices.push_back(std::move(px));
  }
  if (gif.Count() == 0) return;
  gif.SetLooping(in.Next() & 1);
  const std::vector<uint8_t> out = Save(gif);
  imaging::TGifAnimImage back;
  Load(back, out);
  Check(back.Count() == gif.Count());
  for (int f = 0; f < back.Count(); ++f) {
    vcl::TBitmap& b = back.GetFrame(f).Bitmap();
    Check(!back.GetFrame(f).Corrupted());
    // The reader's interval must equal the written one rounded down to a multiple of ten.
    Check(back.GetFrame(f).AnimateInterval() == gif.GetFrame(f).AnimateInterval() / 10 * 10);
    // The loaded bitmap's own depth decides the unpacking, so frames are compared by index value
    // whatever format the reader picked.
    const int bits = b.BitsPerPixel();
    for (int y = 0; y < b.Height(); ++y) {
      const uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < b.Width(); ++x) {
        const int v = bits == 1   ? (row[x >> 3] >> (7 - (x & 7))) & 1
                      : bits == 4 ? ((x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4)
                                  : row[x];
        Check(v == indices[size_t(f)][size_t(y) * b.Width() + x]);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs that begin with "GIF" are read, written and read again. Any other input describes
  // frames to build.
  if (size >= 3 && std::memcmp(data, "GIF", 3) == 0) {
    ReadWriteRead(data, size);
    return 0;
  }
  Bytes in(data, size);
  WriteRead(in);
  return 0;
}
