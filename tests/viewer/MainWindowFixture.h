#pragma once
// The running viewer seen from its main window: controls by name and what the window's
// placeholders and the controller noted.
#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "TestEnv.h"
#include "ViewerFixture.h"
#include "viewer/VM_Pending_Main.h"

namespace vmtest {

class MainWindowTest : public ViewerTest {
protected:
  void SetUp() override {
    ViewerTest::SetUp();
    Store("Language", QStringLiteral("ko-KR"));  // captions in their source form
    viewer::pending::UndoCountAnswer() = 0;
    viewer::pending::RedoCountAnswer() = 0;
    viewer::pending::SubImageCountAnswer() = 0;
    viewer::pending::FailNext().clear();
    SetArgument(QString());
  }
  void TearDown() override {
    ViewerTest::TearDown();
    viewer::TVM_Main_Form::SetParamStr1(nullptr);
  }
  // The command line's first argument for the next start.
  void SetArgument(const QString& a) { viewer::TVM_Main_Form::SetParamStr1(&a); }

  static viewer::TVM_Main_Form* Main() { return viewer::VM_Main_Form; }
  template <class T = QWidget>
  static T* Control(const char* name) {
    T* w = Main()->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static QToolButton* Button(const char* name) { return Control<QToolButton>(name); }
  static bool Shown(const char* name) { return Control(name)->isVisibleTo(Main()); }
  // An existing file to stand for an image.
  static QString ImageFile(const char* name = "photo.jpg") {
    return QString::fromStdString(WriteFile(MakeTempDir("img") + name, "not decoded here"));
  }
};

}  // namespace vmtest
