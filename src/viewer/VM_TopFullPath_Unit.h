#pragma once
// TVm_TopFullPath_Form: the translucent band across the top of the image view's monitor that
// shows the full path of the picture on show while the view is full screen. Its users (the
// controller after an open, the image view at the top edge) fill and show it; the controller's
// five-second timer and every presentation switch hide it.
#include <QLabel>
#include <QString>
#include <QWidget>

namespace viewer {

class TVm_TopFullPath_Form;
// The application's path strip (nullptr before it is created and after it is gone).
extern TVm_TopFullPath_Form* Vm_TopFullPath_Form;

// The strip's text panel: hands the focus back to the image view when the pointer enters it
// or a button is released over it.
class TTopPathPanel : public QLabel {
  Q_OBJECT
public:
  explicit TTopPathPanel(QWidget* parent);

protected:
  void enterEvent(QEnterEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class TVm_TopFullPath_Form : public QWidget {
  Q_OBJECT
public:
  explicit TVm_TopFullPath_Form(QWidget* parent = nullptr);
  ~TVm_TopFullPath_Form() override;

  TTopPathPanel* top_panel = nullptr;

  // What the users do: the strip is shown first when showStrip and it is hidden; then its panel
  // takes the background and text colours of the settings and the path, and becomes visible.
  void ShowPath(const QString& path, bool showStrip);
  // The monitor nearest to the image view's top-left corner: the strip takes its left, its top
  // and its whole width (the height stays); then the image view takes the focus.
  void FormActivate();
  // The image view takes the focus when it does not have it.
  static void FocusImageView();

protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace viewer
