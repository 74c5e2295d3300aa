#pragma once
// TVM_ProgressBar_Form: the small stay-on-top "작업중" window with one progress bar, shown while a
// long piece of work runs; and TProgressBar, a progress bar that clamps its position as the class
// library's bar does (Qt's bar ignores values outside its range).
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

namespace viewer {

class TProgressBar : public QProgressBar {
  Q_OBJECT
public:
  explicit TProgressBar(QWidget* parent = nullptr);
  int Min() const { return minimum(); }
  int Max() const { return maximum(); }
  int Position() const { return value(); }
  // A maximum below the minimum is raised to it; the position is kept inside the range.
  void SetMin(int value);
  void SetMax(int value);
  void SetPosition(int value);
};

class TVM_ProgressBar_Form : public QWidget {
  Q_OBJECT
public:
  // reference: the window whose monitor (that of its top-left corner) the progress window is
  // centred on when shown, and which is enabled again when the progress window closes. The
  // window has no owner: the one who creates it frees it (closing only hides it).
  explicit TVM_ProgressBar_Form(QWidget* reference = nullptr);
  ~TVM_ProgressBar_Form() override;

  TProgressBar* ProgressBar1 = nullptr;

  // Where the window goes on a monitor: centred by its outer size, integer halves.
  static QPoint CentredOn(const QRect& monitor, const QSize& outer);

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void FormShow();
  QPointer<QWidget> FReference;
};

}  // namespace viewer
