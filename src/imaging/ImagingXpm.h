#pragma once
// X Window pixmaps (XPM 3): C source whose quoted strings hold the values line, the colour lines
// and the pixel lines. Images are held as A8R8G8B8.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "imaging/Imaging.h"

namespace imaging {

// A colour attached to a code of the reader's code list.
class TColorHolder : public rtl::TObject {
public:
  uint32_t Color = 0;
};

// Hash table from a 32-bit key to a short text (at most 8 characters), enumerated bucket by
// bucket; the writer collects an image's distinct colours in it.
class TSimpleBucketList : public rtl::TObject {
public:
  static constexpr int32_t kBucketCount = 257;
  struct TBucketItem {
    uint32_t Key;
    std::string Data;
  };
  struct TBucket {
    int32_t Count = 0;
    std::vector<TBucketItem> Items;  // its size is the bucket's capacity
  };
  using TBucketArray = std::vector<TBucket>;

  TSimpleBucketList();
  void Add(uint32_t key, const std::string& data);
  bool Exists(uint32_t key) const;
  std::string GetData(uint32_t key) const;
  void SetData(uint32_t key, const std::string& data);
  // The item at the enumeration position, then advances it; the table must not be empty.
  uint32_t EnumNext(std::string& data);
  int32_t ItemCount() const { return FItemCount; }
  // Capacity of a key's bucket (its growth is part of the table's contract).
  int32_t BucketCapacity(uint32_t key) const;
  static int32_t BucketOf(uint32_t key);

private:
  const TBucketItem* Find(uint32_t key) const;

  TBucketArray FBuckets;
  int32_t FItemCount = 0;
  int32_t FABucket = 0;
  int32_t FAIndex = 0;
  std::unordered_map<uint32_t, int32_t> FIndex;  // key to its place in its bucket: quick lookups
};

class TXPMFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TXPMFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;
};

}  // namespace imaging
