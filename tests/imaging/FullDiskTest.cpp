// Saving onto a disk that takes no more, or is read-only: every codec's save, to a file and to a
// file stream, fails with the file and the system's reason, and leaves nothing cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ImageTestUtil.h"
#include "SmallFileSystem.h"
#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace {

using namespace imaging;

// Noise: no codec makes it much smaller than its 192 KB.
TImageData Noise() {
  TImageData img = imgtest::Make(256, 256, ifR8G8B8);
  uint32_t seed = 2024;
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int32_t i = 0; i < img.Size; ++i) p[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  return img;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The message of what `save` raised; "(saved)" when it claimed success, "(refused)" when it
// returned false.
template <class F>
std::string Failure(F&& save) {
  try {
    return save() ? "(saved)" : "(refused)";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(FullDisk, EverySaveGivesTheSystemsReasonAndKeepsTheTarget) {
  InitializeImaging();
  vmtest::SmallFileSystem fs(64 * 1024);
  if (!fs.Mounted()) GTEST_SKIP() << fs.Why();
  const std::string folder = fs.Path();
  const char* const kinds[] = {"png", "jpg", "bmp", "tif", "tga", "jp2", "psd"};
  for (const char* ext : kinds) {
    vmtest::WriteFile(folder + "old." + ext, "old picture");
    vmtest::WriteFile(folder + "stream." + ext, "");
  }
  ASSERT_TRUE(fs.Fill());
  TImageData noise = Noise();
  for (bool readOnly : {false, true}) {
    if (readOnly) {
      ASSERT_TRUE(fs.SetReadOnly(true));
    }
    const std::string reason = std::strerror(readOnly ? EROFS : ENOSPC);
    for (const char* ext : kinds) {
      const std::string target = folder + "old." + ext;
      SCOPED_TRACE(target + (readOnly ? " (read-only)" : " (full)"));
      const std::string toFile = Failure([&] { return SaveImageToFile(target, noise); });
      EXPECT_NE(toFile.find("\"" + target + "\""), std::string::npos) << toFile;
      EXPECT_NE(toFile.find(reason), std::string::npos) << toFile;
      EXPECT_EQ(vmtest::ReadFile(target), "old picture");
      if (readOnly) continue;
      // A stream over a file: the codec's writes end in the stream's error, never in a cut file
      // reported as saved.
      const std::string stream = folder + "stream." + ext;
      const std::string toStream = Failure([&] {
        rtl::TFileStream out(stream, rtl::fmOpenReadWrite);
        return SaveImageToStream(ext, out, noise);
      });
      EXPECT_NE(toStream.find("Cannot write file \"" + stream + "\". " + reason), std::string::npos)
          << toStream;
    }
    // Nothing of the failed saves is left beside the files.
    EXPECT_EQ(FilesIn(folder).size(), 2 * std::size(kinds) + 1) << testing::PrintToString(FilesIn(folder));
  }
  FreeImage(noise);
}

}  // namespace
