/*
 * Gives each test process one private temporary tree and points HOME, the XDG folders and the Qt
 * platform into it, so tests leave the user's own profile alone. SetUpHermeticEnvironment must run
 * first: every other helper builds its paths from the root it sets. The helpers then empty the
 * profile, make numbered folders, write and read files, cap file sizes and find the build; the
 * tree is removed at exit.
 */
#include "TestEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace vmtest {
namespace {
std::string g_root;
int g_counter = 0;

void RemoveRoot() {
  if (!g_root.empty() && !std::getenv("VM_KEEP_TEST_DIRS")) {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  }
}
}  // namespace

void SetUpHermeticEnvironment() {
  // Later calls do nothing and keep the first root.
  if (!g_root.empty()) return;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vmtest-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  g_root = tmpl + "/";
  const char* dirs[][2] = {{"XDG_CONFIG_HOME", "config"},
                           {"XDG_DATA_HOME", "data"},
                           {"XDG_CACHE_HOME", "cache"},
                           {"XDG_RUNTIME_DIR", "runtime"},
                           {"HOME", "home"}};
  for (auto& d : dirs) {
    std::string p = g_root + d[1];
    // Each folder is made owner-only, as the XDG runtime folder must be.
    fs::create_directories(p);
    ::chmod(p.c_str(), 0700);
    ::setenv(d[0], p.c_str(), 1);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Messages in the source language unless a test asks for another.
  ::unsetenv("LANGUAGE");
  std::atexit(RemoveRoot);
}

void UseFreshProfile() {
  for (const char* name : {"config", "data", "cache"}) {
    const fs::path dir = g_root + name;
    std::error_code ec;
    std::vector<fs::path> entries;
    // Entries are collected before any is removed, so the folder is not changed under its
    // iterator; errors are ignored, so a missing folder is simply skipped.
    for (const auto& entry : fs::directory_iterator(dir, ec)) entries.push_back(entry.path());
    for (const fs::path& p : entries) fs::remove_all(p, ec);
  }
}

FileSizeCap::FileSizeCap(rlim_t bytes) {
  // With SIGXFSZ ignored, a write past the cap fails with EFBIG instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (getrlimit(RLIMIT_FSIZE, &FSaved) != 0) return;
  rlimit limited = FSaved;
  limited.rlim_cur = bytes;
  FActive = setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

bool FileSizeCap::Lift() {
  if (!FActive) return true;
  // FActive stays true when restoring fails, so a later Lift can try again.
  FActive = setrlimit(RLIMIT_FSIZE, &FSaved) != 0;
  return !FActive;
}

const std::string& TempRoot() { return g_root; }

std::string MakeTempDir(const std::string& hint) {
  // The counter keeps names unique: a third call with hint "tmpfs" gives the root plus
  // "t3-tmpfs/".
  std::string p = g_root + "t" + std::to_string(++g_counter) + "-" + hint + "/";
  fs::create_directories(p);
  return p;
}

std::string WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Throws when the file could not be opened or fully written.
  if (!f) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened gives an empty string rather than an error.
  ss << f.rdbuf();
  return ss.str();
}

std::string BuildDir() {
  const char* b = std::getenv("VM_BUILD_DIR");
  // The environment variable wins over the path compiled in.
  return b && *b ? b : VM_BUILD_DIR;
}

}  // namespace vmtest

// The desktop's libraries keep a few allocations for the whole life of a process (D-Bus,
// fontconfig): only what our own code loses is worth a leak report in a sanitizer build.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
