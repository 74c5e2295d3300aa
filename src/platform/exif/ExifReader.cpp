#include "ExifReader.h"

#include <cstring>
#include <set>

#include "ExivBridge.h"

namespace platform {

namespace {

constexpr uint16_t kExifOffset = 0x8769, kGPSOffset = 0x8825, kInteropOffset = 0xA005, kMakerNote = 0x927C,
                   kMake = 0x010F, kPadding = 0xEA1C, kOffsetSchema = 0xEA1D;

int TypeSize(uint16_t type) {
  static constexpr int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type >= 1 && type <= 13 ? sizes[type] : 0;
}

struct TReader {
  const uint8_t* Data;
  size_t Size;
  bool Big = false;

  bool Fits(uint64_t offset, uint64_t n) const { return offset <= Size && n <= Size - offset; }
  uint16_t U16(size_t p) const {
    return Big ? uint16_t(Data[p] << 8 | Data[p + 1]) : uint16_t(Data[p + 1] << 8 | Data[p]);
  }
  uint32_t U32(size_t p) const {
    return Big ? uint32_t(Data[p]) << 24 | uint32_t(Data[p + 1]) << 16 | uint32_t(Data[p + 2]) << 8 |
                     Data[p + 3]
               : uint32_t(Data[p + 3]) << 24 | uint32_t(Data[p + 2]) << 16 | uint32_t(Data[p + 1]) << 8 |
                     Data[p];
  }
};

struct TPointer {
  bool Found = false;
  uint32_t Offset = 0;
  uint32_t Size = 0;
};

struct TWalk {
  TReader R;
  std::set<uint64_t> Visited;  // absolute positions of the IFDs read
  TExifData* Out;
  TPointer Exif, GPS, Interop, Maker;
  std::string Make;
  // How far an editor moved the maker note (the Exif sub-IFD's offset-schema tag): its values
  // that count from the Exif start lie that much further on.
  int64_t MakerShift = 0;
  // While the maker note is read: its out-of-line values lie inside the note.
  uint64_t NoteBegin = 0, NoteEnd = 0;

  // Reads the IFD at `offset` (counted from `base`) into `section`; gives the next IFD's offset
  // (0 for none).
  uint32_t ReadIfd(TExifSection& section, TExifSectionKind kind, uint64_t base, uint64_t offset) {
    const uint64_t at = base + offset;
    if (offset == 0 || !R.Fits(at, 2) || !Visited.insert(at).second) {
      section.BadOffset = true;
      return 0;
    }
    const uint32_t claimed = R.U16(at);
    const uint64_t room = (R.Size - at - 2) / 12;
    uint32_t count = claimed;
    if (claimed > room) {
      section.MoreTagsClaimed = true;
      count = static_cast<uint32_t>(room);
    }
    section.Tags.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = at + 2 + size_t(i) * 12;
      TExifTag tag;
      tag.ID = R.U16(e);
      tag.DataType = R.U16(e + 2);
      tag.ElementCount = R.U32(e + 4);
      tag.Padding = tag.ID == kPadding;
      const int unit = TypeSize(tag.DataType);
      const uint64_t bytes = uint64_t(unit) * tag.ElementCount;
      uint64_t where = e + 8;
      bool outside = false;
      if (bytes > 4) {
        where = base + R.U32(e + 8);
        if (kind == esMakerNote) {
          // A note moved without its offsets points at stale places: before the note, into its
          // own entries, or past its end. Such a value is not read.
          where = uint64_t(int64_t(where) + MakerShift);
          const uint64_t entriesEnd = at + 2 + uint64_t(count) * 12;
          outside = where < NoteBegin || where > NoteEnd || bytes > NoteEnd - where ||
                    (where < entriesEnd + 4 && where + bytes > at);
        }
      }
      if (unit == 0 || outside || !R.Fits(where, bytes)) {
        tag.MalformedHeader = true;
        section.MalformedTags = true;
        section.Tags.push_back(std::move(tag));
        continue;
      }
      tag.Value = ExifValueText(tag.DataType, R.Data + where, size_t(bytes), R.Big);
      if (kind != esMakerNote) Note(kind, tag, where, bytes, e);
      section.Tags.push_back(std::move(tag));
    }
    const size_t next = at + 2 + size_t(count) * 12;
    if (count != claimed || !R.Fits(next, 4)) return 0;
    return R.U32(next);
  }

