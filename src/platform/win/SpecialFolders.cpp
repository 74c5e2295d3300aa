/*
 * Maps CSIDL folder numbers to Qt's writable standard locations. Numbers not listed give an empty
 * string.
 */
#include "SpecialFolders.h"

#include <QStandardPaths>

namespace win {

QString SHGetSpecialFolderPath(int csidl) {
  QStandardPaths::StandardLocation loc;
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
      loc = QStandardPaths::DesktopLocation;
      break;
    case CSIDL_PERSONAL:
      loc = QStandardPaths::DocumentsLocation;
      break;
    case CSIDL_MYMUSIC:
      loc = QStandardPaths::MusicLocation;
      break;
    case CSIDL_MYVIDEO:
      loc = QStandardPaths::MoviesLocation;
      break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
      loc = QStandardPaths::GenericDataLocation;
      break;
    case CSIDL_MYPICTURES:
      loc = QStandardPaths::PicturesLocation;
      break;
    case CSIDL_PROFILE:
      loc = QStandardPaths::HomeLocation;
      break;
    default:
      return {};
  }
  // Trailing slashes are removed, but a lone "/" stays as it is.
  QString p = QStandardPaths::writableLocation(loc);
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  return p;
}

}  // namespace win
