// The text of the camera-information dump.
#include "JpegDump_Text.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include "exif/AdobeBlocks.h"
#include "exif/ExifReader.h"
#include "exif/ExivBridge.h"
#include "exif/JpegSegments.h"
#include "exif/XmpPacket.h"
#include "rtl/Exceptions.h"

namespace viewer {

namespace {

using platform::TExifSectionKind;

// Indexed by the BigEndian flag turned into 0 or 1, so false picks entry 0 and true picks entry 1.
const char* const kByteOrder[] = {"Small endian", "Big endian"};
// The Exif loop takes names by position k, so the order here has to follow the TExifSectionKind
// values up to kExifSectionCount.
const char* const kSectionNames[] = {"Main IFD",    "Exif sub-IFD",  "Interop sub-IFD",
                                     "GPS sub-IFD", "Thumbnail IFD", "Maker note"};
// Indexed by DataType - 1, so type 1 gives "Byte" and type 13 gives "SubDirOffset". The caller
// shows any type outside 1..13 in hex instead.
const char* const kTypeNames[] = {"Byte",     "ASCII string", "Word",        "LongWord", "Fraction",
                                  "ShortInt", "Undefined",    "SmallInt",    "LongInt",  "Signed fraction",
                                  "Single",   "Double",       "SubDirOffset"};
// Indexed directly by the maker note's OffsetSchema value.
const char* const kOffsetSchemas[] = {"From start of Exif data", "From MakerNote start",
                                      "From MakerNote IFD start", "Not a standard IFD format"};
// Indexed by a bool turned into 0 or 1.
const char* const kYesNo[] = {"No", "Yes"};
// Indexed by TXmpProperty::Kind. Property reads it only for kinds other than xpkSimple.
const char* const kXmpKinds[] = {"simple", "structure", "alternative ('alt') array",
                                 "unordered ('bag') array", "ordered ('seq') array"};

// One entry of a tag table: a tag ID and the name shown for it.
struct TTagName {
  uint16_t ID;
  const char* Name;
};

// Names for the main IFD. TagName also falls back to this table for the thumbnail IFD. Lookup is a
// linear scan, so order here does not matter, and if an ID repeated the first entry would win.
const TTagName kMainTags[] = {
    {0x010E, "ttImageDescription"},
    {0x010F, "ttMake"},
    {0x0110, "ttModel"},
    {0x0112, "ttOrientation"},
    {0x011A, "ttXResolution"},
    {0x011B, "ttYResolution"},
    {0x0128, "ttResolutionUnit"},
    {0x0131, "ttSoftware"},
    {0x0132, "ttDateTime"},
    {0x013B, "ttArtist"},
    {0x013E, "ttWhitePoint"},
    {0x013F, "ttPrimaryChromaticities"},
    {0x0211, "ttYCbCrCoefficients"},
    {0x0213, "ttYCbCrPositioning"},
    {0x0214, "ttReferenceBlackWhite"},
    {0x4746, "ttWindowsRating"},
    {0x8298, "ttCopyright"},
    {0x8769, "ttExifOffset"},
    {0x8825, "ttGPSOffset"},
    {0x9C9B, "ttWindowsTitle"},
    {0x9C9C, "ttWindowsComments"},
    {0x9C9D, "ttWindowsAuthor"},
    {0x9C9E, "ttWindowsKeywords"},
    {0x9C9F, "ttWindowsSubject"},
    {0xC4A5, "ttPrintIM"},
};
// Tags that are looked up only for the thumbnail IFD. This table is searched before kMainTags
// there.
const TTagName kThumbnailOnlyTags[] = {
    {0x0100, "ttImageWidth"},          {0x0101, "ttImageHeight"},       {0x0102, "ttBitsPerSample"},
    {0x0103, "ttCompression"},         {0x0106, "ttPhotometricInterp"}, {0x0111, "ttStripOffsets"},
    {0x0115, "ttSamplesPerPixel"},     {0x0116, "ttRowsPerStrip"},      {0x0117, "ttStripByteCounts"},
    {0x011C, "ttPlanarConfiguration"}, {0x0201, "ttJpegIFOffset"},      {0x0202, "ttJpegIFByteCount"},
};
// Names for the Exif sub-IFD, searched only for esDetails tags.
const TTagName kExifTags[] = {
    {0x829A, "ttExposureTime"},
    {0x829D, "ttFNumber"},
    {0x8822, "ttExposureProgram"},
    {0x8824, "ttSpectralSensitivity"},
    {0x8827, "ttISOSpeedRatings"},
    {0x9000, "ttExifVersion"},
    {0x9003, "ttDateTimeOriginal"},
    {0x9004, "ttDateTimeDigitized"},
    {0x9101, "ttComponentsConfiguration"},
    {0x9102, "ttCompressedBitsPerPixel"},
    {0x9201, "ttShutterSpeedValue"},
    {0x9202, "ttApertureValue"},
    {0x9203, "ttBrightnessValue"},
    {0x9204, "ttExposureBiasValue"},
    {0x9205, "ttMaxApertureValue"},
    {0x9206, "ttSubjectDistance"},
    {0x9207, "ttMeteringMode"},
    {0x9208, "ttLightSource"},
    {0x9209, "ttFlash"},
    {0x920A, "ttFocalLength"},
    {0x927C, "ttMakerNote"},
    {0x9286, "ttUserComment"},
    {0x9290, "ttSubsecTime"},
    {0x9291, "ttSubsecTimeOriginal"},
    {0x9292, "ttSubsecTimeDigitized"},
    {0xA000, "ttFlashPixVersion"},
    {0xA001, "ttColorSpace"},
    {0xA002, "ttExifImageWidth"},
    {0xA003, "ttExifImageHeight"},
    {0xA004, "ttRelatedSoundFile"},
    {0xA005, "ttInteropOffset"},
    {0xA20B, "ttFlashEnergy"},
    {0xA20C, "ttSpatialFrequencyResponse"},
    {0xA20E, "ttFocalPlaneXResolution"},
    {0xA20F, "ttFocalPlaneYResolution"},
    {0xA210, "ttFocalPlaneResolutionUnit"},
    {0xA214, "ttSubjectLocation"},
    {0xA215, "ttExposureIndex"},
    {0xA217, "ttSensingMethod"},
    {0xA300, "ttFileSource"},
    {0xA301, "ttSceneType"},
    {0xA302, "ttCFAPattern"},
    {0xA401, "ttCustomRendered"},
    {0xA402, "ttExposureMode"},
    {0xA403, "ttWhiteBalance"},
    {0xA404, "ttDigitalZoomRatio"},
    {0xA405, "ttFocalLengthIn35mmFilm"},
    {0xA406, "ttSceneCaptureType"},
    {0xA407, "ttGainControl"},
    {0xA408, "ttContrast"},
    {0xA409, "ttSaturation"},
    {0xA40A, "ttSharpness"},
    {0xA40B, "ttDeviceSettingDescription"},
    {0xA40C, "ttSubjectDistanceRange"},
    {0xA420, "ttImageUniqueID"},
    {0xA430, "ttCameraOwnerName"},
    {0xA431, "ttBodySerialNumber"},
    {0xA432, "ttLensSpecification"},
    {0xA433, "ttLensMake"},
    {0xA434, "ttLensModel"},
    {0xA435, "ttLensSerialNumber"},
    {0xEA1D, "ttOffsetSchema"},
};
// Names for the interop sub-IFD, searched only for esInterop tags.
const TTagName kInteropTags[] = {
    {0x0001, "ttInteropIndex"},      {0x0002, "ttInteropVersion"},     {0x1000, "ttRelatedImageFileFormat"},
    {0x1001, "ttRelatedImageWidth"}, {0x1002, "ttRelatedImageLength"},
};
// GPS names are indexed by the tag ID itself, not searched. ID 0 gives "ttGPSVersionID" and ID 2
// gives "ttGPSLatitude". The array has 31 entries, so ID 30 is the last one with a name.
const char* const kGPSTags[] = {
    "ttGPSVersionID",       "ttGPSLatitudeRef",
    "ttGPSLatitude",        "ttGPSLongitudeRef",
    "ttGPSLongitude",       "ttGPSAltitudeRef",
    "ttGPSAltitude",        "ttGPSTimeStamp",
    "ttGPSSatellites",      "ttGPSStatus",
    "ttGPSMeasureMode",     "ttGPSDOP",
    "ttGPSSpeedRef",        "ttGPSSpeed",
    "ttGPSTrackRef",        "ttGPSTrack",
    "ttGPSImgDirectionRef", "ttGPSImgDirection",
    "ttGPSMapDatum",        "ttGPSDestLatitudeRef",
    "ttGPSDestLatitude",    "ttGPSDestLongitudeRef",
    "ttGPSDestLongitude",   "ttGPSDestBearingRef",
    "ttGPSDestBearing",     "ttGPSDestDistanceRef",
    "ttGPSDestDistance",    "ttGPSProcessingMethod",
    "ttGPSAreaInformation", "ttGPSDateStamp",
    "ttGPSDifferential",
};

// Returns the name of the first entry with the ID, or null when none matches. N comes from the
// array type, so each table is passed without a separate length.
template <size_t N>
const char* Find(const TTagName (&table)[N], uint16_t id) {
  for (const TTagName& t : table)
    if (t.ID == id) return t.Name;
  return nullptr;
}

// Four upper-case hex digits after a '$', so 0x927C gives "$927C". The width is only a minimum, so
// a larger value gets more digits.
QString Hex4(unsigned v) { return QString::asprintf("$%.4X", v); }

// Chooses the name table by section and falls back to the ID in hex when no table knows the tag.
QString TagName(TExifSectionKind section, const platform::TExifTag& tag) {
  // A padding tag gets this name whatever its ID and section.
  if (tag.Padding) return QStringLiteral("ttWindowsPadding");
  const char* name = nullptr;
  switch (section) {
    case platform::esThumbnail:
      name = Find(kThumbnailOnlyTags, tag.ID);
      // Thumbnail tags fall through into the general case. A name found in kThumbnailOnlyTags is
      // kept, and only a miss goes on to search kMainTags.
      [[fallthrough]];
    case platform::esGeneral:
      if (!name) name = Find(kMainTags, tag.ID);
      break;
    case platform::esDetails:
      name = Find(kExifTags, tag.ID);
      break;
    case platform::esInterop:
      name = Find(kInteropTags, tag.ID);
      break;
    case platform::esGPS:
      // Bounds check before indexing: ID 30 gives "ttGPSDifferential", while ID 31 is shown as
      // "$001F".
      if (tag.ID < std::size(kGPSTags)) name = kGPSTags[tag.ID];
      break;
    // Maker note tags never get a name, so they always show as hex.
    case platform::esMakerNote:
      break;
  }
  return name ? QString::fromLatin1(name) : Hex4(tag.ID);
}

// Turns the bytes into upper-case hex pairs with no separators. fromRawData does not copy, but
// toHex builds a new array, so the result does not depend on p afterwards.
QString HexData(const uchar* p, size_t n) {
  return QString::fromLatin1(
      QByteArray::fromRawData(reinterpret_cast<const char*>(p), qsizetype(n)).toHex().toUpper());
}

// A tab or a line break inside a value would break the dump's columns and lines: control
// characters are shown escaped (\t, \n, \r, else \xHH).
QString Escaped(const QString& s) {
  QString out;
  // Most characters pass through unchanged, so the input size is a good first guess. Escapes only
  // make the result longer.
  out.reserve(s.size());
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    // For example, "a<TAB>b" becomes the four characters a, backslash, t, b, and ESC (0x1B)
    // becomes "\x1B". Characters from 0x80 up are not touched.
    if (u == '\t')
      out += QLatin1String("\\t");
    else if (u == '\n')
      out += QLatin1String("\\n");
    else if (u == '\r')
      out += QLatin1String("\\r");
    else if (u < 0x20 || u == 0x7F)
      out += QString::asprintf("\\x%02X", unsigned(u));
    else
      out += c;
  }
  return out;
}

// Text that is not valid UTF-8 is shown as Latin-1.
QString Text(const char* p, size_t n) {
  // Wraps the bytes without copying, so p must point at n readable bytes for the rest of the call.
  const QByteArray bytes = QByteArray::fromRawData(p, qsizetype(n));
  // A stateless decoder treats this single call as the whole input. hasError then reports whether
  // any sequence in it was invalid.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8.decode(bytes);
  // A single invalid sequence makes the whole value fall back to Latin-1, which turns each byte
  // into one character.
  if (utf8.hasError()) return Escaped(QString::fromLatin1(bytes));
  return Escaped(s);
}
// Convenience overload for std::string values from the parsers.
QString Text(const std::string& s) { return Text(s.data(), s.size()); }

// Reads a big-endian 16-bit value: bytes 0x01 0x2C give 300. The caller must make sure two bytes
// are there.
unsigned BE16(const uchar* p) { return unsigned(p[0]) << 8 | p[1]; }

// Collects the dump line by line in L, one block per segment in the order the walker returns them,
// and joins the lines with '\n' at the end.
class TDump {
public:
  // Keeps only the pointer, so the buffer must outlive Run.
  TDump(const uchar* data, size_t size) : D(data), N(size) {}

