/*
 * Keeps one process-wide registry, guarded by a mutex, that maps file extensions and clipboard
 * formats to graphic classes. Because lookups scan from the newest entry, a later registration
 * overrides an earlier one. A TPicture owns at most one graphic, always its own copy or an
 * instance it created. Through Adopt it forwards that graphic's changes to its own OnChange.
 * LoadFromFile uses the registry to pick the class from the file's extension.
 */
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "Graphics.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace vcl {

int64_t MaxLoadBytes() { return imaging::GetMaxLoadBytes(); }

namespace {

struct FileFormat {
  std::string Extension;  // lower case, no dot
  std::string Description;
  const TGraphicClassInfo* Class;
};

struct ClipboardFormat {
  TClipboardFormat Format;
  const TGraphicClassInfo* Class;
};

struct Registry {
  std::mutex Lock;
  std::vector<FileFormat> Files;  // oldest first; searched from the back
  std::vector<ClipboardFormat> Clipboard;
};

Registry& TheRegistry() {
  // A function-local static is built on first use, and C++ makes that initialisation thread-safe.
  static Registry r;
  return r;
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const TGraphicClassInfo& graphicClass) {
  RTL_ASSERT(graphicClass.Create, "a registered graphic class must be creatable");
  std::string ext = extension;
  // One leading dot is dropped and the rest is lower-cased, so ".PNG" is stored as "png".
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Lock);
  r.Files.push_back({rtl::LowerCase(ext), description, &graphicClass});
}

void TPicture::RegisterClipboardFormat(TClipboardFormat format, const TGraphicClassInfo& graphicClass) {
  RTL_ASSERT(graphicClass.Create, "a registered graphic class must be creatable");
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Lock);
  r.Clipboard.push_back({format, &graphicClass});
}

void TPicture::UnregisterGraphicClass(const TGraphicClassInfo& graphicClass) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Lock);
  // Subclasses of the given class are removed as well, and from both lists.
  std::erase_if(r.Files, [&](const FileFormat& f) { return f.Class->InheritsFrom(graphicClass); });
  std::erase_if(r.Clipboard, [&](const ClipboardFormat& f) { return f.Class->InheritsFrom(graphicClass); });
}

TGraphicClass TPicture::GraphicClassForExtension(std::string_view extension) {
  if (!extension.empty() && extension[0] == '.') extension.remove_prefix(1);
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Lock);
  // The comparison ignores case, so ".Jpg" finds an entry stored as "jpg".
  for (auto it = r.Files.rbegin(); it != r.Files.rend(); ++it)
    if (rtl::SameText(it->Extension, extension)) return it->Class;
  return nullptr;
}

TGraphicClass TPicture::GraphicClassForClipboardFormat(TClipboardFormat format) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Lock);
  for (auto it = r.Clipboard.rbegin(); it != r.Clipboard.rend(); ++it)
    if (it->Format == format) return it->Class;
  return nullptr;
}

bool TPicture::SupportsClipboardFormat(TClipboardFormat format) {
  return GraphicClassForClipboardFormat(format) != nullptr;
}

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Adopt(std::unique_ptr<TGraphic> graphic) {
  FGraphic = std::move(graphic);
  // The previous graphic is destroyed. Changed fires even when the new graphic is null.
  if (FGraphic) FGraphic->OnChange = [this](rtl::TObject* sender) { Changed(sender); };
  Changed(this);
}

void TPicture::SetGraphic(const TGraphic* graphic) {
  std::unique_ptr<TGraphic> copy;
  if (graphic) {
    RTL_ASSERT(graphic->ClassType().Create, "a picture's graphic class must be creatable");
    // A fresh instance of the source's class is created and assigned from it, so the picture never
    // shares the caller's object. If Assign throws, Adopt is never reached and the old graphic
    // stays.
    copy = graphic->ClassType().Create();
    copy->Assign(graphic);
  }
  Adopt(std::move(copy));
}

TBitmap& TPicture::Bitmap() {
  auto* bitmap = dynamic_cast<TBitmap*>(FGraphic.get());
  // Any graphic that is not a bitmap is discarded and replaced by an empty bitmap.
  if (!bitmap) {
    auto fresh = std::make_unique<TBitmap>();
    bitmap = fresh.get();
    Adopt(std::move(fresh));
  }
  return *bitmap;
}

int TPicture::Width() const { return FGraphic ? FGraphic->Width() : 0; }
int TPicture::Height() const { return FGraphic ? FGraphic->Height() : 0; }

void TPicture::LoadFromFile(const std::string& fileName) {
  std::string ext = rtl::ExtractFileExt(fileName);
  // For "photo.JPG", ExtractFileExt gives ".JPG", and the lookup uses "JPG".
  if (!ext.empty()) ext.erase(0, 1);
  TGraphicClass cls = GraphicClassForExtension(ext);
  if (!cls) throw EInvalidGraphic(rtl::Format("Unknown picture file extension (.%s)", ext));
  std::unique_ptr<TGraphic> graphic = cls->Create();
  // The graphic is loaded before Adopt, so a failed load leaves the current graphic in place.
  graphic->LoadFromFile(fileName);
  Adopt(std::move(graphic));
}

void TPicture::SaveToFile(const std::string& fileName) {
  // A picture without a graphic writes no file.
  if (FGraphic) FGraphic->SaveToFile(fileName);
}

void TPicture::Assign(const rtl::TPersistent* source) {
  if (!source) {
    SetGraphic(nullptr);
  } else if (auto* p = dynamic_cast<const TPicture*>(source)) {
    SetGraphic(p->Graphic());
  } else if (auto* g = dynamic_cast<const TGraphic*>(source)) {
    SetGraphic(g);
  } else {
    rtl::TPersistent::Assign(source);
  }
}

void TPicture::AssignTo(rtl::TPersistent* dest) const {
  // A picture with no graphic falls through to the base class.
  if (auto* g = dynamic_cast<TGraphic*>(dest); g && FGraphic) {
    g->Assign(FGraphic.get());
    return;
  }
  rtl::TPersistent::AssignTo(dest);
}

void TPicture::Changed(rtl::TObject*) {
  if (OnChange) OnChange(this);
}

}  // namespace vcl
