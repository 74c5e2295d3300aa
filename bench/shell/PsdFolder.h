#pragma once
// The benchmarks' folder of 100 PSDs of 6000 x 4000: four photo-like pictures written by the
// image library under 25 names each (hard links), kept between runs.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "../imaging/PhotoPixels.h"
#include "../viewer/QuietFolder.h"
#include "imaging/Imaging.h"

namespace bench {

constexpr int kPsdFiles = 100, kPsdDistinct = 4, kPsdWidth = 6000, kPsdHeight = 4000;

// Where the folder is kept.
inline std::string PsdFolder() { return QuietFolder("browse-psd").string(); }

// The name of file i in the folder.
inline std::string PsdName(const std::string& dir, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/layer%03d.psd", i);
  return dir + name;
}

// Makes the pictures that are missing (each through a temporary file); the image library must
// be initialised.
inline bool MakePsdFolder(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int i = 0; i < kPsdFiles; ++i) {
    const std::string path = PsdName(dir, i);
    if (std::filesystem::exists(path)) continue;
    if (i < kPsdDistinct) {
      std::printf("making %s once...\n", path.c_str());
      std::fflush(stdout);
      imaging::TImageData img;
      MakePhoto(kPsdWidth, kPsdHeight, img, 2000 + static_cast<unsigned>(i));
      const std::string part = dir + "/part.psd";
      const bool ok = imaging::SaveImageToFile(part, img);
      imaging::FreeImage(img);
      if (!ok) return false;
      std::filesystem::rename(part, path, ec);
      if (ec) return false;
    } else {
      const std::string first = PsdName(dir, i % kPsdDistinct);
      if (::link(first.c_str(), path.c_str()) != 0) {
        std::filesystem::copy_file(first, path, ec);
        if (ec) return false;
      }
    }
  }
  return true;
}

}  // namespace bench
