#pragma once
// The window rendezvous: a program holds a lock file named after a window class while that
// window exists; another program finds it (FindWindow) and learns its process id. The files lie
// in a folder of this user only ($XDG_RUNTIME_DIR/vemmix, mode 0700).
#include <QString>
#include <cstdint>
#include <memory>
#include <thread>

#include "Process.h"

class QLockFile;

namespace win {

using HWND = uintptr_t;  // 0: no window; otherwise it names the owning process

class TWindowClassLock {
public:
  // Takes the lock for className (a plain name: letters, digits, "_"). A lock left by a
  // program that died is taken over. Taking it writes the file through to the disk, which a busy
  // disk can make last: `beside` takes it on a thread of its own while the caller goes on (the
  // lock is there a little later; IsLocked waits for it).
  explicit TWindowClassLock(const QString& className, bool beside = false);
  ~TWindowClassLock();
  TWindowClassLock(const TWindowClassLock&) = delete;
  TWindowClassLock& operator=(const TWindowClassLock&) = delete;
  bool IsLocked() const;

private:
  void Wait() const;

  std::unique_ptr<QLockFile> FLock;
  mutable std::thread FTaking;
};

// The folder of the lock files ("" when there is no private folder to be had).
QString RendezvousFolder();

// A window of className held by a live process of this user; 0 when there is none (no lock,
// a dead holder, a holder of another user, or a class name that is not a plain name).
HWND FindWindow(const QString& className, const QString& windowName = QString());
// The process owning hwnd into *processId (when given); returns that id as the thread id.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

}  // namespace win
