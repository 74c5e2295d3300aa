// The browser view: tree and list over a folder, status texts, selection and preview, the
// thumbnail size, background colours, history, double-click actions and the provider.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "BrowserFixture.h"
#include "MainWindowFixture.h"
#include "OrientedPictures.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "shell/ShellAddressBox.h"
#include "shell/ShellVerbs.h"
#include "shell/ThumbnailCache.h"
#include "shell/ThumbnailService.h"
#include "vcl/Graphics.h"
#include "viewer/KeyRouter.h"
#include "viewer/VM_DM_Unit.h"

using namespace viewer;
using vmtest::BrowserTest;

namespace {
void ClickRow(shell::ShellListView& list, int row, Qt::KeyboardModifiers mods = {}) {
  const QRect r = list.iconView()->visualRect(list.model()->index(row, 0));
  QTest::mouseClick(list.iconView()->viewport(), Qt::LeftButton, mods, r.center());
}
}  // namespace

TEST_F(BrowserTest, TreeListAndBoxShowTheFolderAndTheCountLeavesOutTheParent) {
  PutDir("sub");
  PutImage("a.png");
  Put("b.txt");
  Browse(dir);
  EXPECT_EQ(Form().ShellTree->selectedFolder(), dir);
  EXPECT_EQ(Form().JamShellCombo1->path(), dir);
  EXPECT_EQ(Form().ListPath(), dir + "/");
  EXPECT_EQ(host.StatusPanel(3), "총 3 개체");
  Browse(dir + "/sub");
  EXPECT_EQ(host.StatusPanel(3), "총 0 개체");  // only its parent entry
  EXPECT_EQ(Form().ShellTree->selectedFolder(), dir + "/sub");
}

TEST_F(BrowserTest, InTheWindowsFirstSizeTheAddressBoxHasRoomAndBothHistoryButtonsShow) {
  viewer::VM_Main_Form->resize(931, 604);
  viewer::VM_Main_Form->show();
  QApplication::processEvents();
  ASSERT_TRUE(Form().isVisible());
  EXPECT_GE(Form().JamShellCombo1->width(), 160);
  for (QWidget* button :
       {static_cast<QWidget*>(Form().ToolButton1), static_cast<QWidget*>(Form().ToolButton2)})
    EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
}

TEST_F(BrowserTest, OneFileClickedPreviewsItSeveralKeepThePreviewAndShowTheirSize) {
  const QString a = PutImage("a.png");
  Put("b.txt", QByteArray(1000, 'b'));
  Put("c.txt", QByteArray(2000, 'c'));
  Browse(dir);
  VM_Main_Form->resize(1200, 800);
  List().setViewStyle(shell::ViewStyle::Icon);
  ClickRow(List(), Row(a));
  EXPECT_EQ(host.opened, QStringList({a}));
  EXPECT_EQ(Form().ShellBrowser().objectName(), a);
  EXPECT_TRUE(VM_DM->FSelImage);
  host.calls.clear();
  ClickRow(List(), Row(dir + "/b.txt"), Qt::ControlModifier);
  ClickRow(List(), Row(dir + "/c.txt"), Qt::ControlModifier);
  EXPECT_EQ(List().selCount(), 3);
  EXPECT_FALSE(host.calls.contains("SetBanerImage"));  // the preview stays
  EXPECT_TRUE(host.opened.size() == 1);
  const qint64 bytes = QFileInfo(a).size() + 3000;
  EXPECT_EQ(host.StatusPanel(2), "선택된 개체: 3(" + shell::formatByteSize(bytes) + ")");
  // A click on the background clears the selection and the preview.
  QTest::mouseClick(List().iconView()->viewport(), Qt::LeftButton, {},
                    QPoint(List().width() - 5, List().height() - 5));
  EXPECT_EQ(List().selCount(), 0);
  EXPECT_TRUE(host.calls.contains("SetBanerImage"));
}

