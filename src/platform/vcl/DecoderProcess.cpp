/*
 * Decodes a picture by running a separate decoder program and turns its reply into a TBitmap.
 * DecodeInHelper copies the bytes into an anonymous memory file that becomes the child's standard
 * input, then forks. In the child, RunChild redirects descriptors, leaves the network, applies
 * resource limits and execs the program. The parent reads the child's standard output against a
 * deadline and an optional per-thread cancel check, kills the child when it gives up, reaps it,
 * and maps how the run ended to a TReason. ParseDecoderReply checks the reply's framing and sizes
 * before out changes. The program path and the time limit are process-wide; the wait hook is per
 * thread.
 */
#include "DecoderProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "decoder/DecoderProtocol.h"
#include "rtl/SysUtils.h"

extern char** environ;

namespace vcl {

namespace {

std::mutex gProgramLock;
std::string gProgram;  // empty: the default
constexpr int kDefaultTimeLimit = 10000;
// Read once per run, when the deadline is set; being atomic, it can be set from another thread.
std::atomic<int> gTimeLimit{kDefaultTimeLimit};

#if defined(__SANITIZE_ADDRESS__)
// Under an address sanitizer, ApplyLimits gets false, so no address-space limit is set, because
// the sanitizer reserves far more address space than such a limit allows.
constexpr bool kAddressLimit = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressLimit = false;
#else
constexpr bool kAddressLimit = true;
#endif
#else
constexpr bool kAddressLimit = true;
#endif

std::string ExecutableFolder() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  const size_t slash = path.rfind('/');
  // The folder keeps its trailing slash so that names can be appended directly; the result is
  // empty when readlink fails.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string DefaultProgram() {
  const std::string folder = ExecutableFolder();
  // A vm_decoder beside the executable wins. Next, a program running from inside the build tree,
  // whose folder starts with that tree's path and a slash, uses the build's copy. Otherwise the
  // installed path is used.
  if (!folder.empty() && ::access((folder + "vm_decoder").c_str(), X_OK) == 0) return folder + "vm_decoder";
  const std::string build = VM_DECODER_BUILD_TREE;
  if (!folder.empty() && folder.compare(0, build.size() + 1, build + "/") == 0) return VM_DECODER_BUILD_PATH;
  return VM_DECODER_INSTALL_PATH;
}

uint32_t U32(const uint8_t* p) {
  // Little-endian, read byte by byte, so any alignment works.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

using decoder::TReason;

// One hook per thread: a check set by one thread is never called during another thread's decode.
std::function<TDecoderWaitCheck()>& WaitHook() {
  thread_local std::function<TDecoderWaitCheck()> hook;
  return hook;
}

// Closes a descriptor when it goes out of scope.
struct TFd {
  int Fd = -1;
  explicit TFd(int fd = -1) : Fd(fd) {}
  ~TFd() { Reset(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  void Reset() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

// The child between fork and exec: system calls only.
[[noreturn]] void RunChild(int input, int output, int devnull, const char* path, char* const* argv,
                           char* const* envp, const decoder::TDecoderLimits& limits) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A signal mask survives exec, so the child clears whatever mask the forking thread had.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Standard input reads the picture, standard output is the reply pipe and standard error goes to
  // /dev/null. Exit code 127 marks a start failure, which the parent reports as CannotStart.
  if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(devnull, 2) < 0) ::_exit(127);
  // Nothing else the viewer holds open (sockets, files) reaches the decoder.
  if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
    for (int fd = 3; fd < 4096; ++fd) ::close(fd);
  // No network: a namespace of its own where the system allows one.
  if (::unshare(CLONE_NEWNET) != 0) ::unshare(CLONE_NEWUSER | CLONE_NEWNET);
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  // The limits were worked out before fork, so only system calls remain here.
  decoder::ApplyLimits(limits, kAddressLimit);
  ::execve(path, argv, envp);
  ::_exit(127);
}

}  // namespace

void SetDecoderProgram(const std::string& path) {
  std::lock_guard lock(gProgramLock);
  gProgram = path;
}

std::string DecoderProgram() {
  {
    std::lock_guard lock(gProgramLock);
    if (!gProgram.empty()) return gProgram;
  }
  return DefaultProgram();
}

void SetDecoderTimeLimit(int milliseconds) {
  // Zero or a negative value restores 10000 ms.
  gTimeLimit = milliseconds > 0 ? milliseconds : kDefaultTimeLimit;
}

// Example: what "JPEG XR picture", path "a.jxr" and reason "damaged" give JPEG XR picture "a.jxr"
// could not be read: damaged.
std::string UnreadableMessage(const char* what, const std::string& path, const std::string& reason) {
  std::string m = what;
  if (!path.empty()) m += " \"" + path + "\"";
  return m + " could not be read: " + reason + ".";
}

std::vector<uint8_t> ReadPictureData(rtl::TStream& stream, const char* what, const std::string& path) {
  const int64_t available = stream.Size() - stream.Position();
  if (available <= 0) FailUnreadable(what, path, TReason::Empty);
  // More than INT32_MAX bytes is refused before anything is allocated.
  if (available > INT32_MAX) FailUnreadable(what, path, TReason::OverLimit);
  std::vector<uint8_t> data(static_cast<size_t>(available));
  stream.ReadBuffer(data.data(), available);
  return data;
}

void FailUnreadable(const char* what, const std::string& path, decoder::TReason reason) {
  throw EInvalidGraphic(UnreadableMessage(what, path, decoder::ReasonText(reason)));
}

void SetDecoderWaitHook(std::function<TDecoderWaitCheck()> start) { WaitHook() = std::move(start); }

void ParseDecoderReply(const uint8_t* reply, size_t size, const char* what, TBitmap& out,
                       const std::string& path) {
  // Every reply starts with the four magic bytes and a 32-bit little-endian status.
  if (size < 8 || std::memcmp(reply, decoder::kReplyMagic, 4) != 0)
    FailUnreadable(what, path, TReason::BadReply);
  const uint32_t status = U32(reply + 4);
  if (status == decoder::kStatusError) {
    // An error reply carries a 32-bit length at offset 8 followed by exactly that many message
    // bytes; any other size is a bad reply.
    if (size < decoder::kErrorHeaderSize) FailUnreadable(what, path, TReason::BadReply);
    const uint32_t length = U32(reply + 8);
    if (length > decoder::kMaxMessage || size != decoder::kErrorHeaderSize + length)
      FailUnreadable(what, path, TReason::BadReply);
    std::string message(reinterpret_cast<const char*>(reply) + decoder::kErrorHeaderSize, length);
    // Control characters become spaces, so the child's message stays on one line.
    for (char& c : message)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    throw EInvalidGraphic(UnreadableMessage(what, path, message));
  }
  if (status != decoder::kStatusPicture || size < decoder::kPictureHeaderSize)
    FailUnreadable(what, path, TReason::BadReply);
  const uint32_t width = U32(reply + 8), height = U32(reply + 12), flags = U32(reply + 16);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    FailUnreadable(what, path, TReason::BadReply);
  // Both sides fit an int before the area is checked against the picture limit, and all of this
  // happens before any allocation.
  if (!PictureSizeAllowed(width, height)) FailUnreadable(what, path, TReason::OverLimit);
  // The pixel bytes after the header must be exactly width × height × 4; a 2 × 3 picture needs 24.
  // The product is taken in 64 bits, so it cannot wrap.
  if (uint64_t(size) - decoder::kPictureHeaderSize != uint64_t(width) * height * 4)
    FailUnreadable(what, path, TReason::BadReply);
  const bool alpha = (flags & decoder::kFlagTranslucent) != 0;
  TBitmap fresh;
  // The translucent flag chooses pf32bit with defined alpha; without it the picture becomes
  // pf24bit.
  fresh.SetPixelFormat(alpha ? pf32bit : pf24bit);
  if (alpha) fresh.SetAlphaFormat(afDefined);
  fresh.SetSize(int(width), int(height));
  std::vector<uint32_t> row(width);
  const uint8_t* p = reply + decoder::kPictureHeaderSize;
  for (uint32_t y = 0; y < height; ++y, p += size_t(width) * 4) {
    // Copied into an aligned row first, because the reply's bytes need not be aligned for
    // uint32_t.
    std::memcpy(row.data(), p, size_t(width) * 4);
    fresh.WritePixels(int(y), 0, int(width), row.data());
  }
  // out changes only here, after every check has passed, so any failure leaves it as it was.
  out.TakeOver(fresh);
}

void DecodeInHelper(const char* kind, const char* what, const std::string& path,
                    const std::vector<uint8_t>& data, TBitmap& out) {
  if (data.empty()) FailUnreadable(what, path, TReason::Empty);
  if (data.size() > decoder::kMaxInputBytes) FailUnreadable(what, path, TReason::OverLimit);
  const std::string program = DecoderProgram();
  if (::access(program.c_str(), X_OK) != 0) FailUnreadable(what, path, TReason::CannotStart);
  const int64_t maxPixels = MaxPicturePixels();
  const decoder::TDecoderLimits limits = decoder::LimitsForPixels(maxPixels);

  // The file's bytes are the child's standard input, so only its output needs watching here.
  TFd input(::memfd_create("vm-decoder-input", MFD_CLOEXEC));
  if (input.Fd < 0) FailUnreadable(what, path, TReason::CannotStart);
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(input.Fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailUnreadable(what, path, TReason::CannotStart);
    done += size_t(n);
  }
  ::lseek(input.Fd, 0, SEEK_SET);
  int pipeFds[2];
  // Every descriptor here is close-on-exec. The child's dup2 copies on 0 to 2 lose that flag, so
  // only they survive exec.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) FailUnreadable(what, path, TReason::CannotStart);
  TFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  TFd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));

