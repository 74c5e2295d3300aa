// Any bytes as an update document: parsed for both sections, every entry's names checked as
// the update run checks them.
#include <QByteArray>
#include <QString>
#include <exception>

#include "updater/VM_UpdateMain_Unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  for (bool x64 : {true, false}) {
    updater::TUpdateItemList list;
    try {
      updater::ParseUpdateDocument(bytes, x64, list);
      for (int i = list.Count() - 1; i >= 0; --i) {
        const updater::TUpdateItem& item = *list.GetItem(i);
        QString dir;
        if (updater::CleanLocalDir(item.LocalDir, dir) && dir.contains(QStringLiteral(".."))) {
          // ".." survives only as part of a longer name ("a..b"), never as a component.
          for (const QString& part : dir.split('/'))
            if (part == QStringLiteral("..")) __builtin_trap();
        }
        (void)updater::ExtractUrlFileName(item.DownLoadUrl);
        list.DeleteItem(i);
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
