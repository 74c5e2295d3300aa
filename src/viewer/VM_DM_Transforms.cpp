// The controller's pixel work on the picture on show and on the tool dialogs' lists:
// rotations, flips and reset, resampling, the zoom of the fit modes, cropping.
#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <utility>

#include "NewImageList.h"
#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"
#include "gr32/GR32_Resamplers.h"
#include "rtl/RtlMath.h"

namespace viewer {

using gr32::TBitmap32;

void image::Transform(TBitmap32& bitmap, TTransOption type) {
  switch (type) {
    case toRotate90:
      bitmap.Rotate90();
      break;
    case toRotate180:
      bitmap.Rotate180();
      break;
    case toRotate270:
      bitmap.Rotate270();
      break;
    case toFlipHorz:
      bitmap.FlipHorz();
      break;
    case toFlipVert:
      bitmap.FlipVert();
      break;
    default:
      break;
  }
}

bool TVM_DM::ResetToSource(TBitmap32& ABitmap, const QString& ASourceName) {
  if (ASourceName.isEmpty()) {
    ABitmap.Assign(FOpenImage_Temp.get());
    return true;
  }
  // Each picture goes back to its own file as it was pre-loaded; the last pre-loaded picture
  // would put one file's image into every entry, and a following overwrite onto every file.
  for (int i = 0; i < FSubOrijinalImgList->Count(); ++i) {
    const TNewImageItem* source = std::as_const(*FSubOrijinalImgList).GetItem(i);
    if (source->Name() == ASourceName) {
      ABitmap.Assign(source->Image()->Bitmap());
      return true;
    }
  }
  TBitmap32 loaded;
  int width = 0, height = 0;
  if (!LoadTempImage(ASourceName, loaded, width, height)) return false;
  ABitmap.Assign(&loaded);
  return true;
}

void TVM_DM::RotateBitmap(TBitmap32& ABitmap, TTransOption AType, bool ASaveType, bool AMainView,
                          const QString& ASourceName) {
  KeepUndoBase(ABitmap);
  if (AType == toReset)
    ResetToSource(ABitmap, ASourceName);
  else
    image::Transform(ABitmap, AType);
  if (ASaveType) OpenImageFile(&ABitmap, toSave);
  if (image::InImageView() && Views.ImageView) Views.ImageView->PreviewInit();
  if (image::UpperExt(FOrijinal_FilePath) != QLatin1String(".GIF") && AMainView) {
    FUndoImgList->AddItem(&ABitmap, {}, 0, 0);
    if (VM_Main_Form) VM_Main_Form->EnableUndoButton();
  }
}

void TVM_DM::RotateBitmapList(TTNewImageList& AList, TTransOption AType) {
  for (int i = 0; i < AList.Count(); ++i) {
    TNewImageItem* item = AList.GetItem(i);
    if (AType == toReset)
      ResetToSource(*item->Image()->Bitmap(), item->Name());
    else  // a file's entry stays re-readable: the turn is repeated whenever it is read again
      item->Image()->Apply([AType](TBitmap32& b) { image::Transform(b, AType); });
  }
}

void TVM_DM::Resample1(const TBitmap32& Src, TBitmap32& Dst, int X, int Y, TStretchFilter Filter,
                       TResampleType AResampleType) {
  // Src may be Dst itself: keep a copy of the source before Dst is cleared.
  std::unique_ptr<TBitmap32> copy;
  const TBitmap32* source = &Src;
  if (&Src == &Dst) {
    copy = std::make_unique<TBitmap32>();
    copy->Assign(&Src);
    source = copy.get();
  }
  X = std::max(X, 1);
  Y = std::max(Y, 1);
  Dst.SetSize(X, Y);
  Dst.Clear(gr32::clGray32);
  if (source->Empty()) return;

  std::unique_ptr<gr32::TCustomResampler> resampler;
  switch (Filter) {
    case sfNearest:
      resampler = std::make_unique<gr32::TNearestResampler>();
      break;
    case sfDraft:
      resampler = std::make_unique<gr32::TDraftResampler>();
      break;
    case sfLinear:
      resampler = std::make_unique<gr32::TLinearResampler>();
      break;
    case sfCosine:
      resampler = std::make_unique<gr32::TKernelResampler>(std::make_unique<gr32::TCosineKernel>());
      break;
    case sfSpline:
      resampler = std::make_unique<gr32::TKernelResampler>(std::make_unique<gr32::TSplineKernel>());
      break;
    case sfLanczos:
      resampler = std::make_unique<gr32::TKernelResampler>(std::make_unique<gr32::TLanczosKernel>());
      break;
    case sfMitchell:
      resampler = std::make_unique<gr32::TKernelResampler>(std::make_unique<gr32::TMitchellKernel>());
      break;
  }
  if (!resampler) resampler = std::make_unique<gr32::TLinearResampler>();
  gr32::StretchTransfer(Dst, Dst.BoundsRect(), Dst.BoundsRect(), *source, source->BoundsRect(), *resampler,
                        AResampleType == rptAlpha ? gr32::dmBlend : gr32::dmCustom);
}

// ---------------------------------------------------------------- zoom

float TVM_DM::FitZoom(TSetScaleType Atype, int width, int height, int viewWidth, int viewHeight) {
  if (width <= 0 || height <= 0) return 0;
  const float W = float(width), H = float(height), VW = float(viewWidth), VH = float(viewHeight);
  switch (Atype) {
    case sstBigSize:
      return (W > VW || H > VH) ? std::min(VH / H, VW / W) : 1.0f;
    case sstNorSize:
      return std::min(VH / H, VW / W);
    case sstWidth:
      return VW / W;
    case sstHeight:
      return VH / H;
    case sstOrijinal:
      return 1.0f;
    default:
      return 0;
  }
}

void TVM_DM::SetScaleSize(TSetScaleType Atype) {
  IVM_ImageView* view = Views.ImageView;
  IVM_ZoomSlider* slider = Views.ZoomSlider;
  if (!view || view->Bitmap().Empty()) return;
  FTackBool = true;
  // Single precision, as the zoom was computed.
  const float z =
      FitZoom(Atype, view->Bitmap().Width(), view->Bitmap().Height(), view->ViewWidth(), view->ViewHeight());
  if (z == 0) return;
  if (Atype != sstOrijinal) FFViewOpPopupMenu_Tag = int(Atype);
  const float scaled = z * 400.0f;
  // Far beyond the slider's range the value only has to stay above its maximum.
  const int v = scaled >= 1e9f ? 1000000000 : int(rtl::Round(scaled));
  if (!slider) return;
  if (v == 0) {
    slider->SetPosition(400);
  } else if ((Atype == sstNorSize || Atype == sstWidth || Atype == sstHeight) && v >= slider->Max()) {
    slider->SetPosition(v);
    view->SetScaleMode(smStretch);
  } else {
    view->SetScaleMode(smScale);
    slider->SetPosition(v);
  }
}

void TVM_DM::ApplyFitMode(TSetScaleType Atype) {
  SetScaleSize(Atype);
  if (Views.ImageView && Views.ZoomSlider && !Views.ImageView->Bitmap().Empty())
    Views.ZoomSlider->StopTracking();
}

void TVM_DM::SetViewing_Select() {
  // What the mode's menu command does, without storing the mode again: it is stored already,
  // and a write (synced to disk) after every image would slow every open and every slideshow
  // step.
  if (FImage_Viewing_Op < sstBigSize || FImage_Viewing_Op > sstOrijinal) return;
  ShowFitMode(FImage_Viewing_Op);
  ApplyFitMode(FImage_Viewing_Op);
  if (FImage_Viewing_Op == sstOrijinal && VM_FullView_Form) VM_FullView_Form->Custom_Image_Main->setFocus();
}

void TVM_DM::ZoomStep(int delta) {
  IVM_ZoomSlider* slider = Views.ZoomSlider;
  if (!slider) return;
  slider->SetPosition(slider->Position() + delta);
  slider->StopTracking();
}

// ---------------------------------------------------------------- cropping

void TVM_DM::SetRectCut(TCutType Atype) {
  IVM_ImageView* view = Views.ImageView;
  if (!view) return;
  view->PreviewEraser();
  const bool selected = view->HasSelection();
  const QRectF location = selected ? view->SelectionLocation() : QRectF();
  view->RBLayerInit();
  // What the view shows, without the navigator and the band.
  QImage snap;
  if (Atype == ctFullCut) snap = view->GrabViewport();
  QCoreApplication::processEvents();

  if (Atype == ctRectCut) {
    TBitmap32& bitmap = view->Bitmap();
    gr32::TRect r = rtl::Rect(int(rtl::Round(location.left())), int(rtl::Round(location.top())),
                              int(rtl::Round(location.right())), int(rtl::Round(location.bottom())));
    // Only what lies on the bitmap; a band that rounds to nothing leaves the picture alone.
    gr32::TRect on;
    if (selected && rtl::IntersectRect(on, r, bitmap.BoundsRect()) && !on.IsEmpty()) {
      TBitmap32 cut(on.Width(), on.Height());
      gr32::BlockTransfer(cut, 0, 0, cut.BoundsRect(), bitmap, on, gr32::dmOpaque);
      KeepUndoBase(bitmap);
      bitmap.SetSize(cut.Width(), cut.Height());
      gr32::BlockTransfer(bitmap, 0, 0, bitmap.BoundsRect(), cut, cut.BoundsRect(), gr32::dmOpaque);
      MarkPictureEdited();
    }
    view->PreviewEraser();
    view->PreviewInit();
  } else if (!snap.isNull()) {
    QGuiApplication::clipboard()->setImage(snap);
  }
  view->PreviewInit();
}

// ---------------------------------------------------------------- rotate and save

void TVM_DM::RotateAndSave(TMainFormSelect from, TTransOption AType) {
  if (GifOnShow()) {
    GifImageTrans(AType, true);
    SaveGifAs();
    return;
  }
  if (from == mfsNor) {
    if (Views.Preview) RotateBitmap(Views.Preview->Bitmap(), AType, true, false);
  } else if (Views.ImageView) {
    RotateBitmap(Views.ImageView->Bitmap(), AType, true, true);
  }
}

}  // namespace viewer
