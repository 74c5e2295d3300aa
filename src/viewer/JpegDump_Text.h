#pragma once
// The text of the camera-information window (TJpegDump_Form): a dump of a JPEG file's segments,
// frame and scan headers, JFIF header, Exif IFDs with the maker note, Photoshop resource blocks
// with their IPTC records, XMP properties and comments, in fixed English texts.
#include <QString>
#include <cstddef>

namespace viewer {

// The dump of a JPEG file's bytes, lines joined by "\n". Damaged data is reported by "***"
// lines inside the dump.
QString JpegDumpText(const unsigned char* data, size_t size);
// The dump of a file; a file that cannot be opened raises EFOpenError.
QString JpegDumpFile(const QString& path);

}  // namespace viewer