  QString Run() {
    const platform::TJpegSegments walk = platform::WalkJpegSegments(D, N);
    for (const platform::TJpegSegment& s : walk.Segments) Segment(s);
    // The walker's problem, if there is one, is printed after every segment it could read.
    if (!walk.Problem.empty()) {
      L << "*** " + QString::fromStdString(walk.Problem) + " ***";
      Empty();
    }
    return L.join(QLatin1Char('\n'));
  }

private:
  const uchar* D;
  size_t N;
  QStringList L;

  // Each block ends with a line holding one space.
  void Empty() { L << QStringLiteral(" "); }
  // Segment offsets count from the start of the buffer passed to the constructor.
  const uchar* Data(const platform::TJpegSegment& s) const { return D + s.DataOffset; }

  // Writes the header that every segment gets: title, offset in hex and size. With withData it
  // also adds the bytes and the closing blank line. Callers pass false when they add their own
  // fields and close the block themselves.
  void Lines(const platform::TJpegSegment& s, const QString& title, bool withData) {
    L << "--- " + title + " ---";
    L << "Segment offset\t" + Hex4(unsigned(s.Offset));
    // A segment with no length field and no bytes reports only that. With withData it is still
    // closed by a blank line.
    if (!s.HasLength && s.DataSize == 0) {
      L << QStringLiteral("Segment has no data");
      if (withData) Empty();
      return;
    }
    L << QStringLiteral("Total size of segment\t%1 bytes").arg(s.DataSize);
    // Only segments of 128 bytes or fewer show their bytes. A 130-byte segment shows just its
    // size.
    if (withData && s.DataSize <= 128) L << "Data\t" + HexData(Data(s), s.DataSize);
    if (withData) Empty();
  }

