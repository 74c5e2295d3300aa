// The codec registry and the free load and save routines. Each thread that uses the library
// has its own registry, options, metadata and input/output set (InitializeImaging on that
// thread), so a worker may decode while the GUI thread loads or saves.
#include <memory>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "rtl/SysUtils.h"

namespace imaging {

namespace {
// Stable addresses: option table entries point into codec fields.
std::vector<std::unique_ptr<TImageFileFormat>>& Codecs() {
  // Each thread sees only the codecs it registered itself; the list starts empty on every new
  // thread.
  thread_local std::vector<std::unique_ptr<TImageFileFormat>> c;
  return c;
}
std::unique_ptr<TMetadata>& MetadataHolder() {
  // Made on first use by GlobalMetadata and dropped by FreeImageFileFormats, per thread like the
  // codec list.
  thread_local std::unique_ptr<TMetadata> m;
  return m;
}

// Frees the array if an exception passes before it was handed on.
class ArrayGuard {
public:
  explicit ArrayGuard(TDynImageDataArray& a) : FArray(&a) {}
  ~ArrayGuard() {
    if (FArray) FreeImagesInArray(*FArray);
  }
  // Call once the load has returned normally; until then the destructor frees whatever the array
  // holds, including a partial result left by an exception.
  void Release() { FArray = nullptr; }

private:
  TDynImageDataArray* FArray;
};

// Closes the handle at scope exit on both normal return and exception; a null handle is left
// alone, and errors from Close are swallowed because a throw from a destructor during unwinding
// would end the program.
class IOGuard {
public:
  IOGuard(const TIOFunctions& io, TImagingHandle h) : FIO(io), FHandle(h) {}
  ~IOGuard() {
    try {
      if (FHandle) FIO.Close(FHandle);
    } catch (...) {
    }
  }

private:
  // Held by value, so Close goes through the same function set the handle was opened with.
  TIOFunctions FIO;
  TImagingHandle FHandle;
};

// Every content test starts where the data starts: a codec that reads without seeking back
// cannot hide the formats tested after it.
bool TestAt(TImageFileFormat& codec, const TIOFunctions& io, TImagingHandle h, int32_t start) {
  const bool ok = codec.TestFormat(h);
  io.Seek(h, start, smFromBeginning);
  return ok;
}

// Returns the default extension of the first codec whose content test passes, or an empty string
// when none does, which FindImageFileFormatByExt turns into nullptr. Codecs whose masks match the
// file name are tried first, so data several codecs accept goes to the one its name points at;
// each pass runs in registration order.
std::string ByContent(TImagingHandle h, const std::string* fileName) {
  auto& c = Codecs();
  const TIOFunctions io = GetIOFunctions();
  // Every test rewinds to this position, so a stream opened partway through is probed from where
  // its data begins.
  const int32_t start = io.Tell(h);
  if (fileName)
    for (auto& codec : c)
      if (codec->TestFileName(*fileName) && TestAt(*codec, io, h, start)) return codec->DefaultExtension();
  for (auto& codec : c)
    if (TestAt(*codec, io, h, start)) return codec->DefaultExtension();
  return {};
}

// Keeps only the first image of a load: on success the caller gets arr[0] and every further level
// is freed; on failure or an empty result all are freed and false is returned.
bool TakeFirst(bool loaded, TDynImageDataArray& arr, TImageData& image) {
  if (!loaded || arr.empty()) {
    FreeImagesInArray(arr);
    return false;
  }
  image = arr[0];
  for (size_t i = 1; i < arr.size(); ++i) FreeImage(arr[i]);
  arr.clear();
  return true;
}
}  // namespace

TMetadata& GlobalMetadata() {
  auto& m = MetadataHolder();
  if (!m) m = std::make_unique<TMetadata>();
  return *m;
}

void RegisterImageFileFormat(std::unique_ptr<TImageFileFormat> codec) {
  RTL_ASSERT(codec != nullptr, "Codec expected");
  GlobalMetadata();
  codec->Construct(nullptr);
  Codecs().push_back(std::move(codec));
}

int32_t GetFileFormatCount() { return static_cast<int32_t>(Codecs().size()); }

TImageFileFormat* GetFileFormatAtIndex(int32_t index) {
  auto& c = Codecs();
  return index >= 0 && index < static_cast<int32_t>(c.size()) ? c[static_cast<size_t>(index)].get() : nullptr;
}

TImageFileFormat* FindImageFileFormatByExt(const std::string& ext) {
  if (ext.empty()) return nullptr;
  auto& c = Codecs();
  // Searches from the last registered codec back, so a later codec claiming the same extension
  // wins; extensions compare case-insensitively.
  for (auto it = c.rbegin(); it != c.rend(); ++it)
    for (int i = 0; i < (*it)->Extensions().Count(); ++i)
      if (rtl::SameText((*it)->Extensions()[i], ext)) return it->get();
  return nullptr;
}

TImageFileFormat* FindImageFileFormatByName(const std::string& fileName) {
  auto& c = Codecs();
  for (auto it = c.rbegin(); it != c.rend(); ++it)
    if ((*it)->TestFileName(fileName)) return it->get();
  return nullptr;
}

void FreeImageFileFormats() {
  // Destroys the calling thread's codecs, so a pointer obtained earlier from the lookup functions
  // no longer refers to a live codec.
  Codecs().clear();
  MetadataHolder().reset();
}

std::string DetermineFileFormat(const std::string& fileName) {
  RTL_ASSERT(!fileName.empty(), "File name expected");
  // Selects the file function set first, since GetIOFunctions returns whichever set is current.
  SetFileIO();
  const TIOFunctions io = GetIOFunctions();
  TImagingHandle h = io.Open(fileName.c_str(), omReadOnly);  // its open error passes unchanged
  IOGuard guard(io, h);
  return ByContent(h, &fileName);
}

std::string DetermineStreamFormat(rtl::TStream& stream) {
  SetStreamIO();
  const TIOFunctions io = GetIOFunctions();
  TImagingHandle h = io.Open(&stream, omReadOnly);
  IOGuard guard(io, h);
  return ByContent(h, nullptr);
}

bool GetImageFileHeader(const std::string& fileName, TImageFileHeader& header, int32_t page) {
  RTL_ASSERT(!fileName.empty(), "File name expected");
  // Cleared first, so the header is empty whenever no codec recognises the file.
  header = {};
  TImageFileFormat* codec = FindImageFileFormatByExt(DetermineFileFormat(fileName));
  return codec && codec->LoadHeaderFromFile(fileName, header, page);
}

bool GetImageMemoryHeader(const void* data, int32_t size, TImageFileHeader& header, int32_t page) {
  header = {};
  TMemoryHandleRec mem;
  InitMemoryHandle(mem, const_cast<void*>(data), size);
  SetMemoryIO();
  const TIOFunctions io = GetIOFunctions();
  std::string ext;
  {
    TImagingHandle h = io.Open(&mem, omReadOnly);
    IOGuard guard(io, h);
    ext = ByContent(h, nullptr);
  }
  TImageFileFormat* codec = FindImageFileFormatByExt(ext);
  return codec && codec->LoadHeaderFromMemory(data, size, header, page);
}

bool LoadImageFromFile(const std::string& fileName, TImageData& image) {
  RTL_ASSERT(!fileName.empty(), "File name expected");
  TImageFileFormat* codec = FindImageFileFormatByExt(DetermineFileFormat(fileName));
  if (!codec) return false;
  // The target is freed only after a codec was found; when detection fails the image is left as it
  // was.
  FreeImage(image);
  TDynImageDataArray arr;
  ArrayGuard guard(arr);
  bool ok = codec->LoadFromFile(fileName, arr, true);
  // Reached only when the load returned; an exception thrown inside it leaves the guard armed to
  // free a partial result.
  guard.Release();
  return TakeFirst(ok, arr, image);
}

namespace {
void CheckStreamHasData(rtl::TStream& stream) {
  // A stream whose position is already at its end, for example right after being written, raises
  // here instead of reporting no format.
  if (stream.Size() - stream.Position() == 0)
    throw EImagingError("Input stream has no data. Check Position property.");
}
}  // namespace

bool LoadImageFromStream(rtl::TStream& stream, TImageData& image) {
  CheckStreamHasData(stream);
  TImageFileFormat* codec = FindImageFileFormatByExt(DetermineStreamFormat(stream));
  if (!codec) return false;
  FreeImage(image);
  TDynImageDataArray arr;
  ArrayGuard guard(arr);
  bool ok = codec->LoadFromStream(stream, arr, true);
  guard.Release();
  return TakeFirst(ok, arr, image);
}

bool LoadMultiImageFromFile(const std::string& fileName, TDynImageDataArray& images) {
  RTL_ASSERT(!fileName.empty(), "File name expected");
  TImageFileFormat* codec = FindImageFileFormatByExt(DetermineFileFormat(fileName));
  if (!codec) return false;
  // The previous contents are freed before loading, so a failed load leaves the array empty rather
  // than unchanged.
  FreeImagesInArray(images);
  ArrayGuard guard(images);
  bool ok = codec->LoadFromFile(fileName, images, false);
  guard.Release();
  if (!ok) FreeImagesInArray(images);  // a failed load holds no images
  return ok;
}

bool LoadMultiImageFromStream(rtl::TStream& stream, TDynImageDataArray& images) {
  CheckStreamHasData(stream);
  TImageFileFormat* codec = FindImageFileFormatByExt(DetermineStreamFormat(stream));
  if (!codec) return false;
  FreeImagesInArray(images);
  ArrayGuard guard(images);
  bool ok = codec->LoadFromStream(stream, images, false);
  guard.Release();
  if (!ok) FreeImagesInArray(images);
  return ok;
}

bool SaveImageToFile(const std::string& fileName, const TImageData& image) {
  RTL_ASSERT(!fileName.empty(), "File name expected");
  // Saving picks the codec from the file name's masks, not from content, and hands the single
  // image over as a one-element array.
  TImageFileFormat* codec = FindImageFileFormatByName(fileName);
  if (!codec) return false;
  TDynImageDataArray arr{image};
  return codec->SaveToFile(fileName, arr, true);
}

bool SaveImageToStream(const std::string& ext, rtl::TStream& stream, const TImageData& image) {
  RTL_ASSERT(!ext.empty(), "Extension expected");
  // A stream has no name, so the caller's extension chooses the codec, newest registered first.
  TImageFileFormat* codec = FindImageFileFormatByExt(ext);
  if (!codec) return false;
  TDynImageDataArray arr{image};
  return codec->SaveToStream(stream, arr, true);
}

bool SaveMultiImageToFile(const std::string& fileName, const TDynImageDataArray& images) {
  RTL_ASSERT(!fileName.empty(), "File name expected");
  TImageFileFormat* codec = FindImageFileFormatByName(fileName);
  if (!codec) return false;
  return codec->SaveToFile(fileName, images, false);
}

bool SaveMultiImageToStream(const std::string& ext, rtl::TStream& stream, const TDynImageDataArray& images) {
  RTL_ASSERT(!ext.empty(), "Extension expected");
  TImageFileFormat* codec = FindImageFileFormatByExt(ext);
  if (!codec) return false;
  return codec->SaveToStream(stream, images, false);
}

}  // namespace imaging
