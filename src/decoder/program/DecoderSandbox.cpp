#include "DecoderSandbox.h"

#include <dirent.h>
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
#include <cstring>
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
    SYS_fstatfs,    // the font configuration: whether a cache's file system keeps times
    SYS_fadvise64,  // and how it reads the caches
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
// socket, no process, no other program. The font configuration makes, locks and renames cache
// files when it finds one out of date: it goes on without writing them.
const long kRefusedWithError[][2] = {
    {SYS_socket, EACCES},    {SYS_socketpair, EACCES}, {SYS_connect, EACCES},   {SYS_bind, EACCES},
    {SYS_execve, EACCES},    {SYS_execveat, EACCES},   {SYS_kill, EPERM},       {SYS_ptrace, EPERM},
    {SYS_mkdirat, EACCES},   {SYS_unlinkat, EACCES},   {SYS_linkat, EACCES},    {SYS_symlinkat, EACCES},
    {SYS_fchmodat, EACCES},  {SYS_fchmod, EACCES},     {SYS_utimensat, EACCES},
#ifdef SYS_renameat
    {SYS_renameat, EACCES},
#endif
#ifdef SYS_renameat2
    {SYS_renameat2, EACCES},
#endif
#if defined(__x86_64__)
    {SYS_fork, EPERM},       {SYS_vfork, EPERM},       {SYS_mkdir, EACCES},     {SYS_unlink, EACCES},
    {SYS_rename, EACCES},    {SYS_link, EACCES},       {SYS_symlink, EACCES},   {SYS_chmod, EACCES},
    {SYS_utimes, EACCES},    {SYS_utime, EACCES},      {SYS_futimesat, EACCES},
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

// Names of the system calls, for the note on a refused one.
struct TCallName {
  long Nr;
  const char* Name;
};
// clang-format off
const TCallName kCallNames[] = {
    {SYS_read, "read"}, {SYS_write, "write"}, {SYS_openat, "openat"}, {SYS_close, "close"},
    {SYS_fstat, "fstat"}, {SYS_newfstatat, "newfstatat"}, {SYS_lseek, "lseek"}, {SYS_mmap, "mmap"},
    {SYS_mprotect, "mprotect"}, {SYS_munmap, "munmap"}, {SYS_brk, "brk"}, {SYS_ioctl, "ioctl"},
    {SYS_pread64, "pread64"}, {SYS_pwrite64, "pwrite64"}, {SYS_readv, "readv"}, {SYS_writev, "writev"},
    {SYS_sched_yield, "sched_yield"}, {SYS_mremap, "mremap"}, {SYS_msync, "msync"}, {SYS_mincore, "mincore"},
    {SYS_madvise, "madvise"}, {SYS_shmget, "shmget"}, {SYS_shmat, "shmat"}, {SYS_shmctl, "shmctl"},
    {SYS_dup, "dup"}, {SYS_dup3, "dup3"}, {SYS_nanosleep, "nanosleep"}, {SYS_getitimer, "getitimer"},
    {SYS_setitimer, "setitimer"}, {SYS_getpid, "getpid"}, {SYS_sendfile, "sendfile"}, {SYS_socket, "socket"},
    {SYS_connect, "connect"}, {SYS_accept, "accept"}, {SYS_accept4, "accept4"}, {SYS_sendto, "sendto"},
    {SYS_recvfrom, "recvfrom"}, {SYS_sendmsg, "sendmsg"}, {SYS_recvmsg, "recvmsg"},
    {SYS_shutdown, "shutdown"}, {SYS_bind, "bind"}, {SYS_listen, "listen"}, {SYS_getsockname, "getsockname"},
    {SYS_getpeername, "getpeername"}, {SYS_socketpair, "socketpair"}, {SYS_setsockopt, "setsockopt"},
    {SYS_getsockopt, "getsockopt"}, {SYS_clone, "clone"}, {SYS_execve, "execve"}, {SYS_exit, "exit"},
    {SYS_wait4, "wait4"}, {SYS_kill, "kill"}, {SYS_uname, "uname"}, {SYS_semget, "semget"},
    {SYS_semop, "semop"}, {SYS_semctl, "semctl"}, {SYS_shmdt, "shmdt"}, {SYS_msgget, "msgget"},
    {SYS_msgsnd, "msgsnd"}, {SYS_msgrcv, "msgrcv"}, {SYS_msgctl, "msgctl"}, {SYS_fcntl, "fcntl"},
    {SYS_flock, "flock"}, {SYS_fsync, "fsync"}, {SYS_fdatasync, "fdatasync"}, {SYS_truncate, "truncate"},
    {SYS_ftruncate, "ftruncate"}, {SYS_getdents64, "getdents64"}, {SYS_getcwd, "getcwd"},
    {SYS_chdir, "chdir"}, {SYS_fchdir, "fchdir"}, {SYS_mkdirat, "mkdirat"}, {SYS_unlinkat, "unlinkat"},
    {SYS_linkat, "linkat"}, {SYS_symlinkat, "symlinkat"}, {SYS_readlinkat, "readlinkat"},
    {SYS_fchmodat, "fchmodat"}, {SYS_fchmod, "fchmod"}, {SYS_fchownat, "fchownat"}, {SYS_fchown, "fchown"},
    {SYS_umask, "umask"}, {SYS_gettimeofday, "gettimeofday"}, {SYS_getrlimit, "getrlimit"},
    {SYS_getrusage, "getrusage"}, {SYS_sysinfo, "sysinfo"}, {SYS_times, "times"}, {SYS_ptrace, "ptrace"},
    {SYS_getuid, "getuid"}, {SYS_syslog, "syslog"}, {SYS_getgid, "getgid"}, {SYS_setuid, "setuid"},
    {SYS_setgid, "setgid"}, {SYS_geteuid, "geteuid"}, {SYS_getegid, "getegid"}, {SYS_setpgid, "setpgid"},
    {SYS_getppid, "getppid"}, {SYS_setsid, "setsid"}, {SYS_setreuid, "setreuid"}, {SYS_setregid, "setregid"},
    {SYS_getgroups, "getgroups"}, {SYS_setgroups, "setgroups"}, {SYS_setresuid, "setresuid"},
    {SYS_getresuid, "getresuid"}, {SYS_setresgid, "setresgid"}, {SYS_getresgid, "getresgid"},
    {SYS_getpgid, "getpgid"}, {SYS_setfsuid, "setfsuid"}, {SYS_setfsgid, "setfsgid"}, {SYS_getsid, "getsid"},
    {SYS_capget, "capget"}, {SYS_capset, "capset"}, {SYS_rt_sigpending, "rt_sigpending"},
    {SYS_rt_sigtimedwait, "rt_sigtimedwait"}, {SYS_rt_sigqueueinfo, "rt_sigqueueinfo"},
    {SYS_rt_sigsuspend, "rt_sigsuspend"}, {SYS_sigaltstack, "sigaltstack"}, {SYS_personality, "personality"},
    {SYS_statfs, "statfs"}, {SYS_fstatfs, "fstatfs"}, {SYS_getpriority, "getpriority"},
    {SYS_setpriority, "setpriority"}, {SYS_sched_setparam, "sched_setparam"},
    {SYS_sched_getparam, "sched_getparam"}, {SYS_sched_setscheduler, "sched_setscheduler"},
    {SYS_sched_getscheduler, "sched_getscheduler"}, {SYS_mlock, "mlock"}, {SYS_munlock, "munlock"},
    {SYS_mlockall, "mlockall"}, {SYS_munlockall, "munlockall"}, {SYS_vhangup, "vhangup"},
    {SYS_pivot_root, "pivot_root"}, {SYS_prctl, "prctl"}, {SYS_adjtimex, "adjtimex"},
    {SYS_setrlimit, "setrlimit"}, {SYS_chroot, "chroot"}, {SYS_sync, "sync"}, {SYS_acct, "acct"},
    {SYS_settimeofday, "settimeofday"}, {SYS_mount, "mount"}, {SYS_umount2, "umount2"},
    {SYS_swapon, "swapon"}, {SYS_swapoff, "swapoff"}, {SYS_reboot, "reboot"},
    {SYS_sethostname, "sethostname"}, {SYS_setdomainname, "setdomainname"}, {SYS_init_module, "init_module"},
    {SYS_delete_module, "delete_module"}, {SYS_quotactl, "quotactl"}, {SYS_gettid, "gettid"},
    {SYS_readahead, "readahead"}, {SYS_setxattr, "setxattr"}, {SYS_lsetxattr, "lsetxattr"},
    {SYS_fsetxattr, "fsetxattr"}, {SYS_getxattr, "getxattr"}, {SYS_lgetxattr, "lgetxattr"},
    {SYS_fgetxattr, "fgetxattr"}, {SYS_listxattr, "listxattr"}, {SYS_llistxattr, "llistxattr"},
    {SYS_flistxattr, "flistxattr"}, {SYS_removexattr, "removexattr"}, {SYS_lremovexattr, "lremovexattr"},
    {SYS_fremovexattr, "fremovexattr"}, {SYS_tkill, "tkill"}, {SYS_futex, "futex"},
    {SYS_sched_setaffinity, "sched_setaffinity"}, {SYS_sched_getaffinity, "sched_getaffinity"},
    {SYS_io_setup, "io_setup"}, {SYS_io_destroy, "io_destroy"}, {SYS_io_getevents, "io_getevents"},
    {SYS_io_submit, "io_submit"}, {SYS_io_cancel, "io_cancel"}, {SYS_lookup_dcookie, "lookup_dcookie"},
    {SYS_remap_file_pages, "remap_file_pages"}, {SYS_set_tid_address, "set_tid_address"},
    {SYS_restart_syscall, "restart_syscall"}, {SYS_semtimedop, "semtimedop"}, {SYS_fadvise64, "fadvise64"},
    {SYS_timer_create, "timer_create"}, {SYS_timer_settime, "timer_settime"},
    {SYS_timer_gettime, "timer_gettime"}, {SYS_timer_getoverrun, "timer_getoverrun"},
    {SYS_timer_delete, "timer_delete"}, {SYS_clock_settime, "clock_settime"},
    {SYS_clock_gettime, "clock_gettime"}, {SYS_clock_getres, "clock_getres"},
    {SYS_clock_nanosleep, "clock_nanosleep"}, {SYS_exit_group, "exit_group"}, {SYS_epoll_ctl, "epoll_ctl"},
    {SYS_tgkill, "tgkill"}, {SYS_mbind, "mbind"}, {SYS_set_mempolicy, "set_mempolicy"},
    {SYS_get_mempolicy, "get_mempolicy"}, {SYS_mq_open, "mq_open"}, {SYS_mq_unlink, "mq_unlink"},
    {SYS_mq_timedsend, "mq_timedsend"}, {SYS_mq_timedreceive, "mq_timedreceive"},
    {SYS_mq_notify, "mq_notify"}, {SYS_mq_getsetattr, "mq_getsetattr"}, {SYS_kexec_load, "kexec_load"},
    {SYS_waitid, "waitid"}, {SYS_add_key, "add_key"}, {SYS_request_key, "request_key"},
    {SYS_keyctl, "keyctl"}, {SYS_ioprio_set, "ioprio_set"}, {SYS_ioprio_get, "ioprio_get"},
    {SYS_inotify_add_watch, "inotify_add_watch"}, {SYS_inotify_rm_watch, "inotify_rm_watch"},
    {SYS_migrate_pages, "migrate_pages"}, {SYS_pselect6, "pselect6"}, {SYS_ppoll, "ppoll"},
    {SYS_unshare, "unshare"}, {SYS_set_robust_list, "set_robust_list"},
    {SYS_get_robust_list, "get_robust_list"}, {SYS_splice, "splice"}, {SYS_tee, "tee"},
    {SYS_sync_file_range, "sync_file_range"}, {SYS_vmsplice, "vmsplice"}, {SYS_move_pages, "move_pages"},
    {SYS_utimensat, "utimensat"}, {SYS_epoll_pwait, "epoll_pwait"}, {SYS_signalfd4, "signalfd4"},
    {SYS_timerfd_create, "timerfd_create"}, {SYS_eventfd2, "eventfd2"}, {SYS_fallocate, "fallocate"},
    {SYS_timerfd_settime, "timerfd_settime"}, {SYS_timerfd_gettime, "timerfd_gettime"},
    {SYS_epoll_create1, "epoll_create1"}, {SYS_pipe2, "pipe2"}, {SYS_inotify_init1, "inotify_init1"},
    {SYS_preadv, "preadv"}, {SYS_pwritev, "pwritev"}, {SYS_rt_tgsigqueueinfo, "rt_tgsigqueueinfo"},
    {SYS_perf_event_open, "perf_event_open"}, {SYS_recvmmsg, "recvmmsg"},
    {SYS_fanotify_init, "fanotify_init"}, {SYS_fanotify_mark, "fanotify_mark"}, {SYS_prlimit64, "prlimit64"},
    {SYS_name_to_handle_at, "name_to_handle_at"}, {SYS_open_by_handle_at, "open_by_handle_at"},
    {SYS_clock_adjtime, "clock_adjtime"}, {SYS_syncfs, "syncfs"}, {SYS_sendmmsg, "sendmmsg"},
    {SYS_setns, "setns"}, {SYS_getcpu, "getcpu"}, {SYS_process_vm_readv, "process_vm_readv"},
    {SYS_process_vm_writev, "process_vm_writev"}, {SYS_kcmp, "kcmp"}, {SYS_finit_module, "finit_module"},
    {SYS_sched_setattr, "sched_setattr"}, {SYS_sched_getattr, "sched_getattr"}, {SYS_renameat2, "renameat2"},
    {SYS_seccomp, "seccomp"}, {SYS_getrandom, "getrandom"}, {SYS_memfd_create, "memfd_create"},
    {SYS_bpf, "bpf"}, {SYS_execveat, "execveat"}, {SYS_userfaultfd, "userfaultfd"},
    {SYS_membarrier, "membarrier"}, {SYS_mlock2, "mlock2"}, {SYS_copy_file_range, "copy_file_range"},
    {SYS_preadv2, "preadv2"}, {SYS_pwritev2, "pwritev2"}, {SYS_pkey_mprotect, "pkey_mprotect"},
    {SYS_pkey_alloc, "pkey_alloc"}, {SYS_pkey_free, "pkey_free"}, {SYS_statx, "statx"}, {SYS_rseq, "rseq"},
    {SYS_rt_sigaction, "rt_sigaction"}, {SYS_rt_sigprocmask, "rt_sigprocmask"},
    {SYS_rt_sigreturn, "rt_sigreturn"}, {SYS_faccessat, "faccessat"},
#if defined(__x86_64__)
    {SYS_open, "open"}, {SYS_stat, "stat"}, {SYS_lstat, "lstat"}, {SYS_poll, "poll"}, {SYS_access, "access"},
    {SYS_pipe, "pipe"}, {SYS_select, "select"}, {SYS_dup2, "dup2"}, {SYS_pause, "pause"},
    {SYS_alarm, "alarm"}, {SYS_fork, "fork"}, {SYS_vfork, "vfork"}, {SYS_rename, "rename"},
    {SYS_mkdir, "mkdir"}, {SYS_rmdir, "rmdir"}, {SYS_creat, "creat"}, {SYS_link, "link"},
    {SYS_unlink, "unlink"}, {SYS_symlink, "symlink"}, {SYS_readlink, "readlink"}, {SYS_chmod, "chmod"},
    {SYS_chown, "chown"}, {SYS_lchown, "lchown"}, {SYS_getpgrp, "getpgrp"}, {SYS_utime, "utime"},
    {SYS_mknod, "mknod"}, {SYS_uselib, "uselib"}, {SYS_ustat, "ustat"}, {SYS_sysfs, "sysfs"},
    {SYS_modify_ldt, "modify_ldt"}, {SYS_arch_prctl, "arch_prctl"}, {SYS_iopl, "iopl"},
    {SYS_ioperm, "ioperm"}, {SYS_time, "time"}, {SYS_epoll_create, "epoll_create"},
    {SYS_epoll_wait, "epoll_wait"}, {SYS_utimes, "utimes"}, {SYS_futimesat, "futimesat"},
    {SYS_inotify_init, "inotify_init"}, {SYS_eventfd, "eventfd"}, {SYS_signalfd, "signalfd"},
    {SYS_getdents, "getdents"}, {SYS_renameat, "renameat"},
#endif
// Calls of newer kernels (the headers that know the last know them all).
#ifdef SYS_futex_waitv
    {SYS_clone3, "clone3"}, {SYS_openat2, "openat2"},
    {SYS_pidfd_open, "pidfd_open"}, {SYS_close_range, "close_range"},
    {SYS_faccessat2, "faccessat2"}, {SYS_epoll_pwait2, "epoll_pwait2"},
    {SYS_landlock_create_ruleset, "landlock_create_ruleset"}, {SYS_landlock_add_rule, "landlock_add_rule"},
    {SYS_landlock_restrict_self, "landlock_restrict_self"}, {SYS_futex_waitv, "futex_waitv"},
    {SYS_io_uring_setup, "io_uring_setup"}, {SYS_io_uring_enter, "io_uring_enter"},
    {SYS_io_uring_register, "io_uring_register"},
#endif
};
// clang-format on

const char* SystemCallName(long nr) {
  for (const TCallName& c : kCallNames)
    if (c.Nr == nr) return c.Name;
  return nullptr;
}

// The reply for a refused call, made before the filter is entered: the handler only writes it.
int gReply = -1;
std::string gRefusedReply;
std::atomic_flag gReported = ATOMIC_FLAG_INIT;

void OnRefused(int, siginfo_t* info, void*) {
  if (!gReported.test_and_set()) {
    ssize_t ignored = ::write(gReply, gRefusedReply.data(), gRefusedReply.size());
    // Which call, for whoever runs the decoder by hand (its standard error is dropped otherwise);
    // made here of a number and a name from a table, as a signal handler may.
    char note[96] = "vm_decoder: system call ";
    size_t at = std::strlen(note);
    char digits[24];
    int count = 0;
    for (unsigned long n = info->si_syscall >= 0 ? (unsigned long)info->si_syscall : 0; count == 0 || n > 0;
         n /= 10)
      digits[count++] = char('0' + n % 10);
    while (count > 0) note[at++] = digits[--count];
    if (const char* name = SystemCallName(info->si_syscall)) {
      note[at++] = ' ';
      note[at++] = '(';
      for (const char* c = name; *c && at < sizeof note - 12; ++c) note[at++] = *c;
      note[at++] = ')';
    }
    for (const char* c = " refused\n"; *c; ++c) note[at++] = *c;
    ignored = ::write(2, note, at);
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

// The threads of this process, from the kernel's list of them; 0 when it cannot be read.
int ThreadCount() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  int count = 0;
  while (const dirent* e = ::readdir(tasks))
    if (e->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count;
}

}  // namespace

bool EnterSandbox(int reply) {
  // Nothing of this process makes a thread between the count and the file system given up: it
  // has no other thread to.
  if (ThreadCount() != 1) return false;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
    if (EnterLandlock()) gLayers |= sbFiles;
    if (!kSanitized && EnterSeccomp(reply)) gLayers |= sbCalls;
  }
  return true;
}

unsigned SandboxLayers() { return gLayers; }

}  // namespace decoder
