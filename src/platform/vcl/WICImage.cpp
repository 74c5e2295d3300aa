/*
 * Implements the imaging-component graphic as a held bitmap plus a format tag that chooses the
 * encoder. Loading looks at the first bytes of the data to pick a decoder and records the format
 * it used. Assignment copies the pixels and takes the tag from the source's class. Saving encodes
 * in the tag's format, or as TIFF for a .tif or .tiff file name. Load and Write are the paths
 * shared by the stream and file entry points.
 */
#include "WICImage.h"

#include <cstring>

#include "AtomicFile.h"
#include "Codecs.h"
#include "DecoderProcess.h"
#include "GIFImg.h"
#include "Jpeg.h"
#include "PngImage.h"
#include "decoder/DecoderProtocol.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"

namespace vcl {

VCL_DEFINE_GRAPHIC_CLASS(TWICImage, TGraphic)

TWICImage::TWICImage() : FBitmap(std::make_unique<TBitmap>()) {}
TWICImage::~TWICImage() = default;

void TWICImage::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of this image"); }
void TWICImage::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of this image"); }

void TWICImage::Assign(const rtl::TPersistent* source) {
  if (source == this) return;
  // The picture is unwrapped to the graphic it holds, so the recursive call picks the tag from
  // that graphic's class.
  if (auto* p = dynamic_cast<const TPicture*>(source)) {
    Assign(p->Graphic());
    return;
  }
  TWICImageFormat format = wifBmp;
  auto b = std::make_unique<TBitmap>();
  if (auto* w = dynamic_cast<const TWICImage*>(source)) {
    b->Assign(w->FBitmap.get());
    format = w->FFormat;
  } else {
    // Anything not matched here, null included, keeps wifBmp, and its pixels come through the
    // bitmap's Assign.
    if (dynamic_cast<const TJPEGImage*>(source)) format = wifJpeg;
    if (dynamic_cast<const TPngImage*>(source)) format = wifPng;
    if (dynamic_cast<const TGIFImage*>(source)) format = wifGif;
    b->Assign(source);
  }
  FBitmap = std::move(b);
  FFormat = format;
  Changed(this);
}

void TWICImage::AssignTo(rtl::TPersistent* dest) const {
  if (auto* b = dynamic_cast<TBitmap*>(dest)) {
    b->Assign(FBitmap.get());
    return;
  }
  TGraphic::AssignTo(dest);
}

void TWICImage::LoadFromStream(rtl::TStream& stream) { Load(stream, {}); }

void TWICImage::LoadFromFile(const std::string& fileName) {
  rtl::TFileStream s(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  Load(s, fileName);
}

void TWICImage::Load(rtl::TStream& stream, const std::string& path) {
  int64_t start = stream.Position();
  std::vector<uint8_t> data = ReadPictureData(stream, "Picture", path);
  auto starts = [&](const char* sig, size_t n) {
    return data.size() >= n && std::memcmp(data.data(), sig, n) == 0;
  };
  auto fresh = std::make_unique<TBitmap>();
  TWICImageFormat format;
  try {
    // Signatures are tried in this order. Data shorter than a signature never matches it, and data
    // matching none of them raises through FailUnreadable.
    if (starts("BM", 2)) {
      // BMP and GIF are read by stream-based loaders, so the bytes are first copied into a memory
      // stream rewound to 0.
      rtl::TMemoryStream m;
      m.WriteBuffer(data.data(), int64_t(data.size()));
      m.SetPosition(0);
      fresh->LoadFromStream(m);
      format = wifBmp;
    } else if (starts("\x89PNG\r\n\x1a\n", 8)) {
      codec::DecodePng(data.data(), data.size(), *fresh);
      format = wifPng;
    } else if (starts("\xFF\xD8", 2)) {
      codec::DecodeJpeg(data.data(), data.size(), false, *fresh);
      format = wifJpeg;
    } else if (starts("GIF8", 4)) {
      rtl::TMemoryStream m;
      m.WriteBuffer(data.data(), int64_t(data.size()));
      m.SetPosition(0);
      TGIFImage gif;
      gif.LoadFromStream(m);
      fresh->Assign(&gif);
      format = wifGif;
    } else if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) {
      codec::DecodeTiff(data.data(), data.size(), *fresh);
      format = wifTiff;
    } else if (starts("II\xBC", 3)) {
      // JPEG XR is decoded by the helper program, and the path goes into its messages.
      DecodeInHelper("jxr", "JPEG XR picture", path, data, *fresh);
      format = wifWMPhoto;
    } else {
      FailUnreadable("Picture", path, decoder::TReason::NotThisKind);
    }
  } catch (...) {
    // On any failure the stream is rewound. The bitmap and tag stay untouched, because they are
    // only replaced below.
    stream.SetPosition(start);
    throw;
  }
  // The bitmap and the tag are replaced together, so the tag always matches the data last loaded.
  FBitmap = std::move(fresh);
  FFormat = format;
  Changed(this);
}

void TWICImage::Write(rtl::TStream& stream, TWICImageFormat format) const {
  std::vector<uint8_t> bytes;
  switch (format) {
    // BMP and GIF write straight to the stream and return. The other formats produce bytes that
    // are written after the switch.
    case wifBmp: {
      TBitmap copy;
      copy.Assign(FBitmap.get());
      copy.SaveToStream(stream);
      return;
    }
    case wifPng:
      bytes = codec::EncodePng(*FBitmap);
      break;
    case wifJpeg:
      bytes = codec::EncodeJpeg(*FBitmap, 90, false, false);
      break;
    case wifGif: {
      TGIFImage gif;
      gif.Assign(FBitmap.get());
      gif.SaveToStream(stream);
      return;
    }
    case wifTiff:
      bytes = codec::EncodeTiff(*FBitmap);
      break;
    default:
      // Nothing reaches the stream in this case.
      throw EInvalidGraphic("This picture's format cannot be written on this system");
  }
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

void TWICImage::SaveToStream(rtl::TStream& stream) { Write(stream, FFormat); }

void TWICImage::SaveToFile(const std::string& fileName) {
  std::string ext = rtl::ExtractFileExt(fileName);
  // A .tif name gets TIFF data, whatever encoder the picture came with.
  TWICImageFormat format = rtl::SameText(ext, ".tif") || rtl::SameText(ext, ".tiff") ? wifTiff : FFormat;
  // The data is encoded in memory before the file is touched, so an encoding error leaves any
  // existing file alone.
  rtl::TMemoryStream m;
  Write(m, format);
  WriteFileAtomically(fileName, m.Memory(), size_t(m.Size()));
}

void TWICImage::Draw(TCanvas& canvas, const TRect& rect) { FBitmap->Draw(canvas, rect); }

}  // namespace vcl
