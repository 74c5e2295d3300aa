#pragma once
// Placeholders for the controller routines the main window calls that come with the image
// core and the browser (loading, undo, the tool dialogs' lists, rotate-and-save). Like those
// of VM_Pending.h each notes its call; the real routine replaces the calls and the placeholder.
#include <QString>

#include "VM_Type.h"

namespace viewer::pending {

void CutQuestion();
void OpenImage(const QString& path, TTransOption mode);  // toOpen or toTempImage
void FolderSearch_Path(TFolderSearchType type, const QString& path);
void SetFileFocus(const QString& path);
void SetBanerImage();
bool EtcCheckImage(const QString& path);  // EtcCheck(ectImage, path)
void ImgUndoRedo(TUndoRedo kind);
int UndoCount();  // entries of the undo and redo lists
int RedoCount();
void SetGifThread(bool run);
void RotateViewBitmap(TTransOption kind);     // RotateBitmap(view bitmap, kind, False, True)
void RotateFileAndSave(const QString& kind);  // rotate-and-save with backup ("90", "270", ...)
void ClearSubImageLists();                    // FSubImgList and FSubOrijinalImgList
int SubImageCount();                          // entries of FSubImgList
// Answers the next calls of UndoCount/RedoCount/SubImageCount (tests).
int& UndoCountAnswer();
int& RedoCountAnswer();
int& SubImageCountAnswer();
// The next call of the placeholder of this name ("OpenImage", "RotateFileAndSave") raises.
QString& FailNext();

}  // namespace viewer::pending
