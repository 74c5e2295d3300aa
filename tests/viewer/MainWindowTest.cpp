// The main window: its controls, the presentations, the first show, the command states,
// the tool dialogs, the wheel, the background menu and what it stores at the end.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <QWindow>
#include <cerrno>
#include <cstring>
#include <functional>

#include "MainWindowFixture.h"
#include "QtPrint.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ShellTreeView.h"
#include "shell/ThumbnailService.h"
#include "viewer/KeyRouter.h"
#include "viewer/VM_MoveAndCopy_Unit.h"
#include "viewer/VM_PreView_Unit.h"
#include "viewer/VM_Rename_Unit.h"
#include "win/WindowLock.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

QString TopMenu() {
  QMenuBar* bar = VM_Main_Form->menuBar();
  return bar->actions().isEmpty() ? QString() : bar->actions()[0]->menu()->objectName();
}

TEST_F(MainWindowTest, ControlsHaveTheirNamesSizesAndCaptions) {
  Start();
  EXPECT_EQ(Main()->objectName(), "TVM_Main_Form");
  EXPECT_EQ(Main()->minimumSize(), QSize(800, 400));
  EXPECT_EQ(Control("Top_Panel_Package")->height(), 71);
  EXPECT_EQ(Control("Top_Panel")->height(), 70);
  EXPECT_EQ(Control("RgbColor_Panel")->size(), QSize(50, 14));
  const int widths[] = {280, 150, 150, 100, 55, 100};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Main()->StatusPanel(i)->width(), widths[i]) << i;

  const struct {
    const char* bar;
    const char* name;
    const char* caption;
  } buttons[] = {
      {"ToolBar1", "ToolButton4", "크게보기"},   {"ToolBar1", "ToolButton5", "전체화면"},
      {"ToolBar1", "ToolButton7", "90º 회전"},   {"ToolBar1", "ToolButton6", "-90º 회전"},
      {"ToolBar1", "ToolButton8", "보기"},       {"ToolBar2", "ToolButton9", "목록보기"},
      {"ToolBar2", "ToolButton10", "전체화면"},  {"ToolBar2", "ToolButton11", "이전사진"},
      {"ToolBar2", "ToolButton12", "다음사진"},  {"ToolBar2", "ToolButton1", "원본크기"},
      {"ToolBar2", "ToolButton13", "화면맞춤"},  {"ToolBar2", "ToolButton15", "90º 회전"},
      {"ToolBar2", "ToolButton14", "-90º 회전"}, {"ToolBar2", "ToolButton16", "좌우반전"},
      {"ToolBar2", "ToolButton17", "상하반전"},  {"ToolBar2", "ToolButton18", "크기변경"},
      {"ToolBar2", "ToolButton19", "자르기"},    {"ToolBar2", "ToolButton20", "칼라/필터"},
      {"ToolBar2", "ToolButton21", "실행취소"},  {"ToolBar2", "ToolButton22", "실행반복"},
      {"ToolBar2", "ToolButton2", "배경칼라"},
  };
  for (const auto& b : buttons) {
    QToolButton* button = Button(b.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parent()->objectName(), b.bar) << b.name;
    EXPECT_EQ(button->text(), QString::fromUtf8(b.caption)) << b.name;
    EXPECT_EQ(button->size(), QSize(67, 68)) << b.name;
    EXPECT_EQ(button->iconSize(), QSize(54, 40)) << b.name;
    EXPECT_FALSE(button->icon().isNull()) << b.name << " has its picture";
  }
  EXPECT_FALSE(Button("ToolButton20")->isVisibleTo(Main())) << "the effects button is hidden";
  EXPECT_EQ(Button("ToolButton8")->menu(), VM_DM->FileListOpoupMenu);
  EXPECT_EQ(Button("ToolButton13")->menu(), VM_DM->ViewOpPopupMenu);
  QMenu* background = Button("ToolButton2")->menu();
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->objectName(), "bgkColorPopupMenu");
  QStringList captions;
  for (QAction* a : background->actions()) captions << a->objectName() + "=" + a->text();
  EXPECT_EQ(captions, QStringList({"mWhite=흰색", "mGray=회색", "mBlack=검정색", "mUser=사용자 색상"}));
}

TEST_F(MainWindowTest, ALongTranslatedCaptionWidensItsButtonInsteadOfCuttingIt) {
  Start();
  Main()->SetMainView(mfsFull);
  QToolButton* flip = Button("ToolButton16");
  QToolButton* fit = Button("ToolButton13");
  flip->setText(QStringLiteral("Flip horizontal"));
  fit->setText(QStringLiteral("Fit to the window"));
  Main()->FitToolButtons();  // as a change of language does
  QCoreApplication::processEvents();
  for (QToolButton* b : {flip, fit}) {
    EXPECT_GT(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->objectName().toStdString();
    EXPECT_EQ(b->height(), 68);
  }
  EXPECT_EQ(Button("ToolButton9")->size(), QSize(67, 68)) << "a caption that fits keeps the size";
}

// A window too narrow for the view's bar: the buttons without room are listed by the bar's
// overflow button, and an entry clicks its button.
TEST_F(MainWindowTest, ButtonsWithoutRoomAreReachedThroughTheOverflowButton) {
  Start();
  Main()->SetMainView(mfsFull);
  Main()->resize(500, Main()->height());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QToolBar* bar = Control<QToolBar>("ToolBar2");
  auto* ext = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  ASSERT_NE(ext, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([ext] { return ext->isVisible() && ext->isEnabled(); }));
  QToolButton* redo = Button("ToolButton22");
  ASSERT_FALSE(redo->isVisible()) << "the button has room: the window is " << Main()->width() << " wide";
  QObject::disconnect(redo, &QToolButton::clicked, nullptr, nullptr);
  VM_DM->FRedoImgList->AddItem(nullptr, QString(), 0, 0);
  Main()->RefreshUndoRedo();
  int clicks = 0;
  QObject::connect(redo, &QToolButton::clicked, [&clicks] { ++clicks; });
  QStringList listed;
  QTimer::singleShot(0, [&listed, redo] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      listed << a->text();
      if (a->text() == redo->text()) a->trigger();
    }
    menu->close();
  });
  QTest::mousePress(ext, Qt::LeftButton);
  EXPECT_TRUE(listed.contains(Button("ToolButton2")->text())) << listed.join(u',').toStdString();
  EXPECT_FALSE(listed.contains(Button("ToolButton9")->text())) << "a button on the bar is not listed";
  EXPECT_FALSE(listed.contains(Button("ToolButton20")->text())) << "a hidden button is not listed";
  EXPECT_EQ(clicks, 1);
}

TEST_F(MainWindowTest, NothingOfTheImageViewShowsThroughTheBrowser) {
  Start();
  Main()->resize(931, 604);
  // The folder tree is left out: it shows the temporary folder, where tests running at the
  // same time add folders.
  auto browserAfterImageViewIn = [](rtl::TColor background) {
    VM_DM->Views.ImageView->SetBackgroundColor(background);
    Main()->SetMainView(mfsFull);
    Main()->SetMainView(mfsNor);
    QCoreApplication::processEvents();
    QWidget* panel = Control("Main_Panel");
    QImage shown = panel->grab().toImage();
    QWidget* tree = VM_NorView_Form->ShellTree;
    QPainter(&shown).fillRect(QRect(tree->mapTo(panel, QPoint(0, 0)), tree->size()), Qt::gray);
    return shown;
  };
  const QImage black = browserAfterImageViewIn(0);
  const QImage white = browserAfterImageViewIn(0xFFFFFF);
  ASSERT_FALSE(black.isNull());
  EXPECT_TRUE(black == white);
}

