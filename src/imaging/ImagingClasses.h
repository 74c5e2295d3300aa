#pragma once
// Image objects over the free routines: one current image reached through a pointer, a single
// owned image, or an array of images with an active one. Methods act only on a valid image
// (the destination's too, where there is one) and fire their notification; errors of the
// routines and codecs pass through unchanged.
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/Imaging.h"
#include "rtl/Classes.h"
#include "rtl/Streams.h"

namespace imaging {

class TBaseImage : public rtl::TPersistent {
public:
  ~TBaseImage() override;
  TBaseImage(const TBaseImage&) = delete;
  TBaseImage& operator=(const TBaseImage&) = delete;
  const char* ClassName() const override { return "TBaseImage"; }

  // Read 0 or nil without a valid image. Writing a side resizes with nearest neighbour.
  int32_t Width() const;
  int32_t Height() const;
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  TImageFormat Format() const;
  int32_t Size() const;
  void* Bits() const;
  PPalette32 Palette() const;
  int32_t PaletteEntries() const;
  int32_t ScanlineSize() const;
  // Zero-filled without a valid image.
  TImageFormatInfo FormatInfo() const;
  PImageData ImageDataPointer() const { return FPData; }
  bool Valid() const;
  bool Empty() const;
  TRect BoundsRect() const;

  // NewImage into the current record whenever there is one.
  void RecreateImageData(int32_t width, int32_t height, TImageFormat format);
  // Takes over the record's buffers (the caller must neither free nor keep using them);
  // Tag is not copied. Acts whenever there is a current record.
  void MapImageData(const TImageData& imageData);
  void Clear();
  void Resize(int32_t newWidth, int32_t newHeight, TResizeFilter filter);
  // Into the destination's record, whatever it held.
  void ResizeToFit(int32_t fitWidth, int32_t fitHeight, TResizeFilter filter, TBaseImage& dstImage);
  void Flip();
  void Mirror();
  void Rotate(float angle);
  void CopyTo(int32_t srcX, int32_t srcY, int32_t width, int32_t height, TBaseImage& dstImage, int32_t dstX,
              int32_t dstY);
  void StretchTo(int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, TBaseImage& dstImage,
                 int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight, TResizeFilter filter);
  void ReplaceColor(int32_t x, int32_t y, int32_t width, int32_t height, const void* oldColor,
                    const void* newColor);
  void SwapChannels(int32_t srcChannel, int32_t dstChannel);

  // The first image of the file into the current record (whenever there is one).
  virtual void LoadFromFile(const std::string& fileName);
  virtual void LoadFromStream(rtl::TStream& stream);
  void SaveToFile(const std::string& fileName);
  void SaveToStream(const std::string& ext, rtl::TStream& stream);

  // Row `index` (the start of the bits for block formats); nil without a valid image.
  void* GetScanline(int32_t index) const;
  void* GetPixelPointer(int32_t x, int32_t y) const;
  std::string ToString() const;

  rtl::TNotifyEvent OnDataSizeChanged;
  rtl::TNotifyEvent OnPixelsChanged;

protected:
  TBaseImage() = default;
  // Points FPData at the current image; derived constructors call it.
  virtual void UpdateImagePointer() = 0;
  // Size changed, then pixels changed.
  virtual void DoDataSizeChanged();
  virtual void DoPixelsChanged();

  PImageData FPData = nullptr;
};

class TSingleImage : public TBaseImage {
public:
  TSingleImage();
  TSingleImage(int32_t width, int32_t height, TImageFormat format = ifDefault);
  explicit TSingleImage(const TImageData& imageData);
  explicit TSingleImage(const TBaseImage& image);
  static std::unique_ptr<TSingleImage> CreateFromFile(const std::string& fileName);
  static std::unique_ptr<TSingleImage> CreateFromStream(rtl::TStream& stream);
  ~TSingleImage() override;
  const char* ClassName() const override { return "TSingleImage"; }

