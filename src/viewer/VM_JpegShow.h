#pragma once
// A JPEG picture for the image view, read in two steps so that the view shows it before the
// whole file is decoded:
// - first what the view shows: when the view shows the picture reduced to half its size or less,
//   the whole picture at a reduced size (libjpeg's DCT scaling, 1/2 to 1/8, never smaller than
//   it is shown); else, at full size, the part of the picture on show: the rows above it are
//   passed over and only its columns are decoded, the rest of the memory is not touched;
// - then, once the picture is on screen, the rest: the whole picture at full size in place of a
//   reduced one or over the part on show, or the remaining rows of a part that reaches the left,
//   right and top edges into the same memory.
// The view never has anything but the full picture when a zoom, an edit or a save reads it: the
// controller completes the open before the user's next input acts (TPictureCompletion).
#include <QRect>
#include <QString>
#include <memory>

#include "gdiplus/ImgChange.h"
#include "gr32/GR32.h"

namespace platform::jpeg {
class TDecoder;
}

namespace viewer {

class TJpegShow {
public:
  // Reads the header; raises the JPEG module's error for data that are no JPEG.
  explicit TJpegShow(const QString& path);
  ~TJpegShow();
  TJpegShow(const TJpegShow&) = delete;
  TJpegShow& operator=(const TJpegShow&) = delete;

  // The picture's size as shown: turned as its Exif orientation says.
  int Width() const;
  int Height() const;
  int Orientation() const { return FOrientation; }

  // The first step for the picture shown at `zoom` (screen pixels per picture pixel), centred in
  // a view of at most widestView x tallestView pixels. Without a plan the first step is the
  // whole picture.
  void Plan(double zoom, int widestView, int tallestView);
  // 1 (full size) or the denominator of the first step's reduction.
  int Reduction() const { return FReduction; }

  // The first step into bitmap (sized here), upright. False, bitmap empty, when the file gives
  // no picture or abort ended the read.
  bool ReadFirst(gr32::TBitmap32& bitmap, const imaging::TDrawAbort& abort);
  // Whether anything is left for the second step.
  bool Partial() const;
  // The second step: for a reduced first step, and for a turned photo's part, the whole
  // picture into `full` (sized here); else the remaining rows into `bitmap`. `bitmap` must still
  // be the memory of the first step. False when the rest cannot be read (what was not read is
  // then black in `bitmap`).
  bool ReadRest(gr32::TBitmap32& bitmap, gr32::TBitmap32& full, const imaging::TDrawAbort& abort);
  // Why the last step failed: the JPEG module's message ("" when it gave none).
  const QString& Error() const { return FError; }

private:
  bool ReadRows(gr32::TBitmap32& bitmap, uint32_t upTo, uint32_t column, const imaging::TDrawAbort& abort);
  // A decoder of its own for the whole picture at full size, started.
  void Restart();
  bool ReadTurnedRest(gr32::TBitmap32& bitmap, gr32::TBitmap32& full, const imaging::TDrawAbort& abort);
  // The part of the first step at full size, in the file's rows and columns.
  QRect StoredPart() const;

  QString FPath;
  std::unique_ptr<platform::jpeg::TDecoder> FDecoder;
  int FWidth = 0, FHeight = 0;  // as stored
  int FOrientation = 1;
  QString FError;
  gr32::TBitmap32 FStored;  // a turned photo's rows as the file has them
  int FReduction = 1;
  // The part of the first step at full size: rows FTop .. FBottom - 1, columns FLeft ..
  // FRight - 1.
  uint32_t FTop = 0, FBottom = 0, FLeft = 0, FRight = 0;
  bool FFromStart = false;  // the second step decodes the whole picture again
  const gr32::TColor32* FBits = nullptr;
};

}  // namespace viewer