// What a presentation shows, as one comparable row.
struct TPresentation {
  QString menu;
  bool toolBar1, toolBar2, topPanel, rgbPanel;
  QString caption;
  QString checks;  // N157 N158 N159: "x" checked, " " not
  TMainFormSelect last;
  TSelectStatus state;
  bool embedded;
  bool operator==(const TPresentation&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TPresentation& p) {
  return os << p.menu.toStdString() << " tb1=" << p.toolBar1 << " tb2=" << p.toolBar2 << " top=" << p.topPanel
            << " rgb=" << p.rgbPanel << " '" << p.caption.toStdString() << "' [" << p.checks.toStdString()
            << "] last=" << p.last << " state=" << p.state << " embedded=" << p.embedded;
}

TPresentation Now() {
  TVM_Main_Form* m = VM_Main_Form;
  auto shown = [m](const char* name) { return m->findChild<QWidget*>(name)->isVisibleTo(m); };
  // A bar counts as shown in its panel even while the panel is hidden.
  auto own = [m](const char* name) { return !m->findChild<QWidget*>(name)->isHidden(); };
  QString checks;
  for (const char* name : {"N157", "N158", "N159"}) checks += VM_DM->Item(name)->isChecked() ? 'x' : ' ';
  return {TopMenu(),
          own("ToolBar1"),
          own("ToolBar2"),
          shown("Top_Panel_Package"),
          shown("RgbColor_Panel"),
          m->windowTitle(),
          checks,
          m->LastSelForm(),
          m->ViewState(),
          !m->FullView_Form()->isWindow()};
}

TEST_F(MainWindowTest, EachPresentationShowsItsMenusBarsPanelsCaptionAndChecks) {
  const QString file = ImageFile();
  Start();
  VM_DM->FOrijinal_FilePath = file;
  const int left = Main()->x();
  // The caption names the file once it is shown.
  const QString inWindow = "벰믹 - photo.png";
  constexpr int kLeft = 1;    // the window's own place
  constexpr int kHidden = 2;  // withdrawn
  const struct {
    const char* step;
    std::function<void()> run;
    TPresentation expected;
    int x;
  } steps[] = {
      {"start", [] {}, {"mnuFile1", true, false, true, false, "벰믹", "x  ", mfsNor, ssNorView, true}, kLeft},
      {"window",
       [] { VM_DM->N23Click(nullptr); },
       {"mnuFile2", false, true, true, true, inWindow, "x  ", mfsFull, ssNorView, true},
       kLeft},
      // Full screen keeps the menus, bars and caption of the presentation before it.
      {"full screen from the window",
       [] { VM_DM->FullSize_ShortCutClick(nullptr); },
       {"mnuFile2", false, true, true, true, inWindow, " x ", mfsFull, ssFullView, false},
       kHidden},
      {"back",
       [] { VM_DM->FullSize_ShortCutClick(nullptr); },
       {"mnuFile2", false, true, true, true, inWindow, "x  ", mfsFull, ssNorView, true},
       kLeft},
      {"hide the top panel",
       [] { VM_DM->mnuHideTopBar2Click(nullptr); },
       {"mnuFile2", false, true, false, true, inWindow, "x  ", mfsFull, ssNorView, true},
       kLeft},
      {"browser",
       [] { VM_DM->N73Click(nullptr); },
       {"mnuFile1", true, false, true, false, "벰믹", "x  ", mfsNor, ssNorView, true},
       kLeft},
      {"window again: the panel stays hidden",
       [] { VM_DM->N23Click(nullptr); },
       {"mnuFile2", false, true, false, true, inWindow, "x  ", mfsFull, ssNorView, true},
       kLeft},
      {"browser again",
       [] { VM_DM->N73Click(nullptr); },
       {"mnuFile1", true, false, true, false, "벰믹", "x  ", mfsNor, ssNorView, true},
       kLeft},
      {"full screen from the browser: the file is shown there",
       [] { VM_DM->FullSize_ShortCutClick(nullptr); },
       {"mnuFile1", true, false, true, false, inWindow, " x ", mfsNor, ssFullView, false},
       kHidden},
      {"Esc",
       [] { VM_DM->Esc2Click(nullptr); },
       {"mnuFile1", true, false, true, false, "벰믹", "x  ", mfsNor, ssNorView, true},
       kLeft},
  };
  for (const auto& s : steps) {
    s.run();
    EXPECT_EQ(Now(), s.expected) << s.step;
    // The ticked one of N157/N158 is disabled, the others are enabled.
    for (const char* name : {"N157", "N158", "N159"})
      EXPECT_EQ(Item(name)->isEnabled(), !Item(name)->isChecked()) << s.step << " " << name;
    // In full screen the window is withdrawn, keeping its place for the return.
    EXPECT_EQ(Main()->isHidden(), s.x == kHidden) << s.step;
    EXPECT_EQ(Main()->x(), left) << s.step;
    EXPECT_FALSE(Main()->FormChangeBool()) << s.step;
  }
}

TEST_F(MainWindowTest, AltEnterTogglesFullScreenOncePerPressBothWays) {
  const QString file = ImageFile();
  Start();
  VM_DM->FOrijinal_FilePath = file;
  VM_DM->N23Click(nullptr);
  for (int press = 1; press <= 4; ++press) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) focus = Main()->FullView_Form()->Custom_Image_Main;
    QTest::keyClick(focus, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(Main()->ViewState(), press % 2 ? ssFullView : ssNorView) << "press " << press;
    EXPECT_EQ(Main()->FullView_Form()->isWindow(), press % 2 == 1) << "press " << press;
  }
  EXPECT_EQ(Main()->SelectState(), mfsFull);
}

TEST_F(MainWindowTest, StatusPanelsFitTheirText) {
  Start();
  QLabel* size = Main()->StatusPanel(1);
  size->setText(QStringLiteral("Image size: 12000 x 8000"));
  Main()->statusBar()->layout()->activate();
  EXPECT_GE(size->width(), size->fontMetrics().horizontalAdvance(size->text()));
}

// A step onto a file that cannot be read (a fake or an empty one) reports it and changes
// nothing on show: the picture, the list's selection, the caption and the status stay those of
// the picture before. The next step the same way goes on past the file, with no second error.
TEST_F(MainWindowTest, AStepOntoAFileThatCannotBeReadChangesNothingOnShow) {
  Start();
  for (const char* content : {"not a picture", ""}) {
    const QStringList pictures = ImagesInOneFolder({"a.png", "b.png", "c.png"});
    QFile broken(pictures[1]);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(content);
    broken.close();
    Main()->NorView_Form()->SelectOnly(pictures[0]);
    VM_DM->FOrijinal_FilePath = pictures[0];
    VM_DM->N23Click(nullptr);
    errors.clear();
    const struct {
      const char* step;
      void (*command)();
      QString shownBefore, shownAfter;
    } steps[] = {
        {"next", [] { VM_DM->NextImage_ShortCutClick(nullptr); }, pictures[0], pictures[2]},
        {"previous", [] { VM_DM->PreImage_ShortCutClick(nullptr); }, pictures[2], pictures[0]},
    };
    for (const auto& s : steps) {
      const std::string what = std::string(s.step) + (*content ? ", a fake file" : ", an empty file");
      const QString selected = Main()->StatusPanel(2)->text();
      errors.clear();
      Guarded(s.command);
      EXPECT_EQ(errors.size(), 1) << what;
      const QString name = QFileInfo(s.shownBefore).fileName();
      EXPECT_EQ(VM_DM->FOrijinal_FilePath, s.shownBefore) << what;
      EXPECT_EQ(Main()->NorView_Form()->SelectedPaths(), QStringList{s.shownBefore}) << what;
      EXPECT_EQ(Main()->StatusPanel(2)->text(), selected) << what;
      EXPECT_EQ(Main()->windowTitle(), "벰믹 - " + name) << what;
      EXPECT_EQ(Main()->StatusPanel(0)->text(), name) << what;
      EXPECT_EQ(Main()->StatusPanel(1)->text(), "이미지 크기:4 x 2") << what;
      EXPECT_EQ(ViewBitmap().Width(), 4) << what << ": the picture stays";
      // The same way again goes on past the file.
      Guarded(s.command);
      EXPECT_EQ(errors.size(), 1) << what;
      EXPECT_EQ(VM_DM->FOrijinal_FilePath, s.shownAfter) << what;
      EXPECT_EQ(Main()->NorView_Form()->SelectedPaths(), QStringList{s.shownAfter}) << what;
    }
    VM_DM->N73Click(nullptr);
  }
}