// The keys that move the selection far (End, Home, Page Down) preview the file they reach,
// as the arrows do.
TEST_F(BrowserTest, KeysThatMoveTheSelectionFarPreviewTheFileTheyReach) {
  const QString a = PutImage("a.png");
  PutImage("b.png");
  const QString c = PutImage("c.png");
  Browse(dir);
  List().setViewStyle(shell::ViewStyle::Icon);
  ClickRow(List(), Row(a));
  const struct {
    Qt::Key key;
    QString reached;
  } keys[] = {{Qt::Key_End, c}, {Qt::Key_Home, dir}};  // Home reaches the parent entry
  for (const auto& k : keys) {
    host.opened.clear();
    QTest::keyClick(List().iconView(), k.key);
    if (k.reached == dir) {
      EXPECT_TRUE(host.opened.isEmpty()) << k.key;
    } else {
      EXPECT_EQ(host.opened, QStringList{k.reached}) << k.key;
    }
  }
}

TEST_F(BrowserTest, ThumbnailSizesFromSliderValuesButtonsAndClicks) {
  struct {
    int value;
    QSize size;
  } cases[] = {{0, {70, 70}}, {30, {100, 100}}, {99, {169, 169}}, {100, {245, 220}}};
  for (const auto& c : cases) {
    EXPECT_EQ(TVM_NorView_Form::ThumbnailSizeFor(c.value), c.size) << c.value;
    Form().Image_Scroll->setValue(c.value);
    Form().Image_ScrollStopTracking();
    EXPECT_EQ(List().thumbnailSize(), c.size) << c.value;
  }
  // A press puts the value at the pressed column and applies it like a drag.
  QTest::mousePress(Form().Image_Scroll, Qt::LeftButton, {}, QPoint(37, 10));
  QTest::mouseRelease(Form().Image_Scroll, Qt::LeftButton, {}, QPoint(37, 10));
  EXPECT_EQ(Form().Image_Scroll->value(), 37);
  EXPECT_EQ(List().thumbnailSize(), QSize(107, 107));
  // The buttons step by 20 and stop at the ends.
  Form().Image_Scroll->setValue(90);
  QTest::mousePress(Form().Plus_Image, Qt::LeftButton);
  EXPECT_EQ(List().thumbnailSize(), QSize(245, 220));
  QTest::mouseRelease(Form().Plus_Image, Qt::LeftButton);
  Form().Image_Scroll->setValue(10);
  QTest::mousePress(Form().Minus_Image, Qt::LeftButton);
  EXPECT_EQ(Form().Image_Scroll->value(), 0);
  EXPECT_EQ(List().thumbnailSize(), QSize(70, 70));
}

TEST_F(BrowserTest, BackgroundColoursAndTheCustomColourDialog) {
  QList<QColor> asked;
  QColor answer;  // cancelled
  Form().OnChooseColor = [&](const QColor& initial) {
    asked << initial;
    return answer;
  };
  Form().Image9Click();
  EXPECT_EQ(List().backgroundColor(), QColor(0xE6, 0xE7, 0xEA));  // $EAE7E6 is blue, green, red
  EXPECT_EQ(Form().ShellList_Sel_Image->parentWidget(), Form().Gray_Panel);
  EXPECT_EQ(VM_DM->FBGColorUser_Color_Op, 0xEAE7E6);
  EXPECT_EQ(vmtest::StoredInt("bgcolor_seluser"), slbcGray);
  EXPECT_EQ(List().thumbnailBorderColor(), QColor(0xE6, 0xE7, 0xEA));
  Form().Image11Click();  // custom, cancelled: nothing changes
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(List().backgroundColor(), QColor(0xE6, 0xE7, 0xEA));
  EXPECT_EQ(Form().ShellList_Sel_Image->parentWidget(), Form().Gray_Panel);
  answer = QColor(0x10, 0x20, 0x30);
  Form().Image11Click();
  EXPECT_EQ(List().backgroundColor(), answer);
  EXPECT_EQ(Form().ShellList_Sel_Image->parentWidget(), Form().Custom_Panel);
  EXPECT_EQ(VM_DM->FBGColorUser_Color_Op, 0x302010);
  Form().Image10Click();
  EXPECT_EQ(List().backgroundColor(), QColor(Qt::black));
  // The stored custom colour without asking (the main window's first show).
  VM_DM->FBGColorUser_Color_Op = 0x0000FF;
  Form().SetShellListBackColor(slbcCustom, false);
  EXPECT_EQ(List().backgroundColor(), QColor(Qt::red));
  EXPECT_EQ(vmtest::StoredInt("bgcolor_seluser"), 3);
  EXPECT_EQ(asked.size(), 2);
}

