#pragma once
// Lists of full image copies: the image view's undo and redo stacks and the tool dialogs'
// source and result lists. Every entry owns its own copy of the picture; nothing is shared
// between entries, lists or the views.
#include <QString>
#include <memory>
#include <vector>

#include "gr32/GR32.h"

namespace viewer {

// Holds an entry's picture; kept as its own object so that call sites read
// item->Image()->Bitmap() as with the image control the entries once held.
class TNewImageHolder {
public:
  gr32::TBitmap32* Bitmap() { return &FBitmap; }
  const gr32::TBitmap32* Bitmap() const { return &FBitmap; }

private:
  gr32::TBitmap32 FBitmap;
};

class TNewImageItem {
public:
  TNewImageItem();
  ~TNewImageItem();
  TNewImageItem(const TNewImageItem&) = delete;
  TNewImageItem& operator=(const TNewImageItem&) = delete;

  TNewImageHolder* Image() const { return FImage.get(); }
  // The file the picture belongs to (full path in the tool dialogs' lists, empty on the stacks).
  QString Name() const { return FName; }
  void SetName(const QString& v) { FName = v; }
  // The size of the source file (0 on the stacks).
  int Ori_Width() const { return FOri_Width; }
  void SetOri_Width(int v) { FOri_Width = v; }
  int Ori_Height() const { return FOri_Height; }
  void SetOri_Height(int v) { FOri_Height = v; }

private:
  std::unique_ptr<TNewImageHolder> FImage;
  QString FName;
  int FOri_Width = 0;
  int FOri_Height = 0;
};

// An owning list; the last entry is the top of a stack. Indexes outside the list raise
// EListError and change nothing.
class TTNewImageList {
public:
  TTNewImageList();
  virtual ~TTNewImageList();
  TTNewImageList(const TTNewImageList&) = delete;
  TTNewImageList& operator=(const TTNewImageList&) = delete;

  // Appends an entry holding a copy of ABitmap (an empty entry for null). When the copy cannot
  // be made (out of memory) the list is left as it was and the error is raised.
  void AddItem(const gr32::TBitmap32* ABitmap, const QString& Aname, int AWidth, int AHeight);
  // Appends an entry (the list takes it).
  void Add(std::unique_ptr<TNewImageItem> Item);
  virtual void Clear();
  void DeleteItem(int AIndex);
  TNewImageItem* GetItem(int AIndex) const;
  TNewImageItem* Items(int AIndex) const { return GetItem(AIndex); }
  // Replaces the entry at AIndex by Item (the list takes it).
  void SetItem(int AIndex, std::unique_ptr<TNewImageItem> Item);
  int Count() const { return int(FItems.size()); }
  // The last entry; null when the list is empty.
  TNewImageItem* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }

private:
  void CheckIndex(int AIndex) const;
  std::vector<std::unique_ptr<TNewImageItem>> FItems;
};

}  // namespace viewer
