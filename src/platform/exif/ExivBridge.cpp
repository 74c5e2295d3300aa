/*
 * Wraps the few exiv2 calls the library uses, so that each first mutes exiv2's logging and reports
 * exiv2 exceptions as text or a problem string instead of letting them propagate. ExifValueText
 * decodes one tag value, capped in size. ReadIptcRecords flattens decoded IPTC data into record,
 * tag and text triples.
 */
#include "ExivBridge.h"

#include <exiv2/exiv2.hpp>
#include <iterator>
#include <limits>
#include <mutex>

namespace platform {

void MuteExivLog() {
  // call_once runs the setup a single time even when several threads enter exiv2 at once.
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
  });
}

std::string ExifValueText(uint16_t type, const uint8_t* data, size_t size, bool bigEndian) {
  MuteExivLog();
  // Long values are shown by their first 4 KiB, so that a block of many long tags cannot
  // swell the dump without end.
  static constexpr int kUnit[] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  // A type past the table counts as one byte per element.
  const size_t unit = type < std::size(kUnit) ? size_t(kUnit[type]) : 1;
  const bool cut = size > kMaxValueBytes;
  // The cut is rounded down to whole elements so that no value is split; 8-byte rationals, for
  // example, keep 512 whole values.
  if (cut) size = kMaxValueBytes / unit * unit;
  try {
    auto value = Exiv2::Value::create(static_cast<Exiv2::TypeId>(type));
    value->read(data, static_cast<long>(size), bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian);
    std::string text = value->toString();
    if (cut) text += " ...";
    // An ASCII value ends at its zero byte.
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
  } catch (const std::exception& e) {
    return std::string("*** ") + e.what() + " ***";
  }
}

bool ReadIptcRecords(const uint8_t* data, size_t size, std::vector<TIptcRecord>& records,
                     std::string& problem) {
  MuteExivLog();
  records.clear();
  // IptcParser::decode takes a 32-bit size, so larger data are refused before the cast.
  if (size > std::numeric_limits<uint32_t>::max()) {
    problem = "IPTC data too large";
    return false;
  }
  try {
    Exiv2::IptcData iptc;
    if (Exiv2::IptcParser::decode(iptc, data, static_cast<uint32_t>(size)) != 0) {
      problem = "IPTC data is invalid or corrupt";
      return false;
    }
    for (const Exiv2::Iptcdatum& d : iptc) records.push_back({int(d.record()), int(d.tag()), d.toString()});
    return true;
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
}

}  // namespace platform
