// Files that once crashed or hung a codec (tests/crashers/<extension>/) load or fail with the
// library's error, both through their codec and through the registry by content.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {

namespace fs = std::filesystem;

void ExpectCleanRefusal(const rtl::Exception& e) {
  // A failed precondition would mean a decoder passed file data on unchecked.
  EXPECT_EQ(e.Message().find(".cpp, line "), std::string::npos) << e.Message();
}

TEST(ImagingCrashers, LoadOrFailCleanly) {
  InitializeImaging();
  const fs::path root = fs::path(VM_TEST_DATA_DIR).parent_path() / "crashers";
  int files = 0;
  for (int32_t i = 0; i < GetFileFormatCount(); ++i) {
    TImageFileFormat* codec = GetFileFormatAtIndex(i);
    const fs::path dir = root / codec->DefaultExtension();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
      ++files;
      SCOPED_TRACE(entry.path().string());
      std::string bytes = vmtest::ReadFile(entry.path().string());
      TDynImageDataArray images;
      try {
        if (codec->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), images)) {
          EXPECT_TRUE(TestImagesInArray(images));
        }
      } catch (const EImagingError& e) {
        ExpectCleanRefusal(e);
      }
      FreeImagesInArray(images);
      TImageData img;
      try {
        LoadImageFromFile(entry.path().string(), img);
      } catch (const EImagingError& e) {
        ExpectCleanRefusal(e);
      }
      FreeImage(img);
    }
  }
  FinalizeImaging();
  if (files == 0) GTEST_SKIP() << "no crashers yet";
}

}  // namespace
