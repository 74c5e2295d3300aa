// The start: the command line's path in every form it is typed, the window on screen before the
// file of the command line is read, and the browser's commands for the item the start selects.
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <cerrno>

#include "MainWindowFixture.h"
#include "vcl/DecoderProcess.h"
#include "viewer/VM_FullView_Unit.h"
#include "viewer/VM_LoadPump.h"
#include "viewer/VM_TopFullPath_Unit.h"
#include "viewer/VclTimer.h"

using namespace viewer;

namespace {

bool On(const char* name) {
  if (auto* b = VM_Main_Form->findChild<QToolButton*>(QString::fromLatin1(name))) return b->isEnabled();
  return VM_DM->Item(QString::fromLatin1(name))->isEnabled();
}

class StartUp : public vmtest::MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    home = QDir::currentPath();
  }
  void TearDown() override {
    QDir::setCurrent(home);
    vcl::SetDecoderProgram("");
    vcl::SetDecoderTimeLimit(0);
    MainWindowTest::TearDown();
  }
  // Pictures p01.png to p08.png in a new folder `name` under `root`.
  static QString Pictures(const QString& root, const QString& name) {
    const QString folder = root + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    for (int i = 1; i <= 8; ++i) {
      QImage image(8, 6, QImage::Format_RGB32);
      image.fill(qRgb(20 * i, 100, 50));
      EXPECT_TRUE(image.save(folder + QStringLiteral("/p%1.png").arg(i, 2, 10, QLatin1Char('0'))));
    }
    return folder;
  }
  QString home;
};

// Typed relative to the folder the viewer was started in, with "." or "..", through a link to a
// folder: the file on show, the steps from it, the title, the path strip in full screen and in a
// slideshow, and the folder stored at the end all use the one absolute path of the file.
TEST_F(StartUp, TheCommandLinesPathIsOneAbsolutePathForEveryUse) {
  const QString root = QString::fromStdString(vmtest::MakeTempDir("start"));
  const QString photos = Pictures(root, "photos");
  const QString deep = Pictures(root, "deep/photos");
  ASSERT_TRUE(QDir().mkpath(root + "other"));
  ASSERT_TRUE(QDir().mkpath(root + "deep/inner"));
  // "link/.." is deep/, where the link points, not the root where its text would lead.
  ASSERT_EQ(
      ::symlink((root + "deep/inner").toLocal8Bit().constData(), (root + "link").toLocal8Bit().constData()),
      0);
  const struct {
    QString cwd, typed, folder;
  } cases[] = {
      {photos, "p05.png", photos},
      {photos, "./p05.png", photos},
      {root, "photos/p05.png", photos},
      {root, root + "other/../photos/p05.png", photos},
      {root, "link/../photos/p05.png", deep},
      {root, photos + "/p05.png", photos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.cwd + " : " + c.typed).toStdString());
    ASSERT_TRUE(QDir::setCurrent(c.cwd));
    SetArgument(c.typed);
    Start();
    auto path = [&](int n) { return c.folder + QStringLiteral("/p%1.png").arg(n, 2, 10, QLatin1Char('0')); };
    EXPECT_EQ(VM_DM->FOrijinal_FilePath.toStdString(), path(5).toStdString());
    EXPECT_EQ(Main()->windowTitle(), "벰믹 - p05.png");
    EXPECT_EQ(ViewBitmap().Width(), 8);

    VM_DM->NextImage_ShortCutClick(nullptr);
    EXPECT_EQ(VM_DM->FOrijinal_FilePath.toStdString(), path(6).toStdString()) << "Page Down";
    EXPECT_EQ(Main()->windowTitle(), "벰믹 - p06.png");
    // A slideshow: full screen, the strip names the file, and its tick steps on.
    VM_DM->N222Click(nullptr);
    ASSERT_EQ(Main()->ViewState(), ssFullView);
    EXPECT_EQ(Vm_TopFullPath_Form->top_panel->text().toStdString(), path(6).toStdString());
    VM_DM->AutoViewing_TimerTimer(VM_DM->AutoViewing_Timer);
    EXPECT_EQ(VM_DM->FOrijinal_FilePath.toStdString(), path(7).toStdString()) << "the slideshow's step";
    EXPECT_EQ(Vm_TopFullPath_Form->top_panel->text().toStdString(), path(7).toStdString());
    // Back from full screen, the steps go on from there.
    VM_DM->Esc2Click(nullptr);
    ASSERT_EQ(Main()->ViewState(), ssNorView);
    VM_DM->NextImage_ShortCutClick(nullptr);
    EXPECT_EQ(VM_DM->FOrijinal_FilePath.toStdString(), path(8).toStdString()) << "after full screen";
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    ShutdownViewer();
    started = false;
    EXPECT_EQ(vmtest::StoredString("startFolder").toStdString(), (c.folder + "/").toStdString());
  }
}

