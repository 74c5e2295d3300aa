#include "VM_PictureWriter.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <functional>

#include "exif/CarriedMetadata.h"
#include "gr32/GR32.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingJpeg2000.h"
#include "imaging/vcl/ImagingComponents.h"
#include "jpeg/JpegLib.h"
#include "rtl/Exceptions.h"
#include "rtl/FileWrite.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "vcl/AtomicFile.h"
#include "vcl/Codecs.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"
#include "vcl/PngImage.h"

namespace viewer {

namespace {

enum class TWriter { None, Bmp, Gif, Png, Jpeg, Tiff, ImagingClass, ImagingCodec };

std::string LowerExt(const QString& path) {
  std::string ext = rtl::ExtractFileExt(path.toStdString());
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

TWriter WriterFor(const std::string& ext) {
  if (ext.empty()) return TWriter::None;
  if (ext == "bmp") return TWriter::Bmp;
  if (ext == "gif") return TWriter::Gif;
  if (ext == "png") return TWriter::Png;
  if (ext == "jpg" || ext == "jpe" || ext == "jpeg") return TWriter::Jpeg;
  if (ext == "tif" || ext == "tiff") return TWriter::Tiff;
  // The image library's own class for the name when it saves in its format (the generic class
  // registered for every library name would write BMP data), else its codec.
  vcl::TGraphicClass cls = vcl::TPicture::GraphicClassForExtension(ext);
  if (cls && cls->Create && cls->InheritsFrom(imaging::TImagingGraphicForSave::ClassInfo()))
    return TWriter::ImagingClass;
  imaging::TImageFileFormat* codec = imaging::FindImageFileFormatByExt(ext);
  if (codec && codec->CanSave()) return TWriter::ImagingCodec;
  return TWriter::None;
}

using TSink = std::function<void(const uint8_t* data, size_t size)>;

// The bytes `produce` hands its sink go to a temporary file beside the target, which replaces the
// target only after a complete write. A failure names the file and gives the system's reason
// ("No space left on device"), or the encoder's.
void WriteStreamed(const QString& path, const std::function<void(const TSink&)>& produce) {
  const std::string name = QFile::encodeName(path).toStdString();
  try {
    rtl::WriteFileAtomically(name, [&](const rtl::TFileSink& file) {
      produce([&file](const uint8_t* data, size_t size) { file(data, size); });
    });
  } catch (const rtl::EWriteError& e) {
    throw rtl::EFCreateError("Cannot create file \"" + path.toStdString() + "\". " + e.Message());
  }
}

// ---- JPEG straight from the picture's rows: libjpeg reads the 32-bit pixels as they are
// (B, G, R, unused), so no copy of the picture is made, and the compressed data go to the
// temporary file in blocks, so no buffer grows with the picture.
void WriteJpeg(const QString& path, const gr32::TBitmap32& bitmap, int quality, const QString& metadataFrom) {
  // Read before the target is replaced: it may be the source itself.
  const std::vector<platform::TJpegAppSegment> metadata =
      metadataFrom.isEmpty()
          ? std::vector<platform::TJpegAppSegment>{}
          : platform::CarriedJpegMetadata(QFile::encodeName(metadataFrom).toStdString(),
                                          uint32_t(bitmap.Width()), uint32_t(bitmap.Height()));
  WriteStreamed(path, [&](const TSink& sink) {
    try {
      platform::jpeg::TEncoder encoder(platform::jpeg::TWriter{sink, 256 * 1024});
      platform::jpeg::TEncodeOptions options;
      options.Quality = std::clamp(quality, 1, 100);
      encoder.Start(uint32_t(bitmap.Width()), uint32_t(bitmap.Height()), platform::jpeg::TPixelLayout::BGRX,
                    options);
      for (const platform::TJpegAppSegment& segment : metadata)
        encoder.WriteMarker(segment.Marker, segment.Data.data(), segment.Data.size());
      encoder.WriteRows(reinterpret_cast<const uint8_t*>(bitmap.ScanLine(0)), ptrdiff_t(bitmap.Width()) * 4,
                        uint32_t(bitmap.Height()));
      encoder.Finish();
    } catch (const platform::jpeg::EJpegError& e) {
      throw rtl::EWriteError(e.Text());
    }
  });
}

// ---- PNG straight from the picture's rows through the class library's PNG writer, the file's
// bytes to the temporary file as they are made.
void WritePng(const QString& path, const gr32::TBitmap32& bitmap) {
  WriteStreamed(path, [&](const TSink& sink) {
    vcl::WritePngBgra(reinterpret_cast<const uint8_t*>(bitmap.ScanLine(0)), ptrdiff_t(bitmap.Width()) * 4,
                      bitmap.Width(), bitmap.Height(), sink);
  });
}

// The class library bitmap the writers take: 24-bit, or 32-bit with its alpha when some pixel
// is not opaque. One copy of the picture.
void MakeBitmap(const gr32::TBitmap32& src, vcl::TBitmap& out) {
  const int w = src.Width(), h = src.Height();
  bool translucent = false;
  for (int y = 0; y < h && !translucent; ++y) {
    const gr32::TColor32* row = src.ScanLine(y);
    for (int x = 0; x < w; ++x)
      if ((row[x] >> 24) != 0xFF) {
        translucent = true;
        break;
      }
  }
  out.SetPixelFormat(translucent ? vcl::pf32bit : vcl::pf24bit);
  if (translucent) out.SetAlphaFormat(vcl::afDefined);
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const gr32::TColor32* in = src.ScanLine(y);
    uint8_t* row = out.ScanLine(y);
    if (translucent) {
      std::memcpy(row, in, size_t(w) * 4);
      continue;
    }
    for (int x = 0; x < w; ++x, row += 3) {
      row[0] = uint8_t(in[x]);
      row[1] = uint8_t(in[x] >> 8);
      row[2] = uint8_t(in[x] >> 16);
    }
  }
}

void Encode(TWriter writer, const std::string& ext, vcl::TBitmap& bitmap, rtl::TMemoryStream& out) {
  std::vector<uint8_t> bytes;
  switch (writer) {
    case TWriter::Bmp:
      bitmap.SaveToStream(out);
      return;
    case TWriter::Gif: {
      vcl::TGIFImage gif;
      gif.Add(bitmap);
      gif.SaveToStream(out);
      return;
    }
    case TWriter::Png:
      bytes = vcl::codec::EncodePng(bitmap);
      break;
    case TWriter::Tiff:
      bytes = vcl::codec::EncodeTiff(bitmap);
      break;
    case TWriter::ImagingClass: {
      std::unique_ptr<vcl::TGraphic> graphic = vcl::TPicture::GraphicClassForExtension(ext)->Create();
      graphic->Assign(&bitmap);
      bitmap.Assign(nullptr);  // one copy at a time
      graphic->SaveToStream(out);
      if (out.Size() == 0) throw rtl::Exception("The picture could not be written as ." + ext);
      return;
    }
    case TWriter::ImagingCodec: {
      imaging::TImageData data{};
      imaging::ConvertBitmapToData(bitmap, data);
      bitmap.Assign(nullptr);
      bool ok = false;
      try {
        // The codestream names get a bare codestream, the others the JP2 file format.
        imaging::OptionsScope scope;
        if (ext == "j2k" || ext == "j2c" || ext == "jpc")
          imaging::SetOption(imaging::OptJpeg2000CodeStreamOnly, 1);
        ok = imaging::SaveImageToStream(ext, out, data);
      } catch (...) {
        imaging::FreeImage(data);
        throw;
      }
      imaging::FreeImage(data);
      if (!ok || out.Size() == 0) throw rtl::Exception("The picture could not be written as ." + ext);
      return;
    }
    case TWriter::Jpeg:
    case TWriter::None:
      return;
  }
  out.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

}  // namespace

bool CanWritePictureAs(const QString& path) { return WriterFor(LowerExt(path)) != TWriter::None; }

bool WritePictureByExtension(const QString& path, const gr32::TBitmap32& bitmap, int jpegQuality,
                             const QString& metadataFrom) {
  const std::string ext = LowerExt(path);
  const TWriter writer = WriterFor(ext);
  if (writer == TWriter::None) return false;
  if (bitmap.Empty()) throw vcl::EInvalidGraphic("Cannot save an empty picture");
  if (writer == TWriter::Jpeg) {
    WriteJpeg(path, bitmap, jpegQuality, metadataFrom);
    return true;
  }
  if (writer == TWriter::Png) {
    WritePng(path, bitmap);
    return true;
  }
  rtl::TMemoryStream data;
  {
    vcl::TBitmap work;
    MakeBitmap(bitmap, work);
    Encode(writer, ext, work, data);
  }
  vcl::WriteFileAtomically(path.toStdString(), data.Memory(), size_t(data.Size()));
  return true;
}

}  // namespace viewer
