// The keyboard after a tool dialog: the browser list that had it gets it back when the dialog
// closes, however it closes, so that the list's shortcuts work again at once.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "MainWindowFixture.h"
#include "shell/ShellListModel.h"
#include "viewer/VM_BatchFrame.h"

namespace vmtest {
namespace {

using namespace viewer;

class FocusReturn : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The floating control bar never takes the keyboard on a desktop, but the offscreen
    // platform activates every window it shows: it stays hidden here.
    Store("toolbar", 1);
    Start();
    files = ImagesInOneFolder({"a.png", "b.png"});
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));
    list = Main()->NorView_Form()->ShellList;
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowOfPath(files[0]) >= 0; }));
    list->setSelectedFileNames({files[0]});
    VM_DM->FSelImage = true;
    list->iconView()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), list->iconView());
  }
  // The key as the user types it: to whatever has the focus, else to the active window.
  static void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
  }
  QStringList files;
  shell::ShellListView* list = nullptr;
};

TEST_F(FocusReturn, TheListGetsTheKeysBackWhenABatchDialogCloses) {
  const struct {
    Qt::Key key;
    TSubFormType kind;
  } dialogs[] = {{Qt::Key_R, sftRotate}, {Qt::Key_T, sftSize}, {Qt::Key_F, sftFormat}};
  enum { TitleBar, Escape, EndOfRun } const ways[] = {TitleBar, Escape, EndOfRun};
  VM_DM->OnMsgBox = [](const QString&, TMsgOption) { return false; };  // "no" to replacing a file
  for (const auto& d : dialogs) {
    for (const auto way : ways) {
      SCOPED_TRACE(QString("dialog %1, way %2").arg(int(d.kind)).arg(int(way)).toStdString());
      Type(d.key, Qt::ControlModifier);
      auto* dialog = qobject_cast<TBatchDialogBase*>(Main()->ToolDialog(d.kind));
      ASSERT_NE(dialog, nullptr) << "the shortcut opened nothing";
      ASSERT_TRUE(dialog->isVisible());
      // Up and with the keyboard, as it is when the user closes it.
      ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog; }))
          << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                           : "none");
      switch (way) {
        case TitleBar:
          dialog->close();
          break;
        case Escape:
          Type(Qt::Key_Escape);
          break;
        case EndOfRun: {
          // Each dialog's command that runs the batch and closes it.
          auto* run = dialog->findChild<QWidget*>(QStringLiteral("Button1"));
          ASSERT_NE(run, nullptr);
          if (auto* button = qobject_cast<QAbstractButton*>(run)) button->click();
          break;
        }
      }
      ASSERT_FALSE(dialog->isVisible());
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list->iconView(); }))
          << "the keys went to "
          << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                          : std::string("nothing"));
      EXPECT_TRUE(Main()->isActiveWindow());
    }
  }
}

// Any window, not only the batch dialogs; and one that goes while another has come up over it
// leaves the keys with that other.
TEST_F(FocusReturn, OnlyTheWindowThatHasTheKeysHandsThemBack) {
  QDialog first, second;
  first.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &first; }));
  first.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list->iconView(); }));

  first.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &first; }));
  second.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &second; }));
  first.hide();
  QTest::qWait(50);
  EXPECT_TRUE(second.isActiveWindow());
}

}  // namespace
}  // namespace vmtest
