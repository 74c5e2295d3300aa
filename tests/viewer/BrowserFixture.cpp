#include "BrowserFixture.h"

#include <QDir>
#include <QFile>

#include "viewer/VM_DM_Unit.h"

namespace vmtest {

void RecordingHost::OpenImage(const QString& path) {
  calls << "OpenImage " + path;
  opened << path;
  // As the real open does: the current file, and the list selects it.
  viewer::VM_DM->FOrijinal_FilePath = path;
  viewer::VM_DM->SetFileFocus(path);
  if (onOpen) onOpen(path);
}

void BrowserTest::SetUp() {
  ViewerTest::SetUp();
  dir = QString::fromStdString(MakeTempDir("browse"));
  dir.chop(1);
  Store("Language", QStringLiteral("ko-KR"));  // the texts in their source form
  Store("onlyImage", 0);                       // every file listed, hidden ones not
  Store("hideFile", 0);
  Start();
  viewer::SetBrowserHost(&host);
}

void BrowserTest::TearDown() {
  viewer::SetBrowserHost(nullptr);
  ViewerTest::TearDown();
}

void BrowserTest::Browse(const QString& folder) { ASSERT_TRUE(Form().JamShellLink->setPath(folder)); }

QString BrowserTest::Put(const QString& name, const QByteArray& bytes) {
  QFile f(dir + '/' + name);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return f.fileName();
}

QString BrowserTest::PutImage(const QString& name, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QString path = dir + '/' + name;
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  return path;
}

QString BrowserTest::PutDir(const QString& name) {
  QDir(dir).mkdir(name);
  return dir + '/' + name;
}

}  // namespace vmtest