TEST_F(BrowserTest, HistoryBackOnlyPastEntryTwoAndTheMenuListsNewestFirst) {
  const QString a = PutDir("a"), b = PutDir("b"), c = PutDir("c");
  Browse(a);
  const int first = Form().ShellTree->history().position();
  Browse(b);
  Browse(c);
  const QStringList entries = Form().ShellTree->history().entries();
  ASSERT_GE(first, 2);
  EXPECT_EQ(entries.mid(entries.size() - 3), QStringList({a, b, c}));

  Form().pathPopupMenu->popup(QPoint(0, 0));  // rebuilt as it opens
  const QList<QAction*> items = Form().pathPopupMenu->actions();
  ASSERT_EQ(items.size(), entries.size() - 2 - entries.mid(2).count(QString()));
  EXPECT_EQ(items.first()->text(), c);
  EXPECT_TRUE(items.first()->isChecked());
  EXPECT_FALSE(items[1]->isChecked());
  items[2]->trigger();  // a
  Form().pathPopupMenu->hide();
  EXPECT_EQ(Form().ListPath(), a + "/");
  EXPECT_EQ(Form().ShellTree->history().count(), entries.size());  // a move, not a visit

  Form().ToolButton1->click();  // forward
  EXPECT_EQ(Form().ListPath(), b + "/");
  Form().ToolButton2->click();  // back
  EXPECT_EQ(Form().ListPath(), a + "/");
  // Back stops at entry 2.
  while (Form().ShellTree->history().position() > 2) Form().ToolButton2->click();
  const QString oldest = Form().ListPath();
  Form().ToolButton2->click();
  EXPECT_EQ(Form().ShellTree->history().position(), 2);
  EXPECT_EQ(Form().ListPath(), oldest);
}

namespace {
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  void open(const QUrl& url) { urls << url; }
};
}  // namespace

TEST_F(BrowserTest, DoubleClickGoesUpEntersOpensOrHandsTheFileToItsProgram) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  const QString sub = PutDir("sub");
  const QString inner = sub + "/x.jpg";
  QImage(8, 8, QImage::Format_RGB32).save(inner);
  const QString img = PutImage("a.png");
  const QString doc = Put("notes.txt", "hello");
  Browse(dir);

  List().setSelectedIndex(Row(img));
  Form().ShellListDblClick();
  EXPECT_EQ(host.calls.last(), "ToolButton4Click");
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, img);
  VM_DM->FShellListDbClick_Op = true;
  Form().ShellListDblClick();
  EXPECT_EQ(host.calls.last(), "ToolButton5Click");

  List().setSelectedIndex(Row(doc));
  Form().ShellListDblClick();
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls.first(), QUrl::fromLocalFile(doc));

  // A file gone since it was listed does nothing.
  QFile::remove(doc);
  host.calls.clear();
  Form().ShellListDblClick();
  EXPECT_TRUE(host.calls.isEmpty());
  EXPECT_EQ(catcher.urls.size(), 1);

  // A folder is entered and its first image previewed; the parent entry goes back up.
  List().setSelectedIndex(Row(sub));
  Form().ShellListDblClick();
  EXPECT_EQ(Form().ListPath(), sub + "/");
  EXPECT_EQ(host.opened.last(), inner);
  EXPECT_EQ(List().selectedFileNames(), QStringList({inner}));
  List().setSelectedIndex(0);
  Form().ShellListDblClick();
  EXPECT_EQ(Form().ListPath(), dir + "/");
  QDesktopServices::unsetUrlHandler("file");
}

TEST_F(BrowserTest, EditingANameTakesEnterFromTheOpenCommand) {
  PutImage("a.png");
  Browse(dir);
  QAction* open = VM_DM->Item("N1110");
  List().setSelectedIndex(1);
  ASSERT_TRUE(List().editSelectedCaption());
  EXPECT_FALSE(IsKey(ShortCut(open)));
  QTest::keyRelease(List().iconView(), Qt::Key_Return);
  EXPECT_EQ(ShortCut(open), QKeyCombination(Qt::Key_Return));
}