  void Unrecognised(const platform::TJpegSegment& s) {
    // Markers 0xE0..0xEF are named by their number, so 0xE3 gives "APP3". Any other unhandled
    // marker shows in hex.
    if (s.Marker >= 0xE0 && s.Marker <= 0xEF)
      Lines(s, QStringLiteral("APP%1").arg(s.Marker - 0xE0), true);
    else
      Lines(s, QString::asprintf("Unrecognised marker ($%.2X)", s.Marker), true);
  }

  // Hands each segment to the reader for its marker. APP1 and APP13 go to Unrecognised when their
  // identifier does not match.
  void Segment(const platform::TJpegSegment& s) {
    const uchar* p = Data(s);
    const size_t n = s.DataSize;
    size_t header = 0;
    switch (s.Marker) {
      case 0xC0:
      case 0xC1:
      case 0xC2:
      case 0xC3:
      case 0xC5:
      case 0xC6:
      case 0xC7:
        return Frame(s);
      case 0xC4:
        return Lines(s, QStringLiteral("Huffman table definition(s)"), true);
      case 0xD9:
        return Lines(s, QStringLiteral("End of image (EOI)"), true);
      case 0xDA:
        return Lines(s, QStringLiteral("Start of scan (SOS)"), true);
      case 0xDB:
        return Lines(s, QStringLiteral("Quantisation table definition(s)"), true);
      case 0xDD:
        Lines(s, QStringLiteral("Restart interval"), false);
        // The value needs two bytes. A shorter segment shows only its header lines.
        if (n >= 2) L << QStringLiteral("Value\t%1").arg(BE16(p));
        Empty();
        return;
      case 0xE0:
        return Jfif(s);
      case 0xE1:
        // APP1 can hold Exif or XMP, and Exif is tried first. header receives the length of the
        // identifier that the reader must skip.
        if (platform::IsExifSegment(p, n, &header)) return Exif(s, header);
        if (platform::IsXmpSegment(p, n, &header)) return Xmp(s, header);
        return Unrecognised(s);
      case 0xED:
        if (platform::IsAdobeSegment(p, n, &header)) return Adobe(s, header);
        return Unrecognised(s);
      case 0xFE: {
        Lines(s, QStringLiteral("Comment"), false);
        size_t len = n;
        // Drops at most one trailing NUL, so "abc\0" shows as "abc".
        if (len > 0 && p[len - 1] == 0) --len;
        L << "Value\t" + Text(reinterpret_cast<const char*>(p), len);
        Empty();
        return;
      }
      default:
        return Unrecognised(s);
    }
  }

