#include "VM_JpegLossless.h"

#include <turbojpeg.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <memory>

#include "gr32/GR32.h"
#include "rtl/Exceptions.h"
#include "vcl/AtomicFile.h"

namespace viewer {

namespace {

struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {
    if (!h) throw rtl::Exception("The JPEG transformer cannot start");
  }
  ~TjHandle() { tjDestroy(h); }
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
};

struct TjBuffer {
  unsigned char* p = nullptr;
  unsigned long size = 0;
  ~TjBuffer() { tjFree(p); }
};

[[noreturn]] void Fail(tjhandle h, const char* what) {
  throw rtl::Exception(std::string(what) + ": " + tjGetErrorStr2(h));
}

int TjOp(TTransOption op) {
  switch (op) {
    case toRotate90: return TJXOP_ROT90;
    case toRotate270: return TJXOP_ROT270;
    case toFlipHorz: return TJXOP_HFLIP;
    case toFlipVert: return TJXOP_VFLIP;
    default: throw rtl::Exception("Not a quarter turn or a flip");
  }
}

bool Swaps(TTransOption op) { return op == toRotate90 || op == toRotate270; }

// Upright orientation, and the pixel sizes of the Exif block swapped after a quarter turn.
// Rewrites the data only when something changes; metadata that exiv2 cannot read are kept
// untouched (the picture itself is what matters).
void FixMetadata(std::vector<uint8_t>& jpeg, TTransOption op, const uint8_t* source, size_t sourceSize) {
  try {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(jpeg.data(), long(jpeg.size()));
    if (!image.get()) return;
    bool changed = false;
    if (source) {
      // Encoded again: the new data carry no metadata yet.
      Exiv2::Image::AutoPtr original = Exiv2::ImageFactory::open(source, long(sourceSize));
      if (!original.get()) return;
      original->readMetadata();
      image->setMetadata(*original);
      changed = true;
    } else {
      image->readMetadata();
    }
    Exiv2::ExifData& exif = image->exifData();
    auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end() && orientation->toLong() != 1) {
      *orientation = uint16_t(1);
      changed = true;
    }
    if (Swaps(op)) {
      auto px = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
      auto py = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
      if (px != exif.end() && py != exif.end()) {
        const long x = px->toLong(), y = py->toLong();
        if (x != y) {
          exif["Exif.Photo.PixelXDimension"] = uint32_t(y);
          exif["Exif.Photo.PixelYDimension"] = uint32_t(x);
          changed = true;
        }
      }
    }
    if (!changed) return;
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    std::vector<uint8_t> out(size_t(io.size()));
    if (io.read(out.data(), long(out.size())) != long(out.size())) return;
    jpeg.swap(out);
  } catch (const std::exception&) {
    // The turned picture is written without the metadata change.
  }
}

// Decodes, turns and encodes at quality with the source's chroma subsampling.
std::vector<uint8_t> Reencode(const uint8_t* data, size_t size, TTransOption op, int quality) {
  TjHandle dec(tjInitDecompress());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(dec.h, data, size, &w, &h, &subsamp, &colorspace) != 0) Fail(dec.h, "Not a JPEG picture");
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int format = cmyk ? TJPF_CMYK : TJPF_BGRX;
  // Four bytes a pixel either way: the bitmap's quarter turns and flips move them as they are.
  gr32::TBitmap32 pixels;
  pixels.SetSize(w, h);
  if (tjDecompress2(dec.h, data, size, reinterpret_cast<unsigned char*>(pixels.Bits()), w, w * 4, h, format, 0) != 0)
    Fail(dec.h, "The JPEG picture cannot be read");
  switch (op) {
    case toRotate90: pixels.Rotate90(); break;
    case toRotate270: pixels.Rotate270(); break;
    case toFlipHorz: pixels.FlipHorz(); break;
    case toFlipVert: pixels.FlipVert(); break;
    default: break;
  }
  // A turned picture takes the transposed subsampling (4:2:2 becomes 4:4:0).
  if (Swaps(op)) {
    if (subsamp == TJSAMP_422)
      subsamp = TJSAMP_440;
    else if (subsamp == TJSAMP_440)
      subsamp = TJSAMP_422;
    else if (subsamp == TJSAMP_411)
      subsamp = TJSAMP_444;
  }
  TjHandle enc(tjInitCompress());
  TjBuffer out;
  if (tjCompress2(enc.h, reinterpret_cast<const unsigned char*>(pixels.Bits()), pixels.Width(), pixels.Width() * 4,
                  pixels.Height(), format, &out.p, &out.size, subsamp, std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT) != 0)
    Fail(enc.h, "The turned picture cannot be encoded");
  return std::vector<uint8_t>(out.p, out.p + out.size);
}

}  // namespace

TJpegTurnResult TurnJpegData(const uint8_t* data, size_t size, TTransOption op, int quality) {
  const int tjop = TjOp(op);
  TJpegTurnResult result;
  {
    TjHandle tr(tjInitTransform());
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tr.h, data, size, &w, &h, &subsamp, &colorspace) != 0) Fail(tr.h, "Not a JPEG picture");
    tjtransform xf;
    std::memset(&xf, 0, sizeof xf);
    xf.op = tjop;
    // Perfect or not at all: an imperfect transform would leave the edge blocks unturned.
    xf.options = TJXOPT_PERFECT;
    TjBuffer out;
    if (tjTransform(tr.h, data, size, 1, &out.p, &out.size, &xf, 0) == 0) {
      result.Data.assign(out.p, out.p + out.size);
      result.Lossless = true;
    }
  }
  if (result.Lossless) {
    FixMetadata(result.Data, op, nullptr, 0);
  } else {
    result.Data = Reencode(data, size, op, quality);
    FixMetadata(result.Data, op, data, size);
  }
  return result;
}

bool TurnJpegFile(const QString& path, TTransOption op, int quality) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw rtl::EFOpenError("Cannot open file \"" + path.toStdString() + "\". " + file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  file.close();
  const TJpegTurnResult turned =
      TurnJpegData(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), op, quality);
  vcl::WriteFileAtomically(QFile::encodeName(path).toStdString(), turned.Data.data(), turned.Data.size());
  return turned.Lossless;
}

bool LooksLikeJpeg(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(3);
  return head.size() == 3 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xD8 && uint8_t(head[2]) == 0xFF;
}

}  // namespace viewer
