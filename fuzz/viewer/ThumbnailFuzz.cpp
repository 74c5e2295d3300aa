// A list thumbnail of any bytes under the names the viewer meets: the image library's
// provider first (turned upright as the file's orientation says), then the shell's own
// reader, both into the default box.
#include <QImage>
#include <QSize>
#include <QString>
#include <exception>

#include "ViewerStart.h"
#include "shell/ThumbnailService.h"
#include "viewer/VM_NorView_Unit.h"
#include "viewer/VM_PictureHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzviewer::Start();
  const std::string path = fuzzfile::Write(data, size,
                                           {".psd", ".tga", ".pcx", ".dds", ".hdr", ".pgm", ".pam", ".jp2",
                                            ".jng", ".jpg", ".png", ".gif", ".tif"});
  if (path.empty()) return 0;
  const QString name = QString::fromStdString(path);
  const QSize box = viewer::TVM_NorView_Form::ThumbnailSizeFor(100);
  try {
    QImage image;
    if (viewer::TVM_NorView_Form::ProvideThumbnail(name, box.width(), box.height(), image))
      image = viewer::image::Oriented(image, viewer::image::FileOrientation(name));
  } catch (const std::exception&) {
  }
  const QImage shell = shell::ThumbnailService::makeThumbnail(name, box);
  if (!shell.isNull() && (shell.width() > box.width() || shell.height() > box.height())) __builtin_trap();
  return 0;
}
