// A stand-in for the picture decoder program, for the tests of the programs that start it. It
// does what the name it is started under says (the tests start it through links so named):
//   crash        dies of SIGSEGV
//   hang         waits for ever
//   garbage      writes a reply cut short
//   flood        writes the header of a 1 x 1 picture, then bytes without end
//   error-flood  writes a whole error reply, then bytes without end; when its input names a
//                folder, it puts the file "read-on" there once 64 MiB more were taken from it
//   spy          answers with an error whose message lists its open descriptors and its network
//                interfaces: "fds 0 1 2 | net lo"
//   escape       runs as the decoder program does, with a decoding that tries what the decoder
//                must not be able to do (see Escape)
//   forbidden    the same, with a decoding that makes a system call decoding never needs, then
//                answers a 1 x 1 picture
//   threaded     starts a thread, then runs as the decoder program does with a decoding that
//                answers a 1 x 1 picture
//   greedy       runs as the decoder program does, with a decoding that runs out of memory
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "decoder/program/DecoderRun.h"
#include "decoder/program/DecoderSandbox.h"

namespace {

std::string Input() {
  std::string in;
  char buffer[4096];
  for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) in.append(buffer, size_t(n));
  return in;
}

void WriteForever(const std::string& head, const std::string& folder = {}) {
  if (::write(1, head.data(), head.size()) < 0) return;
  static const char zeros[65536] = {};
  for (uint64_t written = 0; ::write(1, zeros, sizeof zeros) > 0;) {
    written += sizeof zeros;
    if (written == uint64_t{64} << 20 && !folder.empty())
      ::close(::creat((folder + "/read-on").c_str(), 0600));
  }
}

std::string Words(std::initializer_list<uint32_t> words) {
  std::string s = "VMDR";
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) s += char(w >> (8 * i));
  return s;
}

int Spy() {
  std::set<int> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
    fds.erase(::dirfd(d));
    ::closedir(d);
  }
  std::string message = "fds";
  for (int fd : fds) message += " " + std::to_string(fd);
  message += " | net";
  std::ifstream dev("/proc/self/net/dev");
  std::string line;
  for (int n = 0; std::getline(dev, line); ++n)
    if (n >= 2) message += " " + line.substr(0, line.find(':')).erase(0, line.find_first_not_of(' '));
  return decoder::WriteErrorReply(1, message) ? 0 : 2;
}

uint32_t Errno(bool ok) { return ok ? 0 : uint32_t(errno); }

// The input names a folder and a listening Unix socket, on two lines. The picture answered is one
// row: the sandbox layers in force, then the errno (0: it worked) of creating a file in the
// folder, of reading its file "secret", of connecting to the socket, of starting a process and
// of making a folder in the folder.
QImage Escape(decoder::TPictureKind, const uint8_t* data, size_t size, int64_t) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string folder, socketPath;
  std::getline(in, folder);
  std::getline(in, socketPath);
  uint32_t results[6] = {decoder::SandboxLayers()};
  const int created = ::open((folder + "/escaped").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  results[1] = Errno(created >= 0);
  if (created >= 0) ::close(created);
  const int read = ::open((folder + "/secret").c_str(), O_RDONLY | O_CLOEXEC);
  results[2] = Errno(read >= 0);
  if (read >= 0) ::close(read);
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    results[3] = Errno(false);
  } else {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    results[3] = Errno(::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    ::close(s);
  }
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  results[4] = Errno(child > 0);
  if (child > 0) ::waitpid(child, nullptr, 0);
  results[5] = Errno(::mkdir((folder + "/made").c_str(), 0700) == 0);
  QImage image(6, 1, QImage::Format_ARGB32);
  for (int x = 0; x < 6; ++x) image.setPixel(x, 0, 0xFF000000u | results[x]);
  return image;
}

QImage OnePixel(decoder::TPictureKind, const uint8_t*, size_t, int64_t) {
  QImage image(1, 1, QImage::Format_ARGB32);
  image.fill(0xFF000000u);
  return image;
}

QImage Greedy(decoder::TPictureKind, const uint8_t*, size_t, int64_t) { throw std::bad_alloc(); }

QImage Forbidden(decoder::TPictureKind kind, const uint8_t* data, size_t size, int64_t maxPixels) {
  (void)::getppid();
  return OnePixel(kind, data, size, maxPixels);
}

}  // namespace

int main(int argc, char** argv) {
  const char* slash = std::strrchr(argv[0], '/');
  const std::string mode = slash ? slash + 1 : argv[0];
  if (mode == "crash") ::raise(SIGSEGV);
  if (mode == "hang")
    for (;;) ::pause();
  if (mode == "garbage") return ::write(1, Words({0, 64}).data(), 12) == 12 ? 0 : 2;
  if (mode == "flood") WriteForever(Words({0, 1, 1, 0}));
  if (mode == "error-flood") {
    const std::string in = Input();
    DIR* d = ::opendir(in.c_str());
    if (d) ::closedir(d);
    WriteForever(Words({1, 1}) + "x", d ? in : std::string());
  }
  if (mode == "spy") return Spy();
  if (mode == "escape") return decoder::RunDecoder(argc, argv, Escape);
  if (mode == "forbidden") return decoder::RunDecoder(argc, argv, Forbidden);
  if (mode == "greedy") return decoder::RunDecoder(argc, argv, Greedy);
  if (mode == "threaded") {
    std::thread([] {
      for (;;) ::pause();
    }).detach();
    return decoder::RunDecoder(argc, argv, OnePixel);
  }
  return 2;
}