// Started on a file whose decoder hangs, in the window and full screen: while it is read, the
// window is on screen with its title, tool bar and empty view (in the background colour the
// picture will have, not the view's own white), and Esc ends the read, with no error. (What Esc
// does then, with real keys: the window-manager test.)
TEST_F(StartUp, TheWindowIsOnScreenBeforeTheFileIsReadAndEscEndsTheRead) {
  const QString wmf = QString::fromStdString(
      vmtest::WriteFile(vmtest::MakeTempDir("img") + "hangs.wmf",
                        vmtest::ReadFile(std::string(VM_TEST_DATA_DIR) + "/metafile/rects.wmf")));
  const std::string standIn = vmtest::MakeTempDir() + "hang";
  ASSERT_EQ(::symlink(VM_DECODER_STANDIN, standIn.c_str()), 0);
  for (const int fullScreen : {0, 1}) {
    SCOPED_TRACE(fullScreen ? "full screen" : "in the window");
    vmtest::Store("startViewing", fullScreen);
    // Only Esc ends this read: the decoder hangs and its time limit is far off.
    vcl::SetDecoderProgram(standIn);
    vcl::SetDecoderTimeLimit(600000);
    SetArgument(wmf);
    bool seen = false, exposed = false, painted = true;
    QString title;
    QTimer during;
    during.setInterval(50);
    // Runs inside the read: its pump lets timers fire.
    QObject::connect(&during, &QTimer::timeout, [&] {
      if (seen || !VM_Main_Form || !TLoadPump::Active()) return;
      QWidget* window = Main()->FullView_Form()->window();
      if (!window->windowHandle()) return;
      seen = true;
      exposed = window->windowHandle()->isExposed();
      title = Main()->windowTitle();
      painted = ViewBitmap().Empty() && (fullScreen || Control<QToolBar>("ToolBar2")->isVisibleTo(Main())) &&
                Main()->FullView_Form()->Custom_Image_Main->Color() == VM_DM->FBGcolor_Op;
      // Where a typed key goes: the control that has the keys.
      QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : window;
      QCoreApplication::postEvent(keys, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    during.start();
    Start();
    during.stop();
    vcl::SetDecoderProgram("");
    EXPECT_TRUE(seen) << "the read ran no event loop";
    EXPECT_TRUE(exposed) << "the picture's window was not on screen while the file was read";
    if (!fullScreen) {
      EXPECT_EQ(title, "벰믹 - hangs.wmf");
    }
    EXPECT_TRUE(painted) << "an empty view of the pictures' background and the image view's tool bar";
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    // Nothing stands under the file's name, and the decoder is gone.
    EXPECT_TRUE(ViewBitmap().Empty());
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the decoder was stopped";
    delete VM_Main_Form;
    ShutdownViewer();
    started = false;
  }
}

// At a browser start the item the start selects has its commands in the browser's Edit menu
// exactly when the Delete key acts on it: a picture, another file, nothing.
TEST_F(StartUp, TheEditMenuAndTheDeleteKeyAgreeOnTheItemTheStartSelects) {
  const struct {
    const char* what;
    std::function<QString(const QString&)> fill;  // the item the start selects, or ""
    bool image;
  } cases[] = {
      {"pictures", [](const QString& f) { return Pictures(f, "in") + "/p01.png"; }, true},
      {"another file",
       [](const QString& f) {
         vmtest::Store("onlyImage", 0);  // the list shows every file
         EXPECT_TRUE(QDir().mkpath(f + "in"));
         return QString::fromStdString(vmtest::WriteFile((f + "in/notes.txt").toStdString(), "notes"));
       },
       false},
      {"nothing",
       [](const QString& f) {
         EXPECT_TRUE(QDir().mkpath(f + "in"));
         return QString();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString root = QString::fromStdString(vmtest::MakeTempDir("start"));
    const QString selected = c.fill(root);
    vmtest::Store("startFolder", root + "in/");
    Start();
    shell::ShellListView& list = *Main()->NorView_Form()->ShellList;
    ASSERT_EQ(list.selectedFileNames(), selected.isEmpty() ? QStringList() : QStringList{selected});
    for (const char* name : {"N14", "N15", "N17", "N18"}) EXPECT_EQ(On(name), !selected.isEmpty()) << name;
    EXPECT_EQ(On("ToolButton4"), c.image);
    QStringList asked;
    VM_DM->OnDeleteQuestion = [&](const QString& name) {
      asked << name;
      return 7;
    };
    // The start-up's one tick first (see the main window's Delete key test).
    Main()->findChild<TTimer*>("Timer1")->OnTimer(nullptr);
    Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Main(); }));
    list.iconView()->setFocus();
    QTest::keyClick(list.iconView(), Qt::Key_Delete);
    EXPECT_EQ(asked, selected.isEmpty() ? QStringList() : QStringList{selected}) << "the Delete key";
    VM_DM->OnDeleteQuestion = nullptr;
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    delete VM_Main_Form;
    ShutdownViewer();
    started = false;
  }
}

}  // namespace
