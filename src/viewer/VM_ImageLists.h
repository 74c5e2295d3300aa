#pragma once
// The image extensions the viewer knows, as the program stores them.
#include <QString>
#include <QStringList>

namespace viewer {

// The 37 image extensions, upper case with their dot, joined by bars (the default of the
// "linkfilename" setting: the names the file associations offer).
inline const QString kImageExtList = QStringLiteral(
    ".BMP|.GIF|.JPG|.PNG|.PSD|.RLA|.RPF|.CEL|.PIC|.CUT|.EPS|.PCD|.PSP|.PBM|.PGM|.PPM|.BW|.RGB|.RGBA|.SGI|."
    "ICD|"
    ".TGA|.VDA|.VST|.WIN|.PCC|.PCX|.EMF|.WMF|.TIF|.J2K|.JPX|.JPC|.JP2|.JPE|.JPEG|.WDP");

// Other names of formats of the 37 (JPEG XR files are as often named .jxr or .hdp as .wdp): the
// viewer lists, shows, reads and saves them as the format they name, but does not offer them to
// the file associations.
inline const QString kImageAliasExtList = QStringLiteral(".JXR|.HDP");

// Extensions only the image library reads, outside the 37: the viewer opens them, so the list
// gets their thumbnails from the library too.
inline const QString kLibraryOnlyExtList = QStringLiteral(".DDS|.HDR|.PFM|.PAM|.JNG");

// Every name the viewer takes for an image (the "ectImage" list): the 37 and their other names.
inline const QStringList& ImageExtensions() {
  static const QStringList list =
      (kImageExtList + QLatin1Char('|') + kImageAliasExtList).split(QLatin1Char('|'));
  return list;
}

// The browser list's file mask for images: every name of ImageExtensions() as "*.ext;", lower
// case (the filter of the browser list with "onlyimage" on, and of the main window's hidden list).
inline const QString kImageMask = [] {
  QString mask;
  for (const QString& ext : ImageExtensions()) mask += QLatin1Char('*') + ext.toLower() + QLatin1Char(';');
  return mask;
}();

}  // namespace viewer
