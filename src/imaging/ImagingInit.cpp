#include "imaging/ImagingInit.h"

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingUtility.h"

// Codec headers, one per codec as it is added.
#include "imaging/ImagingBitmap.h"
#include "imaging/ImagingDds.h"
#include "imaging/ImagingGif.h"
#include "imaging/ImagingJpeg.h"
#include "imaging/ImagingJpeg2000.h"
#include "imaging/ImagingNetworkGraphics.h"
#include "imaging/ImagingPcx.h"
#include "imaging/ImagingPortableMaps.h"
#include "imaging/ImagingPsd.h"
#include "imaging/ImagingRadiance.h"
#include "imaging/ImagingTarga.h"
#include "imaging/ImagingTiff.h"
#include "imaging/ImagingXpm.h"

namespace imaging {

namespace {
thread_local bool gInitialized = false;

// The registry order decides which codec wins a content test. Add one line per codec, in
// this order: BMP, JPEG, PNG, MNG, JNG, GIF, DDS, TGA, PBM, PGM, PPM, PAM, PFM, HDR,
// JPEG 2000, TIFF, PSD, PCX, XPM. Each DefineFormat registers its options, so a later codec
// that reuses an option id takes it over.
void RegisterCodecs() {
  RegisterImageFileFormat<TBitmapFileFormat>();
  RegisterImageFileFormat<TJpegFileFormat>();
  RegisterImageFileFormat<TPNGFileFormat>();
  RegisterImageFileFormat<TMNGFileFormat>();
  RegisterImageFileFormat<TJNGFileFormat>();
  RegisterImageFileFormat<TGIFFileFormat>();
  RegisterImageFileFormat<TDDSFileFormat>();
  RegisterImageFileFormat<TTargaFileFormat>();
  RegisterImageFileFormat<TPBMFileFormat>();
  RegisterImageFileFormat<TPGMFileFormat>();
  RegisterImageFileFormat<TPPMFileFormat>();
  RegisterImageFileFormat<TPAMFileFormat>();
  RegisterImageFileFormat<TPFMFileFormat>();
  RegisterImageFileFormat<THdrFileFormat>();
  RegisterImageFileFormat<TJpeg2000FileFormat>();
  RegisterImageFileFormat<TTiffFileFormat>();
  RegisterImageFileFormat<TPSDFileFormat>();
  RegisterImageFileFormat<TPCXFileFormat>();
  RegisterImageFileFormat<TXPMFileFormat>();
}

void RegisterCoreOptions() {
  TCoreOptions& o = CoreOptions();
  RegisterOption(OptColorReductionMask, &o.ColorReductionMask);
  RegisterOption(OptLoadOverrideFormat, &o.LoadOverrideFormat);
  RegisterOption(OptSaveOverrideFormat, &o.SaveOverrideFormat);
  RegisterOption(OptMipMapFilter, &o.MipMapFilter);
  RegisterOption(OptBinaryThreshold, &o.BinaryThreshold);
}
}  // namespace

void InitializeImaging() {
  if (gInitialized) return;
  InitCrcTable();
  ResetFileIO();
  SetFileIO();
  PImageFormatInfo table[kFormatTableSize];
  FillFormatTable(table);  // builds the format and kernel tables before any image exists
  CoreOptions() = TCoreOptions{};
  GlobalMetadata();
  RegisterCodecs();
  RegisterCoreOptions();
  gInitialized = true;
}

void FinalizeImaging() {
  ClearOptions();
  FreeImageFileFormats();
  gInitialized = false;
}

bool ImagingInitialized() { return gInitialized; }

}  // namespace imaging
