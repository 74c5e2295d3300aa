#pragma once
// The one registry store of a process, shared by every TRegistry object: the tree of the file
// registry.reg as last read, and the way changes reach the file.
//
// A change is a function of the tree. Outside a batch it reaches the file at once, in one short
// critical section under the store's lock file: the file is read again only when another
// program changed it since, the change is applied, and the whole file is written to a new file
// that replaces the old one. Inside a batch changes are applied in memory (reads see them) and
// kept; the batch's end writes them all at once, applied again to what the file holds by then.
//
// The lock is an advisory lock (flock) on registry.reg.lock: it dies with its holder, so a
// writer that was killed never blocks the others, and an empty or old lock file means nothing.
// The holder writes its process, program and the store's generation into the lock file; a
// waiter waits as long as the holder changes or the store does, and gives up only when the same
// holder has kept the lock without any change for the patience (RegistryMode.h).
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "RegFile.h"

namespace win {

class TRegStore {
public:
  using Change = std::function<bool(TRegTree&)>;  // true when it changed the tree

  static TRegStore& Get();

  // Calls f on the tree as the file (and the open batch) holds it now.
  void Read(const std::function<void(const TRegTree&)>& f);
  // Applies a change; f may raise, then nothing of it is kept. Returns what f returned. f must
  // own what it uses: inside a batch it runs again when the batch is written.
  bool Modify(const Change& f);

  void BeginBatch();
  // Ends one level; the outermost writes what the batch changed. Raises ERegistryException when
  // the file cannot be written (the changes then stay in memory for this process only).
  void EndBatch();

  QString Problem();

private:
  TRegStore() = default;
  // Reads the file again when it changed since it was last read (or when forced); the changes
  // of an open batch are applied again on top.
  void Refresh(bool force);
  void ReplayPending();
  // Under the lock: the file read fresh when needed, apply, write.
  void WriteLocked(const std::function<bool()>& apply);
  void WriteFile(const QString& path);

  std::recursive_mutex FMutex;
  TRegTree FTree;
  QString FPath;  // empty: not read yet
  struct Signature {
    bool exists = false;
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtimeNs = 0;
    uint64_t generation = 0;  // from the lock file: every write counts it up
    bool operator==(const Signature&) const = default;
  };
  Signature ReadSignature(const QString& path) const;
  Signature FSignature;
  QString FProblem;
  bool FDamaged = false;
  int FBatchDepth = 0;
  bool FBatchChecked = false;  // the lock file could be made once in this batch
  std::vector<Change> FPending;
};

}  // namespace win
