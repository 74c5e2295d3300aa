#pragma once
// Special folders by their CSIDL number, taken from the XDG locations. No folder is created.
#include <QString>

namespace win {

enum : int {
  CSIDL_DESKTOP = 0x00,
  CSIDL_PERSONAL = 0x05,  // documents
  CSIDL_MYMUSIC = 0x0d,
  CSIDL_MYVIDEO = 0x0e,
  CSIDL_DESKTOPDIRECTORY = 0x10,
  CSIDL_APPDATA = 0x1a,        // $XDG_DATA_HOME
  CSIDL_LOCAL_APPDATA = 0x1c,  // $XDG_DATA_HOME
  CSIDL_MYPICTURES = 0x27,     // the user's pictures folder (xdg-user-dirs)
  CSIDL_PROFILE = 0x28,        // the home folder
};

// The folder's path without a trailing "/"; "" for a number the stand-in does not know.
QString SHGetSpecialFolderPath(int csidl);

}  // namespace win
