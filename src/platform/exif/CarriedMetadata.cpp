/*
 * Carries a JPEG's metadata to a new picture by having exiv2 write copies of it into a throwaway
 * 8x8 grey JPEG, then lifting that JPEG's APPn and comment segments back out. FitToPicture edits
 * the Exif and XMP copies before they are written, so the source is only read. UprightTurnedJpeg
 * applies the same edit in place to the bytes it is given. Each public entry mutes exiv2's log
 * first and turns any exception into an empty result or unchanged bytes.
 */
#include "CarriedMetadata.h"

#include <exiv2/exiv2.hpp>

#include "ExivBridge.h"
#include "JpegSegments.h"
#include "jpeg/JpegLib.h"

namespace platform {

namespace {

// Orientation upright, thumbnail gone, and the pixel sizes set where the file has them. True
// when anything changed.
bool FitToPicture(Exiv2::ExifData& exif, Exiv2::XmpData& xmp, std::pair<uint32_t, uint32_t> size) {
  bool changed = false;
  if (auto o = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); o != exif.end() && o->toLong() != 1) {
    *o = uint16_t(1);
    changed = true;
  }
  if (auto o = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")); o != xmp.end() && o->toString() != "1") {
    o->setValue("1");
    changed = true;
  }
  Exiv2::ExifThumb thumb(exif);
  // A thumbnail counts as present when exiv2 can copy its bytes, or when only its compression tag
  // is left; either way it is erased.
  if (thumb.copy().size_ > 0 || exif.findKey(Exiv2::ExifKey("Exif.Thumbnail.Compression")) != exif.end()) {
    thumb.erase();
    changed = true;
  }
  auto px = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
  auto py = exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
  // The Exif sizes are updated only when both tags exist; none are added to an Exif block that
  // lacked them.
  if (px != exif.end() && py != exif.end()) {
    const long x = px->toLong(), y = py->toLong();
    const long nx = long(size.first), ny = long(size.second);
    if (nx != x || ny != y) {
      exif["Exif.Photo.PixelXDimension"] = uint32_t(nx);
      exif["Exif.Photo.PixelYDimension"] = uint32_t(ny);
      changed = true;
    }
  }
  // XMP holds the sizes as text, so they are compared as decimal strings: a stored "4000" against
  // a new width of 3000 is rewritten to "3000".
  const std::pair<const char*, uint32_t> dims[] = {{"Xmp.exif.PixelXDimension", size.first},
                                                   {"Xmp.exif.PixelYDimension", size.second}};
  for (const auto& [key, value] : dims)
    if (auto d = xmp.findKey(Exiv2::XmpKey(key)); d != xmp.end() && d->toString() != std::to_string(value)) {
      d->setValue(std::to_string(value));
      changed = true;
    }
  return changed;
}

std::vector<uint8_t> ContentOf(Exiv2::Image& image) {
  Exiv2::BasicIo& io = image.io();
  io.seek(0, Exiv2::BasicIo::beg);
  std::vector<uint8_t> out(size_t(io.size()));
  // A short read leaves the result empty, which UprightTurnedJpeg takes as failure instead of
  // keeping partial bytes.
  if (io.read(out.data(), long(out.size())) != long(out.size())) out.clear();
  return out;
}

// A tiny JPEG of its own for exiv2 to write the metadata into; its segments are what a new
// file carries.
std::vector<uint8_t> Carrier() {
  std::vector<uint8_t> out;
  const uint8_t grey[64] = {};
  jpeg::TEncoder e(out);
  e.Start(8, 8, jpeg::TPixelLayout::Gray, {});
  e.WriteRows(grey, 8, 8);
  e.Finish();
  return out;
}

std::vector<TJpegAppSegment> Carry(Exiv2::Image::AutoPtr source, uint32_t width, uint32_t height) {
  // Only JPEG sources are carried; an open that yields no image, or an image of any other type,
  // gives no segments.
  if (!source.get() || source->imageType() != Exiv2::ImageType::jpeg) return {};
  source->readMetadata();
  Exiv2::ExifData exif = source->exifData();
  Exiv2::XmpData xmp = source->xmpData();
  const bool icc = source->iccProfileDefined();
  // With nothing to carry, the carrier is never built.
  if (exif.empty() && xmp.empty() && source->iptcData().empty() && !icc && source->comment().empty())
    return {};
  // The return value is ignored: the segments are built even when nothing needed fitting.
  FitToPicture(exif, xmp, std::pair{width, height});

  const std::vector<uint8_t> carrier = Carrier();
  Exiv2::Image::AutoPtr out = Exiv2::ImageFactory::open(carrier.data(), long(carrier.size()));
  out->readMetadata();
  // The Exif block is written in the source's byte order.
  out->setByteOrder(source->byteOrder());
  out->setExifData(exif);
  out->setIptcData(source->iptcData());
  out->setXmpData(xmp);
  if (icc) out->setIccProfile(*source->iccProfile(), false);
  out->setComment(source->comment());
  out->writeMetadata();

  // The rewritten carrier is read back through its io and walked with this library's own segment
  // walker.
  const std::vector<uint8_t> bytes = ContentOf(*out);
  std::vector<TJpegAppSegment> segments;
  for (const TJpegSegment& s : WalkJpegSegments(bytes.data(), bytes.size()).Segments) {
    // APP1 to APP15 and comments; the new file writes its own JFIF marker.
    if (!s.HasLength || !((s.Marker >= 0xE1 && s.Marker <= 0xEF) || s.Marker == 0xFE)) continue;
    // Only the bytes after the length field are kept; the marker is stored apart, so each segment
    // can be framed again.
    segments.push_back(
        {s.Marker, std::vector<uint8_t>(bytes.begin() + ptrdiff_t(s.DataOffset),
                                        bytes.begin() + ptrdiff_t(s.DataOffset + s.DataSize))});
  }
  return segments;
}

}  // namespace

std::vector<TJpegAppSegment> CarriedJpegMetadata(const std::string& path, uint32_t width, uint32_t height) {
  MuteExivLog();
  try {
    // A path that exiv2 cannot open or read throws, and the throw becomes an empty list.
    return Carry(Exiv2::ImageFactory::open(path), width, height);
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<TJpegAppSegment> CarriedJpegMetadata(const uint8_t* data, size_t size, uint32_t width,
                                                 uint32_t height) {
  MuteExivLog();
  try {
    return Carry(Exiv2::ImageFactory::open(data, long(size)), width, height);
  } catch (const std::exception&) {
    return {};
  }
}

void UprightTurnedJpeg(std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height) {
  MuteExivLog();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(jpeg.data(), long(jpeg.size()));
    if (!image.get()) return;
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    Exiv2::XmpData xmp = image->xmpData();
    // When nothing needed fitting, the bytes are left untouched and exiv2 writes nothing.
    if (!FitToPicture(exif, xmp, std::pair{width, height})) return;
    image->setExifData(exif);
    image->setXmpData(xmp);
    image->writeMetadata();
    std::vector<uint8_t> out = ContentOf(*image);
    // The swap happens only after a full read-back, so a failed write leaves the caller's bytes as
    // they were.
    if (!out.empty()) jpeg.swap(out);
  } catch (const std::exception&) {
    // The turned picture is written without the metadata change.
  }
}

}  // namespace platform
