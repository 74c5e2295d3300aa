#pragma once
// The viewer started with its browser over a temporary folder, and a host that records what
// the browser asks of the image routines and the main window.
#include <QCoreApplication>
#include <QImage>
#include <QStringList>
#include <QThread>
#include <functional>

#include "QtPrint.h"
#include "TestEnv.h"
#include "ViewerFixture.h"
#include "shell/ShellLink.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ShellTreeView.h"
#include "viewer/VM_BrowserHost.h"
#include "viewer/VM_NorView_Unit.h"

namespace vmtest {

class RecordingHost : public viewer::TBrowserHost {
public:
  QStringList calls;   // "OpenImage <path>", "ToolButton4Click", "ClearViewBitmap", ...
  QStringList opened;  // paths given to OpenImage
  std::function<void(const QString&)> onOpen;  // runs inside OpenImage (may throw)
  std::function<bool(const QString&, vcl::TBitmap&)> korvale;

  void OpenImage(const QString& path) override;
  void SetBanerImage() override { calls << "SetBanerImage"; }
  bool GetKorvaleImg(const QString& path, vcl::TBitmap& bitmap) override {
    // The list's provider thread asks too: it gets the real answer, and only the GUI
    // thread's calls are recorded.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
      return TBrowserHost::GetKorvaleImg(path, bitmap);
    calls << "GetKorvaleImg " + path;
    return korvale ? korvale(path, bitmap) : false;
  }
  void SetImgListBox(const QString&) override {}
  void SetGifThread(bool) override {}
  void StopGifAnimation() override { calls << "StopGifAnimation"; }
  void BtnSteate(viewer::TBtnSteate, bool) override {}
  void ToolButton4Click() override { calls << "ToolButton4Click"; }
  void ToolButton5Click() override { calls << "ToolButton5Click"; }
  void SetToolButton(bool empty) override { calls << QStringLiteral("SetToolButton %1").arg(empty); }
  void ClearViewBitmap() override { calls << "ClearViewBitmap"; }
  void HideNavigator() override { calls << "HideNavigator"; }
  void RBLayerInit() override { calls << "RBLayerInit"; }
  void PreviewInit() override { calls << "PreviewInit"; }
  void FocusImageView() override {}
  void SetPageInfo(int) override {}
  void ShowFileInfo() override { calls << "ShowFileInfo"; }
};

class BrowserTest : public ViewerTest {
protected:
  void SetUp() override;
  void TearDown() override;

  viewer::TVM_NorView_Form& Form() const { return *viewer::VM_NorView_Form; }
  shell::ShellListView& List() const { return *viewer::VM_NorView_Form->ShellList; }
  // Shows a folder in tree, list and box.
  void Browse(const QString& folder);
  QString Put(const QString& name, const QByteArray& bytes = "x");
  QString PutImage(const QString& name, int w = 16, int h = 8);
  QString PutDir(const QString& name);
  int Row(const QString& path) const { return List().model()->rowOfPath(path); }

  QString dir;  // the temporary folder, without trailing "/"
  RecordingHost host;
};

}  // namespace vmtest
