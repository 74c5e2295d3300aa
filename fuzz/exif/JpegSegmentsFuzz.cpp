// Any bytes give a dump that ends cleanly; the walk never reports a segment outside the data.
#include <cstdint>
#include <cstdlib>

#include "exif/JpegSegments.h"
#include "viewer/JpegDump_Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::TJpegSegments walk = platform::WalkJpegSegments(data, size);
  for (const platform::TJpegSegment& s : walk.Segments)
    if (s.Offset >= size || s.DataOffset > size || s.DataSize > size - s.DataOffset) std::abort();
  if (viewer::JpegDumpText(data, size).isEmpty()) std::abort();
  return 0;
}
