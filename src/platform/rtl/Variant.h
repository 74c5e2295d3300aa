#pragma once
// A Null-able variant value (Null, integers, floats, Boolean, string).
#include <cstdint>
#include <string>
#include <variant>

namespace rtl {

using Variant = std::variant<std::monostate, int32_t, int64_t, float, double, bool, std::string>;

inline bool VarIsNull(const Variant& v) { return std::holds_alternative<std::monostate>(v); }
inline const Variant Null{};

}  // namespace rtl
