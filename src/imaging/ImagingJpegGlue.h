#pragma once
// The JPEG codec's glue to the JPEG module: the unit's input/output set, and the module's reader
// and writer over it. An exception of the set passes through the module as it was thrown.
#include "imaging/ImagingTypes.h"
#include "jpeg/JpegLib.h"

namespace imaging::jpeg {

// The unit's input/output set, rebound by the codec at every load and save.
TIOFunctions& JpegIO();

// Reads the handle through the set; the bytes libjpeg did not use are given back at the end.
platform::jpeg::TReader ReaderOf(TImagingHandle handle);
platform::jpeg::TWriter WriterOf(TImagingHandle handle);

}  // namespace imaging::jpeg
