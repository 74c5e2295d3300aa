// The base codec: definition helpers and the load and save flows every codec shares.
#include <unistd.h>

#include <cstdio>

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingUtility.h"
#include "rtl/SysUtils.h"

namespace imaging {

namespace {
// Closes the handle at scope end unless closed explicitly (errors of the implicit close are dropped).
class HandleGuard {
public:
  // Stores its own copy of the I/O function set, so the handle is closed through the set that
  // opened it, whatever set is current later.
  HandleGuard(const TIOFunctions& io, TImagingHandle h) : FIO(io), FHandle(h) {}
  // A destructor may run while an exception is unwinding, and a second throw there would end the
  // program, so errors of this implicit close are swallowed.
  ~HandleGuard() {
    try {
      Close();
    } catch (...) {
    }
  }
  // The member is cleared before FIO.Close runs, so a close that throws is not retried by the
  // destructor and a handle is never closed twice.
  void Close() {
    if (FHandle) {
      TImagingHandle h = FHandle;
      FHandle = nullptr;
      FIO.Close(h);
    }
  }
  // Returns nullptr once Close has run.
  TImagingHandle get() const { return FHandle; }

private:
  TIOFunctions FIO;
  TImagingHandle FHandle;
};
}  // namespace

TImageFileFormat::TImageFileFormat() : FName("Unknown and unsupported format") {}
TImageFileFormat::~TImageFileFormat() = default;

// Runs after the object is constructed rather than from the constructor, so the virtual
// DefineFormat call reaches the derived codec's override. A null metadata pointer falls back to
// the global metadata object, so FMetadata is never null after this call.
void TImageFileFormat::Construct(TMetadata* metadata) {
  FName = "Unknown and unsupported format";
  FMetadata = metadata ? metadata : &GlobalMetadata();
  DefineFormat();
}

// The base hooks describe a codec that supports no formats, recognises no data and accepts any
// options. Codecs override the hooks they need.
void TImageFileFormat::DefineFormat() {}
TImageFormats TImageFileFormat::GetSupportedFormats() const { return FSupportedFormats; }
bool TImageFileFormat::TestFormat(TImagingHandle) { return false; }
void TImageFileFormat::CheckOptionsValidity() {}
void TImageFileFormat::ConvertToSupportedFormat(TImageData&, const TImageFormatInfo&) {}

// Only codecs that override this can load. The base raises an error naming FName.
bool TImageFileFormat::LoadImages(TImagingHandle, TDynImageDataArray&, bool) {
  RaiseImaging("Image Format \"%s\" does not support loading images.", FName);
}
// Returning false makes DoHeader report that no header was read.
bool TImageFileFormat::ReadHeader(TImagingHandle, TImageFileHeader&, int32_t) { return false; }
bool TImageFileFormat::SaveImage(TImagingHandle, const TDynImageDataArray&, int32_t) {
  RaiseImaging("Image Format \"%s\" does not support saving images.", FName);
}
// Tests the format against the set DefineFormat left in FSupportedFormats.
bool TImageFileFormat::IsImageSupported(const TImageData& image) {
  return FormatInSet(GetSupportedFormats(), image.Format);
}

// Returns the first extension collected by AddMasks, or an empty string if there is none.
std::string TImageFileFormat::DefaultExtension() const {
  return FExtensions.Count() > 0 ? FExtensions[0] : std::string();
}

// Replaces both lists. Example: "*.dds, *.DDS" gives the trimmed masks "*.dds" and "*.DDS" and the
// extensions "dds" and "DDS". A mask such as "*.*" gives the extension "*", which is skipped, and
// a mask with no dot adds no extension.
void TImageFileFormat::AddMasks(const std::string& masks) {
  FExtensions.Clear();
  FMasks.SetCommaText(masks);
  for (int i = 0; i < FMasks.Count(); ++i) {
    std::string m = rtl::Trim(FMasks[i]);
    FMasks.Put(i, m);
    auto dot = m.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : m.substr(dot + 1);
    if (!ext.empty() && ext != "*") FExtensions.Add(ext);
  }
}

TImageFormatInfo TImageFileFormat::FormatInfoOf(TImageFormat format) const {
  TImageFormatInfo info;
  GetImageFormatInfo(format, info);
  return info;
}

// Example: "/tmp/a.dds" and "C:\x\a.dds" are both cut to "a.dds", which is then matched against
// each mask in turn.
bool TImageFileFormat::TestFileName(const std::string& fileName) const {
  // The name part; a colon is an ordinary character in Linux names.
  auto cut = fileName.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
  for (int i = 0; i < FMasks.Count(); ++i)
    if (StrMaskMatch(name, FMasks[i], false)) return true;
  return false;
}

// Clears the metadata and frees whatever the array held, so a load never mixes old and new images.
// A null handle returns false, which makes the && in DoLoad skip LoadImages.
bool TImageFileFormat::PrepareLoad(TImagingHandle handle, TDynImageDataArray& images, bool) {
  FMetadata->ClearMetaItems();
  FreeImagesInArray(images);
  images.clear();
  return handle != nullptr;
}

bool TImageFileFormat::PostLoadCheck(TDynImageDataArray& images, bool loadResult) {
  // A load reported as failed, also for an invalid image, hands back no images to forget.
  if (!loadResult || !TestImagesInArray(images)) {
    FreeImagesInArray(images);
    return false;
  }
  // A nonzero LoadOverrideFormat converts every loaded image to that format. Zero keeps each image
  // as the codec produced it.
  const int32_t over = CoreOptions().LoadOverrideFormat;
  if (over != 0)
    for (TImageData& i : images) ConvertImage(i, static_cast<TImageFormat>(over));
  return true;
}

// Fixes the index range that SaveImage will write. Single-image codec with 3 images: an index of 5
// or -1 becomes 0 and only image 0 is tested. Multi-image codec: -1 sets index 0 and the range
// 0..2, while 1 sets the range 1..1. CheckOptionsValidity runs first so the codec can check its
// options before any image is tested.
bool TImageFileFormat::PrepareSave(TImagingHandle, const TDynImageDataArray& images, int32_t& index) {
  CheckOptionsValidity();
  if (!CanSave()) return false;
  RTL_ASSERT(!images.empty(), "No images to save");
  const int32_t len = static_cast<int32_t>(images.size());
  if (!IsMultiImageFormat()) {
    if (index < 0 || index >= len) index = 0;
    return TestImage(images[static_cast<size_t>(index)]);
  }
  if (index >= len) index = 0;
  if (index < 0) {
    index = 0;
    FFirstIdx = 0;
    FLastIdx = len - 1;
  } else {
    FFirstIdx = FLastIdx = index;
  }
  for (int32_t i = FFirstIdx; i <= FLastIdx; ++i)
    if (!TestImage(images[static_cast<size_t>(i)])) return false;
  return true;
}

// Three paths. With a save override the image is cloned, converted to the override format and, if
// still unsupported, passed through the codec's ConvertToSupportedFormat. A supported image is
// used as it is. Otherwise a clone goes through ConvertToSupportedFormat. mustBeFreed is true only
// when compatible ends up with a pixel buffer other than image's, so the caller frees only what
// this call created.
bool TImageFileFormat::MakeCompatible(const TImageData& image, TImageData& compatible, bool& mustBeFreed) {
  InitImage(compatible);
  bool result;
  const int32_t over = CoreOptions().SaveOverrideFormat;
  if (over != 0) {
    CloneImage(image, compatible);
    ConvertImage(compatible, static_cast<TImageFormat>(over));
    result = IsImageSupported(compatible);
    if (!result) {
      ConvertToSupportedFormat(compatible, FormatInfoOf(compatible.Format));
      result = IsImageSupported(compatible);
    }
  } else if (IsImageSupported(image)) {
    compatible = image;
    result = true;
  } else {
    CloneImage(image, compatible);
    ConvertToSupportedFormat(compatible, FormatInfoOf(compatible.Format));
    result = IsImageSupported(compatible);
  }
  mustBeFreed = compatible.Bits != image.Bits;
  return result;
}

// ------------------------------------------------------------------ loading

TIOFunctions TImageFileFormat::SetIOFor(IOKind kind) {
  // Selects the global I/O set for the source and returns it. Any kind other than File or Stream
  // is treated as memory.
  if (kind == IOKind::File)
    SetFileIO();
  else if (kind == IOKind::Stream)
    SetStreamIO();
  else
    SetMemoryIO();
  return GetIOFunctions();
}

bool TImageFileFormat::TestAtStart(TImagingHandle handle) {
  const TIOFunctions io = GetIOFunctions();
  // A stream may not start at position 0, so the current position is recorded rather than assumed.
  const int32_t start = io.Tell(handle);
  const bool recognised = TestFormat(handle);
  io.Seek(handle, start, smFromBeginning);  // the load starts where the test did
  return recognised;
}

// Order: recognise, prepare, load, post-check, close. Every failure inside the try, including the
// not-recognised errors thrown below, ends in the catch block. That block frees the images, puts a
// stream back where it was and raises an error naming the source.
bool TImageFileFormat::DoLoad(IOKind kind, const void* source, const std::string& what,
                              TDynImageDataArray& images, bool onlyFirstLevel) {
  if (!CanLoad()) return false;
  int64_t streamPos = 0;
  // The source arrives as a type-erased const pointer, so the stream is reached through
  // const_cast.
  if (kind == IOKind::Stream) streamPos = static_cast<rtl::TStream*>(const_cast<void*>(source))->Position();
  try {
    const TIOFunctions io = SetIOFor(kind);
    HandleGuard handle(io, io.Open(source, omReadOnly));
    if (!TestAtStart(handle.get())) {
      if (kind == IOKind::File)
        throw EImagingError(rtl::Format("File \"%s\" is not valid image in \"%s\" format.", what, FName));
      if (kind == IOKind::Stream)
        throw EImagingError(
            rtl::Format("The stream does not contain a valid image in \"%s\" format.", FName));
      auto* m = static_cast<const TMemoryHandleRec*>(source);
      throw EImagingError(
          rtl::Format("Memory (%d Bytes) does not contain valid image in \"%s\" format.", m->Size, FName));
    }
    // If PrepareLoad fails, LoadImages is skipped, but PostLoadCheck still runs and frees the
    // array.
    bool result =
        PrepareLoad(handle.get(), images, onlyFirstLevel) && LoadImages(handle.get(), images, onlyFirstLevel);
    result = PostLoadCheck(images, result);
    // Closing explicitly lets a close error reach the catch block instead of being dropped by the
    // guard's destructor.
    handle.Close();
    return result;
  } catch (...) {
    // A failed load holds no picture, whatever its source.
    FreeImagesInArray(images);
    if (kind == IOKind::Stream) {
      auto* s = static_cast<rtl::TStream*>(const_cast<void*>(source));
      // A failure to reposition is ignored so that the load error below is still raised.
      try {
        s->SetPosition(streamPos);
      } catch (...) {
      }
      RaiseImaging("Error while loading images from a stream (file format: %s).", DefaultExtension());
    }
    if (kind == IOKind::File)
      RaiseImaging("Error while loading images from file \"%s\" (file format: %s).", what,
                   DefaultExtension());
    auto* m = static_cast<const TMemoryHandleRec*>(source);
    RaiseImaging("Error while loading images from memory (%d Bytes) (file format: %s).", m->Size,
                 DefaultExtension());
  }
}

bool TImageFileFormat::LoadFromFile(const std::string& fileName, TDynImageDataArray& images,
                                    bool onlyFirstLevel) {
  return DoLoad(IOKind::File, fileName.c_str(), fileName, images, onlyFirstLevel);
}
bool TImageFileFormat::LoadFromStream(rtl::TStream& stream, TDynImageDataArray& images, bool onlyFirstLevel) {
  return DoLoad(IOKind::Stream, &stream, {}, images, onlyFirstLevel);
}
bool TImageFileFormat::LoadFromMemory(void* data, int32_t size, TDynImageDataArray& images,
                                      bool onlyFirstLevel) {
  // The memory record lives on this stack frame, which outlasts the whole DoLoad call.
  TMemoryHandleRec handle;
  InitMemoryHandle(handle, data, size);
  return DoLoad(IOKind::Memory, &handle, {}, images, onlyFirstLevel);
}

// ------------------------------------------------------------------ headers

bool TImageFileFormat::DoHeader(IOKind kind, const void* source, const std::string& what,
                                TImageFileHeader& header, int32_t page) {
  // Cleared first, so every false return and every raise leaves an empty header behind.
  header = {};
  if (!CanLoad()) return false;
  try {
    const TIOFunctions io = SetIOFor(kind);
    HandleGuard handle(io, io.Open(source, omReadOnly));
    // Unrecognised data is a plain false here, not an error as in DoLoad.
    if (!TestAtStart(handle.get())) return false;
    TImageFileHeader h;
    if (page < 0 || !ReadHeader(handle.get(), h, page)) return false;
    // What a load refuses before it allocates: no picture, or one beyond the limit.
    if (h.Width <= 0 || h.Height <= 0)
      throw EImagingError(rtl::Format("The header declares a picture of %d x %d pixels.",
                                      static_cast<int64_t>(h.Width), static_cast<int64_t>(h.Height)));
    // CheckImagePixels applies the limit to the declared size, and orientation values outside 1..8
    // become 1. The caller's header is written only after all checks pass.
    CheckImagePixels(h.Width, h.Height);
    if (h.Orientation < 1 || h.Orientation > 8) h.Orientation = 1;
    handle.Close();
    header = h;
    return true;
  } catch (...) {
    // Anything that is not a file is reported as memory. Headers are only read from files and
    // memory blocks.
    if (kind == IOKind::File)
      RaiseImaging("Error while reading the header of file \"%s\" (file format: %s).", what,
                   DefaultExtension());
    auto* m = static_cast<const TMemoryHandleRec*>(source);
    RaiseImaging("Error while reading the header from memory (%d Bytes) (file format: %s).", m->Size,
                 DefaultExtension());
  }
}

bool TImageFileFormat::LoadHeaderFromFile(const std::string& fileName, TImageFileHeader& header,
                                          int32_t page) {
  return DoHeader(IOKind::File, fileName.c_str(), fileName, header, page);
}

bool TImageFileFormat::LoadHeaderFromMemory(const void* data, int32_t size, TImageFileHeader& header,
                                            int32_t page) {
  TMemoryHandleRec handle;
  InitMemoryHandle(handle, const_cast<void*>(data), size);
  return DoHeader(IOKind::Memory, &handle, {}, header, page);
}

// ------------------------------------------------------------------ saving

// Writes through an open handle: one call for multi-image codecs (or a single image), else
// every image back to back, each with its own index.
bool TImageFileFormat::SaveThrough(TImagingHandle handle, const TDynImageDataArray& images,
                                   bool onlyFirstLevel) {
  // Example: onlyFirstLevel passes index 0, and otherwise -1 asks a multi-image codec for every
  // image. For a single-image codec with several images, each SaveImage call writes its image into
  // the same handle.
  if (IsMultiImageFormat() || onlyFirstLevel || images.size() == 1) {
    int32_t index = onlyFirstLevel ? 0 : -1;
    return PrepareSave(handle, images, index) && SaveImage(handle, images, index);
  }
  for (size_t i = 0; i < images.size(); ++i) {
    int32_t index = static_cast<int32_t>(i);
    if (!(PrepareSave(handle, images, index) && SaveImage(handle, images, index))) return false;
  }
  return true;
}

// One target file through a temporary file beside it: a failed save leaves the old file intact.
bool TImageFileFormat::SaveFileVia(const std::string& fileName,
                                   const std::function<bool(TImagingHandle)>& write) {
  // Example: "a.dds" in process 1234 uses "a.dds.1234.part". When the open mode is not omCreate,
  // the existing file is copied to the temporary file first, so the codec starts from the old
  // contents.
  const std::string temp = fileName + rtl::Format(".%d.part", static_cast<int64_t>(::getpid()));
  bool ok = false;
  try {
    if (GetSaveOpenMode() != omCreate && rtl::FileExists(fileName)) {
      rtl::TMemoryStream old;
      old.LoadFromFile(fileName);
      old.SaveToFile(temp);
    }
    const TIOFunctions io = GetIOFunctions();
    HandleGuard handle(io, io.Open(temp.c_str(), GetSaveOpenMode()));
    ok = write(handle.get());
    handle.Close();
  } catch (...) {
    rtl::DeleteFile(temp);
    throw;
  }
  if (ok) ok = std::rename(temp.c_str(), fileName.c_str()) == 0;  // replaces the old file atomically
  if (!ok) rtl::DeleteFile(temp);
  return ok;
}

// Encodes the index as follows: -2 saves the first level only, any other negative value saves all
// images, and 0 or more saves that one image.
bool TImageFileFormat::SaveOneFile(const std::string& fileName, const TDynImageDataArray& images,
                                   int32_t index) {
  return SaveFileVia(fileName, [&](TImagingHandle handle) {
    if (index == -2) return SaveThrough(handle, images, true);
    if (index < 0) return SaveThrough(handle, images, false);
    int32_t i = index;
    return PrepareSave(handle, images, i) && SaveImage(handle, images, i);
  });
}

// A codec that holds one image per file gets one file per image, with a three-digit number before
// the extension. Example: "pic.bmp" with 3 images gives pic000.bmp, pic001.bmp and pic002.bmp.
// Saving stops at the first file that fails, and files already written stay on disk.
bool TImageFileFormat::SaveToFile(const std::string& fileName, const TDynImageDataArray& images,
                                  bool onlyFirstLevel) {
  if (!CanSave() || !TestImagesInArray(images)) return false;
  try {
    SetFileIO();
    if (IsMultiImageFormat() || onlyFirstLevel || images.size() == 1)
      return SaveOneFile(fileName, images, onlyFirstLevel ? -2 : -1);
    const std::string ext = rtl::ExtractFileExt(fileName);
    const std::string base = fileName.substr(0, fileName.size() - ext.size());
    for (size_t i = 0; i < images.size(); ++i)
      if (!SaveOneFile(base + rtl::Format("%.3d", static_cast<int32_t>(i)) + ext, images,
                       static_cast<int32_t>(i)))
        return false;
    return true;
  } catch (...) {
    UpdateExceptMessage("Error while saving images to file \"%s\" (file format: %s).", fileName,
                        DefaultExtension());
  }
}

bool TImageFileFormat::SaveToStream(rtl::TStream& stream, const TDynImageDataArray& images,
                                    bool onlyFirstLevel) {
  if (!CanSave() || !TestImagesInArray(images)) return false;
  // Recorded so that a failed save can put the stream back at its starting position.
  const int64_t pos = stream.Position();
  try {
    SetStreamIO();
    const TIOFunctions io = GetIOFunctions();
    HandleGuard handle(io, io.Open(&stream, GetSaveOpenMode()));
    bool ok = SaveThrough(handle.get(), images, onlyFirstLevel);
    handle.Close();
    return ok;
  } catch (...) {
    try {
      stream.SetPosition(pos);
    } catch (...) {
    }
    UpdateExceptMessage("Error while saving images to a stream (file format: %s).", DefaultExtension());
  }
}

// size is in and out: on entry it is the block's capacity, and on a normal return it is
// mem.Position, the bytes written. size is updated even when an overflow makes the result false.
bool TImageFileFormat::SaveToMemory(void* data, int32_t& size, const TDynImageDataArray& images,
                                    bool onlyFirstLevel) {
  if (!CanSave() || !TestImagesInArray(images)) return false;
  const int32_t capacity = size;
  try {
    SetMemoryIO();
    TMemoryHandleRec mem;
    InitMemoryHandle(mem, data, capacity);
    const TIOFunctions io = GetIOFunctions();
    HandleGuard handle(io, io.Open(&mem, GetSaveOpenMode()));
    bool ok = SaveThrough(handle.get(), images, onlyFirstLevel);
    handle.Close();
    size = mem.Position;
    // Writes past the end of the block were dropped: that is not a successful save.
    return ok && !mem.WriteOverflow;
  } catch (...) {
    UpdateExceptMessage("Error while saving images to memory (%d Bytes) (file format: %s).", capacity,
                        DefaultExtension());
  }
}

}  // namespace imaging
