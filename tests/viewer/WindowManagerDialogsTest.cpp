// The batch dialogs on a real X display with a window manager: after a dialog closes, the
// browser list's shortcuts open the next one at once, the keys typed through the X server.
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>

#include "MainWindowFixture.h"
#include "shell/ShellListModel.h"
#include "viewer/VM_BatchFrame.h"

namespace vmtest {
namespace {

using namespace viewer;

class WindowManagerDialogs : public MainWindowTest {
protected:
  static void Keys(const char* keys) {
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}), 0);
  }
  // A minute: a busy machine needs far less, and only a test that failed waits that long.
  static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }
  // The browser on two pictures, the first selected, its list with the keys.
  void StartWithAFileSelected() {
    Start();
    files = ImagesInOneFolder({"a.png", "b.png"});
    list = Main()->NorView_Form()->ShellList;
    ASSERT_TRUE(WaitFor([&] { return Main()->isActiveWindow() && list->model()->rowOfPath(files[0]) >= 0; }));
    list->setSelectedFileNames({files[0]});
    VM_DM->FSelImage = true;
    list->iconView()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == list->iconView(); }));
  }
  QStringList files;
  shell::ShellListView* list = nullptr;
  static QWidget* Shown(TSubFormType kind) {
    QWidget* d = Main()->ToolDialog(kind);
    return d && d->isVisible() && d->isActiveWindow() ? d : nullptr;
  }
};

TEST_F(WindowManagerDialogs, TheListsShortcutsWorkRightAfterABatchDialogCloses) {
  ASSERT_NO_FATAL_FAILURE(StartWithAFileSelected());

  // Each dialog by its key, closed by Escape or by its close button (the window manager's
  // Alt+F4); the next key opens the next dialog with no click in between.
  const struct {
    const char* key;
    TSubFormType kind;
    const char* close;
  } steps[] = {{"ctrl+r", sftRotate, "Escape"},
               {"ctrl+t", sftSize, "alt+F4"},
               {"ctrl+f", sftFormat, "Escape"},
               {"ctrl+r", sftRotate, "alt+F4"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.key) + " then " + s.close);
    Keys(s.key);
    ASSERT_TRUE(WaitFor([&] { return Shown(s.kind) != nullptr; })) << "the shortcut opened nothing";
    QWidget* dialog = Main()->ToolDialog(s.kind);
    Keys(s.close);
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible() && Main()->isEnabled(); }));
    EXPECT_TRUE(WaitFor([&] {
      return Main()->isActiveWindow() && QApplication::focusWidget() == list->iconView();
    })) << "the keys went to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  }
}

// A delete asked about and cancelled leaves the list as it was: its keys act on the selection
// at once.
TEST_F(WindowManagerDialogs, TheListsKeysWorkAfterACancelledDelete) {
  ASSERT_NO_FATAL_FAILURE(StartWithAFileSelected());
  // The question runs its own event loop: it is answered from inside it, by Escape typed once
  // it has the keys.
  auto cancelDelete = [&] {
    bool asked = false;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* question = QApplication::activeModalWidget();
      if (!question || question->objectName() != QLatin1String("VM_DelQ_Form") || !question->isActiveWindow())
        return;
      answer.stop();
      asked = true;
      Keys("Escape");
    });
    answer.start();
    // Keys typed before the window manager has given the window the keyboard back (after the
    // question or a dialog went) go nowhere, on any desktop.
    ASSERT_TRUE(WaitFor([&] {
      return Main()->isActiveWindow() && QApplication::focusWidget() == list->iconView();
    })) << "the list did not get the keys back";
    Keys("Delete");
    ASSERT_TRUE(WaitFor([&] { return asked && !QApplication::activeModalWidget(); }))
        << "Delete asked nothing";
    EXPECT_TRUE(QFileInfo::exists(files[0]));
    EXPECT_TRUE(WaitFor([&] {
      return Main()->isActiveWindow() && QApplication::focusWidget() == list->iconView();
    })) << "the list did not get the keys back";
  };
  for (const auto& [key, kind] : {std::pair{"ctrl+r", sftRotate}, std::pair{"ctrl+t", sftSize}}) {
    SCOPED_TRACE(key);
    ASSERT_NO_FATAL_FAILURE(cancelDelete());
    Keys(key);
    ASSERT_TRUE(WaitFor([&] { return Shown(kind) != nullptr; })) << "the shortcut opened nothing";
    QWidget* dialog = Main()->ToolDialog(kind);
    Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return !dialog->isVisible() && Main()->isEnabled(); }));
  }
  // F2 starts renaming the selected file in the list.
  ASSERT_NO_FATAL_FAILURE(cancelDelete());
  Keys("F2");
  EXPECT_TRUE(WaitFor([&] {
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return editor && list->isAncestorOf(editor);
  })) << "F2 started no rename";
  Keys("Escape");
}

}  // namespace
}  // namespace vmtest
