// The update program: does its whole run while its form is created, shows the form for a
// moment when an update document was read, and ends.
#include <QApplication>

#include "UpdaterApplication.h"
#include "VM_UpdateMain_Unit.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  using updater::Application;
  Application().ShowMainForm = false;
  {
    updater::TVM_Update_Form form;
    // The form never reports an update in progress, so the run always ends here.
    if (!form.UpdatedEx()) Application().Terminate();
    if (Application().ShowMainForm) {
      form.show();
      QApplication::processEvents();
    }
    if (!Application().Terminated()) app.exec();
  }  // the form's destruction reports the run to the usage counter
  return 0;
}
