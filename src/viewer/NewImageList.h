#pragma once
// Lists of pictures: the image view's undo and redo stacks and the tool dialogs' source and
// result lists. Every entry reads as if it held its own copy of the picture, but:
// - an entry made from a file keeps its path and size and reads the pixels when they are first
//   needed; while they are not changed they may be dropped again and re-read later, and at most
//   a small budget of such pixels is held at a time (least recently used dropped first);
// - a shared copy of an entry (another list's copy) uses the same pixels until one of the two
//   is changed: reading through a const holder shares, the mutable Bitmap() makes them its own;
// - pixels that were changed, or that came from a bitmap (the undo stacks), are never dropped.
// Everything here runs on the GUI thread.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "gr32/GR32.h"

namespace viewer {

// Reads a file's picture; an unreadable file leaves the bitmap empty (0 x 0).
using TPixelLoader = std::function<void(const QString& APath, gr32::TBitmap32& ABitmap)>;
// A lossless change applied to a file's pixels each time they are read (a quarter turn, a flip).
using TPixelStep = std::function<void(gr32::TBitmap32& ABitmap)>;

struct TNewImagePixels;

// Holds an entry's picture; kept as its own object so that call sites read
// item->Image()->Bitmap() as with the image control the entries once held.
class TNewImageHolder {
public:
  TNewImageHolder();
  ~TNewImageHolder();
  TNewImageHolder(const TNewImageHolder&) = delete;
  TNewImageHolder& operator=(const TNewImageHolder&) = delete;

  // Reading: the file's pixels are read first when they are not held; shared copies stay shared.
  // The pointer stays good until the budget has read a few other files.
  const gr32::TBitmap32* Bitmap() const;
  // Changing: the entry's pixels become its own (copied when shared) and are never dropped.
  gr32::TBitmap32* Bitmap();

  // Changes the picture by a lossless step while keeping it re-readable from its file: held
  // pixels are changed at once, and every later read repeats the step.
  void Apply(const TPixelStep& AStep);

  // Re-readable from a file (pixels may be dropped).
  bool FromFile() const;
  // The pixels are in memory now.
  bool Held() const;
  // Another holder uses the same pixels.
  bool SharesWith(const TNewImageHolder& AOther) const { return FPixels == AOther.FPixels; }

  // Bytes of re-readable pixels that may be held at once (the most recent is always kept).
  // Returns the former budget.
  static size_t SetPixelBudget(size_t ABytes);
  // Bytes of re-readable pixels held now.
  static size_t HeldPixelBytes();

private:
  friend class TNewImageItem;
  void MakeOwn();
  std::shared_ptr<TNewImagePixels> FPixels;
};

class TNewImageItem {
public:
  TNewImageItem();
  ~TNewImageItem();
  TNewImageItem(const TNewImageItem&) = delete;
  TNewImageItem& operator=(const TNewImageItem&) = delete;

  // An entry for a file whose pixels are read by ALoader when first needed (AHeld: pixels
  // already read, held under the budget like any other read).
  static std::unique_ptr<TNewImageItem> FromFile(const QString& APath, int AWidth, int AHeight,
                                                 TPixelLoader ALoader,
                                                 std::unique_ptr<gr32::TBitmap32> AHeld = nullptr);
  // A copy with the same name and size that shares the pixels until one of the two changes.
  std::unique_ptr<TNewImageItem> Share() const;

  TNewImageHolder* Image() { return FImage.get(); }
  const TNewImageHolder* Image() const { return FImage.get(); }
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
  // Appends a shared copy of AItem (see TNewImageItem::Share).
  void AddShared(const TNewImageItem& AItem);
  // Appends an entry (the list takes it).
  void Add(std::unique_ptr<TNewImageItem> Item);
  virtual void Clear();
  void DeleteItem(int AIndex);
  TNewImageItem* GetItem(int AIndex);
  const TNewImageItem* GetItem(int AIndex) const;
  TNewImageItem* Items(int AIndex) { return GetItem(AIndex); }
  const TNewImageItem* Items(int AIndex) const { return GetItem(AIndex); }
  // Replaces the entry at AIndex by Item (the list takes it).
  void SetItem(int AIndex, std::unique_ptr<TNewImageItem> Item);
  int Count() const { return int(FItems.size()); }
  // The last entry; null when the list is empty.
  TNewImageItem* Last() { return FItems.empty() ? nullptr : FItems.back().get(); }
  const TNewImageItem* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }

private:
  void CheckIndex(int AIndex) const;
  std::vector<std::unique_ptr<TNewImageItem>> FItems;
};

}  // namespace viewer
