#pragma once
// Pictures are read on the GUI thread. Two helpers keep the window alive meanwhile:
// - TLoadPump, the abort check handed to a decoder: a load that takes long lets the window
//   repaint now and then, drops the user's other input, and ends when Esc is pressed (the Esc
//   command then runs as usual); the pump of the rest of a picture already on show lets the
//   window repaint too, but never ends the load, and the user's input waits for its end; the
//   GUI thread's waits for the picture decoder program (vcl/DecoderProcess.h) run one too;
// - TPictureCompletion, the part of an open that waits until the picture is on screen: it runs
//   after the view's next paint, and at once when the user's input comes first (a key, a click,
//   the wheel), so nothing the user does ever finds the open unfinished.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace shell {
class ThumbnailService;
}

namespace viewer {

// Other files' thumbnails and previews wait while one of these lives: nothing competes with the
// picture the user asked for.
class TThumbnailHold {
public:
  TThumbnailHold();
  ~TThumbnailHold();
  TThumbnailHold(const TThumbnailHold&) = delete;
  TThumbnailHold& operator=(const TThumbnailHold&) = delete;

private:
  QPointer<shell::ThumbnailService> FService;
};

class TLoadPump : public QObject {
public:
  enum TInput { DropInput, InputWaits };
  explicit TLoadPump(TInput input = DropInput);
  ~TLoadPump() override;
  TLoadPump(const TLoadPump&) = delete;
  TLoadPump& operator=(const TLoadPump&) = delete;

  // The decoder's abort check.
  bool operator()();
  bool Aborted() const { return FAborted; }
  // A pump is running somewhere up the stack (an open must not begin inside another).
  static bool Active();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QElapsedTimer FClock;
  qint64 FNextPump = 0;
  bool FPumping = false;
  bool FAborted = false;
  TInput FInput;
  QPointer<QObject> FEscTarget;
};

class TPictureCompletion : public QObject {
public:
  TPictureCompletion();
  ~TPictureCompletion() override;

  // Work to run once the picture is on screen; replaces one still waiting (that one is dropped,
  // its picture being replaced). `AfterPaint` asks the view to call back after its next paint.
  void Defer(std::function<void()> work, const std::function<void(std::function<void()>)>& AfterPaint);
  // Runs the waiting work now (nothing when none waits or a load is running).
  void Complete();
  // Drops the waiting work.
  void Drop();
  bool Waiting() const { return bool(FWork); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::function<void()> FWork;
  quint64 FGeneration = 0;
  QTimer FFallback;  // for a view that does not paint (hidden, covered)
  bool FFiltering = false;
};

}  // namespace viewer
