/*
 * Implements the TGraphic base: class identity through a chain of static info records, a
 * process-wide registry of named clipboard formats, and change notification. File loading and
 * saving, ReadData, WriteData and Equals all go through the subclass's LoadFromStream and
 * SaveToStream. Changed sets the modified flag before firing OnChange, so handlers already see
 * Modified as true.
 */
#include <map>
#include <mutex>

#include "AtomicFile.h"
#include "Graphics.h"
#include "rtl/SysUtils.h"

namespace vcl {

// Walks the Parent chain up to TGraphic, whose Parent is null, so every class counts as inheriting
// from itself.
bool TGraphicClassInfo::InheritsFrom(const TGraphicClassInfo& other) const {
  for (const TGraphicClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

const TGraphicClassInfo& TGraphic::ClassInfo() {
  static const TGraphicClassInfo info{"TGraphic", nullptr, nullptr};
  return info;
}

TClipboardFormat RegisterClipboardFormat(std::string_view name) {
  static std::mutex lock;
  static std::map<std::string, TClipboardFormat, std::less<>> formats;
  std::lock_guard guard(lock);
  // Names are lowercased before lookup, so "PNG" and "png" get the same number.
  std::string key = rtl::LowerCase(name);
  auto it = formats.find(key);
  if (it != formats.end()) return it->second;
  // Numbers follow the order of first registration: the first name gets 0xC000, the second 0xC001.
  // The mutex covers both the lookup and this size read.
  auto id = static_cast<TClipboardFormat>(0xC000 + formats.size());
  formats.emplace(key, id);
  return id;
}

TGraphic::TGraphic() = default;
TGraphic::~TGraphic() = default;

const TGraphicClassInfo& TGraphic::ClassType() const { return ClassInfo(); }
const char* TGraphic::ClassName() const { return ClassType().Name; }

void TGraphic::LoadFromFile(const std::string& fileName) {
  rtl::TFileStream s(fileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
  // A reader's reason names no file: the message says which one it was.
  try {
    LoadFromStream(s);
  } catch (...) {
    rtl::RethrowNamingImageFile(fileName);
  }
}

void TGraphic::SaveToFile(const std::string& fileName) {
  // The picture is encoded into memory first, so a SaveToStream that raises does so before the
  // file is touched.
  rtl::TMemoryStream s;
  SaveToStream(s);
  WriteFileAtomically(fileName, s.Memory(), size_t(s.Size()));
}

void TGraphic::LoadFromClipboardFormat(TClipboardFormat, const std::vector<uint8_t>&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::SaveToClipboardFormat(TClipboardFormat&, std::vector<uint8_t>&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TGraphic::ReadData(rtl::TStream& stream) { LoadFromStream(stream); }
void TGraphic::WriteData(rtl::TStream& stream) { SaveToStream(stream); }

void TGraphic::SetSize(int width, int height) {
  SetWidth(width);
  SetHeight(height);
}

bool TGraphic::Transparent() const { return FTransparent; }

void TGraphic::SetTransparent(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  Changed(this);
}

std::vector<TPaletteEntry> TGraphic::Palette() const { return {}; }
void TGraphic::SetPalette(std::span<const TPaletteEntry>) {}

bool TGraphic::Equals(const TGraphic* graphic) const {
  // Null counts as equal only to an empty graphic.
  if (!graphic) return Empty();
  // Classes are compared by the address of their single static info record.
  if (&graphic->ClassType() != &ClassType()) return false;
  // When either one is empty, they are equal only if both are, and nothing is encoded.
  if (Empty() || graphic->Empty()) return Empty() == graphic->Empty();
  // Saving may encode lazily; the graphics stay as they are.
  rtl::TMemoryStream a, b;
  const_cast<TGraphic*>(this)->SaveToStream(a);
  const_cast<TGraphic*>(graphic)->SaveToStream(b);
  return a.Bytes() == b.Bytes();
}

void TGraphic::SetModified(bool value) {
  // True goes through Changed and so fires OnChange. False only clears the flag and fires nothing.
  if (value)
    Changed(this);
  else
    FModified = false;
}

void TGraphic::Changed(rtl::TObject*) {
  FModified = true;
  if (OnChange) OnChange(this);
}

void TGraphic::Progress(rtl::TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                        const TRect& rect, const std::string& message) {
  if (OnProgress) OnProgress(sender, stage, percentDone, redrawNow, rect, message);
}

}  // namespace vcl