  void Note(TExifSectionKind kind, const TExifTag& tag, uint64_t where, uint64_t bytes, size_t entry) {
    auto pointer = [&](TPointer& p) {
      if (tag.ElementCount >= 1 && (tag.DataType == 4 || tag.DataType == 13)) p = {true, R.U32(where), 0};
    };
    if (kind == esGeneral && tag.ID == kExifOffset) pointer(Exif);
    if (kind == esGeneral && tag.ID == kGPSOffset) pointer(GPS);
    if (kind == esDetails && tag.ID == kInteropOffset) pointer(Interop);
    if (kind == esGeneral && tag.ID == kMake && tag.DataType == 2) Make = tag.Value;
    if (kind == esDetails && tag.ID == kMakerNote) {
      Maker = {true, uint32_t(where), uint32_t(bytes)};
      (void)entry;
    }
    if (kind == esDetails && tag.ID == kOffsetSchema && tag.DataType == 9 && tag.ElementCount == 1)
      MakerShift = int32_t(R.U32(where));
  }

  void ReadMakerNote();
};

bool Starts(const uint8_t* p, size_t n, const char* id, size_t idn) {
  return n >= idn && std::memcmp(p, id, idn) == 0;
}
bool MakeIs(const std::string& make, const char* name) {
  return make.compare(0, std::strlen(name), name) == 0;
}

void TWalk::ReadMakerNote() {
  TMakerNote& mn = Out->MakerNote;
  mn.Present = true;
  const uint8_t* p = R.Data + Maker.Offset;
  const size_t n = Maker.Size;
  uint64_t ifd = 0;   // position of the IFD, from the maker note's start
  uint64_t base = 0;  // what its offsets count from, absolute
  bool big = R.Big;
  if (Starts(p, n, "Nikon\0\x02", 7) && n >= 18 && (p[10] == 'I' || p[10] == 'M')) {
    // An embedded TIFF header: its own byte order, offsets counted from that header.
    mn.Kind = "Nikon";
    big = p[10] == 'M';
    base = Maker.Offset + 10;
    TReader h{R.Data, R.Size, big};
    ifd = 10 + uint64_t(h.U32(Maker.Offset + 14));
    mn.OffsetSchema = mosFromMakerNoteIFDStart;
  } else if (Starts(p, n, "Nikon\0\x01", 7)) {
    mn.Kind = "Nikon";
    ifd = 8;
    mn.OffsetSchema = mosFromExifStart;
  } else if (Starts(p, n, "OLYMPUS\0", 8) && n >= 12 && (p[8] == 'I' || p[8] == 'M')) {
    mn.Kind = "Olympus";
    big = p[8] == 'M';
    ifd = 12;
    base = Maker.Offset;
    mn.OffsetSchema = mosFromMakerNoteStart;
  } else if (Starts(p, n, "OLYMP\0", 6) || Starts(p, n, "EPSON\0", 6)) {
    mn.Kind = "Olympus";
    ifd = 8;
    mn.OffsetSchema = mosFromExifStart;
  } else if (Starts(p, n, "Panasonic\0\0\0", 12)) {
    mn.Kind = "Panasonic";
    ifd = 12;
    mn.OffsetSchema = mosFromExifStart;
  } else if (Starts(p, n, "SONY DSC \0\0\0", 12) || Starts(p, n, "SONY CAM \0\0\0", 12)) {
    mn.Kind = "Sony";
    ifd = 12;
    mn.OffsetSchema = mosFromExifStart;
  } else if (Starts(p, n, "FUJIFILM", 8) && n >= 12) {
    mn.Kind = "Fujifilm";
    big = false;
    TReader h{R.Data, R.Size, false};
    ifd = h.U32(Maker.Offset + 8);
    base = Maker.Offset;
    mn.OffsetSchema = mosFromMakerNoteStart;
  } else if (Starts(p, n, "PENTAX \0", 8) && n >= 10 && (p[8] == 'I' || p[8] == 'M')) {
    // Its own byte order; offsets from the note's start.
    mn.Kind = "Pentax";
    big = p[8] == 'M';
    ifd = 10;
    base = Maker.Offset;
    mn.OffsetSchema = mosFromMakerNoteStart;
  } else if (Starts(p, n, "AOC\0", 4) && n >= 6) {
    // The two bytes after the signature do not reliably give the order of what follows.
    mn.Kind = "Pentax";
    ifd = 6;
    mn.OffsetSchema = mosFromExifStart;
  } else if (Starts(p, n, "QVC\0\0\0", 6)) {
    mn.Kind = "Casio";
    ifd = 6;
    mn.OffsetSchema = mosFromExifStart;
  } else if (MakeIs(Make, "Canon") || MakeIs(Make, "CASIO") || MakeIs(Make, "PENTAX") ||
             MakeIs(Make, "Asahi") || MakeIs(Make, "ASAHI")) {
    // A plain IFD at the note's start, its offsets from the Exif start.
    mn.Kind = MakeIs(Make, "Canon") ? "Canon" : MakeIs(Make, "CASIO") ? "Casio" : "Pentax";
    ifd = 0;
    mn.OffsetSchema = mosFromExifStart;
  } else {
    return;
  }
  const uint64_t at = Maker.Offset + ifd;
  // Only some notes state their byte order; the others are mostly in the main block's, but some
  // cameras write theirs in the other. A count the note cannot hold means the other order.
  const bool stated = mn.OffsetSchema == mosFromMakerNoteIFDStart || mn.OffsetSchema == mosFromMakerNoteStart;
  if (!stated && ifd + 2 <= n && R.Fits(at, 2)) {
    const auto plausible = [&](bool order) {
      const uint32_t count = TReader{R.Data, R.Size, order}.U16(at);
      return count >= 1 && count <= 512 && 2 + uint64_t(count) * 12 <= n - ifd;
    };
    if (!plausible(big) && plausible(!big)) big = !big;
  }
  mn.Recognised = true;
  mn.BigEndian = big;
  const bool mainOrder = R.Big;
  R.Big = big;
  TExifSection& section = Out->Sections[esMakerNote];
  NoteBegin = Maker.Offset;
  NoteEnd = uint64_t(Maker.Offset) + n;
  // Offsets counted from the note itself moved with it.
  if (mn.OffsetSchema != mosFromExifStart) MakerShift = 0;
  if (at < base) {
    section.BadOffset = true;
  } else if (at == 0) {
    section.BadOffset = true;
  } else {
    ReadIfd(section, esMakerNote, base, at - base);
  }
  R.Big = mainOrder;
}

}  // namespace

TExifData ReadExif(const uint8_t* data, size_t size) {
  TExifData out;
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) return out;
  TWalk w{{data, size, data[0] == 'M'}, {}, &out, {}, {}, {}, {}, {}};
  if (w.R.U16(2) != 42) return out;
  out.Valid = true;
  out.BigEndian = w.R.Big;
  const uint32_t next = w.ReadIfd(out.Sections[esGeneral], esGeneral, 0, w.R.U32(4));
  if (w.Exif.Found) w.ReadIfd(out.Sections[esDetails], esDetails, 0, w.Exif.Offset);
  if (w.Interop.Found) w.ReadIfd(out.Sections[esInterop], esInterop, 0, w.Interop.Offset);
  if (w.GPS.Found) w.ReadIfd(out.Sections[esGPS], esGPS, 0, w.GPS.Offset);
  if (next != 0) w.ReadIfd(out.Sections[esThumbnail], esThumbnail, 0, next);
  if (w.Maker.Found) w.ReadMakerNote();
  return out;
}

}  // namespace platform
