// The image objects: which image is active, what the array operations do to it, and which
// notifications fire.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ImageTestUtil.h"
#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingClasses.h"
#include "imaging/ImagingInit.h"

using namespace imaging;
using imgtest::B;
using imgtest::BytesOf;
using imgtest::Make;

namespace {

struct Classes : testing::Test {
  void SetUp() override { InitializeImaging(); }
  void TearDown() override { FinalizeImaging(); }
  // Images told apart by their width.
  static std::unique_ptr<TMultiImage> WithWidths(std::initializer_list<int32_t> widths) {
    auto m = std::make_unique<TMultiImage>();
    for (int32_t w : widths) m->AddImage(w, 1, ifGray8);
    return m;
  }
  static std::vector<int32_t> Widths(const TMultiImage& m) {
    std::vector<int32_t> r;
    for (const TImageData& i : m.DataArray()) r.push_back(i.Width);
    return r;
  }
  // The current image is the array element the object says is active.
  static void ExpectPointsAtActive(const TMultiImage& m) {
    if (m.ImageCount() == 0) {
      EXPECT_EQ(m.ActiveImage(), -1);
      EXPECT_EQ(m.ImageDataPointer(), nullptr);
    } else {
      ASSERT_GE(m.ActiveImage(), 0);
      ASSERT_LT(m.ActiveImage(), m.ImageCount());
      EXPECT_EQ(m.ImageDataPointer(), &m.DataArray()[static_cast<size_t>(m.ActiveImage())]);
    }
  }
};
using ImagingClasses = Classes;

// Records the notifications in order.
struct Events {
  std::string log;
  void Watch(TBaseImage& image) {
    image.OnDataSizeChanged = [this](rtl::TObject*) { log += "size "; };
    image.OnPixelsChanged = [this](rtl::TObject*) { log += "pixels "; };
  }
};

}  // namespace

TEST_F(ImagingClasses, ActiveImageIsClampedAndFollowsTheArray) {
  TMultiImage m;
  EXPECT_EQ(m.ImageCount(), 0);
  EXPECT_EQ(m.ActiveImage(), -1);
  EXPECT_FALSE(m.Valid());
  EXPECT_EQ(m.Width(), 0);
  EXPECT_EQ(m.ToString(), "empty image");

  EXPECT_EQ(m.AddImage(3, 2, ifGray8), 0);
  EXPECT_EQ(m.ActiveImage(), 0);
  EXPECT_TRUE(m.Valid());
  EXPECT_EQ(m.Width(), 3);

  m.AddImage(4, 1, ifGray8);
  m.AddImage(5, 1, ifGray8);
  m.SetActiveImage(10);
  EXPECT_EQ(m.ActiveImage(), 2);
  m.SetActiveImage(-4);
  EXPECT_EQ(m.ActiveImage(), 0);

  // Many additions move the array; the object keeps pointing into it.
  m.SetActiveImage(1);
  for (int i = 0; i < 100; ++i) m.AddImage(1, 1, ifGray8);
  ExpectPointsAtActive(m);
  EXPECT_EQ(m.Width(), 4);

  // Deleting the active last image makes the new last one active.
  m.SetImageCount(3);
  m.SetActiveImage(2);
  m.DeleteImage(2);
  EXPECT_EQ(m.ActiveImage(), 1);
  ExpectPointsAtActive(m);
  m.DeleteImage(7);  // out of range: nothing
  EXPECT_EQ(m.ImageCount(), 2);
  m.ClearAll();
  ExpectPointsAtActive(m);
}

TEST_F(ImagingClasses, ImageCountGrowsWithBlankDefaultImages) {
  auto mOwner = WithWidths({7});
  TMultiImage& m = *mOwner;
  m.SetImageCount(3);
  ASSERT_EQ(m.ImageCount(), 3);
  for (int i = 1; i < 3; ++i) {
    const TImageData img = m.GetImage(i);
    EXPECT_EQ(img.Width, 16);
    EXPECT_EQ(img.Height, 16);
    EXPECT_EQ(img.Format, ifA8R8G8B8);
    EXPECT_EQ(BytesOf(img), std::vector<uint8_t>(16 * 16 * 4, 0));
  }
  EXPECT_EQ(m.GetImage(3).Bits, nullptr);
  EXPECT_THROW(m.SetImageCount(-1), rtl::EAssertionFailed);
  EXPECT_TRUE(m.AllImagesValid());
}

