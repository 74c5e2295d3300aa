#pragma once
// Writing a picture in the format its file name's extension names. The extension chooses the
// picture class: the class library's BMP, GIF, PNG, JPEG and TIFF classes, and for the other
// names the image library's class or codec registered for the extension. The file is written
// through a temporary file in the same folder that replaces the target only after a complete
// write, so a failed save leaves the target as it was.
#include <QString>

namespace gr32 {
class TBitmap32;
}

namespace viewer {

// JPEG quality of the viewer's saves.
constexpr int kSaveJpegQuality = 100;

// Whether a picture can be written under this name (by its extension, case ignored).
bool CanWritePictureAs(const QString& path);

// Writes the bitmap to path. Returns false, with nothing written and no message shown, when the
// extension has no writer. Raises rtl::Exception when the picture is empty or the write fails
// (the target keeps what it held). jpegQuality (1..100) is used by the JPEG names only.
// metadataFrom names the file the picture was read from: when that is a JPEG, a JPEG written
// keeps its camera metadata (Exif, IPTC, XMP, ICC profile), upright and without the old
// thumbnail. It may be the target itself.
bool WritePictureByExtension(const QString& path, const gr32::TBitmap32& bitmap,
                             int jpegQuality = kSaveJpegQuality, const QString& metadataFrom = {});

}  // namespace viewer
