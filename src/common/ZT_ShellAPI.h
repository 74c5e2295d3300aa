#pragma once
// Shell routines: special folders, the association-change notice, link files.
#include <QString>

#include "ZT_Types.h"

namespace viewer {

// The special folder's path with a trailing "/" (39: the user's pictures); no folder is created.
// "" for a folder number that has no place here.
QString GetSpecialFolderPath(int csidl);

// Tells the desktop that file associations changed: refreshes the user's MIME and desktop-entry
// databases when those tools are installed; otherwise nothing happens.
void NotifyAssociationChanged();

// Fills info from a link: a symbolic link (its target) or a desktop entry (.desktop: Exec,
// Path, Comment, Icon). False when path is neither.
bool GetLinkInfo(const QString& path, TShellLinkInfoStruct& info);

}  // namespace viewer