TEST_F(ImagingClasses, ReverseAndExchange) {
  struct Case {
    std::initializer_list<int32_t> in;
    std::vector<int32_t> out;
  };
  for (const Case& c :
       {Case{{1, 2}, {2, 1}}, Case{{1, 2, 3, 4}, {4, 3, 2, 1}}, Case{{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}}}) {
    auto mOwner = WithWidths(c.in);
    TMultiImage& m = *mOwner;
    m.ReverseImages();
    EXPECT_EQ(Widths(m), c.out);
    ExpectPointsAtActive(m);
  }
  auto mOwner = WithWidths({1, 2, 3});
  TMultiImage& m = *mOwner;
  m.ExchangeImages(0, 2);
  m.ExchangeImages(0, 3);  // out of range: nothing
  EXPECT_EQ(Widths(m), (std::vector<int32_t>{3, 2, 1}));
}

TEST_F(ImagingClasses, InsertionsCloneTheGivenImagesAtValidIndices) {
  auto mOwner = WithWidths({1, 2});
  TMultiImage& m = *mOwner;
  auto otherOwner = WithWidths({8, 9});
  TMultiImage& other = *otherOwner;
  m.InsertImages(1, other);
  EXPECT_EQ(Widths(m), (std::vector<int32_t>{1, 8, 9, 2}));
  EXPECT_NE(m.GetImage(1).Bits, other.GetImage(0).Bits);  // clones, not shared buffers

  m.InsertImage(5, 6, 1, ifGray8);  // past the end: nothing
  m.InsertImage(-1, 6, 1, ifGray8);
  EXPECT_EQ(m.ImageCount(), 4);
  m.InsertImage(4, 6, 1, ifGray8);  // at the end
  EXPECT_EQ(Widths(m), (std::vector<int32_t>{1, 8, 9, 2, 6}));

  // The object's own images, inserted into itself.
  auto selfOwner = WithWidths({3, 4});
  TMultiImage& self = *selfOwner;
  self.InsertImages(1, self);
  EXPECT_EQ(Widths(self), (std::vector<int32_t>{3, 3, 4, 4}));
  EXPECT_TRUE(self.AllImagesValid());

  // An empty object inserts at 0 whatever the index; an object without a valid image adds nothing.
  TMultiImage empty;
  empty.InsertImage(7, 5, 1, ifGray8);
  EXPECT_EQ(Widths(empty), (std::vector<int32_t>{5}));
  TSingleImage none;
  EXPECT_EQ(empty.AddImage(none), -1);
  EXPECT_EQ(empty.ImageCount(), 1);
}

