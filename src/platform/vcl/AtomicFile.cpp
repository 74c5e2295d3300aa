#include "AtomicFile.h"

#include <QSaveFile>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace vcl {

void WriteFileAtomically(const std::string& fileName, const void* data, size_t size) {
  QSaveFile file(QString::fromStdString(fileName));
  auto fail = [&]() {
    throw rtl::EFCreateError(
        rtl::Format("Cannot create file \"%s\". %s", fileName, file.errorString().toStdString()));
  };
  if (!file.open(QIODevice::WriteOnly)) fail();
  if (file.write(static_cast<const char*>(data), qint64(size)) != qint64(size)) {
    file.cancelWriting();
    fail();
  }
  if (!file.commit()) fail();
}

}  // namespace vcl
