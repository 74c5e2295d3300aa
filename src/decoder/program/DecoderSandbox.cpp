#include "DecoderSandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/DecoderProtocol.h"

namespace decoder {

namespace {

unsigned gLayers = 0;

// ---------------------------------------------------------------- Landlock

// The ruleset's attributes as the newest kernels take them; an older kernel is given only the
// part it knows.
struct TRulesetAttr {
  uint64_t HandledFs;
  uint64_t HandledNet;
  uint64_t Scoped;
};

constexpr uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE;
constexpr uint64_t kRead = kReadFile | LANDLOCK_ACCESS_FS_READ_DIR;

// What the libraries read while they decode: themselves and their plugins, the fonts with the
// font configuration and its caches, the locale data. Nothing of the user's but fonts.
std::vector<std::string> ReadablePlaces() {
  std::vector<std::string> places = {"/usr", "/etc/fonts", "/etc/ld.so.cache", "/var/cache/fontconfig"};
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : std::string();
  };
  const std::string home = env("HOME");
  const std::string data = !env("XDG_DATA_HOME").empty() ? env("XDG_DATA_HOME")
                           : home.empty()                ? ""
                                                         : home + "/.local/share";
  const std::string cache = !env("XDG_CACHE_HOME").empty() ? env("XDG_CACHE_HOME")
                            : home.empty()                 ? ""
                                                           : home + "/.cache";
  if (!data.empty()) places.push_back(data + "/fonts");
  if (!cache.empty()) places.push_back(cache + "/fontconfig");
  if (!home.empty()) places.push_back(home + "/.fonts");
  return places;
}

bool EnterLandlock() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  TRulesetAttr attr{};
  attr.HandledFs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // every right of the first version
  if (abi >= 2) attr.HandledFs |= uint64_t{1} << 13;        // linking and renaming across folders
  if (abi >= 3) attr.HandledFs |= uint64_t{1} << 14;        // truncating
  if (abi >= 5) attr.HandledFs |= uint64_t{1} << 15;        // device controls
  if (abi >= 4) attr.HandledNet = 3;                        // TCP bind and connect
  if (abi >= 6) attr.Scoped = 3;                            // abstract Unix sockets, signals outside
  const size_t size = abi >= 6   ? sizeof attr
                      : abi >= 4 ? offsetof(TRulesetAttr, Scoped)
                                 : sizeof attr.HandledFs;
  const int ruleset = int(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
  if (ruleset < 0) return false;
  for (const std::string& place : ReadablePlaces()) {
    const int fd = ::open(place.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    landlock_path_beneath_attr rule{};
    rule.allowed_access = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? kRead : kReadFile;
    rule.parent_fd = fd;
    ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    ::close(fd);
  }
  const bool entered = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  ::close(ruleset);
  return entered;
}

// ---------------------------------------------------------------- seccomp

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;  // no filter: the limits the caller set still hold
#endif

// The system calls decoding makes (the libraries, the toolkit, its threads), found by tracing the
// decoder over metafiles with text and pictures and over JPEG XR pictures of every layout.
const long kAllowed[] = {
    SYS_read,
    SYS_write,
    SYS_readv,
    SYS_writev,
    SYS_pread64,
    SYS_lseek,
    SYS_close,
    SYS_fstat,
    SYS_newfstatat,
    SYS_statx,
    SYS_faccessat,
    SYS_readlinkat,
    SYS_getdents64,
    SYS_fcntl,
    SYS_dup,
    SYS_dup3,
    SYS_mmap,
    SYS_munmap,
    SYS_mprotect,
    SYS_mremap,
    SYS_madvise,
    SYS_brk,
    SYS_futex,
    SYS_set_robust_list,
    SYS_rseq,
    SYS_set_tid_address,
    SYS_sched_getaffinity,
    SYS_sched_yield,
    SYS_getpid,
    SYS_gettid,
    SYS_getuid,
    SYS_geteuid,
    SYS_getgid,
    SYS_getegid,
    SYS_getrandom,
    SYS_clock_gettime,
    SYS_clock_getres,
    SYS_gettimeofday,
    SYS_nanosleep,
    SYS_clock_nanosleep,
    SYS_exit,
    SYS_exit_group,
    SYS_rt_sigaction,
    SYS_rt_sigprocmask,
    SYS_rt_sigreturn,
    SYS_sigaltstack,
    SYS_ppoll,
    SYS_eventfd2,
    SYS_uname,
    SYS_sysinfo,
    SYS_prlimit64,
    SYS_getcwd,
    SYS_membarrier,
#ifdef SYS_faccessat2
    SYS_faccessat2,
#endif
#ifdef SYS_futex_waitv
    SYS_futex_waitv,
#endif
#if defined(__x86_64__)
    SYS_stat,
    SYS_lstat,
    SYS_access,
    SYS_readlink,
    SYS_dup2,
    SYS_poll,
    SYS_time,
    SYS_arch_prctl,
#endif
};

// Calls refused with an error the libraries expect and handle: no file opened for writing, no
// socket, no process, no other program.
const long kRefusedWithError[][2] = {
    {SYS_socket, EACCES},  {SYS_socketpair, EACCES}, {SYS_connect, EACCES}, {SYS_bind, EACCES},
    {SYS_execve, EACCES},  {SYS_execveat, EACCES},   {SYS_kill, EPERM},     {SYS_ptrace, EPERM},
#if defined(__x86_64__)
    {SYS_fork, EPERM},     {SYS_vfork, EPERM},
#endif
#ifdef SYS_clone3
    {SYS_clone3, ENOSYS},  // glibc then falls back to clone, whose flags the filter can see
#endif
#ifdef SYS_openat2
    {SYS_openat2, ENOSYS},
#endif
};

// (O_TMPFILE without its O_DIRECTORY bit, which a folder opened for reading has too.)
constexpr uint32_t kOpenForWriting =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);

struct TFilter {
  std::vector<sock_filter> Code;
  void Op(uint16_t code, uint32_t k) { Code.push_back(BPF_STMT(code, k)); }
  void Jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) { Code.push_back(BPF_JUMP(code, k, jt, jf)); }
  void LoadNr() { Op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)); }
  // Each test below either returns or leaves the call's number loaded for the next one.
  void LoadArg(int n) { Op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 8 * n); }  // its low half
  // `nr` goes on to the next instructions; any other call skips them (`length` of them).
  void When(long nr, uint8_t length) { Jump(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, length); }
};