  // Everything the child needs is made before fork: after it, only system calls.
  const std::string maxText = std::to_string(maxPixels);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(kind),
                             const_cast<char*>(maxText.c_str()), nullptr};
  std::vector<std::string> env;
  // The environment passes on unchanged except QT_QPA_PLATFORM, which is forced to offscreen; 16
  // is the length of that prefix.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.emplace_back(*e);
  env.emplace_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The hook's start is called once per run, before fork.
  TDecoderWaitCheck check = WaitHook() ? WaitHook()() : TDecoderWaitCheck();

  const pid_t pid = ::fork();
  if (pid < 0) FailUnreadable(what, path, TReason::CannotStart);
  if (pid == 0)
    RunChild(input.Fd, writeEnd.Fd, devnull.Fd, program.c_str(), argv.data(), envp.data(), limits);
  // The parent must close its write end, or read would never see end of file when the child exits.
  writeEnd.Reset();
  input.Reset();

  // Read until the program ends its reply, the reply grows past what its status allows, the
  // time is up or the wait is given up.
  enum class TEnd { Reply, Overgrown, Late, Cancelled, Unwatched } end = TEnd::Reply;
  std::vector<uint8_t> reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gTimeLimit.load());
  uint8_t chunk[65536];
  for (;;) {
    if (check && check()) {
      end = TEnd::Cancelled;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end = TEnd::Late;
      break;
    }
    // With a check, it is called at least every 20 ms.
    pollfd p{readEnd.Fd, POLLIN, 0};
    // The wait lasts at most the time left, capped at 20 ms with a check and 1000 ms without.
    const int ready = ::poll(&p, 1, int(std::min<int64_t>(left.count(), check ? 20 : 1000)));
    if (ready < 0 && errno != EINTR) {
      end = TEnd::Unwatched;
      break;
    }
    if (ready <= 0) continue;
    const ssize_t n = ::read(readEnd.Fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end of the reply (or an error reading it)
    reply.insert(reply.end(), chunk, chunk + n);
    // ReplyBound takes the bytes so far and the pixel limit and gives the size the reply may
    // reach. Once it is passed, reading stops and the child is killed.
    if (reply.size() > decoder::ReplyBound(reply.data(), reply.size(), maxPixels)) {
      end = TEnd::Overgrown;
      break;
    }
  }
  // The child is always reaped, also after SIGKILL, so no zombie is left behind.
  if (end != TEnd::Reply) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Releases whatever the check captured, now that the run is over.
  check = nullptr;
  switch (end) {
    case TEnd::Reply:
      break;
    case TEnd::Overgrown: {
      // What came says why (a picture over the limit, a damaged reply); the bytes past the
      // bound are not looked at.
      const size_t head = std::min<size_t>(reply.size(), decoder::kPictureHeaderSize);
      ParseDecoderReply(reply.data(), head, what, out, path);
      FailUnreadable(what, path, TReason::BadReply);
    }
    case TEnd::Late:
      FailUnreadable(what, path, TReason::TooLong);
    case TEnd::Cancelled:
      throw EDecoderCancelled(UnreadableMessage(what, path, decoder::ReasonText(TReason::Cancelled)));
    case TEnd::Unwatched:
      FailUnreadable(what, path, TReason::Crashed);
  }
  // SIGXCPU comes from the processor-time limit and SIGSYS from a refused system call; any other
  // signal counts as a crash.
  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGXCPU) FailUnreadable(what, path, TReason::TooLong);
    if (WTERMSIG(status) == SIGSYS) FailUnreadable(what, path, TReason::Refused);
    FailUnreadable(what, path, TReason::Crashed);
  }
  // Exit code 127 with no reply is RunChild failing to redirect or exec. A reply with a nonzero
  // exit is still parsed.
  if (reply.empty() && WEXITSTATUS(status) != 0)
    FailUnreadable(what, path, WEXITSTATUS(status) == 127 ? TReason::CannotStart : TReason::Crashed);
  ParseDecoderReply(reply.data(), reply.size(), what, out, path);
}

}  // namespace vcl
