// The viewer on a real X display with a window manager: full screen and back, a full-screen
// view closed by the window manager, the first keys after a start with a file, where a new
// window opens, and a start on a file that hangs. Run by under_window_manager.sh (Xvfb and
// openbox); the keys are real key events sent through the X server.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <functional>

#include "MainWindowFixture.h"
#include "TestEnv.h"
#include "vcl/DecoderProcess.h"
#include "viewer/VM_FullView_Unit.h"
#include "viewer/VM_LoadPump.h"
#include "viewer/VM_MenuBar_Unit.h"

namespace vmtest {
namespace {

using namespace viewer;

const QRgb kPicture = qRgb(230, 120, 20);

class WindowManagerTest : public MainWindowTest {
protected:
  // A picture larger than the monitor: at its own size it fills every view.
  static QString LargePicture() {
    QImage image(2400, 1600, QImage::Format_RGB32);
    image.fill(kPicture);
    const QString path = QString::fromStdString(MakeTempDir("img") + "large.png");
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  static void Keys(const char* keys) {
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}), 0);
  }
  // A minute: a busy machine needs far less, and only a test that failed waits that long.
  static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }
  // What the X server shows at a point of the desktop.
  static QRgb OnScreen(const QPoint& p) {
    return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0) |
           0xFF000000u;
  }
  // The window that has the keyboard on the X server: keys typed now go there.
  static WId KeyboardWindow() {
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
    p.waitForFinished();
    return WId(p.readAllStandardOutput().trimmed().toULongLong());
  }
  // Where Qt sends the keys: the active window and its focused control.
  static std::string KeysAt() {
    auto name = [](const QObject* o) { return o ? o->objectName().toStdString() : std::string("nothing"); };
    return "window " + name(QApplication::activeWindow()) + ", control " + name(QApplication::focusWidget()) +
           ", system window " + name(QGuiApplication::focusWindow());
  }
  static QPoint CentreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }
  static QWidget* View() { return Main()->FullView_Form(); }

  // The image view is full screen and shows the picture; the window is out of reach.
  void ExpectFullScreen(const char* step) {
    ASSERT_TRUE(WaitFor([] {
      return View()->isWindow() && View()->isVisible() && KeyboardWindow() == View()->winId() &&
             !Main()->isVisible();
    })) << step;
    EXPECT_EQ(View()->geometry(), QGuiApplication::primaryScreen()->geometry()) << step;
    EXPECT_TRUE(WaitFor([] { return OnScreen(CentreOf(View())) == kPicture; }))
        << step << ": the view shows " << std::hex << OnScreen(CentreOf(View()));
    ExpectBarOverTheView(step);
  }
  // The window is back at its place in its state, the view inside it shows the picture.
  void ExpectWindowView(const char* step, bool maximised, const QPoint& place) {
    ASSERT_TRUE(WaitFor([&] {
      return Main()->SelectState() == mfsFull && Main()->isVisible() && !View()->isWindow() &&
             KeyboardWindow() == Main()->winId() && Main()->isMaximized() == maximised &&
             (maximised || Main()->frameGeometry().topLeft() == place);
    })) << step
        << ": maximised " << Main()->isMaximized() << ", at " << Main()->frameGeometry().x() << ","
        << Main()->frameGeometry().y();
    EXPECT_TRUE(WaitFor([] { return OnScreen(CentreOf(View())) == kPicture; }))
        << step << ": the view shows " << std::hex << OnScreen(CentreOf(View()));
    EXPECT_TRUE(WaitFor([] { return VM_MenuBar_Form->isVisible(); })) << step;
  }
  // The control bar is on show over the view, not behind it.
  static void ExpectBarOverTheView(const char* step) {
    TVM_MenuBar_Form* bar = VM_MenuBar_Form;
    // The bar is placed over the view once the view has its full-screen geometry.
    const auto centre = [bar] { return bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 2)); };
    ASSERT_TRUE(WaitFor([&] {
      return bar->isVisible() && bar->x() > -1000 && View()->rect().contains(View()->mapFromGlobal(centre()));
    })) << step;
    const QPoint p = centre();
    EXPECT_TRUE(WaitFor([p] { return OnScreen(p) != kPicture; })) << step << ": the bar is behind the view";
  }
  void ExpectBrowser(const char* step) {
    ASSERT_TRUE(WaitFor([] { return Main()->SelectState() == mfsNor && Main()->isVisible(); })) << step;
    QWidget* list = Main()->NorView_Form()->findChild<QWidget*>(QStringLiteral("ShellList"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(WaitFor([list] { return list->isVisible() && OnScreen(CentreOf(list)) != kPicture; }))
        << step << ": the image view still covers the list";
    EXPECT_TRUE(Control<QToolBar>("ToolBar1")->isVisible()) << step;
    EXPECT_FALSE(Control<QToolBar>("ToolBar2")->isVisible()) << step;
    EXPECT_FALSE(VM_MenuBar_Form->isVisible()) << step;
  }

  void Run(bool maximised) {
    const QPoint place(100, 80);
    Store("Left", place.x());
    Store("Top", place.y());
    Store("Width", 900);
    Store("Height", 600);
    Store("formmaximize", maximised ? 1 : 0);
    SetArgument(LargePicture());
    Start();
    ASSERT_NO_FATAL_FAILURE(ExpectWindowView("start", maximised, place));

    Keys("alt+Return");
    ASSERT_NO_FATAL_FAILURE(ExpectFullScreen("full screen"));
    // The pointer at the top edge shows the file's path over the picture.
    for (int y : {300, 200, 6, 5})
      ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QStringLiteral("800"), QString::number(y)}),
                0);
    EXPECT_TRUE(WaitFor([] { return OnScreen(QPoint(20, 10)) != kPicture; }))
        << "the path strip is behind the view";
    Keys("Escape");
    ASSERT_NO_FATAL_FAILURE(ExpectWindowView("Esc", maximised, place));
    Keys("Escape");
    ASSERT_NO_FATAL_FAILURE(ExpectBrowser("a second Esc"));
    VM_DM->N133Click(nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectWindowView("the window view again", maximised, place));
    Keys("alt+Return");
    ASSERT_NO_FATAL_FAILURE(ExpectFullScreen("full screen again"));
    // The window manager closes the full-screen window (its Alt+F4).
    Keys("alt+F4");
    ASSERT_NO_FATAL_FAILURE(ExpectWindowView("the full-screen view closed", maximised, place));
    EXPECT_TRUE(View()->isVisible());

    // Bounds stored while in full screen are the window's own.
    Keys("alt+Return");
    ASSERT_NO_FATAL_FAILURE(ExpectFullScreen("full screen at the end"));
    ShutdownViewer();
    started = false;
    EXPECT_EQ(StoredInt("Left"), place.x());
    EXPECT_EQ(StoredInt("Top"), place.y());
    EXPECT_EQ(StoredInt("formmaximize"), maximised ? 1 : 0);
  }
};

