#pragma once
// Where the benchmarks keep the files they make between runs: a folder nobody else writes into.
// The browser watches the folders it shows, the folder tree their parents: on a shared machine
// /tmp changes all the time, and the viewer would be kept busy with other people's files while
// it is timed.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

// This user's folder `name` there, made when missing.
inline std::filesystem::path QuietFolder(const std::string& name) {
  std::error_code ec;
  std::filesystem::path base = "/var/tmp";
  if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
    base = std::filesystem::temp_directory_path(ec);
  const std::filesystem::path folder = base / ("vm-bench-" + name + "-" + std::to_string(::getuid()));
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace bench
