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

}  // namespace win
