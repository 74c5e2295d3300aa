#pragma once
// Helpers of the viewer tests: a running viewer (controller and main window, no event loop),
// the settings store, and catalogues of our own.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>

#include "CallLog.h"
#include "i18n/GnuGetText.h"
#include "viewer/VM_Application.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_StartUp.h"
#include "win/Registry.h"

namespace vmtest {

// Values under Software\Vemmix\ as the store holds them.
inline bool StoredExists(const QString& name, const QString& key = viewer::kVemmixKey) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  return reg.OpenKeyReadOnly(key) && reg.ValueExists(name);
}
inline int StoredInt(const QString& name) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  EXPECT_TRUE(reg.OpenKeyReadOnly(viewer::kVemmixKey));
  EXPECT_EQ(reg.GetDataType(name), win::rdInteger) << name.toStdString();
  return reg.ValueExists(name) ? reg.ReadInteger(name) : -12345;
}
inline QString StoredString(const QString& name, const QString& key = viewer::kVemmixKey) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  EXPECT_TRUE(reg.OpenKeyReadOnly(key));
  EXPECT_EQ(reg.GetDataType(name), win::rdString) << name.toStdString();
  return reg.ReadString(name);
}
inline void Store(const QString& name, int v) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(viewer::kVemmixKey, true));
  reg.WriteInteger(name, v);
}
inline void Store(const QString& name, const QString& v) {
  win::TRegistry reg(win::HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey(viewer::kVemmixKey, true));
  reg.WriteString(name, v);
}

// A locale folder with catalogues of the given languages ("en_US", "ja"), each translating
// a few of the viewer's texts.
QString MakeViewerCatalogues(const QStringList& languages);

// The viewer as main() starts it, without the event loop; error boxes are recorded.
class ViewerTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  void Start();  // StartViewer, once
  QAction* Item(const char* name) const { return viewer::VM_DM->Item(QString::fromLatin1(name)); }
  bool Noted(const QString& call) const { return vmtest::CallLog().contains(call); }

  QStringList errors;  // texts of the error boxes
  bool started = false;
};

}  // namespace vmtest
