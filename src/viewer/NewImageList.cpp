#include "NewImageList.h"

#include <algorithm>
#include <utility>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace viewer {

using gr32::TBitmap32;

// The pixels of one or more entries. With a loader they can be read again from Path (with
// Steps repeated), so the budget may drop them; without one they are the only copy.
struct TNewImagePixels {
  TPixelLoader Loader;
  QString Path;
  std::vector<TPixelStep> Steps;
  std::unique_ptr<TBitmap32> Bitmap;  // null: not held now
  uint64_t LastUse = 0;
  size_t HeldBytes = 0;
  ~TNewImagePixels();
};

namespace {

size_t BytesOf(const TBitmap32& b) { return size_t(b.Width()) * size_t(b.Height()) * 4; }

// The re-readable pixels held now. About four photos of 12 megapixels.
class TPixelBudget {
public:
  size_t Limit = size_t(192) << 20;
  size_t Bytes = 0;

  void Add(TNewImagePixels* p) {
    p->HeldBytes = BytesOf(*p->Bitmap);
    Bytes += p->HeldBytes;
    FHeld.push_back(p);
    Touch(p);
    Trim(p);
  }
  void Touch(TNewImagePixels* p) { p->LastUse = ++FClock; }
  // After the held pixels of p changed size.
  void Resize(TNewImagePixels* p) {
    if (std::find(FHeld.begin(), FHeld.end(), p) == FHeld.end()) return;
    Bytes -= p->HeldBytes;
    p->HeldBytes = BytesOf(*p->Bitmap);
    Bytes += p->HeldBytes;
    Trim(p);
  }
  void Forget(TNewImagePixels* p) {
    auto it = std::find(FHeld.begin(), FHeld.end(), p);
    if (it == FHeld.end()) return;
    Bytes -= p->HeldBytes;
    p->HeldBytes = 0;
    FHeld.erase(it);
    if (FHeld.empty()) FSpare.reset();
  }
  // The bitmap of the last dropped pixels, for the next read: a loader that fills a bitmap of
  // the size it already has (the next photo of a series) then needs no fresh memory.
  std::unique_ptr<TBitmap32> TakeSpare() {
    if (!FSpare) return std::make_unique<TBitmap32>();
    return std::move(FSpare);
  }
  // Drops the least recently used pixels until the budget holds; keep stays.
  void Trim(const TNewImagePixels* keep) {
    while (Bytes > Limit) {
      auto victim = FHeld.end();
      for (auto it = FHeld.begin(); it != FHeld.end(); ++it)
        if (*it != keep && (victim == FHeld.end() || (*it)->LastUse < (*victim)->LastUse)) victim = it;
      if (victim == FHeld.end()) break;
      TNewImagePixels* p = *victim;
      Forget(p);
      FSpare = std::move(p->Bitmap);
    }
    if (FHeld.empty()) FSpare.reset();
  }

private:
  std::vector<TNewImagePixels*> FHeld;
  std::unique_ptr<TBitmap32> FSpare;
  uint64_t FClock = 0;
};

// Never destroyed: lists that live until exit still deregister from it.
TPixelBudget& Budget() {
  static TPixelBudget* budget = new TPixelBudget;
  return *budget;
}

std::shared_ptr<TNewImagePixels> OwnPixels() {
  auto p = std::make_shared<TNewImagePixels>();
  p->Bitmap = std::make_unique<TBitmap32>();
  return p;
}

}  // namespace

TNewImagePixels::~TNewImagePixels() { Budget().Forget(this); }

// ---------------------------------------------------------------- holder

TNewImageHolder::TNewImageHolder() : FPixels(OwnPixels()) {}

TNewImageHolder::~TNewImageHolder() = default;

const TBitmap32* TNewImageHolder::Bitmap() const {
  TNewImagePixels& p = *FPixels;
  if (!p.Loader && !p.Bitmap) p.Bitmap = std::make_unique<TBitmap32>();
  if (p.Bitmap) {
    if (p.Loader) Budget().Touch(&p);
    return p.Bitmap.get();
  }
  std::unique_ptr<TBitmap32> bitmap = Budget().TakeSpare();
  try {
    p.Loader(p.Path, *bitmap);
    for (const TPixelStep& step : p.Steps) step(*bitmap);
  } catch (...) {
    // A file that cannot be read (gone, damaged, too large) is an empty picture, as a failed
    // pre-load always was; the batch reports it.
    bitmap->SetSize(0, 0);
  }
  p.Bitmap = std::move(bitmap);
  Budget().Add(&p);
  return p.Bitmap.get();
}

void TNewImageHolder::MakeOwn() {
  if (!FPixels->Loader && FPixels.use_count() == 1) return;
  const TBitmap32* current = std::as_const(*this).Bitmap();
  if (FPixels.use_count() == 1) {
    // Nobody else reads these pixels: they stay, but are no longer the file's.
    Budget().Forget(FPixels.get());
    FPixels->Loader = nullptr;
    FPixels->Steps.clear();
    return;
  }
  auto own = OwnPixels();
  own->Bitmap->Assign(current);
  FPixels = std::move(own);
}

