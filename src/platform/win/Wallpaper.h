#pragma once
// The desktop wallpaper: what SystemParametersInfo(SPI_SETDESKWALLPAPER) does for the desktop.
// On Linux the desktop's own setting is written through `gsettings`
// (org.gnome.desktop.background); where the tool or that schema does not exist nothing happens.
#include <QString>

namespace win {

enum class TWallpaperStyle { Centered, Tiled, Stretched, None };

// Shows the picture file as the wallpaper in the style (None: no picture; the path is then not
// used). True when the desktop took the setting, false when there is no desktop to tell.
bool SetDesktopWallpaper(const QString& path, TWallpaperStyle style);

// How long a start and a run of the desktop's tool may take before it is given up: 5 s by
// default (0 or below restores it); tests give their stand-in the time a busy machine needs.
void SetDesktopToolTimeLimit(int ms);

}  // namespace win
