#pragma once
// A JPEG picture for the image view, read in two steps so that the view shows it before the
// whole file is decoded:
// - first what the view shows: when the view shows the picture reduced to half its size or less,
//   the whole picture at a reduced size (libjpeg's DCT scaling, 1/2 to 1/8, never smaller than
//   it is shown); else the rows from the top down to the last one on show, at full size;
// - then, once the picture is on screen, the rest: the whole picture at full size in place of a
//   reduced one, or the remaining rows into the same memory.
// The view never has anything but the full picture when a zoom, an edit or a save reads it: the
// controller completes the open before the user's next input acts (TPictureCompletion).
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

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // The first step for the picture shown at `zoom` (screen pixels per picture pixel), centred in
  // a view at most tallestView pixels high. Without a plan the first step is the whole picture.
  void Plan(double zoom, int tallestView);
  // 1 (full size) or the denominator of the first step's reduction.
  int Reduction() const { return FReduction; }

  // The first step into bitmap (sized here). False, bitmap empty, when the file gives no
  // picture or abort ended the read.
  bool ReadFirst(gr32::TBitmap32& bitmap, const imaging::TDrawAbort& abort);
  // Whether anything is left for the second step.
  bool Partial() const;
  // The second step: for a reduced first step the whole picture into `full` (sized here);
  // else the remaining rows into `bitmap`, which must still be the memory of the first step.
  // False when the rest cannot be read (rows not read are then black).
  bool ReadRest(gr32::TBitmap32& bitmap, gr32::TBitmap32& full, const imaging::TDrawAbort& abort);

private:
  bool ReadRows(gr32::TBitmap32& bitmap, uint32_t upTo, const imaging::TDrawAbort& abort);

  QString FPath;
  std::unique_ptr<platform::jpeg::TDecoder> FDecoder;
  int FWidth = 0, FHeight = 0;
  int FReduction = 1;
  uint32_t FFirstRows = 0;  // rows of the first step at full size
  const gr32::TColor32* FBits = nullptr;
};

}  // namespace viewer
