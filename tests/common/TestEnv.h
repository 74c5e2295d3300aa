#pragma once
#include <sys/resource.h>

#include <string>

namespace vmtest {

// Gives the test process its own empty XDG folders (config, data, cache, runtime)
// under one temporary root, removed at exit. Called before any test runs.
void SetUpHermeticEnvironment();

// Empties the process's XDG config, data and cache folders, so that a test starts from a new
// user's profile even when earlier tests of the process changed theirs. The folders themselves
// stay where they are: GLib keeps the paths it saw first.
void UseFreshProfile();

// The temporary root of this process ("/tmp/vmtest-XXXXXX/").
const std::string& TempRoot();

// A new empty folder below the temporary root; ends with "/".
std::string MakeTempDir(const std::string& hint = "d");

// Writes bytes to a file (creating folders), returns the path.
std::string WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// While it lives, no file this process writes may grow beyond `bytes`: a disk that fills up half
// way through a write. A write past the cap fails instead of ending the process.
class FileSizeCap {
public:
  explicit FileSizeCap(rlim_t bytes);
  ~FileSizeCap() { Lift(); }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;
  bool Active() const { return FActive; }
  // Ends the cap early; true when the earlier limit is back.
  bool Lift();

private:
  rlimit FSaved{};
  bool FActive = false;
};

// Folder of the build tree (for catalogues and helper programs).
std::string BuildDir();

}  // namespace vmtest
