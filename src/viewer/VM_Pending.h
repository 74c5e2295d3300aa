#pragma once
// Placeholders for routines of windows and services that are not built yet. Each one only
// notes that it was called (tests read the notes); the code that builds the real routine
// replaces the calls to its placeholder and deletes it from here.
#include <QString>
#include <QStringList>

#include "VM_Type.h"
#include "rtl/Color.h"

namespace gr32 {
class TBitmap32;
}

namespace viewer::pending {

// The calls noted so far ("SetTopPanelVisible(false)", ...), oldest first.
QStringList& Calls();
void Note(const QString& call);
// The next call of the placeholder of this name raises (tests of the callers' error paths).
QString& FailNext();

}  // namespace viewer::pending
