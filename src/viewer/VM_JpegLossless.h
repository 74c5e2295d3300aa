#pragma once
// Quarter turns and flips of JPEG files without decoding them: the coefficient blocks are moved
// (libjpeg-turbo's transform), every marker of the file is kept, and an EXIF orientation other
// than "upright" becomes upright, so that every viewer shows the turned picture the same way;
// the Exif thumbnail, a copy of the unturned picture, is dropped.
// Where the picture's size does not allow a perfect transform (partial blocks at an edge that
// would move inside), the picture is decoded, turned and encoded again at the given quality,
// with the file's metadata carried over.
#include <QString>
#include <cstdint>
#include <vector>

#include "VM_Type.h"

namespace viewer {

struct TJpegTurnResult {
  std::vector<uint8_t> Data;
  bool Lossless = false;  // false: decoded and encoded again
};

// op: toRotate90 (clockwise), toRotate270, toFlipHorz or toFlipVert of the picture as shown (its
// Exif orientation applied): the stored orientation and the turn are one transform of the
// blocks, and the result is tagged upright. Raises rtl::Exception for data that are not a
// readable JPEG and for any other option.
TJpegTurnResult TurnJpegData(const uint8_t* data, size_t size, TTransOption op, int quality);
// The same for any turn and mirror of the picture as shown, given as the orientation (1 to 8)
// that does it: several presses of a dialog's buttons make one transform. 1 leaves the picture
// as shown (upright, the tag then says so).
TJpegTurnResult TurnJpegDataBy(const uint8_t* data, size_t size, int turn, int quality);

// The file turned in place: read, turned, written to a temporary file in the same folder and
// renamed over it. A failure raises and leaves the file as it was. True when lossless.
bool TurnJpegFile(const QString& path, TTransOption op, int quality);

// The JPEG file ASource turned by `turn` (as TurnJpegDataBy) written to ATarget, which may be
// ASource itself, the same way. False, with nothing written, when ASource's data are not a
// JPEG that can be turned; a failing write raises and leaves ATarget as it was.
bool WriteTurnedJpeg(const QString& ASource, const QString& ATarget, int turn, int quality);

// Whether the data begin as a JPEG file does.
bool LooksLikeJpeg(const QString& path);
// Whether the name is one of a JPEG file (.jpg, .jpeg, .jpe, in any case).
bool IsJpegName(const QString& path);

}  // namespace viewer