// The slideshow passes over a file it cannot read, and a link whose target is gone shows a
// blank view instead of an error, wherever it is stepped onto.
TEST_F(MainWindowTest, SlideshowAndLinksToNothingGoPastWithoutAnError) {
  Start();
  const struct {
    const char* what;
    bool link;       // b.png is a link to nothing, else a file that is not a picture
    bool slideshow;  // a slideshow tick, else Next by hand
  } cases[] = {
      {"slideshow, unreadable file", false, true},
      {"slideshow, link to nothing", true, true},
      {"next, link to nothing", true, false},
  };
  for (const auto& c : cases) {
    const QStringList pictures = ImagesInOneFolder({"a.png", "b.png", "c.png"});
    ASSERT_TRUE(QFile::remove(pictures[1]));
    if (c.link) {
      ASSERT_TRUE(QFile::link(pictures[1] + ".gone", pictures[1]));
    } else {
      ASSERT_TRUE(QFile(pictures[1]).open(QIODevice::WriteOnly));
    }
    Main()->NorView_Form()->JamShellLink->setPath(QFileInfo(pictures[0]).absolutePath() + "/");
    Main()->NorView_Form()->SelectOnly(pictures[0]);
    VM_DM->FOrijinal_FilePath = pictures[0];
    VM_DM->N23Click(nullptr);
    errors.clear();
    if (c.slideshow) {
      VM_DM->AutoViewing_Timer->SetEnabled(true);
      Guarded([] { VM_DM->AutoViewing_Timer->OnTimer(VM_DM->AutoViewing_Timer); });
      EXPECT_TRUE(VM_DM->AutoViewing_Timer->Enabled()) << c.what << ": the show goes on";
    } else {
      Guarded([] { VM_DM->NextImage_ShortCutClick(nullptr); });
    }
    EXPECT_TRUE(errors.isEmpty()) << c.what << ": " << errors.join("\n").toStdString();
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[2]) << c.what;
    VM_DM->StopSlideShow();

    // Stepped onto, in the image view and in the browser.
    errors.clear();
    Guarded([&] { VM_DM->OpenImage(pictures[1], nullptr, viewer::toOpen); });
    if (c.link) {
      EXPECT_TRUE(errors.isEmpty()) << c.what << ": " << errors.join("\n").toStdString();
      EXPECT_TRUE(ViewBitmap().Empty()) << c.what;
      Main()->SetMainView(mfsNor);
      Guarded([&] { VM_DM->OpenImage(pictures[1], nullptr, viewer::toOpen); });
      EXPECT_TRUE(errors.isEmpty()) << c.what << ": " << errors.join("\n").toStdString();
    } else {
      EXPECT_EQ(errors.size(), 1) << c.what << ": an unreadable file stepped onto by hand is reported";
      Main()->SetMainView(mfsNor);
    }
  }
}

TEST_F(MainWindowTest, FullScreenCoversTheWindowsMonitor) {
  Start();
  QScreen* screen = Main()->screen();
  VM_DM->FullSize_ShortCutClick(nullptr);
  QWidget* view = Main()->FullView_Form();
  ASSERT_TRUE(view->isWindow());
  EXPECT_TRUE(view->isVisible());
  EXPECT_EQ(view->geometry(), screen->geometry());
  EXPECT_TRUE(view->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(view->parentWidget(), nullptr) << "not a child: disabling the main window must not reach it";
  VM_DM->Esc2Click(nullptr);
  EXPECT_FALSE(view->isWindow());
  EXPECT_EQ(view->parentWidget()->objectName(), "Main_Panel");
  EXPECT_EQ(view->size(), view->parentWidget()->size());
}

TEST_F(MainWindowTest, ASwitchThatFailsLeavesTheWindowUsable) {
  const QString file = BrokenFile();
  Start();
  VM_DM->FOrijinal_FilePath = file;
  Guarded([] { VM_DM->N23Click(nullptr); });
  ASSERT_EQ(errors.size(), 1);
  EXPECT_FALSE(Main()->FormChangeBool()) << "Esc would be ignored for the rest of the run";
  VM_DM->N73Click(nullptr);
  EXPECT_EQ(Main()->SelectState(), mfsNor);
}

TEST_F(MainWindowTest, FirstShowBounds) {
  QScreen* primary = QGuiApplication::primaryScreen();
  const QRect m = primary->geometry();
  const struct {
    const char* what;
    int left, top, width, height;
    bool maximized;
    QRect expected;  // frame position and client size
  } cases[] = {
      {"nothing stored", 0, 0, 0, 0, false,
       QRect(qMax(0, m.left() + (m.width() - 931) / 2), m.top() + (m.height() - 604) / 2, 931, 604)},
      {"stored", 20, 30, 810, 420, false, QRect(20, 30, 810, 420)},
      {"left below 0", -50, 30, 810, 420, false, QRect(0, 30, 810, 420)},
      {"width only", 20, 30, 900, 0, false, QRect(20, 30, 900, 604)},
      {"on no monitor", 20000, 20000, 810, 420, false,
       QRect(qMax(0, m.left() + (m.width() - 810) / 2), m.top() + (m.height() - 420) / 2, 810, 420)},
  };
  for (const auto& c : cases) {
    vmtest::Store("Left", c.left);
    vmtest::Store("Top", c.top);
    vmtest::Store("Width", c.width);
    vmtest::Store("Height", c.height);
    Start();
    EXPECT_EQ(QRect(Main()->frameGeometry().topLeft(), Main()->size()), c.expected) << c.what;
    delete VM_Main_Form;  // without its bounds being stored at the end
    ShutdownViewer();
    started = false;
  }
  vmtest::Store("Left", 20);
  vmtest::Store("formmaximize", 1);
  Start();
  EXPECT_TRUE(Main()->isMaximized());
}

TEST_F(MainWindowTest, CommandLine) {
  const QString file = ImageFile();
  const QString folder = QString::fromStdString(vmtest::MakeTempDir("pictures"));
  const struct {
    QString argument;
    int startViewing;
    TMainFormSelect select;
    TSelectStatus state;
    QString current;  // the controller's current file afterwards
  } cases[] = {
      {"", 0, mfsNor, ssNorView, ""},          {"SetupInit", 0, mfsNor, ssNorView, ""},
      {"admininit", 0, mfsNor, ssNorView, ""}, {"SETUPINIT", 1, mfsNor, ssNorView, ""},
      {"aDmInInIt", 0, mfsNor, ssNorView, ""}, {folder, 0, mfsNor, ssNorView, ""},
      {file, 0, mfsFull, ssNorView, file},     {file, 1, mfsNoForm, ssFullView, file},
  };
  for (const auto& c : cases) {
    vmtest::CallLog().clear();
    vmtest::Store("startViewing", c.startViewing);
    SetArgument(c.argument);
    Start();
    const std::string what = c.argument.toStdString() + " / " + std::to_string(c.startViewing);
    EXPECT_EQ(Main()->SelectState(), c.select) << what;
    EXPECT_EQ(Main()->ViewState(), c.state) << what;
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, c.current) << what;
    if (c.select == mfsNor) {
      // The browser at the start folder (this run's folder for a folder argument).
      if (c.argument == folder) {
        EXPECT_EQ(Main()->NorView_Form()->ListPath(), folder) << what;
      } else {
        EXPECT_FALSE(Main()->NorView_Form()->ListPath().isEmpty()) << what;
      }
    } else {
      EXPECT_EQ(ViewBitmap().Width(), 4) << what << ": the file is shown";
    }
    EXPECT_TRUE(errors.isEmpty()) << what << ": " << errors.join("\n").toStdString();
    delete VM_Main_Form;
    ShutdownViewer();
    started = false;
  }
}