  void Frame(const platform::TJpegSegment& s) {
    // Built once, on the first call. Segment calls Frame only for markers listed here, so value()
    // always finds a kind.
    static const QHash<int, QString> kinds = {{0xC0, "(baseline DCT)"},
                                              {0xC1, "(extended sequential DCT)"},
                                              {0xC2, "(progressive DCT)"},
                                              {0xC3, "(lossless sequential)"},
                                              {0xC5, "(differential sequential DCT)"},
                                              {0xC6, "(differential progressive DCT)"},
                                              {0xC7, "(differential lossless sequential)"}};
    Lines(s, "Start of frame " + kinds.value(s.Marker), false);
    const uchar* p = Data(s);
    // The fields below reach byte 5: precision at offset 0, height at 1, width at 3 and component
    // count at 5. Fewer than 6 bytes leaves just the header.
    if (s.DataSize < 6) {
      Empty();
      return;
    }
    L << QStringLiteral("Sample precision\t%1").arg(p[0]);
    L << QStringLiteral("Width\t%1").arg(BE16(p + 3));
    L << QStringLiteral("Height\t%1").arg(BE16(p + 1));
    L << QStringLiteral("Component count\t%1").arg(p[5]);
    Empty();
  }

  void Jfif(const platform::TJpegSegment& s) {
    Lines(s, QStringLiteral("JFIF header"), false);
    const uchar* p = Data(s);
    const size_t n = s.DataSize;
    // The ident runs up to the first NUL within the first five bytes, so "JFIF\0" gives "JFIF". If
    // the segment is shorter than five bytes, only its own bytes are scanned.
    const size_t idEnd = std::find(p, p + std::min<size_t>(n, 5), 0) - p;
    L << "Ident\t" + QString::fromLatin1(reinterpret_cast<const char*>(p), qsizetype(idEnd));
    // The fields below reach byte 13, so 14 bytes are needed. The ident is still shown first.
    if (n < 14) {
      L << QStringLiteral("*** JFIF header too short ***");
      Empty();
      return;
    }
    L << QStringLiteral("Version\t%1.%2").arg(p[5]).arg(p[6]);
    L << QStringLiteral("Density units\t%1").arg(p[7]);
    L << QStringLiteral("Horz density\t%1").arg(BE16(p + 8));
    L << QStringLiteral("Vert density\t%1").arg(BE16(p + 10));
    // The thumbnail size is printed only when at least one dimension is nonzero.
    if (p[12] != 0 || p[13] != 0) {
      L << QStringLiteral("Thumbnail width\t%1").arg(p[12]);
      L << QStringLiteral("Thumbnail height\t%1").arg(p[13]);
    }
    Empty();
  }

