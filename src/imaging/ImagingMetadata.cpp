// Per-image facts found while loading, and those a caller wants written on saving.
#include <cmath>

#include "imaging/Imaging.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace imaging {

// Orders names without regard to case, so ids that differ only in case name the same item.
bool TMetadata::CiLess::operator()(const std::string& a, const std::string& b) const {
  return rtl::CompareText(a, b) < 0;
}

// Image 0 uses the bare id. Image 3 of "FrameDelay" is keyed "FrameDelay/3", which both Put and
// the Multi getters look up.
std::string TMetadata::GetMetaItemName(const std::string& id, int32_t imageIndex) {
  return imageIndex == 0 ? id : rtl::Format("%s/%d", id, imageIndex);
}

void TMetadata::Put(ItemList& list, const std::string& id, const rtl::Variant& value, int32_t imageIndex) {
  const std::string name = GetMetaItemName(id, imageIndex);
  auto it = list.find(name);
  // An existing key keeps its item and only takes the new value, so Id and ImageIndex stay as
  // first stored.
  if (it != list.end()) {
    it->second->Value = value;
    return;
  }
  auto item = std::make_unique<TMetadataItem>();
  item->Id = id;
  item->ImageIndex = imageIndex;
  item->Value = value;
  list.emplace(name, std::move(item));
}

rtl::Variant TMetadata::Get(const ItemList& list, const std::string& name) {
  auto it = list.find(name);
  // A missing name yields a default-constructed Variant.
  return it == list.end() ? rtl::Variant{} : it->second->Value;
}

void TMetadata::SetMetaItem(const std::string& id, const rtl::Variant& value, int32_t imageIndex) {
  Put(FLoadMetaItems, id, value, imageIndex);
}
void TMetadata::SetMetaItemForSaving(const std::string& id, const rtl::Variant& value, int32_t imageIndex) {
  Put(FSaveMetaItems, id, value, imageIndex);
}
rtl::Variant TMetadata::GetMetaById(const std::string& name) const { return Get(FLoadMetaItems, name); }
rtl::Variant TMetadata::GetMetaByIdMulti(const std::string& id, int32_t imageIndex) const {
  return GetMetaById(GetMetaItemName(id, imageIndex));
}
rtl::Variant TMetadata::GetSaveMetaById(const std::string& name) const { return Get(FSaveMetaItems, name); }
rtl::Variant TMetadata::GetSaveMetaByIdMulti(const std::string& id, int32_t imageIndex) const {
  return GetSaveMetaById(GetMetaItemName(id, imageIndex));
}

const TMetadataItem* TMetadata::GetMetaByIdx(int32_t index) const {
  if (index < 0 || index >= MetaItemCount()) return nullptr;
  // Items are counted in the map's case-insensitive name order, not in the order they were set,
  // and reaching an index steps through the map one item at a time.
  auto it = FLoadMetaItems.begin();
  std::advance(it, index);
  return it->second.get();
}

bool TMetadata::HasMetaItem(const std::string& id, int32_t imageIndex) const {
  return !rtl::VarIsNull(GetMetaByIdMulti(id, imageIndex));
}
bool TMetadata::HasMetaItemForSaving(const std::string& id, int32_t imageIndex) const {
  return !rtl::VarIsNull(GetSaveMetaByIdMulti(id, imageIndex));
}
void TMetadata::ClearMetaItems() { FLoadMetaItems.clear(); }
void TMetadata::ClearMetaItemsForSaving() { FSaveMetaItems.clear(); }

void TMetadata::CopyLoadedMetaItemsForSaving() {
  FSaveMetaItems.clear();
  // Each item is copied, so the save list can change without touching the loaded one.
  for (const auto& [name, item] : FLoadMetaItems)
    FSaveMetaItems.emplace(name, std::make_unique<TMetadataItem>(*item));
}

namespace {
// Micrometres in one inch, metre and centimetre. Any other unit gives 0, which leaves sizes
// unconverted.
double UnitFactor(TResolutionUnit unit) {
  switch (unit) {
    case ruDpi:
      return 25400.0;
    case ruDpm:
      return 1e6;
    case ruDpcm:
      return 1e4;
    default:
      return 0.0;
  }
}
// A usable size, or -1: values of other types, zero, negatives and non-finite ones are absent.
double SizeOf(const rtl::Variant& v) {
  double d = -1;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // Only numeric alternatives count; bool is excluded even though it is arithmetic.
        if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) d = static_cast<double>(x);
      },
      v);
  return (std::isfinite(d) && d > 0) ? d : -1;
}
}  // namespace

bool TMetadata::GetPhysicalPixelSize(TResolutionUnit unit, float& xSize, float& ySize, bool metaForSave,
                                     int32_t imageIndex) const {
  const ItemList& list = metaForSave ? FSaveMetaItems : FLoadMetaItems;
  double x = SizeOf(Get(list, GetMetaItemName("PhysicalPixelSizeX", imageIndex)));
  double y = SizeOf(Get(list, GetMetaItemName("PhysicalPixelSizeY", imageIndex)));
  if (x < 0 && y < 0) return false;
  // A missing axis takes the other's size, so a lone X gives square pixels.
  if (x < 0) x = y;
  if (y < 0) y = x;
  const double k = UnitFactor(unit);
  // With a unit the result is a density: a stored size of 254 gives 25400 / 254 = 100 dpi.
  xSize = static_cast<float>(k ? k / x : x);
  ySize = static_cast<float>(k ? k / y : y);
  return true;
}

void TMetadata::SetPhysicalPixelSize(TResolutionUnit unit, float xSize, float ySize, bool metaForSave,
                                     int32_t imageIndex) {
  ItemList& list = metaForSave ? FSaveMetaItems : FLoadMetaItems;
  const double k = UnitFactor(unit);
  auto store = [&](const char* id, float s) {
    if (!(std::isfinite(s) && s > 0)) return;  // never divided by, never stored
    // The same k / s division turns a density of 100 dpi back into a stored size of 254.
    Put(list, id, rtl::Variant(static_cast<float>(k ? k / s : s)), imageIndex);
  };
  store("PhysicalPixelSizeX", xSize);
  store("PhysicalPixelSizeY", ySize);
}

}  // namespace imaging