TEST_F(MainWindowTest, FirstShowAppliesListStyleSortFiltersAndBackground) {
  // Remembered style, key and direction; image-only filter; black list background.
  vmtest::Store("lastviewstylebool", 1);
  vmtest::Store("lastviewstyle", 3);  // details
  vmtest::Store("lastsortstylebool", 1);
  vmtest::Store("lastsortstyle", 3);  // date
  vmtest::Store("LastSortSequenceBool", 1);
  vmtest::Store("LastSortSequence", 1);
  vmtest::Store("onlyimage", 1);
  vmtest::Store("hideFile", 0);
  vmtest::Store("bgcolor_seluser", int(slbcBlack));
  vmtest::Store("bgcolor", 0x808080);
  Start();
  EXPECT_EQ(VM_DM->FFileListView_Op, vstReport);
  EXPECT_EQ(VM_DM->FSortStyle_Op, slstDate);
  EXPECT_EQ(VM_DM->FSortSequence_Op, 1);
  EXPECT_TRUE(Item("N132")->isChecked());
  EXPECT_FALSE(Item("N131")->isChecked());
  EXPECT_EQ(Main()->NorView_Form()->ShellList->backgroundColor(), QColor(Qt::black));
  EXPECT_TRUE(Control<QMenu>("bgkColorPopupMenu")->findChild<QAction*>("mGray") != nullptr);
  for (QAction* a : Control<QMenu>("bgkColorPopupMenu")->actions())
    EXPECT_EQ(a->isChecked(), a->objectName() == "mGray") << a->objectName().toStdString();
  // The first show runs once; the timer then runs once.
  auto* timer = Main()->findChild<TTimer*>("Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->Enabled());
  EXPECT_EQ(timer->Interval(), 200);
  // Shown again, the browser stays where the user took it.
  const QString elsewhere = QString::fromStdString(vmtest::MakeTempDir("elsewhere"));
  Main()->NorView_Form()->JamShellLink->setPath(elsewhere);
  Main()->hide();
  Main()->show();
  EXPECT_EQ(Main()->NorView_Form()->ListPath(), elsewhere);
}

TEST_F(MainWindowTest, StoredListValuesOutOfRangeApplyNothing) {
  vmtest::Store("lastviewstylebool", 0);
  vmtest::Store("lastsortstylebool", 0);
  vmtest::Store("shelllistviewstyle", 9);
  vmtest::Store("shelllistsortstyle", -1);
  Start();
  EXPECT_EQ(VM_DM->FFileListView_Op, vstIcon) << "the default stays";
  EXPECT_EQ(VM_DM->FSortStyle_Op, slstName);
}

// ---------------------------------------------------------------- command states

bool On(const char* name) {
  const QString n = QString::fromLatin1(name);
  if (n.startsWith("ToolButton")) return VM_Main_Form->findChild<QToolButton*>(n)->isEnabled();
  return IsItemEnabled(VM_DM->Item(n));
}

TEST_F(MainWindowTest, ButtonStatesFollowTheSelection) {
  Start();
  // Representatives of the three sets: A (needs an image file), F (file popup), E (browser
  // menu's file commands); N11 is in A but a folder never touches it.
  const char* a[] = {"ToolButton4", "ToolButton7", "N9", "N25", "N901", "N43", "N51", "N185"};
  const char* f[] = {"N140", "N143", "N149"};
  const char* e[] = {"N14", "N17", "N18"};
  auto all = [](auto& names, bool on) {
    for (const char* n : names)
      if (On(n) != on) return false;
    return true;
  };
  const struct {
    TBtnSteate type;
    bool select;
    int a, f, e, n11;  // 1 on, 0 off, -1 as before
  } cases[] = {
      {bsSetSelect, false, 0, 1, 0, 0},      {bsSetImage, true, 1, 1, -1, 1},
      {bsSetFolder, false, 0, 0, -1, -1},    {bsSetFolder, true, 0, 1, -1, -1},
      {bsSetSelect, true, 1, 1, 1, 1},       {bsSetImage, false, 0, 1, -1, 0},
      {bsSetUndoRedo, true, -1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    // Everything on first, then everything off, so that "as before" shows in both directions.
    for (bool start : {true, false}) {
      for (const char* n : a)
        if (auto* b = VM_Main_Form->findChild<QToolButton*>(n))
          b->setEnabled(start);
        else
          Item(n)->setEnabled(start);
      for (const char* n : f) Item(n)->setEnabled(start);
      for (const char* n : e) Item(n)->setEnabled(start);
      Item("N11")->setEnabled(start);
      Main()->BtnSteate(c.type, c.select);
      const std::string what =
          std::to_string(c.type) + "/" + std::to_string(c.select) + " from " + std::to_string(start);
      EXPECT_TRUE(all(a, c.a < 0 ? start : c.a == 1)) << what << " A";
      EXPECT_TRUE(all(f, c.f < 0 ? start : c.f == 1)) << what << " F";
      EXPECT_TRUE(all(e, c.e < 0 ? start : c.e == 1)) << what << " E";
      EXPECT_EQ(On("N11"), c.n11 < 0 ? start : c.n11 == 1) << what << " N11";
    }
  }
}

TEST_F(MainWindowTest, ViewButtonsFollowTheImageAndUndoNeedsTwoEntries) {
  Start();
  const char* view[] = {"ToolButton14", "ToolButton19", "N61",  "N64",  "N66", "N72",
                        "N95",          "N101",         "N200", "N173", "N204"};
  Main()->SetToolButton(true);
  for (const char* n : view) EXPECT_FALSE(On(n)) << n;
  Main()->SetToolButton(false);
  for (const char* n : view) EXPECT_TRUE(On(n)) << n;

  const struct {
    int undo, redo;
    bool undoOn, redoOn;
  } lists[] = {{0, 0, false, false},
               {1, 0, false, false},
               {2, 0, true, false},
               {1, 1, false, true},
               {5, 2, true, true}};
  auto fill = [](TTNewImageList& list, int n) {
    list.Clear();
    for (int i = 0; i < n; ++i) list.AddItem(nullptr, QString(), 0, 0);
  };
  for (const auto& l : lists) {
    fill(*VM_DM->FUndoImgList, l.undo);
    fill(*VM_DM->FRedoImgList, l.redo);
    Main()->RefreshUndoRedo();
    EXPECT_EQ(On("ToolButton21"), l.undoOn) << l.undo << " undo entries";
    EXPECT_EQ(On("ToolButton22"), l.redoOn) << l.redo << " redo entries";
  }
  // The state is taken when the view's bar is drawn.
  VM_DM->N23Click(nullptr);
  fill(*VM_DM->FUndoImgList, 3);
  Control<QToolBar>("ToolBar2")->repaint();
  EXPECT_TRUE(On("ToolButton21"));
}

TEST_F(MainWindowTest, ToolButtonsRunTheirCommands) {
  Start();
  VM_DM->N23Click(nullptr);
  Main()->SetToolButton(false);
  for (auto* b : Main()->findChildren<QToolButton*>()) b->setEnabled(true);
  // Next fit mode after the current one; next list style likewise.
  const struct {
    int tag;
    TSetScaleType mode;
  } fits[] = {{0, sstNorSize}, {1, sstWidth}, {2, sstHeight}, {3, sstBigSize}};
  for (const auto& f : fits) {
    VM_DM->FFViewOpPopupMenu_Tag = f.tag;
    Button("ToolButton13")->click();
    EXPECT_EQ(VM_DM->FImage_Viewing_Op, f.mode) << f.tag;
  }
  const struct {
    int tag;
    TViewStyleType style;
  } styles[] = {{0, vstIcon}, {1, vstSmallIcon}, {2, vstReport}, {3, vstPreView}};
  for (const auto& s : styles) {
    VM_DM->FFileListOpoupMenu_Tag = s.tag;
    Button("ToolButton8")->click();
    EXPECT_EQ(VM_DM->FFileListView_Op, s.style) << s.tag;
  }
  Button("ToolButton1")->click();
  EXPECT_EQ(VM_DM->FImage_Viewing_Op, sstOrijinal);
  // Crop: the animation stops, rubber-band mode.
  Button("ToolButton19")->click();

  EXPECT_EQ(Main()->FullView_Form()->DrawType(), dtRect);
  // Undo enables redo and back.
  Button("ToolButton22")->setEnabled(false);
  Button("ToolButton21")->click();

  EXPECT_TRUE(Button("ToolButton22")->isEnabled());
  // Previous and next wait while an image is being opened.
  const QStringList pictures = ImagesInOneFolder({"a.png", "b.png"});
  Main()->NorView_Form()->SelectOnly(pictures[0]);
  VM_DM->FOrijinal_FilePath = pictures[0];
  VM_DM->FImageOpening = true;
  Button("ToolButton12")->click();
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[0]);
  VM_DM->FImageOpening = false;
  Button("ToolButton12")->click();
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[1]);
  Button("ToolButton11")->click();
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[0]);
  // Full screen and back to the list.
  Button("ToolButton10")->click();
  EXPECT_EQ(Main()->ViewState(), ssFullView);
  VM_DM->FullSize_ShortCutClick(nullptr);
  Button("ToolButton9")->click();
  EXPECT_EQ(Main()->SelectState(), mfsNor);
}

