#include "VM_PictureWriter.h"

#include <jpeglib.h>
#include <jerror.h>

#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "gr32/GR32.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingJpeg2000.h"
#include "imaging/vcl/ImagingComponents.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "vcl/AtomicFile.h"
#include "vcl/Codecs.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"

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

// ---- JPEG straight from the picture's rows: libjpeg reads the 32-bit pixels as they are
// (B, G, R, unused), so no copy of the picture is made, and the file is as fast to write as the
// library can compress. Error exits jump back into EncodeRows, which holds no object with a
// destructor; the caller raises.

struct TJpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<TJpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

void JpegNoMessage(j_common_ptr) {}

// Compressed data go to the temporary file in blocks, so no buffer grows with the picture.
struct TJpegFileDest {
  jpeg_destination_mgr pub;
  QSaveFile* file;
  JOCTET buffer[256 * 1024];
};

void DestInit(j_compress_ptr c) {
  auto* d = reinterpret_cast<TJpegFileDest*>(c->dest);
  d->pub.next_output_byte = d->buffer;
  d->pub.free_in_buffer = sizeof d->buffer;
}

boolean DestEmpty(j_compress_ptr c) {
  auto* d = reinterpret_cast<TJpegFileDest*>(c->dest);
  if (d->file->write(reinterpret_cast<const char*>(d->buffer), qint64(sizeof d->buffer)) != qint64(sizeof d->buffer))
    ERREXIT(c, JERR_FILE_WRITE);
  DestInit(c);
  return TRUE;
}

void DestTerm(j_compress_ptr c) {
  auto* d = reinterpret_cast<TJpegFileDest*>(c->dest);
  const qint64 n = qint64(sizeof d->buffer - d->pub.free_in_buffer);
  if (n > 0 && d->file->write(reinterpret_cast<const char*>(d->buffer), n) != n) ERREXIT(c, JERR_FILE_WRITE);
}

bool EncodeRows(jpeg_compress_struct& c, TJpegFileDest& dest, const gr32::TBitmap32& bitmap, int quality) {
  auto* e = reinterpret_cast<TJpegErrors*>(c.err);
  if (setjmp(e->jump)) return false;
  jpeg_create_compress(&c);
  c.dest = &dest.pub;
  c.image_width = JDIMENSION(bitmap.Width());
  c.image_height = JDIMENSION(bitmap.Height());
  c.input_components = 4;
  c.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    auto row = reinterpret_cast<JSAMPROW>(const_cast<gr32::TColor32*>(bitmap.ScanLine(int(c.next_scanline))));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

void WriteJpeg(const QString& path, const gr32::TBitmap32& bitmap, int quality) {
  QSaveFile file(path);
  auto fail = [&](const std::string& why) {
    file.cancelWriting();
    throw rtl::EFCreateError("Cannot create file \"" + path.toStdString() + "\". " + why);
  };
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString().toStdString());
  auto dest = std::make_unique<TJpegFileDest>();
  dest->pub.init_destination = DestInit;
  dest->pub.empty_output_buffer = DestEmpty;
  dest->pub.term_destination = DestTerm;
  dest->file = &file;
  jpeg_compress_struct c{};
  TJpegErrors errors{};
  c.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = JpegErrorExit;
  errors.pub.output_message = JpegNoMessage;
  const bool ok = EncodeRows(c, *dest, bitmap, std::clamp(quality, 1, 100));
  jpeg_destroy_compress(&c);
  if (!ok) fail(file.error() != QFileDevice::NoError ? file.errorString().toStdString() : std::string(errors.message));
  if (!file.commit()) fail(file.errorString().toStdString());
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
        if (ext == "j2k" || ext == "j2c" || ext == "jpc") imaging::SetOption(imaging::OptJpeg2000CodeStreamOnly, 1);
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

bool WritePictureByExtension(const QString& path, const gr32::TBitmap32& bitmap, int jpegQuality) {
  const std::string ext = LowerExt(path);
  const TWriter writer = WriterFor(ext);
  if (writer == TWriter::None) return false;
  if (bitmap.Empty()) throw vcl::EInvalidGraphic("Cannot save an empty picture");
  if (writer == TWriter::Jpeg) {
    WriteJpeg(path, bitmap, jpegQuality);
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
