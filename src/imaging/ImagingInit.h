#pragma once
// Explicit start-up and shutdown of the image format library (no reliance on the order of
// static initialisation). Call InitializeImaging() before any other routine, on every thread
// that uses the library: the state the library keeps between calls (codec registry, options
// and their stack, metadata, input/output set, working storage, last TIFF error) is per
// thread, so threads never share a codec. The calls are per thread too.
namespace imaging {

void InitializeImaging();
void FinalizeImaging();
bool ImagingInitialized();

}  // namespace imaging
