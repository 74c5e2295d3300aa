#include "ExivBridge.h"

#include <exiv2/exiv2.hpp>
#include <limits>
#include <mutex>

namespace platform {

namespace {
void MuteLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::LogMsg::setHandler(nullptr);
  });
}
}  // namespace

std::string ExifValueText(uint16_t type, const uint8_t* data, size_t size, bool bigEndian) {
  MuteLog();
  if (size > static_cast<size_t>(std::numeric_limits<long>::max() / 2)) return "*** Value too large ***";
  try {
    auto value = Exiv2::Value::create(static_cast<Exiv2::TypeId>(type));
    value->read(data, static_cast<long>(size), bigEndian ? Exiv2::bigEndian : Exiv2::littleEndian);
    std::string text = value->toString();
    // An ASCII value ends at its zero byte.
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
  } catch (const std::exception& e) {
    return std::string("*** ") + e.what() + " ***";
  }
}

bool ReadIptcRecords(const uint8_t* data, size_t size, std::vector<TIptcRecord>& records,
                     std::string& problem) {
  MuteLog();
  records.clear();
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
