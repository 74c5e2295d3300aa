/*
 * Draws one picture onto a page and sends that page to a printer, a PDF file or a modal preview.
 * RenderPage is the single drawing path: it fits the picture into a client rectangle that every
 * caller derives from its device's page layout and resolution through ClientRectOf. FPageLayout is
 * the shared state: Print and ExportToPdf apply it to their device first, and the preview's PDF
 * action swaps in the preview printer's layout only for the length of one export.
 */
#include "Report.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QToolBar>

namespace platform {

TReport::TReport()
    : FPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                  QPageLayout::Millimeter) {
  // FindObject answers only to this name.
  FPicture.Name = QStringLiteral("Picture1");
}

TReportPicture* TReport::FindObject(const QString& name) {
  return name == FPicture.Name ? &FPicture : nullptr;
}

QRectF TReport::PictureRect(const QSizeF& imageSize, const QRectF& clientRect, bool keepAspect, bool center) {
  // A zero-sized image or an empty client area gives an empty rectangle.
  if (imageSize.width() <= 0 || imageSize.height() <= 0 || clientRect.isEmpty()) return {};
  if (!keepAspect) return clientRect;
  // The smaller of the two ratios makes the picture fit both ways: a 400 by 200 image in a 100 by
  // 100 area scales by 0.25 to 100 by 50, and centring then moves it down by 25.
  const double scale =
      std::min(clientRect.width() / imageSize.width(), clientRect.height() / imageSize.height());
  const QSizeF size(imageSize.width() * scale, imageSize.height() * scale);
  QPointF topLeft = clientRect.topLeft();
  if (center)
    topLeft += QPointF((clientRect.width() - size.width()) / 2, (clientRect.height() - size.height()) / 2);
  return QRectF(topLeft, size);
}

void TReport::RenderPage(QPainter& painter, const QRectF& clientRect) const {
  if (FPicture.Picture.isNull()) return;
  const QRectF target =
      PictureRect(FPicture.Picture.size(), clientRect, FPicture.KeepAspectRatio, FPicture.Center);
  // save and restore keep the smoothing hint from staying on the caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, FPicture.HighQuality);
  painter.drawImage(target, FPicture.Picture);
  painter.restore();
}

namespace {
// The painter of a paged device starts at the top-left corner of the paint rectangle.
QRectF ClientRectOf(const QPageLayout& layout, int resolution) {
  return QRectF(QPointF(0, 0), layout.paintRectPixels(resolution).size());
}
}  // namespace

void TReport::Print(QPrinter& printer) const {
  printer.setPageLayout(FPageLayout);
  QPainter painter;
  if (!painter.begin(&printer)) return;
  // The layout is read back from the printer, so the client size follows what the printer holds
  // after setPageLayout.
  RenderPage(painter, ClientRectOf(printer.pageLayout(), printer.resolution()));
  painter.end();
}

bool TReport::ExportToPdf(const QString& fileName) const {
  // Written beside the target and renamed over it only when complete.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  {
    // The writer and painter live in this block so the PDF is finished into the file before commit
    // is called.
    QPdfWriter writer(&file);
    writer.setPageLayout(FPageLayout);
    // At 300 dots per inch the default A4 paint rectangle of 190 by 277 mm is about 2244 by 3272
    // device units.
    writer.setResolution(300);
    writer.setCreator(QStringLiteral("Vemmix"));
    QPainter painter;
    // cancelWriting on each failure path makes QSaveFile discard the partial data instead of
    // replacing the target.
    if (!painter.begin(&writer)) {
      file.cancelWriting();
      return false;
    }
    RenderPage(painter, ClientRectOf(writer.pageLayout(), writer.resolution()));
    if (!painter.end()) {
      file.cancelWriting();
      return false;
    }
  }
  // commit can still fail when the finished data cannot replace the target.
  return file.commit();
}

void TReport::ShowPreview(QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageLayout(FPageLayout);
  QPrintPreviewDialog preview(&printer, parent);
  preview.setObjectName(QStringLiteral("frxPreview"));
  // Runs each time the preview needs its pages drawn, on the dialog's own printer.
  QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [this](QPrinter* p) {
    // The preview's page setup changes the printer; keep what the user chose.
    QPainter painter;
    if (!painter.begin(p)) return;
    RenderPage(painter, ClientRectOf(p->pageLayout(), p->resolution()));
    painter.end();
  });

  // The PDF action is added only when the dialog has a toolbar; the bar owns the action.
  if (auto* bar = preview.findChild<QToolBar*>()) {
    auto* pdf = new QAction(QStringLiteral("PDF"), bar);
    pdf->setObjectName(QStringLiteral("frxPDFExport1"));
    pdf->setIcon(QIcon::fromTheme(QStringLiteral("document-save-as")));
    bar->addSeparator();
    bar->addAction(pdf);
    // Capturing the locals by reference holds because the connection's context is the dialog,
    // which is destroyed at the end of this method.
    QObject::connect(pdf, &QAction::triggered, &preview, [this, &preview, &printer] {
      QString name = OnAskPdfFileName ? OnAskPdfFileName(&preview)
                                      : QFileDialog::getSaveFileName(&preview, QString(), QString(),
                                                                     QStringLiteral("PDF (*.pdf)"), nullptr,
                                                                     QFileDialog::DontUseNativeDialog);
      if (name.isEmpty()) return;
      // A name without an extension gets ".pdf": "scan" becomes "scan.pdf".
      if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".pdf");
      // The export follows the page the preview shows.
      const QPageLayout kept = FPageLayout;
      // ExportToPdf reads FPageLayout, so the preview printer's layout is swapped in and the
      // report's own layout restored afterwards, whatever the result.
      FPageLayout = printer.pageLayout();
      const bool written = ExportToPdf(name);
      FPageLayout = kept;
      if (written) return;
      if (OnExportFailed)
        OnExportFailed(&preview, name);
      else
        QMessageBox::warning(&preview, preview.windowTitle(), QStringLiteral("PDF: ") + name);
    });
  }
  // Runs before exec, so any change it makes to the dialog is in place when it appears.
  if (OnPreview) OnPreview(&preview);
  preview.exec();
}

}  // namespace platform
