#pragma once
// Explicit start-up and shutdown of the image format library (no reliance on the order of
// static initialisation). Call InitializeImaging() once before any other routine.
namespace imaging {

void InitializeImaging();
void FinalizeImaging();
bool ImagingInitialized();

}  // namespace imaging
