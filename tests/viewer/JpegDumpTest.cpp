// The camera-information dump: a small hand-built JPEG against its whole expected text, a table
// of broken files that each still give a dump, and the window.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "viewer/JpegDump_Unit.h"
#include "viewer/VM_Application.h"

using namespace viewer;

namespace {

// Checks JpegDumpText, which turns JPEG bytes into line-per-item, tab-separated text, and
// TJpegDump_Form, the window that shows that text. Helpers encode 16- and 32-bit numbers in either
// byte order and build 12-byte IFD entries. TJpeg appends marker segments after a start-of-image
// marker and remembers where each one starts, so expected texts can quote real offsets. Tests
// either compare a whole dump or look for substrings in dumps of broken or unusual files, each of
// which must still give text. The window test installs an exception handler that collects error
// messages, and puts the old handler back at the end.
std::string U16BE(unsigned v) { return {char(v >> 8), char(v & 0xFF)}; }
std::string U16LE(unsigned v) { return {char(v & 0xFF), char(v >> 8)}; }
// The low 16 bits go first, so 0x00000008 becomes 08 00 00 00.
std::string U32LE(uint32_t v) { return U16LE(v & 0xFFFF) + U16LE(v >> 16); }
std::string U32BE(uint32_t v) { return U16BE(v >> 16) + U16BE(v & 0xFFFF); }
std::string S(const char* p, size_t n) { return std::string(p, n); }
// One little-endian IFD entry.
std::string Entry(unsigned id, unsigned type, uint32_t count, const std::string& value4) {
  // The value is padded with zeros and cut to four bytes. A short inline value such as "A" lands
  // left-aligned as A\0\0\0, and an offset from U32LE fills the field exactly, so every entry is
  // 12 bytes.
  return U16LE(id) + U16LE(type) + U32LE(count) + (value4 + std::string(4, '\0')).substr(0, 4);
}

// A JPEG file put together segment by segment, with each segment's offset.
struct TJpeg {
  // Every file starts with the two start-of-image bytes, so the first added segment sits at offset
  // 2.
  std::string Bytes = "\xFF\xD8";
  // Holds one entry per Add call and none for Raw, so Off(i) counts only added segments.
  std::vector<size_t> Offsets;
  TJpeg& Add(unsigned marker, const std::string& data) {
    Offsets.push_back(Bytes.size());
    // The big-endian length counts its own two bytes but not the marker, so 14 bytes of JFIF data
    // give a length of 16, while the dump reports a segment size of 14.
    Bytes += "\xFF" + std::string(1, char(marker)) + U16BE(unsigned(data.size() + 2)) + data;
    return *this;
  }
  TJpeg& Raw(const std::string& bytes) {
    Bytes += bytes;
    return *this;
  }
  // Prints the recorded start as $ and four uppercase hex digits, so the first segment gives
  // $0002; at() throws on an index past the added segments.
  QString Off(size_t i) const { return QString::asprintf("$%.4X", unsigned(Offsets.at(i))); }
  QString Dump() const { return JpegDumpText(reinterpret_cast<const uchar*>(Bytes.data()), Bytes.size()); }
};

// Little-endian Exif: a main IFD (a width tag, which stays hexadecimal there, the make, the
// Exif pointer, padding), an Exif sub-IFD with a Canon maker note, a thumbnail IFD.
std::string ExifBlock() {
  // Offsets at the right count from this TIFF header. The main IFD at 8 takes 2 + 4×12 + 4 bytes,
  // so the make string sits at 62, the Exif IFD at 68, the rational at 98, the maker note at 106
  // and the thumbnail IFD at 124, ending at 142. With the six-byte Exif ident, the segment data is
  // 148 bytes.
  std::string t = S("II*\0", 4) + U32LE(8);
  // The final 124 is the next-IFD pointer, which makes the thumbnail IFD follow the main one.
  t += U16LE(4) + Entry(0x0100, 3, 1, U16LE(64)) + Entry(0x010F, 2, 6, U32LE(62)) +
       Entry(0x8769, 4, 1, U32LE(68)) + Entry(0xEA1C, 7, 2, S("\0\0", 2)) + U32LE(124);
  t += S("Canon\0", 6);                                                                          // 62
  // The maker note's count of 18 is its 2-byte tag count, one 12-byte entry and a 4-byte next
  // pointer.
  t += U16LE(2) + Entry(0x829A, 5, 1, U32LE(98)) + Entry(0x927C, 7, 18, U32LE(106)) + U32LE(0);  // 68
  // Numerator 1 and denominator 125, which the dump shows as 1/125.
  t += U32LE(1) + U32LE(125);                                                                    // 98
  // The four-byte string fits inline, so this note needs no out-of-line values and its pointer of
  // 0 ends it.
  t += U16LE(1) + Entry(0x0006, 2, 4, S("EOS\0", 4)) + U32LE(0);  // 106: maker note
  t += U16LE(1) + Entry(0x0100, 3, 1, U16LE(16)) + U32LE(0);      // 124: thumbnail
  return S("Exif\0\0", 6) + t;
}

// Starts with the XMP ident and its NUL, then a packet holding a simple property, a structure, an
// unordered array and a language alternative. Callers pass sizeof minus one to drop only the
// closing terminator.
const char kXmp[] =
    "http://ns.adobe.com/xap/1.0/\0"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"uuid:1\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\">"
    "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Title</rdf:li></rdf:Alt></dc:title>"
    "<xmp:Thumb rdf:parseType=\"Resource\"><xmp:w>16</xmp:w></xmp:Thumb>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>";

std::string AdobeBlock() {
  // An IPTC record marker, record 2, dataset 0x78 and a big-endian size of 5, which the dump
  // labels 2:120.
  const std::string iptc = S("\x1C\x02\x78\x00\x05", 5) + "Hello";
  // Each resource block has a signature, a type, a length-prefixed name padded to even length
  // (empty as two zeros, abc as \x03abc), a big-endian size and the data. 14 + 22 + 18 gives the
  // 54 bytes in the expected text.
  return S("Photoshop 3.0\0", 14) + "8BIM" + U16BE(0x0404) + S("\0\0", 2) + U32BE(uint32_t(iptc.size())) +
         iptc + "8BIM" + U16BE(0x03ED) + S("\x03", 1) + "abc" + U32BE(4) + S("\x01\x02\x03\x04", 4);
}

TEST(JpegDump, HandBuiltFileGivesItsWholeText) {
  TJpeg j;
  // The JFIF data carries version bytes 1 and 2, units 1 and 0x0048 for both densities, shown as
  // 72. The frame data stores height 16 before width 32. The DRI data is the interval 4.
  j.Add(0xE0, S("JFIF\0\x01\x02\x01\x00\x48\x00\x48\x00\x00", 14))
      .Add(0xE1, ExifBlock())
      .Add(0xE1, S(kXmp, sizeof kXmp - 1))
      .Add(0xED, AdobeBlock())
      .Add(0xE2, std::string(200, 'x'))
      .Add(0xFE, S("caf\xE9 ok\0", 8))
      .Add(0xDD, U16BE(4))
      .Add(0xC4, S("\x00\x01\x02", 3))
      .Add(0xC0, S("\x08\x00\x10\x00\x20\x01\x01\x11\x00", 9))
      .Add(0xDA, S("\x01\x01\x00\x00\x3F\x00", 6))
      .Raw(S("\x12\xFF\x00\x34\xFF\xD0\x56", 7));
  // The raw scan bytes include a stuffed FF 00 and an FF D0 restart marker, and the expected text
  // lists neither as a segment. The EOI offset is taken before appending because Raw records none.
  const size_t eoi = j.Bytes.size();
  j.Raw("\xFF\xD9");
  // The XMP size depends on the packet text, so it is computed rather than written out.
  const QString xmpSize = QString::number(sizeof kXmp - 1);
  // Each section ends with a line holding one space. The maker note section comes after the
  // thumbnail IFD. The comment's E9 byte reads as é and its trailing zero is dropped.
  const QString expected = QStringList{"--- JFIF header ---",
                                       "Segment offset\t" + j.Off(0),
                                       "Total size of segment\t14 bytes",
                                       "Ident\tJFIF",
                                       "Version\t1.2",
                                       "Density units\t1",
                                       "Horz density\t72",
                                       "Vert density\t72",
                                       " ",
                                       "--- Exif ---",
                                       "Segment offset\t" + j.Off(1),
                                       "Total size of segment\t148 bytes",
                                       "Byte order of main structure\tSmall endian",
                                       "Main IFD (4 tags):",
                                       "$0100\tWord (1)\t64",
                                       "ttMake\tASCII string (6)\tCanon",
                                       "ttExifOffset\tLongWord (1)\t68",
                                       "ttWindowsPadding\tUndefined (2)\t0 0",
                                       " ",
                                       "Exif sub-IFD (2 tags):",
                                       "ttExposureTime\tFraction (1)\t1/125",
                                       "ttMakerNote\tUndefined (18)\t[Recognised - see below]",
                                       " ",
                                       "Thumbnail IFD (1 tags):",
                                       "ttImageWidth\tWord (1)\t16",
                                       " ",
                                       "Maker note (1 tags):",
                                       "Type\tCanon",
                                       "Byte order\tSmall endian",
                                       "Data offsets\tFrom start of Exif data",
                                       "$0006\tASCII string (4)\tEOS",
                                       " ",
                                       "--- XMP ---",
                                       "Segment offset\t" + j.Off(2),
                                       "Total size of segment\t" + xmpSize + " bytes",
                                       "About attribute value\tuuid:1",
                                       "XMP Basic:",
                                       "   Rating\t3",
                                       "   Thumb\t[structure]",
                                       "      w\t16",
                                       "Dublin Core:",
                                       "   subject\t[unordered ('bag') array]",
                                       "      <item 1>\tone",
                                       "      <item 2>\ttwo",
                                       "   title\t[alternative ('alt') array]",
                                       "      x-default\tTitle",
                                       " ",
                                       "--- Adobe Photoshop (APP13) ---",
                                       "Segment offset\t" + j.Off(3),
                                       "Total size of segment\t54 bytes",
                                       "Contains IPTC data\tYes",
                                       "Number of data blocks\t2",
                                       " ",
                                       "Data block 1 (IPTC):",
                                       "Signature\t8BIM",
                                       "Type ID\t$0404",
                                       "Name\t(none)",
                                       "Data size\t10 bytes",
                                       "2:120\tHello",
                                       " ",
                                       "Data block 2:",
                                       "Signature\t8BIM",
                                       "Type ID\t$03ED",
                                       "Name\tabc",
                                       "Data size\t4 bytes",
                                       "Data\t01020304",
                                       " ",
                                       "--- APP2 ---",
                                       "Segment offset\t" + j.Off(4),
                                       "Total size of segment\t200 bytes",
                                       " ",
                                       "--- Comment ---",
                                       "Segment offset\t" + j.Off(5),
                                       "Total size of segment\t8 bytes",
                                       QString::fromUtf8("Value\tcafé ok"),
                                       " ",
                                       "--- Restart interval ---",
                                       "Segment offset\t" + j.Off(6),
                                       "Total size of segment\t2 bytes",
                                       "Value\t4",
                                       " ",
                                       "--- Huffman table definition(s) ---",
                                       "Segment offset\t" + j.Off(7),
                                       "Total size of segment\t3 bytes",
                                       "Data\t000102",
                                       " ",
                                       "--- Start of frame (baseline DCT) ---",
                                       "Segment offset\t" + j.Off(8),
                                       "Total size of segment\t9 bytes",
                                       "Sample precision\t8",
                                       "Width\t32",
                                       "Height\t16",
                                       "Component count\t1",
                                       " ",
                                       "--- Start of scan (SOS) ---",
                                       "Segment offset\t" + j.Off(9),
                                       "Total size of segment\t6 bytes",
                                       "Data\t010100003F00",
                                       " ",
                                       "--- End of image (EOI) ---",
                                       QString::asprintf("Segment offset\t$%.4X", unsigned(eoi)),
                                       "Segment has no data",
                                       " "}
                               .join('\n');
  EXPECT_EQ(j.Dump().toStdString(), expected.toStdString());
}

TEST(JpegDump, BrokenFilesStillGiveADump) {
  // A TIFF header whose first IFD starts right after it at 8. The Exif cases put the six-byte
  // ident in front of it, so IFD data begins at offset 26.
  const std::string tiff = S("II*\0", 4) + U32LE(8);
  // In the self-pointing case, both the Exif pointer and the next pointer are 8, and each repeat
  // is expected as a bad offset with 0 tags. A count of 65535 with one entry present still shows
  // that entry after a warning. A count of 0xFFFFFFFF long words, or type 99 (printed as $0063),
  // gives a malformed-header line.
  struct Case {
    const char* what;
    std::string bytes;
    // Only a part is checked, because broken inputs can add or drop surrounding lines.
    const char* expected;  // a part of the dump
  } cases[] = {
      {"not a JPEG", "GIF89a", "*** Not a JPEG file (no start-of-image marker) ***"},
      {"segment length 0",
       S("\xFF\xD8\xFF\xE1\x00\x00"
         "Exif",
         10),
       "*** Segment length 0 at $0002 ***"},
      {"segment length 1",
       S("\xFF\xD8\xFF\xE1\x00\x01"
         "Exif",
         10),
       "*** Segment length 1 at $0002 ***"},
      {"length past the end",
       S("\xFF\xD8\xFF\xFE\x10\x00"
         "abc",
         9),
       "*** Segment runs past the end of the file at $0002 ***"},
      {"no end of image", S("\xFF\xD8\xFF\xFE\x00\x03x", 7),
       "Value\tx\n \n*** The file ends before its end-of-image marker ***"},
      {"IFD pointing at itself",
       TJpeg()
           .Add(0xE1, "Exif" + S("\0\0", 2) + tiff + U16LE(1) + Entry(0x8769, 4, 1, U32LE(8)) + U32LE(8))
           .Bytes,
       "Main IFD (1 tags):\nttExifOffset\tLongWord (1)\t8\n \nExif sub-IFD (0 tags):\n*** Bad offset ***\n \n"
       "Thumbnail IFD (0 tags):\n*** Bad offset ***"},
      {"a count of 65535",
       TJpeg().Add(0xE1, "Exif" + S("\0\0", 2) + tiff + U16LE(65535) + Entry(0x010F, 2, 2, "A")).Bytes,
       "Main IFD (1 tags):\n*** Claims to contain more tags than could be parsed ***\nttMake\tASCII string "
       "(2)\tA"},
      {"data past the block",
       TJpeg()
           .Add(0xE1,
                "Exif" + S("\0\0", 2) + tiff + U16LE(1) + Entry(0x010F, 4, 0xFFFFFFFF, U32LE(8)) + U32LE(0))
           .Bytes,
       "*** Contains one or more malformed tag headers ***\nttMake\tLongWord (4294967295)\t*** Malformed tag "
       "header ***"},
      {"unknown tag type",
       TJpeg().Add(0xE1, "Exif" + S("\0\0", 2) + tiff + U16LE(1) + Entry(0x0110, 99, 1, "") + U32LE(0)).Bytes,
       "ttModel\t$0063 (1)\t*** Malformed tag header ***"},
      {"maker note IFD outside the data",
       TJpeg()
           .Add(0xE1, "Exif" + S("\0\0", 2) + tiff + U16LE(1) + Entry(0x8769, 4, 1, U32LE(26)) + U32LE(0) +
                          U16LE(1) + Entry(0x927C, 7, 18, U32LE(44)) + U32LE(0) +
                          S("Nikon\0\x02\x10\0\0", 10) + S("II*\0", 4) + U32LE(0x7FFFFFF0))
           .Bytes,
       "Maker note (0 tags):\n*** Bad offset ***\nType\tNikon"},
      {"broken XMP", TJpeg().Add(0xE1, S("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:RDF", 47)).Bytes,
       "*** Failed to parse packet ***"},
      {"resource block past the end",
       TJpeg()
           .Add(0xED, S("Photoshop 3.0\0", 14) + "8BIM" + U16BE(0x0404) + S("\0\0", 2) + U32BE(1000) + "x")
           .Bytes,
       "Number of data blocks\t0\n \n*** Resource block data runs past the end of the data ***"},
      {"broken IPTC",
       TJpeg()
           .Add(0xED, S("Photoshop 3.0\0", 14) + "8BIM" + U16BE(0x0404) + S("\0\0", 2) + U32BE(4) +
                          "\x1C\x02\x78\x7F")
           .Bytes,
       "Data block 1 (IPTC):"},
  };
  // The remaining cases check an embedded maker-note header whose own IFD offset lies far outside
  // the data, an unclosed XMP packet, a resource block claiming 1000 bytes when one follows, and
  // an IPTC record cut inside its size field, where the block header must still show.
  for (const Case& c : cases) {
    const QString dump = JpegDumpText(reinterpret_cast<const uchar*>(c.bytes.data()), c.bytes.size());
    // On failure, this prints the case name and the whole dump.
    EXPECT_TRUE(dump.contains(QString::fromUtf8(c.expected))) << c.what << "\n" << dump.toStdString();
  }
}

TEST(JpegDump, AMakerNoteInTheOtherByteOrderAndValuesWithControlCharacters) {
  // A big-endian main block whose Canon maker note is little-endian: read in the main block's
  // order its count would be 512; the other order gives its two tags. Tabs and line breaks in
  // values are shown escaped, so every line keeps its columns.
  auto entryBE = [](unsigned id, unsigned type, uint32_t count, const std::string& value4) {
    // Same layout as Entry, but in big-endian order for the MM block.
    return U16BE(id) + U16BE(type) + U32BE(count) + (value4 + std::string(4, '\0')).substr(0, 4);
  };
  std::string t = S("MM\0*", 4) + U32BE(8);
  // The main IFD at 8 takes 2 + 24 + 4 bytes, so the make is at 38. The Exif IFD at 44 takes 18,
  // so the note starts at 62. The note's 30 bytes end at 92, where its string goes, giving the
  // note's count of 38.
  t += U16BE(2) + entryBE(0x010F, 2, 6, U32BE(38)) + entryBE(0x8769, 4, 1, U32BE(44)) + U32BE(0);  // 8
  t += S("Canon\0", 6);                                                                            // 38
  t += U16BE(1) + entryBE(0x927C, 7, 38, U32BE(62)) + U32BE(0);                                    // 44
  // Tag 0x0007 holds eight bytes, so its value is stored out of line at 92, counted from the MM
  // header like the other offsets.
  t += U16LE(2) + Entry(0x0006, 2, 4, S("EOS\0", 4)) + Entry(0x0007, 2, 8, U32LE(92)) + U32LE(0);  // 62
  t += S("a\tb\nc\rd\0", 8);                                                                       // 92
  // The comment holds a raw line break and tab, which must come out escaped in its Value line.
  const std::string bytes = TJpeg().Add(0xE1, S("Exif\0\0", 6) + t).Add(0xFE, "one\ntwo\tthree").Bytes;
  const QString dump = JpegDumpText(reinterpret_cast<const uchar*>(bytes.data()), bytes.size());
  SCOPED_TRACE(dump.toStdString());
  EXPECT_TRUE(dump.contains("Byte order of main structure\tBig endian\n"));
  EXPECT_TRUE(
      dump.contains("Maker note (2 tags):\nType\tCanon\nByte order\tSmall endian\n"
                    "Data offsets\tFrom start of Exif data\n$0006\tASCII string (4)\tEOS\n"
                    "$0007\tASCII string (8)\ta\\tb\\nc\\rd\n"));
  EXPECT_TRUE(dump.contains("Value\tone\\ntwo\\tthree\n"));
}

// An Exif block (little-endian) of a camera `make` whose maker note `note(at)` is built for the
// place `at` it was written at; an editor may have moved it by `moved` bytes since, telling so
// in the offset-schema tag or not.
std::string MakerNoteExif(const std::string& make, const std::function<std::string(uint32_t)>& note,
                          uint32_t moved, bool schemaTag) {
  // A make of odd length gains one zero and one of even length gains two, so Canon becomes 6 bytes
  // and PENTAX 8. The string keeps its terminator and the Exif IFD starts even.
  const std::string makeText = make + std::string(2 - make.size() % 2, '\0');  // with its zero, even
  // 38 is the 8-byte header plus the main IFD's 2 + 2×12 + 4 bytes.
  const uint32_t exifIfd = 38 + uint32_t(makeText.size());
  const unsigned entries = schemaTag ? 2 : 1;
  // For Canon moved by 50 with the schema tag: 44 + 2 + 24 + 4 + 50 = 124.
  const uint32_t noteAt = exifIfd + 2 + 12 * entries + 4 + moved;
  // The note's offsets are built for the place without the gap, 74 in that example. After a move,
  // its out-of-line offsets point into the zero bytes.
  const std::string body = note(noteAt - moved);
  std::string t = S("II*\0", 4) + U32LE(8);
  t += U16LE(2) + Entry(0x010F, 2, uint32_t(make.size() + 1), U32LE(38)) +
       Entry(0x8769, 4, 1, U32LE(exifIfd)) + U32LE(0) + makeText;
  t += U16LE(entries) + Entry(0x927C, 7, uint32_t(body.size()), U32LE(noteAt));
  // A signed long whose value is the number of bytes the note moved.
  if (schemaTag) t += Entry(0xEA1D, 9, 1, U32LE(moved));
  // Zero ends the IFD chain. The zero gap of length moved shifts the note away from the place its
  // offsets were built for.
  t += U32LE(0) + std::string(moved, '\0') + body;
  return S("Exif\0\0", 6) + t;
}

// A maker-note IFD after `header`: entries as given, then their out-of-line values, each entry's
// offset counted from `base` (the Exif start, or the note's own start).
struct TNoteEntry {
  unsigned ID, Type;
  uint32_t Count;
  std::string Value;  // inline when at most 4 bytes
};
std::string NoteIfd(const std::string& header, const std::vector<TNoteEntry>& entries, uint32_t base,
                    bool big) {
  auto u16 = [big](unsigned v) { return big ? U16BE(v) : U16LE(v); };
  auto u32 = [big](uint32_t v) { return big ? U32BE(v) : U32LE(v); };
  std::string ifd = u16(unsigned(entries.size())), values;
  // Values start after the header, the tag count, the entries and the next pointer. A 6-byte
  // header with two entries puts them at base + 36.
  const uint32_t valuesAt = base + uint32_t(header.size() + 2 + 12 * entries.size() + 4);
  for (const TNoteEntry& e : entries) {
    ifd += u16(e.ID) + u16(e.Type) + u32(e.Count);
    // A value of four bytes or fewer is stored left-aligned in the entry. A longer value gets an
    // offset and is appended to the values area.
    if (e.Value.size() <= 4) {
      ifd += (e.Value + std::string(4, '\0')).substr(0, 4);
    } else {
      ifd += u32(valuesAt + uint32_t(values.size()));
      values += e.Value;
    }
  }
  // The Pentax note has 36 bytes of IFD plus 8 bytes of values, which gives the Undefined (44) in
  // its expected text.
  return header + ifd + u32(0) + values;
}

// Pentax and Casio notes as exiv2 writes them, a note of a make we do not read, and a Canon note
// an editor moved by 50 bytes: with the offset-schema tag its values are found where they went;
// without it they are not read at the stale places but reported.
TEST(JpegDump, MakerNotesOfPentaxAndCasioAndAMovedCanonNote) {
  // absent holds text that must not appear. *** means the dump may contain no warning at all.
  const struct {
    const char* what;
    std::string exif;
    const char* expected;  // a part of the dump
    const char* absent;    // not in it
  } cases[] = {
      {"Pentax",
       MakerNoteExif(
           "PENTAX Corporation",
           [](uint32_t at) {
             return NoteIfd(
                 S("AOC\0MM", 6),
                 {{0x0001, 3, 1, U16LE(2)}, {0x0200, 3, 4, U16LE(11) + U16LE(22) + U16LE(33) + U16LE(44)}},
                 at, false);
           },
           0, false),
       "ttMakerNote\tUndefined (44)\t[Recognised - see below]\n \nMaker note (2 tags):\nType\tPentax\n"
       "Byte order\tSmall endian\nData offsets\tFrom start of Exif data\n$0001\tWord (1)\t2\n"
       "$0200\tWord (4)\t11 22 33 44\n",
       "***"},
      {"Pentax with its own byte order",
       MakerNoteExif(
           "PENTAX",
           [](uint32_t) {
             // With a base of 0, its string offset of 28 counts from the note's own start, and the
             // dump reports the offsets that way.
             return NoteIfd(S("PENTAX \0MM", 10), {{0x0229, 2, 6, S("AB123\0", 6)}}, 0, true);
           },
           0, false),
       "Type\tPentax\nByte order\tBig endian\nData offsets\tFrom MakerNote start\n$0229\tASCII string "
       "(6)\tAB123\n",
       "***"},
      {"Casio, big-endian in a little-endian block",
       MakerNoteExif(
           "CASIO COMPUTER CO.,LTD.",
           [](uint32_t at) {
             // The inline 640 and 480 are big-endian bytes inside a little-endian block. The
             // 11-byte string is stored out of line.
             return NoteIfd(S("QVC\0\0\0", 6),
                            {{0x0002, 3, 2, U16BE(640) + U16BE(480)}, {0x2001, 2, 11, S("ABCDEFGHIJ\0", 11)}},
                            at, true);
           },
           0, false),
       "Maker note (2 tags):\nType\tCasio\nByte order\tBig endian\nData offsets\tFrom start of Exif data\n"
       "$0002\tWord (2)\t640 480\n$2001\tASCII string (11)\tABCDEFGHIJ\n",
       "***"},
      {"Casio without a header",
       MakerNoteExif(
           "CASIO",
           [](uint32_t at) {
             // With no header, the IFD starts at the note's first byte.
             return NoteIfd("", {{0x0014, 3, 4, U16LE(1) + U16LE(2) + U16LE(3) + U16LE(4)}}, at, false);
           },
           0, false),
       "Maker note (1 tags):\nType\tCasio\nByte order\tSmall endian\nData offsets\tFrom start of Exif data\n"
       "$0014\tWord (4)\t1 2 3 4\n",
       "***"},
      {"a make we do not read",
       MakerNoteExif(
           "FooCam",
           [](uint32_t at) {
             // No maker-note section is expected. The note shows as raw decimal bytes: tag count 1
             // 0, tag 1 0, type 2 0, count 8 0 0 0.
             return NoteIfd("", {{0x0001, 2, 8, S("1234567\0", 8)}}, at, false);
           },
           0, false),
       "ttMakerNote\tUndefined (26)\t1 0 1 0 2 0 8 0 0 0", "Maker note"},
      {"Canon moved by 50 bytes, saying so",
       MakerNoteExif(
           "Canon",
           [](uint32_t at) {
             // A 13-byte string stored out of line, and a long word that fits inline.
             return NoteIfd("", {{0x0006, 2, 13, S("Canon EOS 5D\0", 13)}, {0x0008, 4, 1, U32LE(1234)}}, at,
                            false);
           },
           50, true),
       "ttOffsetSchema\tLongInt (1)\t50\n \nMaker note (2 tags):\nType\tCanon\nByte order\tSmall endian\n"
       "Data offsets\tFrom start of Exif data\n$0006\tASCII string (13)\tCanon EOS 5D\n$0008\tLongWord "
       "(1)\t1234\n",
       "***"},
      {"Canon moved by 50 bytes, not saying so",
       MakerNoteExif(
           "Canon",
           [](uint32_t at) {
             // Without the schema tag, the string is expected as a malformed tag header and its
             // text must not appear. The inline long word still reads as 1234.
             return NoteIfd("", {{0x0006, 2, 13, S("Canon EOS 5D\0", 13)}, {0x0008, 4, 1, U32LE(1234)}}, at,
                            false);
           },
           50, false),
       "Maker note (2 tags):\n*** Contains one or more malformed tag headers ***\nType\tCanon\n"
       "Byte order\tSmall endian\nData offsets\tFrom start of Exif data\n"
       "$0006\tASCII string (13)\t*** Malformed tag header ***\n$0008\tLongWord (1)\t1234\n",
       "Canon EOS 5D"},
  };
  for (const auto& c : cases) {
    // Appending end-of-image keeps the missing-EOI warning out of the dump, so the *** absence
    // check only catches maker-note problems.
    const std::string bytes = TJpeg().Add(0xE1, c.exif).Raw("\xFF\xD9").Bytes;
    const QString dump = JpegDumpText(reinterpret_cast<const uchar*>(bytes.data()), bytes.size());
    EXPECT_TRUE(dump.contains(QString::fromUtf8(c.expected))) << c.what << "\n" << dump.toStdString();
    EXPECT_FALSE(dump.contains(QString::fromUtf8(c.absent))) << c.what << "\n" << dump.toStdString();
    // When this variable names a folder, each case's bytes are written there as the first six
    // characters of its name plus its array index, for example Pentax0.jpg.
    if (const char* out = std::getenv("VM_MAKERNOTE_FIXTURES"))
      vmtest::WriteFile(
          std::string(out) + "/" + std::string(c.what).substr(0, 6) + std::to_string(&c - cases) + ".jpg",
          bytes);
  }
}

TEST(JpegDump, ALongValueShowsItsFirstBytesOnly) {
  const std::string tiff = S("II*\0", 4) + U32LE(8);
  const std::string bytes =
      TJpeg()
          .Add(0xE1, "Exif" + S("\0\0", 2) + tiff + U16LE(1) + Entry(0x010E, 1, 5000, U32LE(26)) + U32LE(0) +
                         std::string(5000, 'A'))
          .Bytes;
  const QString dump = JpegDumpText(reinterpret_cast<const uchar*>(bytes.data()), bytes.size());
  // value(0) gives an empty string when no line matches, so a missing tag fails the checks below
  // instead of crashing.
  const QString line = dump.split('\n').filter("ttImageDescription").value(0);
  EXPECT_TRUE(line.endsWith("65 ...")) << line.right(40).toStdString();
  // Exactly 4096 values appear before the ellipsis, and the rest are left out.
  EXPECT_EQ(line.count("65"), 4096);
}

TEST(JpegDump, WindowShowsTheFileAndReportsOneThatCannotBeOpened) {
  QStringList errors;
  // Errors from the form go into errors instead of the old handler, which is restored at the end.
  const TExceptionHandler old = SetExceptionHandler([&](const QString& m) { errors << m; });
  QTemporaryDir dir;
  // A comment segment at offset 2 and an end marker, so the dump starts with the comment section.
  const std::string bytes = TJpeg().Add(0xFE, "hi").Raw("\xFF\xD9").Bytes;
  const QString path = QString::fromStdString(vmtest::WriteFile(dir.filePath("a.jpg").toStdString(), bytes));
  {
    // Scoped so this form is destroyed before the second one is made.
    TJpegDump_Form form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("디카정보"));
    form.JPEGFile = path;
    // The path is set before show(), and the memo is checked right after it, so the dump is
    // expected to be loaded by the time show() returns.
    form.show();
    EXPECT_TRUE(form.Memo1->toPlainText().startsWith("--- Comment ---\nSegment offset\t$0002"));
    EXPECT_TRUE(errors.isEmpty());
  }
  TJpegDump_Form form;
  // The file was never written, so opening it fails.
  form.JPEGFile = dir.filePath("missing.jpg");
  form.show();
  // On failure, the memo stays empty and exactly one error names the file.
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains("missing.jpg")) << errors[0].toStdString();
  SetExceptionHandler(old);
}

}  // namespace
