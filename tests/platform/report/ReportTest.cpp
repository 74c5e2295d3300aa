/*
 * Checks TReport: its default page layout and single picture object, how PictureRect fits a
 * picture into a client rectangle, and that RenderPage paints it there. It also checks that PDF
 * export succeeds or fails without touching other files, and that the preview's PDF action writes
 * a file. Temporary folders and file reads come from the vmtest helpers.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QTimer>

#include "TestEnv.h"
#include "report/Report.h"

using platform::TReport;

// The report has an object named Picture1 and none named Picture2, so it holds exactly one
// numbered picture.
TEST(Report, PageIsA4WithTenMillimetreMarginsAndOnePicture) {
  TReport r;
  const QPageLayout& l = r.PageLayout();
  EXPECT_EQ(l.pageSize().id(), QPageSize::A4);
  EXPECT_EQ(l.orientation(), QPageLayout::Portrait);
  EXPECT_EQ(l.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
  EXPECT_NE(r.FindObject("Picture1"), nullptr);
  EXPECT_EQ(r.FindObject("Picture2"), nullptr);
}

// Scale is the smaller of the two client-to-image ratios. For 100x50 in 200x200 that is min(2, 4)
// = 2, giving 200x100 placed at y (200 - 100) / 2 = 50. For 50x100 at origin 10,10 the result is
// 100x200 at x 10 + 50 = 60. For 10x10 into 300x100 the scale is 10, giving 100x100 at x 100.
TEST(Report, PictureFitsTheClientAreaCentredKeepingItsShape) {
  struct Case {
    QSizeF image;
    QRectF client;
    QRectF expected;
  } cases[] = {
      {{100, 50}, {0, 0, 200, 200}, {0, 50, 200, 100}},     // wide: full width, centred vertically
      {{50, 100}, {10, 10, 200, 200}, {60, 10, 100, 200}},  // tall: full height, centred across
      {{10, 10}, {0, 0, 300, 100}, {100, 0, 100, 100}},     // small pictures are enlarged too
      {{0, 10}, {0, 0, 300, 100}, {}},                      // an empty picture lands nowhere
  };
  for (const Case& c : cases)
    EXPECT_EQ(TReport::PictureRect(c.image, c.client), c.expected)
        << c.image.width() << "x" << c.image.height();
}

// By the fit rule above, the 100x50 picture becomes red rows 50 to 149 across the full width. The
// checks sample rows on both sides of the top and bottom edges.
TEST(Report, RendersThePictureCentredOnThePage) {
  TReport r;
  QImage pic(100, 50, QImage::Format_RGB32);
  pic.fill(Qt::red);
  r.Picture().Picture = pic;
  QImage page(200, 200, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    r.RenderPage(p, QRectF(0, 0, 200, 200));
  }
  EXPECT_EQ(page.pixel(100, 49), QColor(Qt::white).rgb());
  EXPECT_EQ(page.pixel(100, 51), QColor(Qt::red).rgb());
  EXPECT_EQ(page.pixel(0, 148), QColor(Qt::red).rgb());
  EXPECT_EQ(page.pixel(100, 151), QColor(Qt::white).rgb());
}

// Matching only the start of the MediaBox accepts A4's 595-point width whatever digits follow.
TEST(Report, ExportsAnA4Pdf) {
  TReport r;
  QImage pic(40, 30, QImage::Format_RGB32);
  pic.fill(Qt::blue);
  r.Picture().Picture = pic;
  const std::string path = vmtest::MakeTempDir() + "out.pdf";
  ASSERT_TRUE(r.ExportToPdf(QString::fromStdString(path)));
  const std::string pdf = vmtest::ReadFile(path);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("/MediaBox [0 0 595"), std::string::npos) << "A4 is 595 by 842 points";
}

// The first export fails because its parent folders do not exist. The second targets the folder
// itself, and the check on keep.pdf shows that a failed export leaves other files in that folder
// unchanged.
TEST(Report, FailedExportReportsFalseAndWritesNothing) {
  TReport r;
  const std::string dir = vmtest::MakeTempDir();
  EXPECT_FALSE(r.ExportToPdf(QString::fromStdString(dir + "missing/folder/out.pdf")));
  const std::string existing = vmtest::WriteFile(dir + "keep.pdf", "old");
  // A folder in the way of the temporary file's rename.
  EXPECT_FALSE(r.ExportToPdf(QString::fromStdString(dir)));
  EXPECT_EQ(vmtest::ReadFile(existing), "old");
}

// OnAskPdfFileName stands in for the file dialog and returns a name with no extension. OnPreview
// receives the dialog before it runs, and the single-shot timer triggers the PDF action and then
// rejects the dialog once its event loop spins, so ShowPreview returns. An ASSERT inside the
// lambda ends only the lambda.
TEST(Report, PreviewOffersPdfExport) {
  TReport r;
  QImage pic(40, 30, QImage::Format_RGB32);
  pic.fill(Qt::green);
  r.Picture().Picture = pic;
  const QString path = QString::fromStdString(vmtest::MakeTempDir() + "preview");
  r.OnAskPdfFileName = [&](QWidget*) { return path; };
  bool sawPreview = false;
  r.OnPreview = [&](QWidget* preview) {
    sawPreview = true;
    QTimer::singleShot(0, preview, [preview] {
      auto* pdf = preview->findChild<QAction*>("frxPDFExport1");
      ASSERT_NE(pdf, nullptr);
      pdf->trigger();
      static_cast<QDialog*>(preview)->reject();
    });
  };
  r.ShowPreview(nullptr);
  EXPECT_TRUE(sawPreview);
  // The exported file is read at the given name plus ".pdf".
  EXPECT_EQ(vmtest::ReadFile(path.toStdString() + ".pdf").substr(0, 5), "%PDF-") << "the suffix is added";
}