  void Exif(const platform::TJpegSegment& s, size_t header) {
    Lines(s, QStringLiteral("Exif"), false);
    // Exif parsing starts after the identifier. header comes from IsExifSegment checking these
    // same DataSize bytes.
    const platform::TExifData exif = platform::ReadExif(Data(s) + header, s.DataSize - header);
    if (!exif.Valid) {
      L << QStringLiteral("*** No valid TIFF header ***");
      Empty();
      return;
    }
    L << QStringLiteral("Byte order of main structure\t") + kByteOrder[exif.BigEndian ? 1 : 0];
    for (int k = 0; k < platform::kExifSectionCount; ++k) {
      const auto kind = static_cast<TExifSectionKind>(k);
      const platform::TExifSection& section = exif.Sections[k];
      // Only sections with a tag, or with a fault to report; a maker note of a make we do not
      // read has neither, and its tag in the Exif sub-IFD shows its bytes.
      if (!section.Loaded()) continue;
      // The maker note's type lines appear only in its own section, and only when the reader found
      // a maker note.
      const bool maker = kind == platform::esMakerNote && exif.MakerNote.Present;
      // The count is the number of tags parsed, which can be lower than the number the section
      // claims (see MoreTagsClaimed).
      L << QStringLiteral("%1 (%2 tags):").arg(kSectionNames[k]).arg(section.Tags.size());
      if (section.BadOffset) L << QStringLiteral("*** Bad offset ***");
      if (section.MoreTagsClaimed)
        L << QStringLiteral("*** Claims to contain more tags than could be parsed ***");
      if (section.MalformedTags) L << QStringLiteral("*** Contains one or more malformed tag headers ***");
      if (maker) {
        const platform::TMakerNote& mn = exif.MakerNote;
        if (!mn.Recognised) {
          L << QStringLiteral("Unrecognised type - couldn't parse tag structure");
        } else {
          L << "Type\t" + QString::fromStdString(mn.Kind);
          L << QStringLiteral("Byte order\t") + kByteOrder[mn.BigEndian ? 1 : 0];
          L << QStringLiteral("Data offsets\t") + kOffsetSchemas[mn.OffsetSchema];
        }
      }
      for (const platform::TExifTag& tag : section.Tags) {
        QString value;
        if (tag.MalformedHeader)
          value = QStringLiteral("*** Malformed tag header ***");
        else if (kind == platform::esDetails && tag.ID == 0x927C && exif.MakerNote.Recognised)
          value = QStringLiteral("[Recognised - see below]");
        else
          value = Text(tag.Value);
        const QString type = tag.DataType >= 1 && tag.DataType <= 13
                                 ? QString::fromLatin1(kTypeNames[tag.DataType - 1])
                                 : Hex4(tag.DataType);
        // Each tag line reads name, tab, type, the element count in brackets, tab, value, e.g.
        // "ttOrientation<TAB>Word (1)<TAB>..." for a Word tag with one element.
        L << QStringLiteral("%1\t%2 (%3)\t%4").arg(TagName(kind, tag), type).arg(tag.ElementCount).arg(value);
      }
      Empty();
    }
  }