TEST_F(MainWindowTest, RotateButtonsComeBackWhenTheRotationFails) {
  Start();
  VM_DM->FModiImageFolder_Op = 1;  // no backups here
  const QString image = ImageFile();
  const QString broken = BrokenFile();
  VM_DM->FOrijinal_FilePath = image;
  VM_DM->N23Click(nullptr);
  ASSERT_EQ(ViewBitmap().Width(), 4);
  const struct {
    const char* name;
    QSize after;  // the picture on show after a turn that worked
    gr32::TColor32 topLeft;
  } turns[] = {
      {"ToolButton15", QSize(2, 4), gr32::Color32(255, 0, 0)},  // 90 clockwise: the red half on top
      {"ToolButton14", QSize(4, 2), gr32::Color32(255, 0, 0)},  // and back
      {"ToolButton16", QSize(4, 2), gr32::Color32(0, 0, 255)},  // mirrored: blue on the left
      {"ToolButton17", QSize(4, 2), gr32::Color32(0, 0, 255)},
  };
  for (const auto& t : turns) {
    QToolButton* b = Button(t.name);
    b->setEnabled(true);
    const QSize before(ViewBitmap().Width(), ViewBitmap().Height());
    const int undo = VM_DM->FUndoImgList->Count();
    VM_DM->FOrijinal_FilePath = broken;
    errors.clear();
    b->click();
    EXPECT_EQ(errors.size(), 1) << t.name;
    EXPECT_TRUE(b->isEnabled()) << t.name << " comes back";
    EXPECT_EQ(QSize(ViewBitmap().Width(), ViewBitmap().Height()), before) << t.name << ": the view stays";
    EXPECT_EQ(VM_DM->FUndoImgList->Count(), undo) << t.name;
    VM_DM->FOrijinal_FilePath = image;
    b->click();
    EXPECT_TRUE(b->isEnabled()) << t.name;
    EXPECT_EQ(QSize(ViewBitmap().Width(), ViewBitmap().Height()), t.after) << t.name;
    EXPECT_EQ(ViewBitmap().PixelS(0, 0), t.topLeft) << t.name;
    EXPECT_EQ(VM_DM->FUndoImgList->Count(), undo + 1) << t.name << ": one undo entry";
    // The file turned with the picture.
    EXPECT_EQ(QImage(image).size(), t.after) << t.name;
  }
  // The browser's buttons turn each selected file, the last staying current; one that fails
  // is reported and the others still turn.
  VM_DM->N73Click(nullptr);
  const QStringList selected = ImagesInOneFolder({"a.png", "b.png", "c.png"});
  ASSERT_TRUE(QFile::resize(selected[1], 10));
  Main()->NorView_Form()->ShellList->setSelectedFileNames(selected);
  Button("ToolButton7")->setEnabled(true);
  errors.clear();
  Button("ToolButton7")->click();
  EXPECT_TRUE(Button("ToolButton7")->isEnabled());
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(QImage(selected[0]).size(), QSize(2, 4));
  EXPECT_EQ(QImage(selected[2]).size(), QSize(2, 4));
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, selected[2]);
}

// ---------------------------------------------------------------- tool dialogs

class ToolDialogs : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Start();
    made = 0;
    for (TSubFormType kind : {sftSize, sftOption, sftCut, sftFormat})
      TVM_Main_Form::RegisterToolDialog(kind, [this, kind]() -> std::unique_ptr<QWidget> {
        if (fail) throw rtl::Exception("the dialog could not start");
        ++made;
        auto d = std::make_unique<QDialog>();
        d->setObjectName(QString::number(int(kind)));
        return d;
      });
    VM_DM->FSelImage = true;
    const QStringList both = ImagesInOneFolder({"a.png", "b.png"});
    first = both[0];
    second = both[1];
    folder = QFileInfo(first).path() + "/sub";
    EXPECT_TRUE(QDir().mkdir(folder));
    Main()->NorView_Form()->JamShellLink->setPath(QFileInfo(first).path());
  }
  void TearDown() override {
    for (TSubFormType kind : {sftSize, sftOption, sftCut, sftFormat})
      TVM_Main_Form::RegisterToolDialog(kind, nullptr);
    MainWindowTest::TearDown();
  }
  int made = 0;
  bool fail = false;
  QString first, second, folder;
};

TEST_F(ToolDialogs, ABatchDialogDisablesTheWindowUntilItCloses) {
  Main()->NorView_Form()->ShellList->setSelectedFileNames({first, folder, second});
  Main()->SubFormOpen(sftSize, ssNorView);
  QPointer<QWidget> dialog = Main()->ToolDialog(sftSize);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(Main()->isEnabled());
  EXPECT_TRUE(dialog->isEnabled()) << "a window of its own, not a child";
  EXPECT_EQ(dialog->parentWidget(), nullptr);
  EXPECT_EQ(dialog->windowHandle()->transientParent(), Main()->windowHandle());
  ASSERT_EQ(VM_DM->FSubImgList->Count(), 2) << "the selected files, in order, not the folder";
  EXPECT_EQ(VM_DM->FSubOrijinalImgList->GetItem(0)->Name(), first);
  EXPECT_EQ(VM_DM->FSubOrijinalImgList->GetItem(1)->Name(), second);
  dialog->close();
  EXPECT_TRUE(Main()->isEnabled());

  // Opened again: a new dialog, the earlier one freed.
  Main()->SubFormOpen(sftSize, ssNorView);
  EXPECT_FALSE(dialog) << "freed";
  EXPECT_EQ(VM_DM->FSubImgList->Count(), 2) << "gathered anew";
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(Main()->isEnabled());
  // Freed while open (at shutdown, or by the next of its kind): enabled again.
  delete Main()->ToolDialog(sftSize);
  EXPECT_TRUE(Main()->isEnabled());
}

TEST_F(ToolDialogs, TheImageOnShowIsGatheredFromTheImageView) {
  VM_DM->FOrijinal_FilePath = second;
  Main()->SubFormOpen(sftFormat, ssFullView);
  ASSERT_EQ(VM_DM->FSubOrijinalImgList->Count(), 1);
  EXPECT_EQ(VM_DM->FSubOrijinalImgList->GetItem(0)->Name(), second);
  EXPECT_NE(Main()->ToolDialog(sftFormat), nullptr);
}

TEST_F(ToolDialogs, NothingToWorkOnOpensNothingAndLeavesTheWindowEnabled) {
  const struct {
    const char* what;
    bool selImage;
    QStringList selected;
    bool failing;  // the dialog cannot start
    int errorBoxes;
  } cases[] = {{"no image selected", false, {first}, false, 0},
               {"nothing selected", true, {}, false, 0},
               {"only a folder selected", true, {folder}, false, 0},

               {"the dialog fails to start", true, {first}, true, 1}};
  for (const auto& c : cases) {
    VM_DM->FSelImage = c.selImage;
    Main()->NorView_Form()->ShellList->setSelectedFileNames(c.selected);
    fail = c.failing;
    errors.clear();
    Guarded([] { Main()->SubFormOpen(sftSize, ssNorView); });
    EXPECT_EQ(Main()->ToolDialog(sftSize), nullptr) << c.what;
    EXPECT_TRUE(Main()->isEnabled()) << c.what;
    EXPECT_EQ(errors.size(), c.errorBoxes) << c.what;
  }
  // Through the menu, as the user would.
  VM_DM->FSelImage = false;
  Item("N43")->setEnabled(true);
  Item("N43")->trigger();
  EXPECT_TRUE(Main()->isEnabled());
}

TEST_F(ToolDialogs, OptionsAndCropKeepTheWindowEnabled) {
  Main()->SubFormOpen(sftOption, ssNorView);
  QPointer<QWidget> options = Main()->ToolDialog(sftOption);
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->isVisible());
  EXPECT_TRUE(Main()->isEnabled());
  VM_DM->FSelImage = false;  // options need no image
  Main()->SubFormOpen(sftOption, ssNorView);
  EXPECT_FALSE(options) << "made anew";
  EXPECT_EQ(made, 2);

  VM_DM->FSelImage = true;
  VM_DM->FOrijinal_FilePath = first;
  Main()->SubFormOpen(sftCut, ssFullView);
  QPointer<QWidget> crop = Main()->ToolDialog(sftCut);
  ASSERT_TRUE(crop);
  EXPECT_TRUE(crop->isVisible());
  EXPECT_TRUE(Main()->isEnabled());
  Main()->SubFormOpen(sftCut, ssFullView);
  EXPECT_EQ(Main()->ToolDialog(sftCut), crop.data()) << "the crop dialog is kept";
}

// ---------------------------------------------------------------- wheel, background, closing