TEST_F(WindowManagerTest, FullScreenAndBackInANormalWindow) { Run(false); }

// The window comes to the front when a new picture applies the zoom (which hands the keys back
// to it) and when it is clicked; the control bar must stay over it.
TEST_F(WindowManagerTest, ControlBarStaysOverItsWindow) {
  const QString first = LargePicture();
  ASSERT_TRUE(QFile::copy(first, QFileInfo(first).path() + QStringLiteral("/second.png")));
  Store("Left", 100);
  Store("Top", 80);
  Store("Width", 900);
  Store("Height", 600);
  SetArgument(first);
  Start();
  ASSERT_NO_FATAL_FAILURE(ExpectWindowView("start", false, QPoint(100, 80)));
  // The bar's middle is over the view and the X server shows the bar there.
  auto barShows = [] {
    TVM_MenuBar_Form* bar = VM_MenuBar_Form;
    const QPoint p = bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() / 2));
    return bar->isVisible() && View()->rect().contains(View()->mapFromGlobal(p)) && OnScreen(p) != kPicture;
  };
  ASSERT_TRUE(WaitFor(barShows)) << "start";
  Keys("Next");
  ASSERT_TRUE(WaitFor([] { return VM_DM->FOrijinal_FilePath.endsWith(QStringLiteral("second.png")); }));
  QTest::qWait(300);
  EXPECT_TRUE(WaitFor(barShows)) << "next image: the bar is behind the window";
  // A click on the window brings it to the front; the bar it owns stays over it.
  const QPoint status = Main()->mapToGlobal(QPoint(20, Main()->height() - 8));
  ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(status.x()),
                               QString::number(status.y()), QStringLiteral("click"), QStringLiteral("1")}),
            0);
  QTest::qWait(300);
  EXPECT_TRUE(WaitFor(barShows)) << "a click on the window: the bar is behind it";
}
TEST_F(WindowManagerTest, FullScreenAndBackInAMaximisedWindow) { Run(true); }