  void Adobe(const platform::TJpegSegment& s, size_t header) {
    Lines(s, QStringLiteral("Adobe Photoshop (APP13)"), false);
    const uchar* p = Data(s) + header;
    std::string problem;
    const std::vector<platform::TAdobeBlock> blocks =
        platform::ReadAdobeBlocks(p, s.DataSize - header, problem);
    // A block is true here as soon as any block is IPTC, and the count line follows it.
    const bool iptc =
        std::any_of(blocks.begin(), blocks.end(), [](const auto& b) { return b.IsIPTCBlock(); });
    L << QStringLiteral("Contains IPTC data\t") + kYesNo[iptc ? 1 : 0];
    L << QStringLiteral("Number of data blocks\t%1").arg(blocks.size());
    Empty();
    // Blocks are numbered from 1 in the order ReadAdobeBlocks returned them.
    int number = 0;
    for (const platform::TAdobeBlock& b : blocks) {
      ++number;
      L << (b.IsIPTCBlock() ? QStringLiteral("Data block %1 (IPTC):") : QStringLiteral("Data block %1:"))
               .arg(number);
      L << "Signature\t" + QString::fromLatin1(b.Signature.data(), qsizetype(b.Signature.size()));
      L << "Type ID\t" + Hex4(b.TypeID);
      L << "Name\t" + (b.Name.empty() ? QStringLiteral("(none)") : Text(b.Name));
      L << QStringLiteral("Data size\t%1 bytes").arg(b.DataSize);
      if (b.IsIPTCBlock()) {
        std::vector<platform::TIptcRecord> records;
        std::string why;
        // Block offsets count from p, which is already past the identifier header. On failure the
        // reason is printed before whatever records came back.
        if (!platform::ReadIptcRecords(p + b.DataOffset, b.DataSize, records, why))
          L << "*** " + QString::fromStdString(why) + " ***";
        for (const platform::TIptcRecord& r : records)
          L << QStringLiteral("%1:%2\t%3").arg(r.Section).arg(r.TagID).arg(Text(r.Value));
      } else if (b.DataSize <= 128) {
        L << "Data\t" + HexData(p + b.DataOffset, b.DataSize);
      }
      Empty();
    }
    // The reader's problem is printed after the blocks it did read.
    if (!problem.empty()) {
      L << "*** " + QString::fromStdString(problem) + " ***";
      Empty();
    }
  }