TEST_F(MainWindowTest, TheWheelStepsThroughImagesOutsideTheBrowser) {
  Start();
  auto wheel = [](QWidget* target, int delta) {
    QWheelEvent e(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
  };
  QWidget* view = Main()->FullView_Form();
  const QStringList pictures = ImagesInOneFolder({"a.png", "b.png", "c.png"});
  Main()->NorView_Form()->SelectOnly(pictures[0]);
  VM_DM->FOrijinal_FilePath = pictures[0];
  EXPECT_FALSE(Main()->FormMouseWheel(-120)) << "the list scrolls";
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[0]);
  VM_DM->N23Click(nullptr);
  wheel(view, -120);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[1]) << "toward the user: next";
  wheel(view, 120);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[0]);
  // A touchpad's small turns add up to one step.
  for (int i = 0; i < 3; ++i) wheel(view, -40);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[1]);
  // Full screen too.
  VM_DM->FullSize_ShortCutClick(nullptr);
  wheel(view, -120);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[2]);
}

TEST_F(MainWindowTest, BackgroundMenu) {
  Start();
  QMenu* menu = Control<QMenu>("bgkColorPopupMenu");
  auto item = [menu](const char* name) { return menu->findChild<QAction*>(name); };
  auto checked = [menu] {
    QString s;
    for (QAction* a : menu->actions())
      if (a->isChecked()) s += a->objectName();
    return s;
  };
  const struct {
    const char* name;
    rtl::TColor colour;
  } fixed[] = {{"mGray", 0x808080}, {"mBlack", 0}, {"mWhite", 0xFFFFFF}};
  for (const auto& f : fixed) {
    item(f.name)->trigger();
    EXPECT_EQ(VM_DM->FBGcolor_Op, f.colour) << f.name;
    EXPECT_EQ(vmtest::StoredInt("bgcolor"), f.colour) << f.name;
    EXPECT_EQ(checked(), f.name);
  }
  VM_DM->OnColorDialog = [](rtl::TColor& c) {
    c = 0x0099FF;
    return true;
  };
  item("mUser")->trigger();
  EXPECT_EQ(VM_DM->FBGcolor_Op, 0x0099FF);
  EXPECT_EQ(checked(), "mUser");
  item("mWhite")->trigger();
  VM_DM->OnColorDialog = [](rtl::TColor&) { return false; };
  item("mUser")->trigger();
  EXPECT_EQ(VM_DM->FBGcolor_Op, 0xFFFFFF) << "cancelled: the colour stays";
  EXPECT_EQ(checked(), "mUser") << "checked all the same";
}

TEST_F(MainWindowTest, TheEndOfTheProgramStoresBoundsListAndFolder) {
  vmtest::Store("lastviewstylebool", 1);
  vmtest::Store("lastsortstylebool", 1);
  vmtest::Store("LastSortSequenceBool", 1);
  Start();
  Main()->move(40, 50);
  Main()->resize(820, 450);
  VM_DM->SetFileListView_Op(vstSmallIcon);
  VM_DM->SetSortStyle_Op(slstSize);
  VM_DM->SetSortSequence_Op(1);
  const QString holiday = QString::fromStdString(vmtest::MakeTempDir("holiday"));
  Main()->NorView_Form()->JamShellLink->setPath(holiday);
  // Full screen at the end: the place before it is stored.
  VM_DM->FullSize_ShortCutClick(nullptr);
  ASSERT_TRUE(Main()->isHidden());
  // The exit command ends the loop; the rest happens when the program ends.
  Item("mnuExit1")->trigger();
  ShutdownViewer();
  started = false;
  EXPECT_EQ(vmtest::StoredInt("Left"), 40);
  EXPECT_EQ(vmtest::StoredInt("Top"), 50);
  EXPECT_EQ(vmtest::StoredInt("Width"), 820);
  EXPECT_EQ(vmtest::StoredInt("Height"), 450);
  EXPECT_EQ(vmtest::StoredInt("formmaximize"), 0);
  EXPECT_EQ(vmtest::StoredInt("lastviewstyle"), 2);
  EXPECT_EQ(vmtest::StoredInt("lastsortstyle"), int(slstSize));
  EXPECT_EQ(vmtest::StoredInt("LastSortSequence"), 1);
  EXPECT_EQ(vmtest::StoredString("startFolder"), holiday);
  // And the next start opens there.
  Start();
  EXPECT_EQ(QRect(Main()->frameGeometry().topLeft(), Main()->size()), QRect(40, 50, 820, 450));
  EXPECT_EQ(VM_DM->FFolderSearch_StartPath, holiday);
  EXPECT_EQ(Main()->NorView_Form()->ListPath(), holiday);
}

// The helper side of the next test: run in another process, it reports the viewer it finds.
TEST(MainWindowRendezvousHelper, DISABLED_ReportsTheRunningViewer) {
  // The viewer's runtime folder, not the one this process was given.
  qputenv("XDG_RUNTIME_DIR", qgetenv("VM_VIEWER_RUNTIME_DIR"));
  const win::HWND wnd = win::FindWindow("TVM_Main_Form");
  win::DWORD pid = 0;
  if (wnd) win::GetWindowThreadProcessId(wnd, &pid);
  std::printf("viewer pid %u\n", unsigned(pid));
}

TEST_F(MainWindowTest, AnotherProcessFindsTheWindowWhileItExists) {
  auto ask = [] {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VM_VIEWER_RUNTIME_DIR", qEnvironmentVariable("XDG_RUNTIME_DIR"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {"--gtest_filter=MainWindowRendezvousHelper.*", "--gtest_also_run_disabled_tests"});
    EXPECT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const qsizetype at = out.indexOf("viewer pid ");
    return at < 0 ? QString("no answer") : out.mid(at + 11).section('\n', 0, 0).trimmed();
  };
  Start();
  EXPECT_EQ(ask(), QString::number(getpid()));
  ShutdownViewer();
  started = false;
  EXPECT_EQ(ask(), "0");
}

// ---------------------------------------------------------------- first contact

// Started with a file, as a file manager starts it: whatever window had the keys before, the
// picture takes them, and what needs a picture is there at once.
TEST_F(MainWindowTest, StartedWithAFileThePictureHasTheKeysAndItsCommands) {
  const QStringList pictures = PicturesInANewFolder({"a.png", "b.png"}, QSize(8, 6));
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  SetArgument(pictures[0]);
  Start();
  QWidget* picture = Main()->FullView_Form()->Custom_Image_Main;
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == picture; }))
      << "the keys are at "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
  QTest::qWait(300);  // the control bar's first placing
  // Save As, print, file information, and the rest of what the picture needs.
  for (const char* name : {"N61", "N186", "N63", "N64", "N68", "N69", "N198", "N204", "ToolButton15"})
    EXPECT_TRUE(On(name)) << name;

  // Ctrl+S opens Save As, in the picture's folder; Page Down shows the next picture.
  int asked = 0;
  QString folder;
  VM_DM->ImageSave_Dialog.OnShow = [&](QFileDialog& d) {
    ++asked;
    folder = d.directory().absolutePath();
    QTimer::singleShot(0, &d, &QDialog::reject);
  };
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(folder, QFileInfo(pictures[0]).absolutePath());
  // Without a window manager no window is active after the dialog: activated again, the
  // window gives the keys to the picture.
  Main()->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == picture; }));
  QTest::keyClick(picture, Qt::Key_PageDown);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[1]);
  VM_DM->ImageSave_Dialog.OnShow = nullptr;
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// Started on a file that cannot be read: after the error the folder's list is there, nothing
// stands under the file's name, and the next step (Page Down, 다음사진) goes past the file.
class StartedOnABadFile : public MainWindowTest {
protected:
  void Run(const std::function<void(const QString&)>& spoil) {
    const QStringList pictures = PicturesInANewFolder({"a.png", "b.jpg", "c.png"}, QSize(8, 6));
    const std::string dir = QFileInfo(pictures[0]).path().toStdString() + "/";
    spoil(pictures[1]);
    SetArgument(pictures[1]);
    Start();
    EXPECT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_EQ(Main()->NorView_Form()->ListPath().toStdString(), dir);
    EXPECT_EQ(Main()->StatusPanel(3)->text(), "총 3 개체");
    EXPECT_EQ(Main()->windowTitle(), "벰믹");
    EXPECT_TRUE(ViewBitmap().Empty());
    EXPECT_FALSE(On("ToolButton15")) << "nothing on show to turn";
    QWidget* picture = Main()->FullView_Form()->Custom_Image_Main;
    Main()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == picture; }));
    QTest::keyClick(picture, Qt::Key_PageDown);
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[2]) << "Page Down";
    EXPECT_EQ(ViewBitmap().Width(), 8);
    EXPECT_EQ(Main()->windowTitle(), "벰믹 - c.png");
    Button("ToolButton12")->click();  // 다음사진: on round to a.png, past the bad file again
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[0]);
    Button("ToolButton12")->click();
    EXPECT_EQ(errors.size(), 2) << "stepped onto it: its error again";
    Button("ToolButton12")->click();
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[2]) << "and past it";
  }
};

