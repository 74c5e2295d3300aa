/*
 * The camera-information dialog: the constructor fills it with a read-only, non-wrapping memo and
 * sets the memo's tab stops, and each showing refills the memo from JPEGFile through FormShow.
 * ShowJpegInfo builds the dialog on the stack with the main form as parent, sets JPEGFile, and
 * runs it modally, so the path must be set before the dialog is shown.
 */
#include "JpegDump_Unit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"

namespace viewer {

TJpegDump_Form::TJpegDump_Form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("JpegDump_Form"));
  setWindowTitle(QStringLiteral("디카정보"));
  resize(669, 436);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Memo1);
  if (VM_DM) VM_DM->TranslateComponent(this);
  // The memo takes this font from the dialog, and the tab stops below are measured from the memo's
  // font, so the font is set first.
  setFont(QApplication::font("QMenu"));
  // Tab stops at 2, 4, 6, 96 and 162 dialog units (a quarter of the average character width).
  const qreal unit = QFontMetricsF(Memo1->font()).averageCharWidth() / 4;
  QTextOption option = Memo1->document()->defaultTextOption();
  QList<QTextOption::Tab> tabs;
  // With an average character width of 8 pixels the unit is 2, so the stops fall at 4, 8, 12, 192
  // and 324 pixels.
  for (int stop : {2, 4, 6, 96, 162}) tabs << QTextOption::Tab(stop * unit, QTextOption::LeftTab);
  option.setTabs(tabs);
  Memo1->document()->setDefaultTextOption(option);
}

void TJpegDump_Form::FormShow() {
  // JpegDumpFile raises for a file it cannot open, so setPlainText is never reached; clearing
  // first keeps an earlier dump from staying on show.
  Memo1->clear();
  Memo1->setPlainText(JpegDumpFile(JPEGFile));
}

void TJpegDump_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Guarded([this] { FormShow(); });
}

void ShowJpegInfo(const QString& path) {
  TJpegDump_Form form(VM_Main_Form);
  // exec shows the dialog, and showEvent reads JPEGFile, so the path has to be in place before
  // this call.
  form.JPEGFile = path;
  form.exec();
}

}  // namespace viewer