TEST_F(BrowserTest, RenamingInTheListKeepsTheCurrentFileUnderItsNewName) {
  // Save As and the other commands of the current file must not go to the old, missing path.
  const QString a = PutImage("a.png"), other = PutImage("other.png");
  const QString sub = PutDir("sub");
  Browse(dir);
  auto rename = [&](const QString& path, const QString& name) {
    ASSERT_TRUE(List().model()->setData(List().model()->index(Row(path), 0), name, Qt::EditRole));
  };
  VM_DM->FOrijinal_FilePath = a;
  rename(other, "else.png");
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, a);
  rename(a, "b.png");
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, dir + "/b.png");
  VM_DM->FOrijinal_FilePath = sub + "/in.png";
  rename(sub, "moved");
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, dir + "/moved/in.png");
}

TEST_F(BrowserTest, TheProviderDrawsOnlyWhatTheImageLibraryAloneReads) {
  const QString psd = Put("layers.psd", "8BPS");
  const QString tga = Put("odd.tga", "not a picture any class reads");
  const QString jpg = PutImage("photo.jpg");
  host.korvale = [](const QString&, vcl::TBitmap& bitmap) {
    bitmap.SetPixelFormat(vcl::pf24bit);
    bitmap.SetSize(4, 2);
    bitmap.Canvas().Brush().Color = rtl::clRed;
    bitmap.Canvas().FillRect(rtl::Rect(0, 0, 4, 2));
    return true;
  };
  QImage out;
  EXPECT_FALSE(TVM_NorView_Form::ProvideThumbnail(jpg, 70, 70, out));  // the list's own readers do it
  EXPECT_TRUE(out.isNull());
  ASSERT_TRUE(TVM_NorView_Form::ProvideThumbnail(psd, 70, 50, out));
  EXPECT_EQ(out.size(), QSize(70, 35));  // fills the box one way, in the picture's proportions
  EXPECT_EQ(QColor(out.pixel(60, 30)), QColor(Qt::red));
  ASSERT_TRUE(TVM_NorView_Form::ProvideThumbnail(tga, 30, 30, out));  // the picture class failed first
  EXPECT_TRUE(host.calls.contains("GetKorvaleImg " + tga));
  host.korvale = {};
  EXPECT_FALSE(TVM_NorView_Form::ProvideThumbnail(psd, 70, 50, out));
}

TEST_F(BrowserTest, ListThumbnailsShowThePictureOfEveryFormatTheViewerOpens) {
  imaging::InitializeImaging();
  // 200 by 100, red on the left half and blue on the right.
  imaging::TImageData data;
  ASSERT_TRUE(imaging::NewImage(200, 100, imaging::ifA8R8G8B8, data));
  auto* px = static_cast<uint32_t*>(data.Bits);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) px[y * 200 + x] = x < 100 ? 0xFFFF0000u : 0xFF0000FFu;
  QStringList paths;
  for (const char* ext : {"dds", "hdr", "pfm", "pam", "jng"}) {
    paths << dir + "/pic." + ext;
    ASSERT_TRUE(imaging::SaveImageToFile(paths.last().toStdString(), data)) << ext;
  }
  imaging::FreeImage(data);
  // A 1-bit palette PNG larger than the thumbnail.
  QImage mono(200, 100, QImage::Format_Mono);
  mono.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) mono.setPixel(x, y, x < 100 ? 0 : 1);
  paths << dir + "/mono.png";
  ASSERT_TRUE(mono.save(paths.last(), "PNG"));

  host.korvale = [this](const QString& path, vcl::TBitmap& bitmap) {
    return host.TBrowserHost::GetKorvaleImg(path, bitmap);
  };
  shell::ThumbnailService::setProvider(&TVM_NorView_Form::ProvideThumbnail);
  auto check = [](const QImage& thumb) {
    EXPECT_EQ(thumb.size(), QSize(70, 35));
    if (thumb.size() != QSize(70, 35)) return;
    const QColor left(thumb.pixel(15, 17)), right(thumb.pixel(55, 17));
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);
  };
  // Asked of the list's service: drawn on its provider thread, through the library's own
  // state on that thread, while this thread keeps the library it set up.
  {
    shell::ThumbnailService service(1);
    for (const QString& path : paths)
      service.request(
          shell::ThumbnailKey{path, QSize(70, 70), QFileInfo(path).lastModified().toMSecsSinceEpoch()}, 0);
    ASSERT_TRUE(service.waitForIdle(30000));
    for (const QString& path : paths) {
      SCOPED_TRACE(path.toStdString());
      check(service.cached(
          shell::ThumbnailKey{path, QSize(70, 70), QFileInfo(path).lastModified().toMSecsSinceEpoch()}));
    }
  }
  // Made now, on this thread.
  shell::ThumbnailService service(1);
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    check(service.thumbnailSync(path, QSize(70, 70)));
  }
}