TEST_F(StartedOnABadFile, Damaged) {
  Run([](const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("\xFF\xD8 not a picture");
  });
  EXPECT_TRUE(errors.value(0).contains("b.jpg")) << errors.value(0).toStdString();
}

// Content no picture class knows under a picture's name: the message says why, not only where.
TEST_F(MainWindowTest, StartedOnAFileOfNoKnownContentTheMessageGivesTheReason) {
  const QString path = QString::fromStdString(vmtest::MakeTempDir("nothing")) + "sig.png";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("\x89QNG\r\n\x1a\n no picture follows");
  f.close();
  SetArgument(path);
  Start();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].toStdString(),
            ("이미지 파일을 읽을 수 없습니다.\n" + path + "\n파일의 내용이 이 형식의 이미지가 아닙니다.")
                .toStdString());
}

TEST_F(StartedOnABadFile, WithoutReadPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, whom permissions do not stop from reading";
  Run([](const QString& path) { ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner)); });
  EXPECT_TRUE(errors.value(0).startsWith("파일을 열 수 없습니다.")) << errors.value(0).toStdString();
}

// The picture on show moved away with the move dialog: as after a delete, the next picture.
TEST_F(MainWindowTest, ThePictureOnShowMovedAwayGivesWayToTheNext) {
  Start();
  const QStringList pictures = ImagesInOneFolder({"a.png", "b.png", "c.png"});
  Main()->NorView_Form()->SelectOnly(pictures[1]);
  VM_DM->FOrijinal_FilePath = pictures[1];
  VM_DM->N23Click(nullptr);
  ASSERT_EQ(Main()->windowTitle(), "벰믹 - b.png");
  Main()->SubFormOpen(sftFileMove, ssFullView);
  auto* dialog = qobject_cast<TMoveAndCopy_Form*>(Main()->ToolDialog(sftFileMove));
  ASSERT_NE(dialog, nullptr);
  // Into a sub-folder of its own folder.
  dialog->original_PreFolder_Save_Radio->setChecked(true);
  dialog->PreFolder_Name_Edit->setEnabled(true);
  dialog->PreFolder_Name_Edit->setText("moved");
  dialog->File_Move_radio->setChecked(true);
  dialog->All_apply_CheckBox->setChecked(true);
  dialog->ok_btn->click();
  ASSERT_FALSE(QFileInfo::exists(pictures[1])) << "moved";
  EXPECT_TRUE(QTest::qWaitFor([&] { return VM_DM->FOrijinal_FilePath == pictures[2]; }))
      << "still on " << VM_DM->FOrijinal_FilePath.toStdString();
  EXPECT_EQ(Main()->windowTitle(), "벰믹 - c.png");
  EXPECT_EQ(Main()->NorView_Form()->SelectedPaths(), QStringList{pictures[2]});
  EXPECT_TRUE(Main()->StatusPanel(2)->text().startsWith("선택된 개체: 1"));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// Another language while a picture is on show: the caption follows at once.
// The picture's title, the control bar's captions and the status panels change at once.
TEST_F(MainWindowTest, ALanguageSwitchRetranslatesThePictureOnShowAtOnce) {
  i18n::SetLocaleFolder(vmtest::MakeViewerCatalogues({"en_US"}));
  const QString picture = ImageFile("a.png");
  SetArgument(picture);
  Start();
  Main()->NorView_Form();  // the browser made, as after a step
  ASSERT_EQ(Main()->windowTitle(), "벰믹 - a.png");
  auto captions = [] {
    return (VM_MenuBar_Form->Label2->text() + "|" + VM_MenuBar_Form->Orijinal_Image1_Label->text() + "|" +
            VM_MenuBar_Form->AutoView_Label->text() + "|" + Main()->StatusPanel(3)->text().section(' ', 0, 0))
        .toStdString();
  };
  ASSERT_EQ(captions(), "항상보기|원본크기| 연속보기 >>|총");
  VM_DM->ChangeLanguage(QStringLiteral("en_US"));
  EXPECT_EQ(Main()->windowTitle(), "Vemmix - a.png");
  EXPECT_EQ(captions(), "Always|Actual Size| Slideshow >>|Total");
  VM_DM->ChangeLanguage(QStringLiteral("ko-KR"));
  EXPECT_EQ(Main()->windowTitle(), "벰믹 - a.png");
  EXPECT_EQ(captions(), "항상보기|원본크기| 연속보기 >>|총");
}

// A file or folder that cannot be opened is told with the system's reason, in the sentence a
// file that cannot be read gets; permissions do not stop root, so those cases need another user.
std::string CannotOpen(const QString& path, int error) {
  return ("파일을 열 수 없습니다.\n" + path + "\n" + QString::fromLocal8Bit(std::strerror(error)) + ".")
      .toStdString();
}

class CannotBeOpened : public MainWindowTest {
protected:
  void StartOn(const QString& file, int error) {
    SetArgument(file);
    Start();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toStdString(), CannotOpen(file, error));
    EXPECT_EQ(Main()->windowTitle(), "벰믹");
  }
  // A folder only its owner's programs may enter.
  static QString LockedFolder(const QString& in) {
    const QString folder = in + "/locked";
    EXPECT_TRUE(QDir().mkdir(folder));
    EXPECT_TRUE(QFile::copy(ImageFile("inside.jpg"), folder + "/inside.jpg"));
    EXPECT_TRUE(QFile::setPermissions(folder, {}));
    return folder;
  }
  void TearDown() override {
    for (const QString& f : locked)
      QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    MainWindowTest::TearDown();
  }
  QStringList locked;
};

TEST_F(CannotBeOpened, StartedOnAFileThatIsNotThere) {
  StartOn(QString::fromStdString(vmtest::MakeTempDir("pictures")) + "gone/inside.jpg", ENOENT);
}

TEST_F(CannotBeOpened, StartedOnAFileInALockedFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, whom permissions do not stop";
  locked << LockedFolder(QString::fromStdString(vmtest::MakeTempDir("pictures")));
  StartOn(locked[0] + "/inside.jpg", EACCES);
}

TEST_F(CannotBeOpened, ALockedFolderEnteredInTheBrowser) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, whom permissions do not stop";
  Start();
  const QStringList pictures = ImagesInOneFolder({"a.png"});
  locked << LockedFolder(QFileInfo(pictures[0]).path());
  shell::ShellListView& list = *Main()->NorView_Form()->ShellList;
  list.smartRefresh();
  list.setSelectedFileNames({locked[0]});
  Main()->NorView_Form()->ShellListDblClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); })) << "nothing was said";
  EXPECT_EQ(errors[0].toStdString(), CannotOpen(locked[0], EACCES));
}

// Started with a file, the browser is made once the picture is on screen: everything it
// offers is there then, its list on the picture's folder; a step asked for before that makes it.
TEST_F(MainWindowTest, StartedWithAFileTheBrowserComesAfterThePicture) {
  const QStringList pictures = PicturesInANewFolder({"a.png", "b.png", "c.png"}, QSize(8, 6));
  const std::string dir = QFileInfo(pictures[0]).path().toStdString() + "/";
  for (const bool stepAtOnce : {false, true}) {
    SCOPED_TRACE(stepAtOnce ? "a step at once" : "the picture painted first");
    SetArgument(pictures[1]);
    Start();
    EXPECT_EQ(Main()->MadeNorView_Form(), nullptr) << "the picture does not wait for the browser";
    EXPECT_EQ(VM_Preview_Form, nullptr);
    EXPECT_EQ(ViewBitmap().Width(), 8);
    if (stepAtOnce) {
      VM_DM->NextImage_ShortCutClick(nullptr);
      EXPECT_EQ(VM_DM->FOrijinal_FilePath, pictures[2]);
    } else {
      ASSERT_TRUE(QTest::qWaitFor([] { return Main()->MadeNorView_Form() && VM_Preview_Form; }));
      EXPECT_EQ(Main()->focusWidget(), Main()->FullView_Form()->Custom_Image_Main)
          << "the picture keeps the keys";
      shell::ShellListView& list = *Main()->MadeNorView_Form()->ShellList;
      EXPECT_EQ(list.path().toStdString(), dir);
      EXPECT_EQ(list.selectedFileNames(), QStringList{pictures[1]});
      EXPECT_EQ(Main()->StatusPanel(3)->text(), "총 3 개체");
    }
    // Esc: the browser, on the file on show.
    VM_DM->Esc2Click(nullptr);
    EXPECT_EQ(Main()->SelectState(), mfsNor);
    EXPECT_EQ(Main()->NorView_Form()->SelectedPaths(), QStringList{VM_DM->FOrijinal_FilePath});
    EXPECT_TRUE(On("ToolButton4")) << "an image is selected";
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    delete VM_Main_Form;
    ShutdownViewer();
    started = false;
  }
}

