#pragma once
// The image extensions the viewer knows, as the program stores them.
#include <QString>

namespace viewer {

// The 37 image extensions, upper case with their dot, joined by bars (the "ectImage" list and
// the default of the "linkfilename" setting).
inline const QString kImageExtList = QStringLiteral(
    ".BMP|.GIF|.JPG|.PNG|.PSD|.RLA|.RPF|.CEL|.PIC|.CUT|.EPS|.PCD|.PSP|.PBM|.PGM|.PPM|.BW|.RGB|.RGBA|.SGI|."
    "ICD|"
    ".TGA|.VDA|.VST|.WIN|.PCC|.PCX|.EMF|.WMF|.TIF|.J2K|.JPX|.JPC|.JP2|.JPE|.JPEG|.WDP");

// Extensions only the image library reads, outside the 37: the viewer opens them, so the list
// gets their thumbnails from the library too.
inline const QString kLibraryOnlyExtList = QStringLiteral(".DDS|.HDR|.PFM|.PAM|.JNG");

// The browser list's file mask for images (lower case, trailing ";").
inline const QString kImageMask = QStringLiteral(
    "*.bmp;*.jpg;*.gif;*.png;*.psd;*.rla;*.rpf;*.cel;*.pic;*.cut;*.eps;*.pcd;*.psp;*.pbm;*.pgm;*.ppm;*.bw;*."
    "rgb;"
    "*.rgba;*.sgi;*.icd;*.tga;*.vda;*.vst;*.win;*.pcc;*.pcx;*.emf;*.wmf;*.tif;*.j2k;*.jpx;*.jpc;*.jp2;*.jpe;*"
    ".jpeg;"
    "*.wdp;");

}  // namespace viewer
