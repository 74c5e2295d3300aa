/*
 * Gives images a common interface over a bound TImageData record reached through FPData, and
 * forwards each operation to the free imaging functions. After a change succeeds it raises
 * OnDataSizeChanged and/or OnPixelsChanged. TSingleImage owns one record and points FPData at it
 * for good. TMultiImage keeps a vector of records, and FPData points at the active one. Any
 * insert, erase or resize of that vector can move the records, so FPData has to be re-pointed
 * through UpdateImagePointer afterwards. The methods that change the array hold a Refresh object
 * for the rest of their scope.
 */
#include "imaging/ImagingClasses.h"

#include <algorithm>
#include <utility>

#include "imaging/ImagingFormats.h"

namespace imaging {

namespace {
// Side length of the ifDefault placeholder images that SetImageCount makes for new slots and that
// AssignFromArray puts in place of invalid entries.
constexpr int32_t kNewImageSide = 16;
}

// ------------------------------------------------------------------ TBaseImage

TBaseImage::~TBaseImage() = default;

// Valid needs a bound record that TestImage accepts. Empty only looks at Size, so a record can be
// non-empty and still invalid.
bool TBaseImage::Valid() const { return FPData && TestImage(*FPData); }
bool TBaseImage::Empty() const { return !FPData || FPData->Size == 0; }

// These accessors return neutral values (0, ifUnknown, nullptr) instead of reading a record that
// fails the test.
int32_t TBaseImage::Width() const { return Valid() ? FPData->Width : 0; }
int32_t TBaseImage::Height() const { return Valid() ? FPData->Height : 0; }
TImageFormat TBaseImage::Format() const { return Valid() ? FPData->Format : ifUnknown; }
int32_t TBaseImage::Size() const { return Valid() ? FPData->Size : 0; }
void* TBaseImage::Bits() const { return Valid() ? FPData->Bits : nullptr; }
PPalette32 TBaseImage::Palette() const { return Valid() ? FPData->Palette : nullptr; }

int32_t TBaseImage::PaletteEntries() const {
  return Valid() ? imaging::FormatInfo(FPData->Format)->PaletteEntries : 0;
}

// Row size is the format's pixel size for an image one pixel high at the current width.
int32_t TBaseImage::ScanlineSize() const {
  if (!Valid()) return 0;
  PImageFormatInfo info = imaging::FormatInfo(FPData->Format);
  return info->GetPixelsSize(FPData->Format, FPData->Width, 1);
}

// An invalid image yields a zero-initialised info record.
TImageFormatInfo TBaseImage::FormatInfo() const {
  TImageFormatInfo info{};
  if (Valid()) GetImageFormatInfo(FPData->Format, info);
  return info;
}

TRect TBaseImage::BoundsRect() const { return Rect(0, 0, Width(), Height()); }

// Both setters go through Resize with rfNearest, so they keep the other dimension and do nothing
// on an invalid image.
void TBaseImage::SetWidth(int32_t value) { Resize(value, Height(), rfNearest); }
void TBaseImage::SetHeight(int32_t value) { Resize(Width(), value, rfNearest); }

// A size change also counts as a pixel change, so both callbacks fire, size first.
void TBaseImage::DoDataSizeChanged() {
  if (OnDataSizeChanged) OnDataSizeChanged(this);
  DoPixelsChanged();
}

void TBaseImage::DoPixelsChanged() {
  if (OnPixelsChanged) OnPixelsChanged(this);
}

// Needs only a bound record, not a valid one. The event fires only when NewImage reports success.
void TBaseImage::RecreateImageData(int32_t width, int32_t height, TImageFormat format) {
  if (FPData && NewImage(width, height, format, *FPData)) DoDataSizeChanged();
}

void TBaseImage::MapImageData(const TImageData& imageData) {
  if (!FPData) return;
  // Copied before Clear, because Clear acts on *FPData and imageData may be that same record.
  const TImageData src = imageData;  // may be the current record itself
  // Adopting the buffers the record already holds would otherwise clear them before taking them
  // over.
  if (src.Bits == FPData->Bits && src.Palette == FPData->Palette) return;
  Clear();
  // The record now refers to the caller's Bits and Palette pointers directly; no pixel data is
  // copied here.
  FPData->Width = src.Width;
  FPData->Height = src.Height;
  FPData->Format = src.Format;
  FPData->Size = src.Size;
  FPData->Bits = src.Bits;
  FPData->Palette = src.Palette;
}

void TBaseImage::Clear() {
  if (FPData) FreeImage(*FPData);
}

void TBaseImage::Resize(int32_t newWidth, int32_t newHeight, TResizeFilter filter) {
  if (Valid() && ResizeImage(*FPData, newWidth, newHeight, filter)) DoDataSizeChanged();
}

void TBaseImage::ResizeToFit(int32_t fitWidth, int32_t fitHeight, TResizeFilter filter,
                             TBaseImage& dstImage) {
  // The destination must be bound and must not be this image. Only the destination is notified,
  // and only when the fit succeeds.
  if (!Valid() || !dstImage.FPData || &dstImage == this) return;
  if (ResizeImageToFit(*FPData, fitWidth, fitHeight, filter, *dstImage.FPData)) dstImage.DoDataSizeChanged();
}

void TBaseImage::Flip() {
  if (Valid() && FlipImage(*FPData)) DoPixelsChanged();
}

void TBaseImage::Mirror() {
  if (Valid() && MirrorImage(*FPData)) DoPixelsChanged();
}

void TBaseImage::Rotate(float angle) {
  if (!Valid()) return;
  RotateImage(*FPData, angle);
  DoPixelsChanged();
}

// Both images must be valid. Only the destination gets DoPixelsChanged, and it fires whatever
// CopyImageRect returns.
void TBaseImage::CopyTo(int32_t srcX, int32_t srcY, int32_t width, int32_t height, TBaseImage& dstImage,
                        int32_t dstX, int32_t dstY) {
  if (!Valid() || !dstImage.Valid()) return;
  CopyImageRect(*FPData, srcX, srcY, width, height, *dstImage.FPData, dstX, dstY);
  dstImage.DoPixelsChanged();
}

void TBaseImage::StretchTo(int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                           TBaseImage& dstImage, int32_t dstX, int32_t dstY, int32_t dstWidth,
                           int32_t dstHeight, TResizeFilter filter) {
  if (!Valid() || !dstImage.Valid()) return;
  StretchImageRect(*FPData, srcX, srcY, srcWidth, srcHeight, *dstImage.FPData, dstX, dstY, dstWidth,
                   dstHeight, filter);
  dstImage.DoPixelsChanged();
}

void TBaseImage::ReplaceColor(int32_t x, int32_t y, int32_t width, int32_t height, const void* oldColor,
                              const void* newColor) {
  if (!Valid()) return;
  imaging::ReplaceColor(*FPData, x, y, width, height, oldColor, newColor);
  DoPixelsChanged();
}

void TBaseImage::SwapChannels(int32_t srcChannel, int32_t dstChannel) {
  if (!Valid()) return;
  imaging::SwapChannels(*FPData, srcChannel, dstChannel);
  DoPixelsChanged();
}

// Loading replaces the record, so a bound record is enough and it need not be valid.
void TBaseImage::LoadFromFile(const std::string& fileName) {
  if (FPData && LoadImageFromFile(fileName, *FPData)) DoDataSizeChanged();
}

void TBaseImage::LoadFromStream(rtl::TStream& stream) {
  if (FPData && LoadImageFromStream(stream, *FPData)) DoDataSizeChanged();
}

// An invalid image is skipped without any signal.
void TBaseImage::SaveToFile(const std::string& fileName) {
  if (Valid()) SaveImageToFile(fileName, *FPData);
}

void TBaseImage::SaveToStream(const std::string& ext, rtl::TStream& stream) {
  if (Valid()) SaveImageToStream(ext, stream, *FPData);
}

// Special formats return the start of Bits for every index. Otherwise the offset is index *
// ScanlineSize; for example, index 3 with 400-byte rows gives 1200. Index is not range-checked.
void* TBaseImage::GetScanline(int32_t index) const {
  if (!Valid()) return nullptr;
  auto* bits = static_cast<uint8_t*>(FPData->Bits);
  if (imaging::FormatInfo(FPData->Format)->IsSpecial) return bits;
  return bits + static_cast<int64_t>(index) * ScanlineSize();
}

void* TBaseImage::GetPixelPointer(int32_t x, int32_t y) const {
  if (!Valid()) return nullptr;
  // The offset is (y * Width + x) * BytesPerPixel in 64-bit arithmetic; for example, x 2, y 1,
  // width 10 and 4 bytes give 48. There is no bounds check.
  const int64_t bpp = imaging::FormatInfo(FPData->Format)->BytesPerPixel;
  return static_cast<uint8_t*>(FPData->Bits) + (static_cast<int64_t>(y) * FPData->Width + x) * bpp;
}

std::string TBaseImage::ToString() const {
  return Valid() ? ImageToStr(*FPData) : std::string("empty image");
}

// ------------------------------------------------------------------ TSingleImage

TSingleImage::TSingleImage() {
  // FPData must point at FImageData before Clear, which works through FPData.
  UpdateImagePointer();
  Clear();
}

// Delegates to the default constructor so FPData is bound before RecreateImageData.
TSingleImage::TSingleImage(int32_t width, int32_t height, TImageFormat format) : TSingleImage() {
  RecreateImageData(width, height, format);
}

TSingleImage::TSingleImage(const TImageData& imageData) : TSingleImage() { AssignFromImageData(imageData); }

TSingleImage::TSingleImage(const TBaseImage& image) : TSingleImage() { Assign(&image); }

std::unique_ptr<TSingleImage> TSingleImage::CreateFromFile(const std::string& fileName) {
  auto image = std::make_unique<TSingleImage>();
  image->LoadFromFile(fileName);
  return image;
}

std::unique_ptr<TSingleImage> TSingleImage::CreateFromStream(rtl::TStream& stream) {
  auto image = std::make_unique<TSingleImage>();
  image->LoadFromStream(stream);
  return image;
}

TSingleImage::~TSingleImage() { FreeImage(FImageData); }

void TSingleImage::UpdateImagePointer() { FPData = &FImageData; }

void TSingleImage::AssignFromImageData(const TImageData& imageData) {
  // Self-assignment is a no-op. A source that fails TestImage empties this image instead of being
  // cloned.
  if (&imageData == &FImageData) return;
  if (TestImage(imageData)) {
    CloneImage(imageData, FImageData);
    DoDataSizeChanged();
  } else {
    Clear();
  }
}

// Null clears. A multi-image source contributes only its active record. Other types fall back to
// TPersistent::Assign.
void TSingleImage::Assign(const rtl::TPersistent* source) {
  if (!source) {
    Clear();
  } else if (auto* single = dynamic_cast<const TSingleImage*>(source)) {
    AssignFromImageData(single->FImageData);
  } else if (auto* multi = dynamic_cast<const TMultiImage*>(source)) {
    if (multi->Valid())
      AssignFromImageData(*multi->ImageDataPointer());
    else
      Clear();
  } else {
    rtl::TPersistent::Assign(source);
  }
}

// ------------------------------------------------------------------ TMultiImage

TMultiImage::TMultiImage() { UpdateImagePointer(); }

TMultiImage::TMultiImage(int32_t width, int32_t height, TImageFormat format, int32_t count) : TMultiImage() {
  Refresh refresh{*this};
  // A negative count becomes 0, which leaves an empty array with active index -1. NewImage results
  // are not checked.
  FDataArray.resize(static_cast<size_t>(std::max(count, 0)));
  for (TImageData& image : FDataArray) NewImage(width, height, format, image);
  FActiveImage = count > 0 ? 0 : -1;
}

TMultiImage::TMultiImage(const TDynImageDataArray& images) : TMultiImage() { AssignFromArray(images); }

TMultiImage::TMultiImage(const TBaseImage& image) : TMultiImage() { Assign(&image); }

std::unique_ptr<TMultiImage> TMultiImage::CreateFromFile(const std::string& fileName) {
  auto image = std::make_unique<TMultiImage>();
  image->LoadMultiFromFile(fileName);
  return image;
}

std::unique_ptr<TMultiImage> TMultiImage::CreateFromStream(rtl::TStream& stream) {
  auto image = std::make_unique<TMultiImage>();
  image->LoadMultiFromStream(stream);
  return image;
}

TMultiImage::~TMultiImage() { FreeImagesInArray(FDataArray); }

// An empty array unbinds FPData. Otherwise the index is clamped: with 3 images, 5 becomes 2 and -4
// becomes 0. FPData is then re-pointed, since vector storage may have moved.
void TMultiImage::UpdateImagePointer() {
  if (FDataArray.empty()) {
    FActiveImage = -1;
    FPData = nullptr;
    return;
  }
  FActiveImage = std::clamp(FActiveImage, 0, ImageCount() - 1);
  FPData = &FDataArray[static_cast<size_t>(FActiveImage)];
}

// Any value is accepted; UpdateImagePointer clamps it into range.
void TMultiImage::SetActiveImage(int32_t value) {
  FActiveImage = value;
  UpdateImagePointer();
}

void TMultiImage::SetImageCount(int32_t value) {
  RTL_ASSERT(value >= 0, "Image count must not be negative");
  Refresh refresh{*this};
  const size_t count = static_cast<size_t>(value), old = FDataArray.size();
  // Shrinking frees the trailing images before dropping their records. Growing fills each new slot
  // with a 16x16 ifDefault image.
  if (count < old) {
    for (size_t i = count; i < old; ++i) FreeImage(FDataArray[i]);
    FDataArray.resize(count);
  } else if (count > old) {
    FDataArray.resize(count);
    for (size_t i = old; i < count; ++i) NewImage(kNewImageSide, kNewImageSide, ifDefault, FDataArray[i]);
  }
}

TImageData TMultiImage::GetImage(int32_t index) const {
  // Out-of-range indexes yield a default record. An in-range copy keeps the same Bits pointer as
  // the stored record.
  if (index < 0 || index >= ImageCount()) return TImageData{};
  return FDataArray[static_cast<size_t>(index)];
}

void TMultiImage::SetImage(int32_t index, const TImageData& value) {
  if (index < 0 || index >= ImageCount()) return;
  // value is copied to a local first, since it may be the very slot being overwritten.
  const TImageData src = value;
  CloneImage(src, FDataArray[static_cast<size_t>(index)]);
}

// An empty array counts as not all valid.
bool TMultiImage::AllImagesValid() const { return ImageCount() > 0 && TestImagesInArray(FDataArray); }

void TMultiImage::AssignFromArray(const TDynImageDataArray& images) {
  // Built apart first: the source may be this object's own array.
  TDynImageDataArray fresh(images.size());
  // If a clone throws, the partly built array is freed and the exception propagates, leaving this
  // object unchanged. Invalid entries become placeholders, so the count always matches the source.
  try {
    for (size_t i = 0; i < images.size(); ++i)
      if (TestImage(images[i]))
        CloneImage(images[i], fresh[i]);
      else
        NewImage(kNewImageSide, kNewImageSide, ifDefault, fresh[i]);
  } catch (...) {
    FreeImagesInArray(fresh);
    throw;
  }
  Refresh refresh{*this};
  FreeImagesInArray(FDataArray);
  FDataArray = std::move(fresh);
  FActiveImage = 0;
}

void TMultiImage::Assign(const rtl::TPersistent* source) {
  if (!source) {
    ClearAll();
  } else if (auto* multi = dynamic_cast<const TMultiImage*>(source)) {
    // Copying the active index afterwards keeps the same image selected; SetActiveImage clamps it.
    if (multi == this) return;
    AssignFromArray(multi->FDataArray);
    SetActiveImage(multi->FActiveImage);
  } else if (auto* single = dynamic_cast<const TSingleImage*>(source)) {
    // A single image becomes a one-element array.
    AssignFromArray(TDynImageDataArray{*single->ImageDataPointer()});
  } else {
    rtl::TPersistent::Assign(source);
  }
}

template <class Fill>
void TMultiImage::PerformInsert(int32_t index, int32_t count, Fill fill) {
  // An empty array forces index 0. An index equal to ImageCount appends. A count of zero or less
  // does nothing. For example, with 3 images, index 1 and count 2, the new slots are 1 and 2 and
  // the old images 1 and 2 move to 3 and 4.
  if (FDataArray.empty()) index = 0;
  if (index < 0 || index > ImageCount() || count <= 0) return;
  Refresh refresh{*this};
  FDataArray.insert(FDataArray.begin() + index, static_cast<size_t>(count), TImageData{});
  // Default records are inserted first and then filled by fill(slot, i), with i counting from 0
  // within the batch.
  for (int32_t i = 0; i < count; ++i) fill(FDataArray[static_cast<size_t>(index + i)], i);
}

void TMultiImage::InsertImage(int32_t index, int32_t width, int32_t height, TImageFormat format) {
  PerformInsert(index, 1, [&](TImageData& slot, int32_t) { NewImage(width, height, format, slot); });
}

void TMultiImage::InsertImage(int32_t index, const TImageData& image) {
  const TImageData src = image;  // a reference into the array would move
  PerformInsert(index, 1, [&](TImageData& slot, int32_t) { CloneImage(src, slot); });
}

void TMultiImage::InsertImage(int32_t index, const TBaseImage& image) {
  if (image.Valid()) InsertImage(index, *image.ImageDataPointer());
}

void TMultiImage::InsertImages(int32_t index, const TDynImageDataArray& images) {
  const TDynImageDataArray src = images;  // records only; the buffers stay where they are
  PerformInsert(index, static_cast<int32_t>(src.size()),
                [&](TImageData& slot, int32_t i) { CloneImage(src[static_cast<size_t>(i)], slot); });
}

void TMultiImage::InsertImages(int32_t index, const TMultiImage& images) {
  InsertImages(index, images.FDataArray);
}

// The index is read before the insert, so it is the new image's position.
int32_t TMultiImage::AddImage(int32_t width, int32_t height, TImageFormat format) {
  const int32_t index = ImageCount();
  InsertImage(index, width, height, format);
  return index;
}

int32_t TMultiImage::AddImage(const TImageData& image) {
  const int32_t index = ImageCount();
  InsertImage(index, image);
  return index;
}

int32_t TMultiImage::AddImage(const TBaseImage& image) {
  // Invalid images are refused with -1.
  if (!image.Valid()) return -1;
  return AddImage(*image.ImageDataPointer());
}

void TMultiImage::AddImages(const TDynImageDataArray& images) { InsertImages(ImageCount(), images); }
void TMultiImage::AddImages(const TMultiImage& images) { InsertImages(ImageCount(), images.FDataArray); }

void TMultiImage::ExchangeImages(int32_t index1, int32_t index2) {
  if (index1 < 0 || index1 >= ImageCount() || index2 < 0 || index2 >= ImageCount()) return;
  Refresh refresh{*this};
  // Only the records are swapped; no pixel data is copied.
  std::swap(FDataArray[static_cast<size_t>(index1)], FDataArray[static_cast<size_t>(index2)]);
}

void TMultiImage::DeleteImage(int32_t index) {
  if (index < 0 || index >= ImageCount()) return;
  Refresh refresh{*this};
  // The image is freed before its record is erased, so its buffers are not lost.
  FreeImage(FDataArray[static_cast<size_t>(index)]);
  FDataArray.erase(FDataArray.begin() + index);
}

// These loops use no Refresh object and raise no events; the per-image results are ignored.
void TMultiImage::ConvertImages(TImageFormat format) {
  for (TImageData& image : FDataArray) ConvertImage(image, format);
}

void TMultiImage::ResizeImages(int32_t newWidth, int32_t newHeight, TResizeFilter filter) {
  for (TImageData& image : FDataArray) ResizeImage(image, newWidth, newHeight, filter);
}

void TMultiImage::ReverseImages() {
  Refresh refresh{*this};
  const size_t n = FDataArray.size();
  // Swaps pairs from the ends inward; for 5 images it swaps (0,4) and (1,3) and leaves index 2 in
  // place.
  for (size_t i = 0; i < n / 2; ++i) std::swap(FDataArray[i], FDataArray[n - 1 - i]);
}

void TMultiImage::LoadFromFile(const std::string& fileName) {
  // Creates a slot first so that FPData is bound when the base loader fills the active record.
  if (FDataArray.empty()) SetImageCount(1);
  TBaseImage::LoadFromFile(fileName);
}

void TMultiImage::LoadFromStream(rtl::TStream& stream) {
  if (FDataArray.empty()) SetImageCount(1);
  TBaseImage::LoadFromStream(stream);
}

void TMultiImage::LoadMultiFromFile(const std::string& fileName) {
  // Replaces the whole array and selects the first image.
  Refresh refresh{*this};
  LoadMultiImageFromFile(fileName, FDataArray);
  FActiveImage = 0;
}

void TMultiImage::LoadMultiFromStream(rtl::TStream& stream) {
  Refresh refresh{*this};
  LoadMultiImageFromStream(stream, FDataArray);
  FActiveImage = 0;
}

// Saves every record in the array, whether or not it is valid.
void TMultiImage::SaveMultiToFile(const std::string& fileName) { SaveMultiImageToFile(fileName, FDataArray); }

void TMultiImage::SaveMultiToStream(const std::string& ext, rtl::TStream& stream) {
  SaveMultiImageToStream(ext, stream, FDataArray);
}

}  // namespace imaging