// A selection reads no pixels: the size comes from the header (these files have nothing
// after it), the preview from the thumbnail workers once it is made.
TEST_F(BrowserTest, TheSelectionTakesTheSizeFromTheHeaderAndThePreviewWhenItsThumbnailComes) {
  viewer::SetBrowserHost(nullptr);  // the real image routines
  const auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); };
  const auto le32 = [&](int v) { return le16(v & 0xFFFF) + le16((v >> 16) & 0xFFFF); };
  const auto be16 = [](int v) { return QByteArray(1, char((v >> 8) & 0xFF)) + char(v & 0xFF); };
  const auto be32 = [&](int v) { return be16((v >> 16) & 0xFFFF) + be16(v & 0xFFFF); };
  const QByteArray spoilt(64, '\x5A');
  const QByteArray sof = QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08", 7) + be16(100) + be16(200) +
                         QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  // Whole headers; the pixel data are spoilt or missing.
  const auto entry = [&](int tag, int type, int value) {
    return le16(tag) + le16(type) + le32(1) + le32(value);
  };
  const QByteArray tiff = QByteArray("II*\0\x08\0\0\0\x08\0", 10) + entry(256, 3, 50) + entry(257, 3, 60) +
                          entry(258, 3, 8) + entry(262, 3, 1) + entry(273, 4, 200) + entry(274, 3, 8) +
                          entry(278, 3, 60) + entry(279, 4, 3000) + le32(0);
  const QByteArray pcx = QByteArray("\x0a\x05\x01\x08", 4) + le16(0) + le16(0) + le16(9) + le16(4) +
                         QByteArray(53, '\0') + '\x01' + le16(10) + le16(1) + QByteArray(58, '\0');
  const struct {
    const char* name;
    QByteArray bytes;
    int width, height;  // as shown
  } cases[] = {
      {"a.jpg", vmtest::Tagged(sof, 6) + spoilt, 100, 200},  // turned upright
      {"b.png",
       QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + be32(300) + be32(20) +
           QByteArray("\x08\x02\0\0\0", 5) + be32(0) + spoilt,
       300, 20},
      {"c.bmp", "BM" + le32(54) + le32(0) + le32(54) + le32(40) + le32(40) + le32(-30) + le16(1) + le16(24),
       40, 30},
      {"d.psd",
       QByteArray("8BPS\0\x01\0\0\0\0\0\0\0\x03", 14) + be32(12) + be32(34) + be16(8) + be16(3) + spoilt, 34,
       12},
      {"e.tif", tiff + spoilt, 60, 50},
      {"f.tga", QByteArray("\0\0\x02\0\0\0\0\0\0\0\0\0", 12) + le16(21) + le16(22) + QByteArray("\x18\0", 2),
       21, 22},
      {"g.pcx", pcx + spoilt, 10, 5},
      {"h.jpeg", sof + spoilt, 200, 100},
  };
  for (const auto& c : cases) Put(c.name, c.bytes);
  const QString photo = Put("p.jpg", vmtest::Tagged(vmtest::JpegOf(vmtest::Quadrants()), 6));
  const QString later = Put("q.jpg", vmtest::JpegOf(vmtest::Quadrants()));
  const QString text = Put("z.txt", "no picture");
  VM_Main_Form->resize(1200, 800);
  VM_Main_Form->show();
  Browse(dir);
  List().setViewStyle(shell::ViewStyle::Icon);
  QApplication::processEvents();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClickRow(List(), Row(dir + '/' + c.name));
    EXPECT_EQ(VM_DM->getFilePath(), dir + '/' + c.name);
    EXPECT_EQ(VM_DM->FBitmap_Width, c.width);
    EXPECT_EQ(VM_DM->FBitmap_Height, c.height);
    EXPECT_EQ(host.StatusPanel(1), QStringLiteral("이미지 크기:%1 x %2").arg(c.width).arg(c.height));
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

  auto* preview = dynamic_cast<TPreviewImgView*>(VM_DM->Views.Preview);
  ASSERT_NE(preview, nullptr);
  ASSERT_GT(preview->ViewWidth(), 32);
  shell::ThumbnailService& service = shell::ThumbnailService::instance();
  ASSERT_TRUE(service.waitForIdle(30000));
  ClickRow(List(), Row(photo));
  EXPECT_EQ(VM_DM->FBitmap_Width, 16);
  EXPECT_TRUE(preview->Bitmap().Empty()) << "nothing under the photo's name until its thumbnail comes";
  EXPECT_TRUE(preview->ThumbnailWaiting());
  ASSERT_TRUE(service.waitForIdle(30000));
  EXPECT_FALSE(preview->ThumbnailWaiting());
  EXPECT_EQ(preview->Bitmap().Width(), 16);
  EXPECT_EQ(vmtest::Corners(preview->Bitmap().ToQImage()), "GRWB") << "upright";

  // A thumbnail that comes after the selection went on to a file without a picture is dropped.
  service.hold();
  ClickRow(List(), Row(later));
  EXPECT_TRUE(preview->ThumbnailWaiting());
  ClickRow(List(), Row(text));
  service.resume();
  ASSERT_TRUE(service.waitForIdle(30000));
  EXPECT_TRUE(preview->Bitmap().Empty());
  // Back on the photo: its thumbnail is made already and shows at once.
  ClickRow(List(), Row(photo));
  EXPECT_EQ(vmtest::Corners(preview->Bitmap().ToQImage()), "GRWB");

  // A print before the thumbnail came prints the thumbnail all the same.
  QImage printed;
  VM_DM->frxReport1.OnPreview = [&](QWidget* w) {
    printed = VM_DM->frxReport1.FindObject("Picture1")->Picture;
    QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
  };
  service.hold();
  const QString another = Put("r.jpg", vmtest::Tagged(vmtest::JpegOf(vmtest::Quadrants()), 8));
  List().refresh();
  QApplication::processEvents();
  ClickRow(List(), Row(another));
  ASSERT_TRUE(preview->Bitmap().Empty());
  VM_DM->N185Click(nullptr);
  service.resume();
  EXPECT_EQ(vmtest::Corners(printed), "BWRG");
}

