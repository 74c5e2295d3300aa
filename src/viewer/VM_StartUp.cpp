#include "VM_StartUp.h"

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

void StartViewer() {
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