  // Known namespace URIs get readable names, and several URIs share one name. An unknown schema
  // shows its prefix, or its URI when the prefix is empty.
  static QString SchemaName(const platform::TXmpSchema& schema) {
    static const QHash<QString, QString> names = {
        {"http://ns.adobe.com/camera-raw-settings/1.0/", "Camera Raw"},
        {"http://purl.org/dc/elements/1.1/", "Dublin Core"},
        {"http://purl.org/dc/terms/", "Dublin Core"},
        {"http://ns.adobe.com/xap/1.0/sType/Dimensions#", "Dimensions"},
        {"http://ns.adobe.com/exif/1.0/", "Exif"},
        {"http://ns.adobe.com/exif/1.0/aux/", "Exif Auxiliary"},
        {"http://ns.microsoft.com/photo/1.0/", "Microsoft Photo"},
        {"http://ns.microsoft.com/photo/1.0", "Microsoft Photo"},
        {"http://ns.adobe.com/pdf/1.3/", "PDF"},
        {"http://ns.adobe.com/photoshop/1.0/", "Photoshop"},
        {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "Resource Event"},
        {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "Resource Reference"},
        {"http://ns.adobe.com/tiff/1.0/", "TIFF"},
        {"http://ns.adobe.com/xap/1.0/", "XMP Basic"},
        {"http://ns.adobe.com/xap/1.0/bj/", "XMP Basic Job Ticket"},
        {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "XMP Dynamic Media"},
        {"http://ns.adobe.com/xap/1.0/mm/", "XMP Media Management"},
        {"http://ns.adobe.com/xap/1.0/t/pg/", "XMP Paged Text"},
        {"http://ns.adobe.com/xap/1.0/rights/", "XMP Rights"}};
    const auto it = names.find(schema.NamespaceURI);
    if (it != names.end()) return *it;
    return schema.Prefix.isEmpty() ? schema.NamespaceURI : schema.Prefix;
  }

  void Property(const platform::TXmpProperty& prop, int level, const QString& name) {
    // Three spaces per level: schema properties start at level 1 with 3 spaces, and their items at
    // level 2 with 6.
    QString line(level * 3, QLatin1Char(' '));
    if (prop.Kind == platform::xpkSimple)
      line += name;
    else
      line += name + "\t[" + kXmpKinds[prop.Kind] + "]";
    // Only leaves show a value. A property with sub-properties shows only its name and, if not
    // simple, its kind.
    if (prop.SubProperties.empty()) line += "\t" + Escaped(prop.Value);
    L << line;
    int item = 0;
    for (const platform::TXmpProperty& sub : prop.SubProperties) {
      ++item;
      // Bag and seq items are always numbered, and alt items only when they have no name. The
      // third item of a seq array shows as "<item 3>".
      const bool numbered = prop.Kind == platform::xpkBagArray || prop.Kind == platform::xpkSeqArray ||
                            (prop.Kind == platform::xpkAltArray && sub.Name.isEmpty());
      // Recursion follows the nesting of the parsed packet, one level per sub-property.
      Property(sub, level + 1, numbered ? QStringLiteral("<item %1>").arg(item) : sub.Name);
    }
  }

  void Xmp(const platform::TJpegSegment& s, size_t header) {
    Lines(s, QStringLiteral("XMP"), false);
    platform::TXmpPacket packet;
    // A packet that does not parse gives one line and closes the block.
    if (!platform::TryLoadXmpPacket(reinterpret_cast<const char*>(Data(s) + header), s.DataSize - header,
                                    packet)) {
      L << QStringLiteral("*** Failed to parse packet ***");
      Empty();
      return;
    }
    L << "About attribute value\t" + (packet.AboutAttributeValue.isEmpty()
                                          ? QStringLiteral("(empty or not set)")
                                          : packet.AboutAttributeValue);
    for (const platform::TXmpSchema& schema : packet.Schemas) {
      L << SchemaName(schema) + ":";
      for (const platform::TXmpProperty& prop : schema.Properties) Property(prop, 1, prop.Name);
    }
    Empty();
  }
};

}  // namespace

// Runs the whole dump over bytes already in memory.
QString JpegDumpText(const uchar* data, size_t size) { return TDump(data, size).Run(); }

QString JpegDumpFile(const QString& path) {
  QFile file(path);
  // The exception message carries the path and Qt's reason for the failure.
  if (!file.open(QIODevice::ReadOnly))
    throw rtl::EFOpenError(("Cannot open file \"" + path + "\". " + file.errorString()).toStdString());
  const qint64 size = file.size();
  // The mapping stays valid while file is open, and file lives until the text is built. An empty
  // file, or a map that fails, falls back to readAll.
  if (size > 0) {
    if (const uchar* mapped = file.map(0, size)) return JpegDumpText(mapped, size_t(size));
  }
  const QByteArray bytes = file.readAll();
  return JpegDumpText(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
}

}  // namespace viewer
