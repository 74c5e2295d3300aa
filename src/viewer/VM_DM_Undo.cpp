// Undo and redo of the image view, and the question before an unsaved crop is lost.
#include "NewImageList.h"
#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"

namespace viewer {

void TVM_DM::ImgUndoRedo(TUndoRedo Atype) {
  IVM_ImageView* view = Views.ImageView;
  if (Atype == urUndo) {
    if (FUndoImgList->Count() > 1) {
      FRedoImgList->AddItem(FUndoImgList->Last()->Image()->Bitmap(), {}, 0, 0);
      FUndoImgList->DeleteItem(FUndoImgList->Count() - 1);
      if (view) {
        view->Bitmap().Assign(FUndoImgList->Last()->Image()->Bitmap());
        view->PreviewInit();
      }
    }
  } else if (FRedoImgList->Count() > 0) {
    const gr32::TBitmap32* top = FRedoImgList->Last()->Image()->Bitmap();
    FUndoImgList->AddItem(top, {}, 0, 0);
    if (view) view->Bitmap().Assign(top);
    FRedoImgList->DeleteItem(FRedoImgList->Count() - 1);
    if (view) view->PreviewInit();
  }
  if (view && image::InImageView()) view->PreviewInit();
}

void TVM_DM::DeferUndoBase() {
  // An edit made before the paint has put its own entries on the stack already.
  if (FUndoImgList->Count() > 0) return;
  FUndoImgList->AddItem(nullptr, {}, 0, 0);
  FUndoBasePending = true;
}

void TVM_DM::KeepUndoBase(const gr32::TBitmap32& AChanging) {
  IVM_ImageView* view = Views.ImageView;
  if (!FUndoBasePending || !view || &view->Bitmap() != &AChanging || FUndoImgList->Count() == 0) return;
  // When the copy cannot be made this raises, and the change is not made either.
  FUndoImgList->GetItem(0)->Image()->Bitmap()->Assign(&AChanging);
  FUndoBasePending = false;
}

void TVM_DM::CutQuestion() {
  IVM_ImageView* view = Views.ImageView;
  if (!view) return;
  if (FUndoImgList->Count() > 1 && view->CutState()) {
    if (MsgBox(_T(QStringLiteral("현재 잘라낸 이미지를 저장하시겠습니까?")), {}, moYesnocancel))
      SaveViewImageAs();
  }
  // Cleared whatever the stack holds, so that a later open does not ask about an old crop.
  view->SetCutState(false);
}

void TVM_DM::FolderUndoRedo(TUndoRedo) {}

}  // namespace viewer