// Started with a file while another window has the keys, as a file manager starts it: the
// picture takes the keys, the File menu's items that need it are on, Ctrl+S opens Save As in
// the picture's folder and Page Down shows the next picture, without a click first.
TEST_F(WindowManagerTest, StartedWithAFileThePictureTakesTheKeys) {
  const QString first = LargePicture();
  const QString second = QFileInfo(first).path() + QStringLiteral("/second.png");
  ASSERT_TRUE(QFile::copy(first, second));
  QWidget other;
  other.setWindowTitle(QStringLiteral("another program"));
  other.setGeometry(700, 500, 300, 200);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return KeyboardWindow() == other.winId(); })) << "the other window has the keys";
  SetArgument(first);
  Start();
  QWidget* picture = Main()->FullView_Form()->Custom_Image_Main;
  ASSERT_TRUE(WaitFor([&] {
    return KeyboardWindow() == Main()->winId() && QApplication::focusWidget() == picture;
  })) << "the keys are at "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                      : "another window");
  QTest::qWait(500);  // the control bar is placed, the list has followed the file
  for (const char* name : {"N61", "N186", "N63"}) EXPECT_TRUE(Item(name)->isEnabled()) << name;

  int asked = 0;
  QString folder;
  VM_DM->ImageSave_Dialog.OnShow = [&](QFileDialog& d) {
    ++asked;
    folder = d.directory().absolutePath();
    QTimer::singleShot(300, &d, &QDialog::reject);
  };
  Keys("ctrl+s");
  EXPECT_TRUE(WaitFor([&] { return asked == 1; })) << "Ctrl+S opened nothing";
  EXPECT_EQ(folder.toStdString(), QFileInfo(first).absolutePath().toStdString());
  ASSERT_TRUE(WaitFor([&] {
    return KeyboardWindow() == Main()->winId() && QApplication::focusWidget() == picture;
  })) << "the keys came back to the picture";
  Keys("Next");
  EXPECT_TRUE(WaitFor([&] { return VM_DM->FOrijinal_FilePath == second; })) << "Page Down showed nothing";
  VM_DM->ImageSave_Dialog.OnShow = nullptr;
}

// Back from full screen, however it was left, the picture's own keys work at once: Page Down
// shows the next picture and Ctrl+R opens the rotate dialog, with no click first.
TEST_F(WindowManagerTest, ThePicturesKeysWorkAfterFullScreen) {
  const QString first = LargePicture();
  const QString folder = QFileInfo(first).path();
  QStringList pictures{first};
  for (const char* name : {"b.png", "c.png", "d.png", "e.png", "f.png"}) {
    pictures << folder + QLatin1Char('/') + QLatin1String(name);
    ASSERT_TRUE(QFile::copy(first, pictures.last()));
  }
  Store("Left", 100);
  Store("Top", 80);
  Store("Width", 900);
  Store("Height", 600);
  Store("autoviewingsecond", 3600);  // the slideshow never steps by itself here
  SetArgument(first);
  Start();
  ASSERT_NO_FATAL_FAILURE(ExpectWindowView("start", false, QPoint(100, 80)));
  const struct {
    const char* name;
    std::function<void()> leave;
  } ways[] = {
      {"Alt+Enter, Esc",
       [&] {
         Keys("alt+Return");
         ASSERT_NO_FATAL_FAILURE(ExpectFullScreen("Alt+Enter"));
         Keys("Escape");
       }},
      {"Alt+Enter twice",
       [&] {
         Keys("alt+Return");
         ASSERT_NO_FATAL_FAILURE(ExpectFullScreen("Alt+Enter"));
         Keys("alt+Return");
       }},
      {"the full-screen button, Esc",
       [&] {
         Button("ToolButton10")->click();
         ASSERT_NO_FATAL_FAILURE(ExpectFullScreen("the button"));
         Keys("Escape");
       }},
      {"a slideshow ended by Esc",
       [&] {
         VM_DM->N222Click(nullptr);
         ASSERT_NO_FATAL_FAILURE(ExpectFullScreen("the slideshow"));
         ASSERT_TRUE(VM_DM->AutoViewing_Timer->Enabled());
         Keys("Escape");
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_NO_FATAL_FAILURE(way.leave());
    ASSERT_NO_FATAL_FAILURE(ExpectWindowView("back in the window", false, QPoint(100, 80)));
    const QString shown = VM_DM->FOrijinal_FilePath;
    Keys("Next");
    EXPECT_TRUE(WaitFor([&] { return VM_DM->FOrijinal_FilePath != shown; }))
        << "Page Down showed nothing; the keys go to " << KeysAt();
    Keys("ctrl+r");
    ASSERT_TRUE(WaitFor([] {
      QWidget* d = Main()->ToolDialog(sftRotate);
      return d && d->isVisible() && d->isActiveWindow();
    })) << "Ctrl+R opened nothing";
    QWidget* dialog = Main()->ToolDialog(sftRotate);
    Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible() && Main()->isEnabled(); }));
  }
}

