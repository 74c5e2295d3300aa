#pragma once
// Small helpers shared by the controller's image routines (loading, undo, transforms, GIF).
#include <QFile>
#include <QString>
#include <string>

#include "VM_Main_Unit.h"
#include "VM_Type.h"
#include "gr32/GR32.h"
#include "rtl/SysUtils.h"

namespace viewer::image {

// The main window's presentation; the browser when there is no main window.
inline TMainFormSelect SelectState() { return VM_Main_Form ? VM_Main_Form->SelectState() : mfsNor; }
inline bool InImageView() { return SelectState() != mfsNor; }

// A path as the file system takes it.
inline std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The extension with its dot, upper-cased (ASCII only), as the run-time library takes it apart.
inline QString UpperExt(const QString& path) {
  return QString::fromStdString(rtl::UpperCase(rtl::ExtractFileExt(path.toStdString())));
}

inline QString FileNameOf(const QString& path) {
  return QString::fromStdString(rtl::ExtractFileName(path.toStdString()));
}

// Raises the error of a file that gives no picture: the message, the path and, on a line of
// its own, the reader's reason when it gave one.
[[noreturn]] void RaiseUnreadable(const QString& path, const QString& reason = {});

// Turns or mirrors a bitmap in place; other options change nothing.
void Transform(gr32::TBitmap32& bitmap, TTransOption type);

}  // namespace viewer::image
