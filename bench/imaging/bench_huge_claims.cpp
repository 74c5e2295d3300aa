// Small files that claim huge pictures (tests/crashers, see its README): each is loaded by the
// library (vm_imgtool decode FILE -, every image of the file) and by ImageMagick (convert FILE
// null:) in child processes of the same run; wall time and peak memory are printed side by side.
//   bench_huge_claims [FILE...]        (default: the files listed below)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Run {
  double ms = 0;
  long peakKiB = 0;
  int status = -1;  // exit code, or -1 when the program could not run
};

// Runs argv with its output dropped; a run past 120 s is killed.
Run Measure(const std::vector<std::string>& argv) {
  Run r;
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);  // the child must not write our buffered lines again
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    alarm(120);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::string Describe(const Run& r) {
  if (r.status == 127 || r.status < 0) return "not run";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%9.1f ms %8.1f MB  %s", r.ms, r.peakKiB / 1024.0,
                r.status == 0               ? "loaded"
                : r.status == 128 + SIGALRM ? "killed after 120 s"
                                            : "refused");
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "vm_imgtool";
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty())
    for (const char* f :
         {"tga/huge-rle-23-bytes.tga", "tga/rle-beyond-data.tga", "pgm/huge-83-bytes.pgm",
          "pgm/beyond-data.pgm", "png/tall-1x2147483647.png", "gif/frame-20000-square.gif",
          "gif/frame-beyond-data.gif", "jpg/baseline-16384-beyond-data.jpg", "jpg/progressive-610-scans.jpg",
          "jp2/codestream-2147483647-square.j2k", "tif/17-pages-sharing-one-strip.tif",
          "jp2/16384-components.j2k", "png/itxt-claims-1300000000-bytes.png"})
      files.push_back(std::string(VM_SOURCE_DIR) + "/tests/crashers/" + f);
  std::printf("%-40s %-40s %s\n", "file", "vm_imgtool decode FILE -", "convert FILE null:");
  for (const std::string& f : files) {
    const Run ours = Measure({tool.string(), "decode", f, "-"});
    const Run peer = Measure({"convert", f, "null:"});
    std::printf("%-40s %-40s %s\n", fs::path(f).filename().c_str(), Describe(ours).c_str(),
                Describe(peer).c_str());
  }
  return 0;
}
