// The library on several threads at once: each thread that sets it up has its own codecs,
// options, metadata and input/output set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {
// 64 by 32, every pixel its own colour.
void Fill(TImageData& img) {
  ASSERT_TRUE(NewImage(64, 32, ifA8R8G8B8, img));
  auto* px = static_cast<uint32_t*>(img.Bits);
  for (uint32_t i = 0; i < 64 * 32; ++i) px[i] = 0xFF000000u | (i * 2654435761u >> 8);
}
}  // namespace

TEST(ImagingThreads, ThreadsLoadAndSaveAtOnceEachWithItsOwnOptions) {
  InitializeImaging();
  const std::string dir = vmtest::MakeTempDir("threads");
  TImageData source;
  Fill(source);
  const std::vector<std::string> exts = {"psd", "tga", "pam", "dds", "bmp", "png"};
  for (const std::string& ext : exts) ASSERT_TRUE(SaveImageToFile(dir + "pic." + ext, source)) << ext;
  // An option set here stays here: the other threads still load in the file's own format.
  ASSERT_TRUE(SetOption(OptLoadOverrideFormat, ifGray8));
  std::atomic<int> failures{0}, loads{0};
  auto work = [&](size_t first, bool setUp) {
    if (setUp) InitializeImaging();
    for (int round = 0; round < 20; ++round) {
      const std::string& ext = exts[(first + size_t(round)) % exts.size()];
      TImageData img;
      if (!LoadImageFromFile(dir + "pic." + ext, img)) {
        ++failures;
        continue;
      }
      ++loads;
      if (setUp) {
        ConvertImage(img, ifA8R8G8B8);
        if (img.Width != 64 || img.Height != 32 ||
            std::memcmp(img.Bits, source.Bits, size_t(source.Size)) != 0)
          ++failures;
        // Saving on this thread meanwhile writes its own file.
        if (!SaveImageToFile(dir + "out" + std::to_string(first) + ".tga", img)) ++failures;
      } else if (img.Format != ifGray8) {
        ++failures;
      }
      FreeImage(img);
    }
    if (setUp) FinalizeImaging();
  };
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) threads.emplace_back(work, t, true);
  work(0, false);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(loads, 100);
  EXPECT_EQ(GetOption(OptLoadOverrideFormat), ifGray8);
  EXPECT_GT(GetFileFormatCount(), 0);  // the workers' shutdown left this thread's codecs
  // A thread that never set the library up finds no codec, and fails cleanly.
  bool loaded = true;
  std::thread([&] {
    TImageData img;
    try {
      loaded = LoadImageFromFile(dir + "pic.psd", img);
    } catch (const std::exception&) {
      loaded = false;
    }
    FreeImage(img);
  }).join();
  EXPECT_FALSE(loaded);
  SetOption(OptLoadOverrideFormat, 0);
  FreeImage(source);
  FinalizeImaging();
}
