#pragma once
// TJpegDump_Form: the camera-information window, the dump of JpegDump_Text.h in a memo.
#include <QDialog>
#include <QString>

#include "JpegDump_Text.h"

class QPlainTextEdit;

namespace viewer {

class TJpegDump_Form : public QDialog {
  Q_OBJECT
public:
  explicit TJpegDump_Form(QWidget* parent = nullptr);

  QPlainTextEdit* Memo1 = nullptr;
  QString JPEGFile;

  // Dumps JPEGFile into Memo1 (emptied first; it stays empty when the file cannot be opened).
  void FormShow();

protected:
  void showEvent(QShowEvent* event) override;
};

// The controller's camera-information command: the window for path, shown modally.
void ShowJpegInfo(const QString& path);

}  // namespace viewer