  // Nil clears; a single image gives a copy of its image, a multi image of its active one
  // (or clears when that is invalid); anything else is asked to assign itself.
  void Assign(const rtl::TPersistent* source) override;
  // A clone of a valid record (size changed fires); an invalid one clears.
  void AssignFromImageData(const TImageData& imageData);

protected:
  void UpdateImagePointer() override;

private:
  TImageData FImageData;
};

class TMultiImage : public TBaseImage {
public:
  TMultiImage();
  TMultiImage(int32_t width, int32_t height, TImageFormat format, int32_t count);
  explicit TMultiImage(const TDynImageDataArray& images);
  explicit TMultiImage(const TBaseImage& image);
  static std::unique_ptr<TMultiImage> CreateFromFile(const std::string& fileName);
  static std::unique_ptr<TMultiImage> CreateFromStream(rtl::TStream& stream);
  ~TMultiImage() override;
  const char* ClassName() const override { return "TMultiImage"; }

  // -1 when there are no images; writing clamps to the images there are.
  int32_t ActiveImage() const { return FActiveImage; }
  void SetActiveImage(int32_t value);
  int32_t ImageCount() const { return static_cast<int32_t>(FDataArray.size()); }
  // Shrinking frees the images past the count; growing adds 16 x 16 default-format images.
  void SetImageCount(int32_t value);
  // A shallow copy (do not free it); a zeroed record out of range.
  TImageData GetImage(int32_t index) const;
  // A clone of the value into the element, in range only.
  void SetImage(int32_t index, const TImageData& value);
  bool AllImagesValid() const;
  const TDynImageDataArray& DataArray() const { return FDataArray; }

  void Assign(const rtl::TPersistent* source) override;
  // Clones of the valid images, 16 x 16 default-format images for the invalid ones; active 0.
  void AssignFromArray(const TDynImageDataArray& images);

  // The new index; -1 when the object holds no valid image.
  int32_t AddImage(int32_t width, int32_t height, TImageFormat format);
  int32_t AddImage(const TImageData& image);
  int32_t AddImage(const TBaseImage& image);
  void AddImages(const TDynImageDataArray& images);
  void AddImages(const TMultiImage& images);
  // At 0 <= index <= count (0 for an empty object); elsewhere nothing happens.
  void InsertImage(int32_t index, int32_t width, int32_t height, TImageFormat format);
  void InsertImage(int32_t index, const TImageData& image);
  void InsertImage(int32_t index, const TBaseImage& image);
  void InsertImages(int32_t index, const TDynImageDataArray& images);
  void InsertImages(int32_t index, const TMultiImage& images);
  void ExchangeImages(int32_t index1, int32_t index2);
  void DeleteImage(int32_t index);
  void ClearAll() { SetImageCount(0); }
  void ConvertImages(TImageFormat format);
  void ResizeImages(int32_t newWidth, int32_t newHeight, TResizeFilter filter);
  void ReverseImages();

  // An empty object first gets one 16 x 16 image, which the file's first image then replaces.
  void LoadFromFile(const std::string& fileName) override;
  void LoadFromStream(rtl::TStream& stream) override;
  // Every image of the file; active 0.
  void LoadMultiFromFile(const std::string& fileName);
  void LoadMultiFromStream(rtl::TStream& stream);
  void SaveMultiToFile(const std::string& fileName);
  void SaveMultiToStream(const std::string& ext, rtl::TStream& stream);

protected:
  void UpdateImagePointer() override;

private:
  // Repoints FPData when the scope ends, also when an exception passes: every change of the
  // array may have moved its elements.
  struct Refresh {
    TMultiImage& M;
    ~Refresh() { M.UpdateImagePointer(); }
  };
  // Makes room for `count` zeroed records at index and fills slot i with fill(slot, i).
  template <class Fill>
  void PerformInsert(int32_t index, int32_t count, Fill fill);

  TDynImageDataArray FDataArray;
  int32_t FActiveImage = -1;
};

}  // namespace imaging