TEST_F(ImagingClasses, AssignmentBetweenTheObjects) {
  auto multiOwner = WithWidths({1, 2, 3});
  TMultiImage& multi = *multiOwner;
  multi.SetActiveImage(1);
  TMultiImage copy;
  copy.Assign(&multi);
  EXPECT_EQ(Widths(copy), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(copy.ActiveImage(), 1);
  ExpectPointsAtActive(copy);

  TSingleImage single;
  single.Assign(&multi);
  EXPECT_EQ(single.Width(), 2);
  EXPECT_NE(single.Bits(), multi.Bits());

  // A multi image whose active image is invalid clears the single image.
  auto brokenOwner = WithWidths({4});
  TMultiImage& broken = *brokenOwner;
  FreeImage(*broken.ImageDataPointer());
  single.Assign(&broken);
  EXPECT_FALSE(single.Valid());

  // Invalid array entries become 16 x 16 default images.
  TDynImageDataArray arr(2);
  ScopedImage grey(Make(2, 2, ifGray8));
  arr[1] = *grey;
  TMultiImage fromArray(arr);
  EXPECT_EQ(Widths(fromArray), (std::vector<int32_t>{16, 2}));
  EXPECT_EQ(fromArray.ActiveImage(), 0);

  TMultiImage fromSingle;
  TSingleImage one(5, 4, ifGray8);
  fromSingle.Assign(&one);
  EXPECT_EQ(Widths(fromSingle), (std::vector<int32_t>{5}));

  fromSingle.Assign(nullptr);
  EXPECT_EQ(fromSingle.ImageCount(), 0);

  rtl::TStringList unrelated;
  try {
    single.Assign(&unrelated);
    ADD_FAILURE() << "assigned";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TStringList to a TSingleImage.");
  }
}

TEST_F(ImagingClasses, NotificationsOfTheEditingMethods) {
  TSingleImage img(10, 20, ifGray8);
  Events ev;
  ev.Watch(img);
  img.SetWidth(5);
  EXPECT_EQ(img.Width(), 5);
  EXPECT_EQ(img.Height(), 20);
  EXPECT_EQ(ev.log, "size pixels ");

  struct Case {
    const char* name;
    void (*run)(TSingleImage&);
    const char* log;
  };
  const std::vector<Case> cases = {
      {"flip", [](TSingleImage& i) { i.Flip(); }, "pixels "},
      {"swap channels", [](TSingleImage& i) { i.SwapChannels(0, 2); }, "pixels "},
      {"resize to the same size", [](TSingleImage& i) { i.Resize(5, 20, rfNearest); }, ""},
      {"recreate", [](TSingleImage& i) { i.RecreateImageData(2, 2, ifA8R8G8B8); }, "size pixels "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ev.log.clear();
    c.run(img);
    EXPECT_EQ(ev.log, c.log);
  }

  // Nothing happens and nothing fires on an object without a valid image.
  TSingleImage empty;
  ev.Watch(empty);
  ev.log.clear();
  empty.Flip();
  empty.Resize(3, 3, rfNearest);
  empty.CopyTo(0, 0, 1, 1, img, 0, 0);
  EXPECT_EQ(ev.log, "");
  EXPECT_EQ(empty.GetScanline(0), nullptr);

  // A copy fires on the destination.
  TSingleImage src(2, 2, ifA8R8G8B8);
  Events dst;
  dst.Watch(img);
  src.CopyTo(0, 0, 1, 1, img, 1, 1);
  EXPECT_EQ(dst.log, "pixels ");
  EXPECT_EQ(static_cast<uint8_t*>(img.GetScanline(1)) + 4, img.GetPixelPointer(1, 1));
}

TEST_F(ImagingClasses, LoadingIntoTheActiveImage) {
  const std::string dir = vmtest::MakeTempDir("cls");
  ScopedImage red(
      Make(3, 2, ifR8G8B8, B({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255})));
  const std::string bmp = dir + "red.bmp";
  ASSERT_TRUE(SaveImageToFile(bmp, *red));

  TMultiImage m;
  Events ev;
  ev.Watch(m);
  m.LoadFromFile(bmp);
  EXPECT_EQ(m.ImageCount(), 1);
  EXPECT_EQ(m.Width(), 3);
  EXPECT_EQ(ev.log, "size pixels ");

  // Content no codec claims leaves the blank image in place of an empty array.
  TMultiImage unclaimed;
  unclaimed.LoadFromFile(vmtest::WriteFile(dir + "x.psd", "not an image at all"));
  EXPECT_EQ(unclaimed.ImageCount(), 1);
  EXPECT_EQ(unclaimed.Width(), 16);

  // A claimed file that fails: the error reaches the caller and the image is gone.
  TMultiImage failed;
  EXPECT_THROW(
      failed.LoadFromFile(vmtest::WriteFile(dir + "bad.bmp", std::string("BM") + std::string(20, '\0'))),
      EImagingError);
  EXPECT_EQ(failed.ImageCount(), 1);
  EXPECT_FALSE(failed.Valid());

  // Multi loads replace the array and fire nothing.
  ev.log.clear();
  m.AddImage(1, 1, ifGray8);
  m.SetActiveImage(1);
  m.LoadMultiFromFile(bmp);
  EXPECT_EQ(m.ImageCount(), 1);
  EXPECT_EQ(m.ActiveImage(), 0);
  ExpectPointsAtActive(m);
  EXPECT_EQ(ev.log, "");
}
