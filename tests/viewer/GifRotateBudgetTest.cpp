// Rotate-and-save of a GIF whose frames do not all fit the frame budget: the file is never
// written back with frames left out.
#include <QFile>
#include <QToolButton>

#include "MainWindowFixture.h"
#include "gr32/GR32.h"
#include "imaging/ImagingLimits.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

class GifRotateBudget : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Start();
    VM_DM->OnMsgBox = [this](const QString& msg, TMsgOption) {
      messages << msg;
      return true;
    };
  }
  void TearDown() override {
    imaging::SetMaxImagePixels(0);
    MainWindowTest::TearDown();
  }
  QStringList messages;
};

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(GifRotateBudget, AGifWhoseFramesPassTheBudgetIsRefusedAndStaysAsItWas) {
  VM_DM->FModiImageFolder_Op = 1;  // no backup copy: the file itself is all there is
  const QString path = QString::fromStdString(vmtest::MakeTempDir("gifbudget")) + "many.gif";
  vcl::TGIFImage gif;
  for (int i = 0; i < 5; ++i) {
    gr32::TBitmap32 b;
    b.SetSize(8, 6);
    b.Clear(0xFF000000u | uint32_t(0x30 * i));
    vcl::TBitmap frame;
    frame.Assign(&b);
    gif.Add(frame);
  }
  gif.SaveToFile(QFile::encodeName(path).toStdString());
  const QByteArray before = Bytes(path);
  // 8 x 6 frames take 192 bytes each as 32-bit pictures: two fit in 2 x 192 bytes.
  imaging::SetMaxImagePixels(8 * 6 * 2);
  VM_DM->FOrijinal_FilePath = path;
  QToolButton* turn = Button("ToolButton15");
  turn->setEnabled(true);
  turn->click();
  EXPECT_EQ(Bytes(path), before) << "no frame is lost";
  ASSERT_EQ(errors.size(), 1) << messages.join(" | ").toStdString();
  // "GIF image is too large: ...", by its kind in the user's language, with the file.
  EXPECT_TRUE(errors[0].contains(QStringLiteral("이미지가 처리할 수 있는 크기보다 큽니다.")) &&
              errors[0].contains(path))
      << errors[0].toStdString();

  // Within the budget the same file turns, every frame.
  imaging::SetMaxImagePixels(0);
  errors.clear();
  turn->click();
  EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
  vcl::TGIFImage turned;
  turned.LoadFromFile(QFile::encodeName(path).toStdString());
  EXPECT_EQ(turned.Count(), 5);
  EXPECT_EQ(turned.Width(), 6);
}

}  // namespace
