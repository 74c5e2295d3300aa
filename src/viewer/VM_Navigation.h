#pragma once
// Stepping through the images of the folder on show in the browser (previous, next, first,
// last; the slideshow's tick steps with next), and keeping the browser on the file on show.
// These are the controller's routines; its commands call them.
#include <QString>

#include "VM_Type.h"

class QWidget;

namespace viewer {

// One step: opens the next image of the browser list in the direction asked, in the list's
// order, skipping folders, other files and files that have gone. Previous and next wrap
// around; first and last walk inward. A list without a file, or without an item to start
// from, ends the step at once. A folder without images gives up after six walks over it and
// leaves the view empty.
void PreAndNext(TImagePreAndNext AType);

// The image a step in this direction (ipnPre or ipnNext) would open from `from`, the list's
// selected item: "" when the list has not selected it or holds no other image.
QString NeighbourImage(TImagePreAndNext AType, const QString& from);

// The four commands.
void PreImage_ShortCut();
void NextImage_ShortCut();
void StartImage_ShortCut();
void EndImage_ShortCut();

// Points the tree and the list at a folder (fstInit: the start folder; fstOpen: the folder
// of APath, whose file is then selected); only when APath is an existing file (or, for
// fstInit, an existing folder).
void FolderSearch_Path(TFolderSearchType Atype, const QString& APath);
// The folder chooser: the chosen folder with its trailing "/", "" when cancelled.
QString FolderSearch(QWidget* parent = nullptr);

}  // namespace viewer
