#pragma once
// Type-safe Format with the run-time library's semantics:
//   %[index:][-][width][.prec]type   with type d u x e f g n m p s, and "*" for index/width/prec.
// %d/%u/%x take integers, %e/%f/%g/%n/%m floats, %s strings (or a char), %p pointers.
// A missing or mismatched argument raises EConvertError, never undefined behaviour.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace rtl {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};
// Process-wide settings, set once at start-up (default: "." and ",").
TFormatSettings& FormatSettings();

struct FormatArg {
  enum Kind : uint8_t { kInt, kUInt, kFloat, kString, kPointer, kBool, kOther } kind = kOther;
  uint8_t bits = 32;  // width of the integer the caller passed (for %u/%x of negatives)
  int64_t i = 0;
  uint64_t u = 0;
  long double f = 0;
  std::string_view s;
  const void* p = nullptr;
};

namespace detail {
template <class T>
FormatArg MakeFormatArg(const T& v) {
  using D = std::remove_cvref_t<T>;
  FormatArg a;
  if constexpr (std::is_same_v<D, bool>) {
    a.kind = FormatArg::kBool;
  } else if constexpr (std::is_same_v<D, char>) {
    a.kind = FormatArg::kString;
    a.s = std::string_view(&v, 1);
  } else if constexpr (std::is_enum_v<D>) {
    a.kind = FormatArg::kInt;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = FormatArg::kInt;
    a.bits = sizeof(D) > 4 ? 64 : 32;
    a.i = v;
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = FormatArg::kUInt;
    a.bits = sizeof(D) > 4 ? 64 : 32;
    a.u = v;
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = FormatArg::kFloat;
    a.f = v;
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    a.kind = FormatArg::kString;
    a.s = std::string_view(v);
  } else if constexpr (std::is_pointer_v<D> || std::is_null_pointer_v<D>) {
    a.kind = FormatArg::kPointer;
    a.p = static_cast<const void*>(v);
  } else {
    static_assert(sizeof(D) == 0, "type not supported by rtl::Format");
  }
  return a;
}
}  // namespace detail

std::string FormatV(std::string_view fmt, std::span<const FormatArg> args);

template <class... A>
std::string Format(std::string_view fmt, const A&... args) {
  std::array<FormatArg, sizeof...(A)> a{detail::MakeFormatArg(args)...};
  return FormatV(fmt, a);
}

// Number conversions of the run-time library (locale-free, "." decimal point).
std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);  // upper case, at least `digits` digits
int32_t StrToInt(std::string_view s);          // EConvertError "'%s' is not a valid integer value"
int32_t StrToIntDef(std::string_view s, int32_t def);
bool TryStrToInt(std::string_view s, int32_t& out);  // also hex written "$FF" or "0xFF"
double StrToFloat(std::string_view s);  // EConvertError "'%s' is not a valid floating point value"
bool TryStrToFloat(std::string_view s, double& out);
std::string FloatToStr(double v);  // shortest round-trip text, "1.5", "-1", "1E20"

}  // namespace rtl