namespace {

QByteArray Le16(int v) { return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF); }
QByteArray Le32(int v) { return Le16(v & 0xFFFF) + Le16((v >> 16) & 0xFFFF); }

// The JPEG with an Exif segment whose thumbnail directory points at `thumbnail`, a small JPEG.
QByteArray WithExifThumbnail(const QByteArray& jpeg, const QByteArray& thumbnail) {
  QByteArray tiff("II*\0\x08\0\0\0", 8);
  tiff += Le16(0) + Le32(14);  // the main directory: empty, the thumbnail's next at 14
  tiff += Le16(2) + Le16(0x201) + Le16(4) + Le32(1) + Le32(44) + Le16(0x202) + Le16(4) + Le32(1) +
          Le32(int(thumbnail.size())) + Le32(0);
  tiff += thumbnail;  // at 14 + 2 + 2 * 12 + 4 = 44
  const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
  const int length = int(exif.size()) + 2;
  return jpeg.left(2) + "\xFF\xE1" + char(length >> 8) + char(length & 0xFF) + exif + jpeg.mid(2);
}

QImage Plain(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

bool Near(QColor a, QColor b) {
  return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 60;
}

}  // namespace

// A step onto a file not previewed yet shows at once the best picture of it at hand (its Exif
// thumbnail, the list's thumbnail), scaled to the pane, and then the sharp preview: the pane is
// never empty in between.
TEST_F(BrowserTest, AStepShowsThePictureAtHandAtOnceAndTheSharpPreviewWhenItComes) {
  viewer::SetBrowserHost(nullptr);  // the real image routines
  const QString first = PutImage("a.png", 40, 30);
  const QString exif = Put("b.jpg", WithExifThumbnail(vmtest::JpegOf(Plain(400, 300, Qt::blue)),
                                                      vmtest::JpegOf(Plain(80, 60, Qt::magenta))));
  const QString listed = dir + "/c.png";
  ASSERT_TRUE(Plain(300, 200, Qt::green).save(listed));
  List().setViewStyle(shell::ViewStyle::Icon);  // no list thumbnails yet
  VM_Main_Form->resize(1200, 800);
  VM_Main_Form->show();
  Browse(dir);
  auto* preview = dynamic_cast<TPreviewImgView*>(VM_DM->Views.Preview);
  ASSERT_NE(preview, nullptr);
  gr32::TBitmap32& shown = preview->Bitmap();
  // Every change of the pane's picture, with whether it was empty.
  QList<bool> emptied;
  const rtl::TNotifyEvent paint = shown.OnChange;
  shown.OnChange = [&](rtl::TObject* sender) {
    emptied << shown.Empty();
    paint(sender);
  };
  const auto centre = [&] { return QColor(shown.ToQImage().pixel(shown.Width() / 2, shown.Height() / 2)); };
  shell::ThumbnailService& service = shell::ThumbnailService::instance();
  const struct {
    shell::ViewStyle style;
    QString to;
    QColor atHand;
  } steps[] = {
      {shell::ViewStyle::Icon, exif, Qt::magenta},       // no list thumbnail: the Exif one
      {shell::ViewStyle::Thumbnail, listed, Qt::green},  // the list's, from the thumbnail cache
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.to.toStdString());
    List().setViewStyle(step.style);
    QApplication::processEvents();
    ASSERT_TRUE(service.waitForIdle(30000));
    ClickRow(List(), Row(step.to == exif ? first : exif));
    ASSERT_TRUE(service.waitForIdle(30000));
    // The sharp preview cannot come yet.
    service.hold();
    emptied.clear();
    QTest::keyClick(List().iconView(), Qt::Key_Right);
    ASSERT_EQ(VM_DM->getFilePath(), step.to);
    ASSERT_FALSE(shown.Empty());
    EXPECT_TRUE(Near(centre(), step.atHand)) << centre().name().toStdString();
    EXPECT_LT(shown.Width(), preview->ViewWidth());
    EXPECT_TRUE(preview->ThumbnailWaiting());
    service.resume();
    ASSERT_TRUE(service.waitForIdle(30000));
    EXPECT_FALSE(preview->ThumbnailWaiting());
    EXPECT_TRUE(Near(centre(), step.to == exif ? QColor(Qt::blue) : QColor(Qt::green)));
    EXPECT_TRUE(shown.Width() == preview->ViewWidth() || shown.Height() == preview->ViewHeight())
        << "the sharp preview fills the pane";
    EXPECT_FALSE(emptied.contains(true));
  }
  shown.OnChange = paint;
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Opened on one photo, the viewer decodes nothing for the browser behind the picture: its list
// gets its thumbnails once it is on screen, and keeps them for the next start.
using StartedOnAPhoto = vmtest::MainWindowTest;
TEST_F(StartedOnAPhoto, TheHiddenBrowserMakesNoThumbnailsUntilItIsShown) {
  const QStringList pictures = PicturesInANewFolder({"a.png", "b.jpg", "c.png", "d.jpg"}, QSize(300, 200));
  SetArgument(pictures[1]);
  Start();
  ASSERT_TRUE(QTest::qWaitFor([] { return Main()->MadeNorView_Form() != nullptr; }, 30000));
  shell::ThumbnailService& service = shell::ThumbnailService::instance();
  QTest::qWait(300);
  EXPECT_TRUE(service.isIdle());
  const auto thumbnails = [&] {
    int n = 0;
    for (const QString& p : pictures)
      n += !service.largestCached(p, QFileInfo(p).lastModified().toMSecsSinceEpoch()).isNull();
    return n;
  };
  EXPECT_EQ(thumbnails(), 0);
  const QDir entries(shell::ThumbnailCache::root() + "/normal");
  EXPECT_TRUE(entries.isEmpty());
  // Esc: the browser on screen, in its thumbnail view.
  VM_DM->Esc2Click(nullptr);
  ASSERT_EQ(Main()->SelectState(), mfsNor);
  ASSERT_EQ(Main()->NorView_Form()->ShellList->viewStyle(), shell::ViewStyle::Thumbnail);
  ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails() == pictures.size(); }, 30000));
  ASSERT_TRUE(service.waitForIdle(30000));
  EXPECT_EQ(entries.entryList(QDir::Files).size(), pictures.size());
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

#include "BrowserTest.moc"
