#pragma once
// What a picture file's header says without decoding its pixels: its size and its orientation
// (a JPEG's Exif, a TIFF's tag), and the turns that make a picture upright.
//
// Orientations are the Exif values 1 to 8: how the stored rows are to be turned and mirrored
// for the picture to be upright (1 upright, 2 mirrored, 3 half turn, 4 upside-down mirror,
// 5 transposed, 6 a quarter turn clockwise to be upright, 7 transverse, 8 a quarter turn
// anticlockwise).
#include <QImage>
#include <QString>

#include "VM_Type.h"

namespace gr32 {
class TBitmap32;
}

namespace viewer::image {

struct TPictureHeader {
  int Width = 0;  // as stored
  int Height = 0;
  int Orientation = 1;
  // Where the small JPEG of a JPEG's Exif data lies in the file (none when its size is 0).
  uint64_t ThumbnailOffset = 0;
  uint32_t ThumbnailSize = 0;
  // The size as shown, turned by the orientation.
  int UprightWidth() const;
  int UprightHeight() const;
};

// The header of the file read as the format `ext` (upper-cased with its dot, as the type
// sniffing gives it). False when the format has no header read here or the header is damaged.
bool ReadPictureHeader(const QString& path, const QString& ext, TPictureHeader& header);
// The same for a JPEG file's bytes.
bool ReadJpegHeader(const uint8_t* data, size_t size, TPictureHeader& header);

// The small picture a JPEG's Exif data carries, turned upright as the file says; a null image
// when it has none or it cannot be read. Reads the file's first segments and that picture only.
QImage ExifThumbnail(const QString& path);

// Whether the orientation swaps width and height.
bool SwapsSides(int orientation);
// The orientation that does first `first` and then `second`.
int ComposeOrientation(int first, int second);
// The orientation that undoes `orientation`.
int InverseOrientation(int orientation);
// The orientation of a quarter turn or flip of the viewer (1 for other options).
int OrientationOfTurn(TTransOption op);

// The orientation of a JPEG's Exif or of a TIFF page's tag, which the picture readers leave to
// the viewer (they give the stored rows); 1 for every other file. `ext` is the sniffed type.
int FileOrientation(const QString& path, const QString& ext, int page = 0);
// The same with the type told by the file's first bytes.
int FileOrientation(const QString& path);
// What is left of an orientation after a TIFF reader that asks libtiff for rows from the top
// left: libtiff mirrors and half-turns as the tag says, and reads 5 to 8 as 1 to 4.
int LeftAfterTopLeftRead(int orientation);

// Turns the picture as the orientation says (stored rows to upright).
void Orient(gr32::TBitmap32& bitmap, int orientation);
// Where a part of a stored picture of width x height lies in the upright picture.
QRect OrientedRect(const QRect& part, int width, int height, int orientation);
// The part of the stored picture turned into its place in `upright`, which has the upright
// size; the rest of `upright` is left as it is.
void OrientPart(const gr32::TBitmap32& stored, const QRect& part, gr32::TBitmap32& upright, int orientation);
QImage Oriented(const QImage& image, int orientation);

}  // namespace viewer::image