std::vector<sock_filter> BuildFilter() {
  TFilter f;
  f.Op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  f.LoadNr();
#if defined(__x86_64__)
  f.Jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);  // the x32 calls
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_TRAP);
#endif
  for (long nr : kAllowed) {
    f.When(nr, 1);
    f.Op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  }
  for (const auto& r : kRefusedWithError) {
    f.When(r[0], 1);
    f.Op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | uint32_t(r[1]));
  }
  // Threads, and no other kind of clone.
  f.When(SYS_clone, 4);
  f.LoadArg(0);
  f.Jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
  // Files opened for reading only.
  const long opens[][2] = {
    {SYS_openat, 2},
#if defined(__x86_64__)
    {SYS_open, 1}
#endif
  };
  for (const auto& o : opens) {
    f.When(o[0], 4);
    f.LoadArg(int(o[1]));
    f.Jump(BPF_JMP | BPF_JSET | BPF_K, kOpenForWriting, 0, 1);
    f.Op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES);
    f.Op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  }
  // A thread may name itself; nothing else of the process's controls.
  f.When(SYS_prctl, 5);
  f.LoadArg(0);
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_NAME, 1, 0);
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, PR_GET_NAME, 0, 1);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
  // Of the descriptors' controls only the terminal check of buffered output (the libraries print
  // their complaints; a pipe or /dev/null is no terminal): another is answered as by a pipe.
  f.When(SYS_ioctl, 4);
  f.LoadArg(1);
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, TCGETS, 0, 1);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOTTY);
  // A signal to itself only (abort, a thread's cancellation).
  f.When(SYS_tgkill, 4);
  f.LoadArg(0);
  f.Jump(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(::getpid()), 0, 1);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
  // Anything else is a clear error, never a picture drawn without it.
  f.Op(BPF_RET | BPF_K, SECCOMP_RET_TRAP);
  return f.Code;
}

// The reply for a refused call, made before the filter is entered: the handler only writes it.
int gReply = -1;
std::string gRefusedReply;
std::atomic_flag gReported = ATOMIC_FLAG_INIT;

void OnRefused(int, siginfo_t* info, void*) {
  if (!gReported.test_and_set()) {
    ssize_t ignored = ::write(gReply, gRefusedReply.data(), gRefusedReply.size());
    // Which call, for whoever runs the decoder by hand (its standard error is dropped otherwise).
    char note[] = "vm_decoder: system call      refused\n";
    for (int n = info->si_syscall, at = 24; n > 0 && at >= 20; n /= 10, --at) note[at] = char('0' + n % 10);
    ignored = ::write(2, note, sizeof note - 1);
    (void)ignored;
  }
  ::_exit(0);
}

bool EnterSeccomp(int reply) {
  if (kArch == 0) return false;
  gReply = reply;
  const std::string text = ReasonText(TReason::Refused);
  gRefusedReply.assign(kReplyMagic, 4);
  for (uint32_t v : {kStatusError, uint32_t(text.size())})
    for (int i = 0; i < 4; ++i) gRefusedReply += char(v >> (8 * i));
  gRefusedReply += text;
  struct sigaction action {};
  action.sa_sigaction = OnRefused;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
  std::vector<sock_filter> code = BuildFilter();
  const sock_fprog program{uint16_t(code.size()), code.data()};
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

// A sanitizer's run-time needs calls of its own at any moment (its reports, its leak check).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

unsigned EnterSandbox(int reply) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return gLayers;
  if (EnterLandlock()) gLayers |= sbFiles;
  if (!kSanitized && EnterSeccomp(reply)) gLayers |= sbCalls;
  return gLayers;
}

unsigned SandboxLayers() { return gLayers; }

}  // namespace decoder
