/*
 * Provides the base dialog that asks for one name. It builds the prompt, the edit and the OK and
 * Cancel buttons from a TStyle, with the buttons right-aligned to the edit's right edge.
 * Subclasses supply Ok_BtnClick and may override Showing. When a name is refused, the warning box
 * is shown and the name is selected again for correction. Showing the dialog places it over the
 * main window, and hiding it turns the main window back on.
 */
#include "VM_NameEntry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "VM_Application.h"
#include "VM_BrowserHost.h"
#include "VM_DM_Unit.h"
#include "VM_DialogPlacement.h"

namespace viewer {

// A title and a close button but no minimise or maximise buttons, kept above other windows.
TNameEntry_Form::TNameEntry_Form(const TStyle& style, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      FEscapeCloses(style.EscapeCloses) {
  setObjectName(QLatin1String(style.ObjectName));
  setWindowTitle(QString::fromUtf8(style.Caption));
  setModal(false);
  setFixedSize(style.Size);
  Label1 = new QLabel(QString::fromUtf8(style.Prompt), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(style.Left, style.PromptTop, style.Width, 18);
  FEdit = new QLineEdit(this);
  FEdit->setObjectName(QLatin1String(style.EditName));
  FEdit->setGeometry(style.Left, style.EditTop, style.Width, 24);
  // The right edge shared by the edit and the buttons. For the new-folder style, Left 10 and Width
  // 244 give 254, so OK spans 98 to 173 and Cancel spans 179 to 254.
  const int right = style.Left + style.Width;
  Ok_Btn = new QPushButton(QStringLiteral("확인"), this);
  Ok_Btn->setObjectName(QStringLiteral("Ok_Btn"));
  Ok_Btn->setGeometry(right - 156, style.ButtonTop, 75, 26);
  // Enter in the edit presses OK, while Cancel is kept from becoming the default when it takes
  // focus.
  Ok_Btn->setDefault(true);
  Cancel_Btn = new QPushButton(QStringLiteral("취소"), this);
  Cancel_Btn->setObjectName(QStringLiteral("Cancel_Btn"));
  Cancel_Btn->setGeometry(right - 75, style.ButtonTop, 75, 26);
  Cancel_Btn->setAutoDefault(false);
  connect(Ok_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { Ok_BtnClick(); }); });
  connect(Cancel_Btn, &QPushButton::clicked, this, [this] { Guarded([this] { Cancel_BtnClick(); }); });
  // After a refused name the dialog stays, with the name ready to be corrected.
  OnMessage = [this](const QString& m) {
    QMessageBox::warning(this, Application_Title, m);
    activateWindow();
    FEdit->selectAll();
    FEdit->setFocus();
  };
  // Translation runs on the captions just set; the font is set after it.
  if (VM_DM) VM_DM->TranslateComponent(this);
  setFont(QApplication::font("QMenu"));
}

void TNameEntry_Form::Cancel_BtnClick() { close(); }

void TNameEntry_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetTransientForMainWindow(this);
  CenterOnNearestMonitor(this);
  // Showing runs before the selection, so any text a subclass puts in the edit there is what gets
  // selected.
  Showing();
  FEdit->selectAll();
  FEdit->setFocus();
}

void TNameEntry_Form::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Re-enables the main window however the dialog was hidden, whether by OK, Cancel, Esc or the
  // close button.
  BrowserHost().SetMainWindowEnabled(true);
}

void TNameEntry_Form::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // With EscapeCloses false, Esc is swallowed so QDialog's default handling cannot reject and
    // close the dialog.
    if (FEscapeCloses)
      close();
    else
      event->accept();  // Esc does nothing here
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace viewer