TBitmap32* TNewImageHolder::Bitmap() {
  MakeOwn();
  return FPixels->Bitmap.get();
}

void TNewImageHolder::Apply(const TPixelStep& AStep) {
  if (!FPixels->Loader) {
    AStep(*Bitmap());
    return;
  }
  if (FPixels.use_count() > 1) {
    // The other copies keep the file's picture as it was.
    auto p = std::make_shared<TNewImagePixels>();
    p->Loader = FPixels->Loader;
    p->Path = FPixels->Path;
    p->Steps = FPixels->Steps;
    if (FPixels->Bitmap) {
      p->Bitmap = std::make_unique<TBitmap32>();
      p->Bitmap->Assign(FPixels->Bitmap.get());
    }
    FPixels = std::move(p);
    if (FPixels->Bitmap) Budget().Add(FPixels.get());
  }
  FPixels->Steps.push_back(AStep);
  if (FPixels->Bitmap) {
    AStep(*FPixels->Bitmap);
    Budget().Resize(FPixels.get());
  }
}

bool TNewImageHolder::FromFile() const { return bool(FPixels->Loader); }

bool TNewImageHolder::Held() const { return bool(FPixels->Bitmap); }

size_t TNewImageHolder::SetPixelBudget(size_t ABytes) {
  const size_t old = Budget().Limit;
  Budget().Limit = ABytes;
  Budget().Trim(nullptr);
  return old;
}

size_t TNewImageHolder::HeldPixelBytes() { return Budget().Bytes; }

// ---------------------------------------------------------------- item

TNewImageItem::TNewImageItem() : FImage(std::make_unique<TNewImageHolder>()) {}

TNewImageItem::~TNewImageItem() = default;

std::unique_ptr<TNewImageItem> TNewImageItem::FromFile(const QString& APath, int AWidth, int AHeight,
                                                       TPixelLoader ALoader,
                                                       std::unique_ptr<TBitmap32> AHeld) {
  auto item = std::make_unique<TNewImageItem>();
  auto p = std::make_shared<TNewImagePixels>();
  p->Loader = std::move(ALoader);
  p->Path = APath;
  item->FImage->FPixels = std::move(p);
  if (AHeld) {
    item->FImage->FPixels->Bitmap = std::move(AHeld);
    Budget().Add(item->FImage->FPixels.get());
  }
  item->FName = APath;
  item->FOri_Width = AWidth;
  item->FOri_Height = AHeight;
  return item;
}

std::unique_ptr<TNewImageItem> TNewImageItem::Share() const {
  auto item = std::make_unique<TNewImageItem>();
  item->FImage->FPixels = FImage->FPixels;
  item->FName = FName;
  item->FOri_Width = FOri_Width;
  item->FOri_Height = FOri_Height;
  return item;
}

// ---------------------------------------------------------------- list

TTNewImageList::TTNewImageList() = default;

TTNewImageList::~TTNewImageList() { TTNewImageList::Clear(); }

void TTNewImageList::AddItem(const TBitmap32* ABitmap, const QString& Aname, int AWidth, int AHeight) {
  auto item = std::make_unique<TNewImageItem>();
  // The copy is made before the list grows, so a failed allocation leaves the list as it was.
  item->Image()->Bitmap()->Assign(ABitmap);
  item->SetName(Aname);
  item->SetOri_Width(AWidth);
  item->SetOri_Height(AHeight);
  FItems.push_back(std::move(item));
}

void TTNewImageList::AddShared(const TNewImageItem& AItem) { FItems.push_back(AItem.Share()); }

void TTNewImageList::Add(std::unique_ptr<TNewImageItem> Item) {
  if (Item) FItems.push_back(std::move(Item));
}

void TTNewImageList::Clear() { FItems.clear(); }

void TTNewImageList::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw rtl::EListError(rtl::Format("List index out of bounds (%d)", AIndex));
}

void TTNewImageList::DeleteItem(int AIndex) {
  CheckIndex(AIndex);
  FItems.erase(FItems.begin() + AIndex);
}

TNewImageItem* TTNewImageList::GetItem(int AIndex) {
  CheckIndex(AIndex);
  return FItems[size_t(AIndex)].get();
}

const TNewImageItem* TTNewImageList::GetItem(int AIndex) const {
  CheckIndex(AIndex);
  return FItems[size_t(AIndex)].get();
}

void TTNewImageList::SetItem(int AIndex, std::unique_ptr<TNewImageItem> Item) {
  CheckIndex(AIndex);
  FItems[size_t(AIndex)] = std::move(Item);
}

}  // namespace viewer
