#pragma once
// The report generator the viewer prints through: one picture on an A4 page, a preview with
// printing and page setup, and a PDF export. Only what the viewer's print report uses.
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace platform {

// A picture object of the page. Aligned to the page's client area (inside the margins),
// centred, scaled to fit keeping its proportions; drawn without smoothing, like the
// report's default (non high-quality) picture drawing.
struct TReportPicture {
  QString Name;
  QImage Picture;
  bool Center = true;
  bool KeepAspectRatio = true;
  bool HighQuality = false;
};

class TReport {
public:
  TReport();

  // A4 portrait (210 by 297 mm), 10 mm margins unless changed.
  const QPageLayout& PageLayout() const { return FPageLayout; }
  void SetPageLayout(const QPageLayout& layout) { FPageLayout = layout; }

  // The page holds one picture object; its name is "Picture1" unless changed.
  TReportPicture& Picture() { return FPicture; }
  const TReportPicture& Picture() const { return FPicture; }
  // The picture object of that name, or nullptr.
  TReportPicture* FindObject(const QString& name);

  // Where a picture of `imageSize` lands inside `clientRect` (any unit).
  static QRectF PictureRect(const QSizeF& imageSize, const QRectF& clientRect, bool keepAspect = true,
                            bool center = true);

  // Paints the page onto a painter whose device shows the page's paint rectangle
  // (the client area) at `clientRect`.
  void RenderPage(QPainter& painter, const QRectF& clientRect) const;
  // Prints the page on a printer set up by the caller (the page layout is applied first).
  void Print(QPrinter& printer) const;
  // The PDF export: writes the page to a PDF file. False (and the file left alone) on failure.
  bool ExportToPdf(const QString& fileName) const;

  // Shows the modal preview: zoom, page navigation, page setup, print and PDF export.
  void ShowPreview(QWidget* parent);

  // Called with the preview dialog before it is shown (the viewer translates its texts there).
  std::function<void(QWidget* preview)> OnPreview;
  // Asked for the PDF file name when the preview's export is chosen; empty answer cancels.
  // Default: a save dialog filtered to "*.pdf".
  std::function<QString(QWidget* parent)> OnAskPdfFileName;
  // Told when the export could not write its file. Default: a warning box naming the file.
  std::function<void(QWidget* parent, const QString& fileName)> OnExportFailed;

private:
  QPageLayout FPageLayout;
  TReportPicture FPicture;
};

}  // namespace platform
