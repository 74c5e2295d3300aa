#pragma once
// For targets whose road starts at a file name: the first input byte picks the name's
// extension from a list, the rest becomes the file's content. Each process writes into its own
// private folder (with private XDG folders, so that settings stay out of the user's).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace fuzzfile {

// The private folder, made on first use, with XDG_* and HOME pointing into it.
inline const std::string& Root() {
  static const std::string root = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vmfuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
      const std::string dir = tmpl + "/" + v;
      ::mkdir(dir.c_str(), 0700);
      ::setenv(v, dir.c_str(), 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return tmpl + "/";
  }();
  return root;
}

// Writes data[1..] to <root>/input<ext>, the extension picked by data[0]; "" for no data.
inline std::string Write(const uint8_t* data, size_t size, const std::vector<const char*>& extensions) {
  if (size == 0 || extensions.empty()) return {};
  const std::string path = Root() + "input" + extensions[data[0] % extensions.size()];
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  return out ? path : std::string();
}

}  // namespace fuzzfile
