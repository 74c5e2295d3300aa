#include "NewImageList.h"

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace viewer {

TNewImageItem::TNewImageItem() : FImage(std::make_unique<TNewImageHolder>()) {}

TNewImageItem::~TNewImageItem() = default;

TTNewImageList::TTNewImageList() = default;

TTNewImageList::~TTNewImageList() { TTNewImageList::Clear(); }

void TTNewImageList::AddItem(const gr32::TBitmap32* ABitmap, const QString& Aname, int AWidth, int AHeight) {
  auto item = std::make_unique<TNewImageItem>();
  // The copy is made before the list grows, so a failed allocation leaves the list as it was.
  item->Image()->Bitmap()->Assign(ABitmap);
  item->SetName(Aname);
  item->SetOri_Width(AWidth);
  item->SetOri_Height(AHeight);
  FItems.push_back(std::move(item));
}

void TTNewImageList::Add(std::unique_ptr<TNewImageItem> Item) {
  if (Item) FItems.push_back(std::move(Item));
}

void TTNewImageList::Clear() { FItems.clear(); }

void TTNewImageList::CheckIndex(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) throw rtl::EListError(rtl::Format("List index out of bounds (%d)", AIndex));
}

void TTNewImageList::DeleteItem(int AIndex) {
  CheckIndex(AIndex);
  FItems.erase(FItems.begin() + AIndex);
}

TNewImageItem* TTNewImageList::GetItem(int AIndex) const {
  CheckIndex(AIndex);
  return FItems[size_t(AIndex)].get();
}

void TTNewImageList::SetItem(int AIndex, std::unique_ptr<TNewImageItem> Item) {
  CheckIndex(AIndex);
  FItems[size_t(AIndex)] = std::move(Item);
}

}  // namespace viewer
