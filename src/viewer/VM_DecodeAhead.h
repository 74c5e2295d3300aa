#pragma once
// The next photo read before its key: once the picture a step opened has settled on screen, the
// image a further step the same way would open is decoded on a worker thread, so that the step
// onto it shows it at once. The picture prepared is the one the plain load gives (upright, at
// full size, the same pixels); formats that animate, have pages or decode in the picture decoder
// program are read when they are opened.
//
// Memory follows what is on show: the process with the prepared picture stays within 2.2 times
// the 32-bit picture on show and 80 MB more (with a twentieth of that to spare), or nothing is
// prepared. The prepared picture is
// dropped when any other file opens (a step the other way, the browser, another folder) and not
// used when its file has changed since it was read (size, time of change, the file itself).
//
// Threads: the worker calls InitializeImaging first and hands the finished picture to the GUI
// thread by a queued call; everything else runs on the GUI thread.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "VM_Type.h"

namespace gr32 {
class TBitmap32;
}

namespace viewer {

class TVM_DM;

// The memory the process may hold while a picture of this many bytes (32-bit pixels) is on show.
double PictureMemoryRule(double pictureBytes);

class TDecodeAhead : public QObject {
public:
  // The controller's (made on first use, freed with it).
  static TDecodeAhead& Of(TVM_DM& controller);
  ~TDecodeAhead() override;

  // While one lives, the file being opened is opened by a step in this direction (first: as
  // next, last: as previous); every other open has no direction and prepares nothing.
  class TStep {
  public:
    explicit TStep(TImagePreAndNext type);
    ~TStep();
    TStep(const TStep&) = delete;
    TStep& operator=(const TStep&) = delete;
  };

  // An open begins (imageView: for the image view): the prepared picture of path when one is
  // ready, or being read (then this waits for it), and its file is as it was when it was read;
  // else null. Whatever else is prepared or being read is dropped. Esc while this waits ends the
  // open (aborted).
  std::unique_ptr<gr32::TBitmap32> Opening(const QString& path, bool imageView, bool* aborted = nullptr);
  // The picture an open showed has settled: after this turn of the event loop, the neighbour in
  // the direction of the step that opened it is prepared when the rule allows.
  void Settled(const QString& path);
  // Drops what is prepared or being read.
  void Drop();

  // The file whose picture is ready ("" for none); whether a worker reads one.
  QString Prepared() const;
  bool Reading() const;
  // Pictures taken by an open since the start.
  int Taken() const { return FTaken; }

  // The memory the rule counts (the process's resident memory, less the pixel blocks it keeps
  // for later pictures); tests put a figure of their own in its place (an empty function
  // restores it).
  static void SetMemoryInUse(std::function<double()> probe);

private:
  explicit TDecodeAhead(QObject* owner);
  struct TStamp {
    qint64 Size = -1, Seconds = 0, Nanoseconds = 0, Inode = 0, Device = 0;
    bool operator==(const TStamp&) const = default;
  };
  struct TJob {
    QString Path;
    QString Ext;
    TStamp Stamp;
    std::atomic<bool> Cancelled{false};
    std::atomic<bool> Done{false};
    bool HandedOver = false;
    std::unique_ptr<gr32::TBitmap32> Picture;  // the worker's until Done
  };
  struct TWorker {
    std::thread Thread;
    std::shared_ptr<TJob> Job;
  };
  static std::optional<TStamp> StampOf(const QString& path);
  static double MemoryInUse();
  static void Read(const std::shared_ptr<TJob>& job);
  void Prepare(const QString& shown);
  void Arrived(const std::shared_ptr<TJob>& job);
  void JoinFinished();

  std::optional<TImagePreAndNext> FDirection;  // of the step that opened the picture on show
  quint64 FOpens = 0;
  std::shared_ptr<TJob> FJob;  // being read or ready
  std::vector<TWorker> FWorkers;
  int FTaken = 0;
};

}  // namespace viewer