// The caption, the status bar and the list name the picture on show as it now is: turned,
// cropped, undone, renamed.
TEST_F(MainWindowTest, CaptionAndStatusFollowThePictureOnShow) {
  Start();
  VM_DM->FModiImageFolder_Op = 1;  // no backup copies
  VM_DM->OnMsgBox = [](const QString&, TMsgOption) { return false; };
  const QStringList pictures = ImagesInOneFolder({"a.png", "b.png"});
  const QString folder = QFileInfo(pictures[0]).absolutePath() + "/";
  Main()->NorView_Form()->SelectOnly(pictures[0]);
  VM_DM->FOrijinal_FilePath = pictures[0];
  VM_DM->N23Click(nullptr);
  auto expectShown = [&](const char* step, const QString& name, QSize size) {
    EXPECT_EQ(QSize(ViewBitmap().Width(), ViewBitmap().Height()), size) << step;
    EXPECT_EQ(Main()->windowTitle(), "벰믹 - " + name) << step;
    EXPECT_EQ(Main()->StatusPanel(0)->text(), name) << step;
    EXPECT_EQ(Main()->StatusPanel(1)->text(),
              QString("이미지 크기:%1 x %2").arg(size.width()).arg(size.height()))
        << step;
    EXPECT_EQ(Main()->NorView_Form()->SelectedPaths(), QStringList{folder + name}) << step;
  };
  expectShown("opened", "a.png", QSize(4, 2));
  Button("ToolButton15")->click();  // 90º 회전
  expectShown("turned", "a.png", QSize(2, 4));
  Main()->FullView_Form()->SetImageRect(2, 1);
  VM_DM->N72Click(nullptr);  // crop to the selection
  expectShown("cropped", "a.png", QSize(2, 1));
  VM_DM->ImgUndoRedo(urUndo);
  const QSize undone(ViewBitmap().Width(), ViewBitmap().Height());
  EXPECT_NE(undone, QSize(2, 1));
  expectShown("undone", "a.png", undone);
  ShowRenameDialog();
  ASSERT_NE(VM_Rename_Form, nullptr);
  VM_Rename_Form->ReName_edit->setText("renamed");
  VM_Rename_Form->Ok_BtnClick();
  expectShown("renamed", "renamed.png", undone);
  // Back in the browser the list shows the file by its new name too.
  VM_DM->N73Click(nullptr);
  EXPECT_EQ(Main()->windowTitle(), "벰믹");
  EXPECT_EQ(Main()->NorView_Form()->SelectedPaths(), QStringList{folder + "renamed.png"});
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// In the browser a selected file that cannot be read leaves no picture or size of the file
// before under its name; camera information needs a selected JPEG file.
void ClickFile(const QString& path) {
  shell::ShellListView& list = *VM_Main_Form->NorView_Form()->ShellList;
  QApplication::processEvents();
  const QRect r = list.iconView()->visualRect(list.model()->index(list.model()->rowOfPath(path), 0));
  QTest::mouseClick(list.iconView()->viewport(), Qt::LeftButton, {}, r.center());
}

TEST_F(MainWindowTest, TheBrowserShowsNothingOfTheFileBeforeUnderTheNameOfAnother) {
  Start();
  const QStringList pictures = ImagesInOneFolder({"a.jpg", "b.png"});
  QFile fake(pictures[1]);
  ASSERT_TRUE(fake.open(QIODevice::WriteOnly | QIODevice::Truncate));
  fake.write("not a picture");
  fake.close();
  Main()->NorView_Form()->ShellList->deselectAll();
  Main()->NorView_Form()->ShellListClick();
  EXPECT_FALSE(On("mnuJpegInfo1")) << "nothing selected";
  ClickFile(pictures[0]);
  EXPECT_EQ(Main()->StatusPanel(0)->text(), "a.jpg");
  EXPECT_EQ(Main()->StatusPanel(1)->text(), "이미지 크기:4 x 2");
  EXPECT_TRUE(On("mnuJpegInfo1"));
  ASSERT_TRUE(shell::ThumbnailService::instance().waitForIdle(30000));  // the preview comes from it
  EXPECT_FALSE(VM_DM->Views.Preview->Bitmap().Empty());
  errors.clear();
  ClickFile(pictures[1]);
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(Main()->StatusPanel(0)->text(), "b.png");
  EXPECT_EQ(Main()->StatusPanel(1)->text(), "이미지 크기:0 x 0");
  EXPECT_TRUE(VM_DM->Views.Preview->Bitmap().Empty());
  EXPECT_FALSE(On("mnuJpegInfo1"));
  EXPECT_FALSE(On("ToolButton4")) << "no picture to show large";
  // A click beside the items selects nothing: no camera information either.
  ClickFile(pictures[0]);
  EXPECT_TRUE(On("mnuJpegInfo1"));
  shell::ShellListView& list = *Main()->NorView_Form()->ShellList;
  QTest::mouseClick(list.iconView()->viewport(), Qt::LeftButton, {},
                    QPoint(list.width() - 5, list.height() - 5));
  EXPECT_TRUE(list.selectedFileNames().isEmpty());
  EXPECT_FALSE(On("mnuJpegInfo1"));
  EXPECT_FALSE(On("mnuJpegInfo2"));
}

// A folder right-clicked in the list: the Delete key asks about it, as 편집 -> 삭제 does.
TEST_F(MainWindowTest, DeleteKeyOnARightClickedFolderAsksAsTheMenuDoes) {
  Start();
  const QStringList pictures = ImagesInOneFolder({"a.png"});
  const QString folder = QFileInfo(pictures[0]).path() + QStringLiteral("/sub");
  ASSERT_TRUE(QDir().mkdir(folder));
  shell::ShellListView& list = *Main()->NorView_Form()->ShellList;
  list.smartRefresh();
  list.setSelectedFileNames({folder});
  ASSERT_EQ(list.selectedFileNames(), QStringList{folder});
  emit list.mouseReleased(Qt::RightButton, QPoint());
  QStringList asked;
  VM_DM->OnDeleteQuestion = [&](const QString& name) {
    asked << name;
    return 7;
  };
  // The start-up's one tick shows the control bar, which takes the activation offscreen (a
  // window manager gives it none): let it come first, however late it would on a busy machine,
  // then give the main window itself the activation, not only its tool window.
  Main()->findChild<TTimer*>("Timer1")->OnTimer(nullptr);
  Main()->activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == Main(); }));
  list.iconView()->setFocus();
  QTest::keyClick(list.iconView(), Qt::Key_Delete);
  VM_DM->N17Click(nullptr);
  EXPECT_EQ(asked.join(" | ").toStdString(), (folder + " | " + folder).toStdString())
      << "the key, then the menu";
  VM_DM->OnDeleteQuestion = nullptr;
}

// A save the system refuses is told in the interface's language, with the file and the
// system's reason; the box's caption is the program's name in that language.
TEST_F(MainWindowTest, ASaveTheSystemRefusesIsToldInTheInterfacesLanguage) {
  Start();
  EXPECT_EQ(Application_Title, "벰믹");
  VM_DM->FOrijinal_FilePath = ImageFile();
  VM_DM->N23Click(nullptr);
  const QString target = QString::fromStdString(vmtest::MakeTempDir("saved")) + "gone/copy.png";
  VM_DM->ImageSave_Dialog.OnExecute = [&](TFileDialog& d) {
    d.FileName = target;
    return true;
  };
  errors.clear();
  Item("N61")->trigger();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("파일을 만들 수 없습니다.\n" + target + "\n")) << errors[0].toStdString();
  VM_DM->ImageSave_Dialog.OnExecute = nullptr;
}

}  // namespace
