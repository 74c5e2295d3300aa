#include "VM_LoadPump.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <memory>

#include "VM_Application.h"
#include "shell/ThumbnailService.h"
#include "vcl/DecoderProcess.h"

namespace viewer {

namespace {

int gPumps = 0;

// A load shorter than this is never interrupted; a longer one lets the window repaint this
// often.
constexpr qint64 kFirstPumpMs = 100;
constexpr qint64 kPumpEveryMs = 50;
// A view that has not painted by then is not on screen: the open completes anyway.
constexpr int kFallbackMs = 500;

bool IsUserInput(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
      return true;
    default:
      return false;
  }
}

// A picture whose decoder program runs long (a metafile, JPEG XR) lets the window repaint and
// ends on Esc as a long load does, while the GUI thread waits for the program. This is the
// program's start on its main thread, which is the GUI thread: the wait hook is that thread's.
const bool gDecoderWaitsPump = [] {
  vcl::SetDecoderWaitHook([] {
    auto pump = std::make_shared<TLoadPump>();
    return vcl::TDecoderWaitCheck([pump] { return (*pump)(); });
  });
  return true;
}();

}  // namespace

// ---------------------------------------------------------------- the thumbnails

TThumbnailHold::TThumbnailHold() {
  if (!QCoreApplication::instance()) return;
  FService = &shell::ThumbnailService::instance();
  FService->hold();
}

TThumbnailHold::~TThumbnailHold() {
  if (FService) FService->resume();
}

// ---------------------------------------------------------------- the pump

TLoadPump::TLoadPump(TInput input) : FInput(input) {
  FClock.start();
  FNextPump = kFirstPumpMs;
  ++gPumps;
}

TLoadPump::~TLoadPump() {
  --gPumps;
  // The Esc that ended the load is the user's command: it runs now that the load is over.
  if (FAborted && FEscTarget) {
    QCoreApplication::postEvent(FEscTarget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QCoreApplication::postEvent(FEscTarget,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
  }
}

bool TLoadPump::Active() { return gPumps > 0; }

bool TLoadPump::operator()() {
  if (FAborted) return true;
  if (FPumping || FClock.elapsed() < FNextPump || !QCoreApplication::instance()) return false;
  FPumping = true;
  if (FInput == InputWaits) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  } else {
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::instance()->removeEventFilter(this);
  }
  FPumping = false;
  FNextPump = FClock.elapsed() + kPumpEveryMs;
  return FAborted;
}

bool TLoadPump::eventFilter(QObject* watched, QEvent* event) {
  if (!FPumping || !IsUserInput(event->type())) return false;
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    FAborted = true;
    FEscTarget = watched;
  }
  // Nothing else the user does acts on a picture that is half read.
  return true;
}

// ---------------------------------------------------------------- the completion

TPictureCompletion::TPictureCompletion() {
  FFallback.setSingleShot(true);
  FFallback.setInterval(kFallbackMs);
  connect(&FFallback, &QTimer::timeout, this, [this] { Complete(); });
}

TPictureCompletion::~TPictureCompletion() {
  if (FFiltering && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void TPictureCompletion::Defer(std::function<void()> work,
                               const std::function<void(std::function<void()>)>& AfterPaint) {
  FWork = std::move(work);
  const quint64 generation = ++FGeneration;
  if (!FFiltering && QCoreApplication::instance()) {
    QCoreApplication::instance()->installEventFilter(this);
    FFiltering = true;
  }
  FFallback.start();
  if (AfterPaint)
    AfterPaint([this, generation] {
      // After the paint has reached the screen: the next turn of the event loop.
      QTimer::singleShot(0, this, [this, generation] {
        if (generation == FGeneration) Complete();
      });
    });
}

void TPictureCompletion::Drop() {
  FWork = {};
  ++FGeneration;
  FFallback.stop();
  if (FFiltering && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  FFiltering = false;
}

void TPictureCompletion::Complete() {
  if (!FWork || TLoadPump::Active()) return;
  std::function<void()> work = std::move(FWork);
  Drop();
  Guarded(work);
}

bool TPictureCompletion::eventFilter(QObject*, QEvent* event) {
  // A release acts on nothing by itself: the release of the key or button that opened the
  // picture must not take the paint's place.
  const QEvent::Type t = event->type();
  if (FWork && IsUserInput(t) && t != QEvent::KeyRelease && t != QEvent::MouseButtonRelease) Complete();
  return false;
}

}  // namespace viewer