// With nothing stored the window opens 931 by 604, centred on its monitor, in the same place at
// every start: the window manager places it where it was asked to be before it was first shown,
// and nothing moves it afterwards.
TEST_F(WindowManagerTest, AWindowWithNothingStoredOpensInOnePlaceAtEveryStart) {
  const QRect monitor = QGuiApplication::primaryScreen()->geometry();
  const QRect centred(monitor.left() + (monitor.width() - 931) / 2,
                      monitor.top() + (monitor.height() - 604) / 2, 931, 604);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("start " + std::to_string(i + 1));
    Start();
    // On screen, with its frame once the window manager has told it, and left there a while.
    ASSERT_TRUE(WaitFor([] { return Main()->windowHandle()->isExposed(); }));
    (void)QTest::qWaitFor([] { return Main()->frameGeometry() != Main()->geometry(); }, 2000);
    QTest::qWait(400);
    EXPECT_EQ(Main()->geometry(), centred)
        << "at " << Main()->geometry().x() << "," << Main()->geometry().y();
    delete VM_Main_Form;  // without its bounds being stored at the end
    ShutdownViewer();
    started = false;
  }
}

// Started on a file whose decoder hangs, in the window and full screen: the X server shows the
// picture's window while the file is read, and Esc typed then ends the read, with no error box,
// and goes on to the browser.
TEST_F(WindowManagerTest, StartedOnAFileThatHangsTheWindowIsThereAndEscEndsIt) {
  const QString wmf = QString::fromStdString(WriteFile(
      MakeTempDir("img") + "hangs.wmf", ReadFile(std::string(VM_TEST_DATA_DIR) + "/metafile/rects.wmf")));
  const std::string standIn = MakeTempDir() + "hang";
  ASSERT_EQ(::symlink(VM_DECODER_STANDIN, standIn.c_str()), 0);
  for (const int fullScreen : {0, 1}) {
    SCOPED_TRACE(fullScreen ? "full screen" : "in the window");
    Store("startViewing", fullScreen);
    vcl::SetDecoderProgram(standIn);
    vcl::SetDecoderTimeLimit(600000);  // only Esc ends the read
    SetArgument(wmf);
    bool seen = false;
    QTimer during;
    during.setInterval(100);
    // Runs inside the read, whose pump lets timers fire.
    QObject::connect(&during, &QTimer::timeout, [&] {
      if (seen || !VM_Main_Form || !TLoadPump::Active()) return;
      QWidget* window = View()->window();
      if (KeyboardWindow() != window->winId()) return;  // not mapped and given the keys yet
      seen = true;
      Keys("Escape");
    });
    during.start();
    Start();
    during.stop();
    // The browser that Esc goes on to shows the file: with the real decoder.
    vcl::SetDecoderProgram("");
    vcl::SetDecoderTimeLimit(0);
    EXPECT_TRUE(seen) << "the window was not on screen while the file was read";
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    ASSERT_NO_FATAL_FAILURE(ExpectBrowser("Esc"));
    delete VM_Main_Form;
    ShutdownViewer();
    started = false;
  }
}

}  // namespace
}  // namespace vmtest

int main(int argc, char** argv) {
  vmtest::SetUpHermeticEnvironment();
  // The display the wrapper made, with its window manager.
  qputenv("QT_QPA_PLATFORM", "xcb");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
