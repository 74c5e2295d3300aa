#include "VM_StartUp.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>

#include "VM_Application.h"
#include "VM_Cut_Unit.h"
#include "VM_DM_Unit.h"
#include "VM_FormatChange_Unit.h"
#include "VM_ImageRotate_Unit.h"
#include "VM_ImageSize_Unit.h"
#include "VM_ImageTrans_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "VM_MoveAndCopy_Unit.h"
#include "VM_PreView_Unit.h"
#include "VM_TopFullPath_Unit.h"
#include "i18n/GnuGetText.h"
#include "shell/ShellVerbs.h"
#include "win/Registry.h"
#include "win/RegistryMode.h"

namespace viewer {

namespace {

// The style of the platform, with the overflow arrows of tool bars and menu bars drawn here:
// the platform's are picture files, and the first picture file read without a named format
// loads every image format plug-in, which the first picture on show does not need.
class TViewerStyle : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
      return Chevrons(icon == SP_ToolBarVerticalExtensionButton, widget ? widget->palette() : QPalette());
    return QProxyStyle::standardIcon(icon, option, widget);
  }

private:
  // Two small arrows pointing on (right, or down for a vertical bar), 8 by 16 pixels or turned.
  static QIcon Chevrons(bool vertical, const QPalette& palette) {
    QIcon icon;
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
      QPixmap picture(vertical ? QSize(16, 8) : QSize(8, 16));
      picture.fill(Qt::transparent);
      QPainter p(&picture);
      p.setRenderHint(QPainter::Antialiasing);
      QColor colour = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                    QPalette::ButtonText);
      colour.setAlpha(190);
      p.setPen(QPen(colour, 1.4));
      if (vertical) p.setTransform(QTransform(0, 1, 1, 0, 0, 0));  // right becomes down
      for (const qreal x : {1.0, 5.0}) p.drawPolyline(QPolygonF({{x, 4.5}, {x + 2.8, 8.0}, {x, 11.5}}));
      p.end();
      icon.addPixmap(picture, mode);
    }
    return icon;
  }
};

void UseViewerStyle() {
  if (dynamic_cast<TViewerStyle*>(QApplication::style())) return;
  if (QStyle* base = QStyleFactory::create(QApplication::style()->name()))
    QApplication::setStyle(new TViewerStyle(base));
}

}  // namespace

void StartViewer() {
  UseViewerStyle();
  // What the start writes (the defaults of a new profile, the values read and written back)
  // reaches the settings file in one write.
  win::TRegistryBatch settings;
  // 4. Every text of the viewer comes from the domain "vemmix".
  i18n::TextDomain(QString::fromLatin1(i18n::kDefaultDomain));
  // 5. The controller first: its creation reads the settings and switches the language, so
  //    that every window comes up translated. It sets VM_DM itself.
  new TVM_DM(nullptr);
  // 6. The caption of every message box.
  Application_Title = TVM_DM::_T("벰믹");
  shell::setMessageTitle(Application_Title);
  // 7. Only the main window has a taskbar entry: the satellite windows are tool windows.
  // 8. The windows, in this order; the first is the main window.
  new TVM_Main_Form();
  // The preview window is not needed for the first picture.
  VM_Main_Form->AfterFirstPicture([] {
    if (!VM_Preview_Form) new TVM_Preview_Form();
  });
  new TVM_MenuBar_Form();
  new TVm_TopFullPath_Form();
  // The tool dialogs built so far.
  TVM_Main_Form::RegisterToolDialog(sftCut, [] { return std::make_unique<Tcut_Form>(); });
  TVM_Main_Form::RegisterToolDialog(sftTrans, []() -> std::unique_ptr<QWidget> {
    auto dialog = std::make_unique<TImageTrans_Form>();
    // The small working copy of the opened picture.
    gr32::TBitmap32 small;
    if (VM_DM->FOpenImage_Temp)
      TVM_DM::Resample1(*VM_DM->FOpenImage_Temp, small, 332, 248, sfLinear, rptCustom);
    dialog->LoadImages(small);
    return dialog;
  });
  RegisterBatchDialog(sftSize, [] { return std::make_unique<TImageSize_Change>(); });
  RegisterBatchDialog(sftRotate, [] { return std::make_unique<TImageRotate_Form>(); });
  RegisterBatchDialog(sftFormat, [] { return std::make_unique<TFormatChange_Form>(); });
  RegisterBatchDialog(sftFileMove, [] { return std::make_unique<TMoveAndCopy_Form>(); });
  VM_Main_Form->show();
  try {
    settings.Commit();
  } catch (const win::ERegistryException& e) {
    // The store became unwritable after its first check: the run goes on read-only.
    win::SetRegistryStoreReadOnly(true);
    ShowException(std::make_exception_ptr(rtl::Exception(
        e.Message() + "\n\n" +
        TVM_DM::_T(QStringLiteral("설정을 저장할 수 없어 이번 실행에서는 설정이 저장되지 않습니다."))
            .toStdString())));
  }
  // The window is there: now the file of the command line.
  Guarded([] { VM_Main_Form->OpenStartFile(); });
}

void ShutdownViewer() {
  if (VM_DM) VM_DM->SetGifThread(false);
  // The window's bounds and the browser's folder are stored however the program ends: the
  // exit commands end the loop without closing the window.
  if (VM_Main_Form)
    Guarded([] {
      win::TRegistryBatch settings;  // what the close stores, in one write
      VM_Main_Form->FormClose();
      settings.Commit();
    });
  delete Vm_TopFullPath_Form;
  delete VM_MenuBar_Form;
  delete VM_Preview_Form;
  delete VM_Main_Form;
  delete VM_DM;
}

}  // namespace viewer
