#include "Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Exceptions.h"

namespace rtl {

TFormatSettings& FormatSettings() {
  static TFormatSettings s;
  return s;
}

namespace {

[[noreturn]] void Invalid(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}
[[noreturn]] void NoArgument(std::string_view fmt) {
  throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

std::string Digits(uint64_t v, int base) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ZeroPad(std::string s, int prec) {
  if (prec > 0 && static_cast<int>(s.size()) < prec) s.insert(0, static_cast<size_t>(prec) - s.size(), '0');
  return s;
}

std::string Fixed(long double v, int prec) {
  if (prec < 0) prec = 2;
  if (prec > 18) prec = 18;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*Lf", prec, v);
  std::string s(buf);
  if (s == "-0" || (s.rfind("-0.", 0) == 0 && s.find_first_not_of("0.", 1) == std::string::npos)) s.erase(0, 1);
  if (FormatSettings().DecimalSeparator != '.')
    for (auto& c : s)
      if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

std::string WithThousands(std::string s) {
  const char dec = FormatSettings().DecimalSeparator;
  size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  size_t end = s.find(dec);
  if (end == std::string::npos) end = s.size();
  const char sep = FormatSettings().ThousandSeparator;
  if (sep == 0) return s;
  for (long i = static_cast<long>(end) - 3; i > static_cast<long>(start); i -= 3) s.insert(static_cast<size_t>(i), 1, sep);
  return s;
}

// Scientific form: d.ddd...E+ddd with `prec` significant digits (default 15).
std::string Scientific(long double v, int prec) {
  if (prec < 0 || prec > 18) prec = 15;
  if (prec == 0) prec = 1;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*LE", prec - 1, v);
  std::string s(buf);
  auto e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e);
    char sign = s[e + 1];
    std::string exp = s.substr(e + 2);
    while (exp.size() < 3) exp.insert(0, "0");
    s = mant + "E" + sign + exp;
  }
  if (FormatSettings().DecimalSeparator != '.')
    for (auto& c : s)
      if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

// General form: the shortest of fixed and scientific for `prec` significant digits.
std::string General(long double v, int prec) {
  if (prec < 0 || prec > 18) prec = 15;
  if (prec == 0) prec = 1;
  if (v == 0) return "0";
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*LE", prec - 1, v);
  int exp = std::atoi(std::strchr(buf, 'E') + 1);
  std::string s;
  if (exp >= prec || exp < -5) {
    // mantissa without trailing zeros, exponent without padding
    std::string m(buf, std::strchr(buf, 'E'));
    if (m.find('.') != std::string::npos) {
      while (m.back() == '0') m.pop_back();
      if (m.back() == '.') m.pop_back();
    }
    s = m + "E" + (exp < 0 ? "-" : "+") + std::to_string(std::abs(exp));
  } else {
    int decimals = prec - 1 - exp;
    if (decimals < 0) decimals = 0;
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals, v);
    s = buf;
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
  }
  if (FormatSettings().DecimalSeparator != '.')
    for (auto& c : s)
      if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

}  // namespace

std::string FormatV(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t argIndex = 0;
  size_t i = 0;
  auto nextArg = [&]() -> const FormatArg& {
    if (argIndex >= args.size()) NoArgument(fmt);
    return args[argIndex++];
  };
  auto readNumber = [&](int& value) -> bool {  // digits or '*'
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      const FormatArg& a = nextArg();
      if (a.kind != FormatArg::kInt && a.kind != FormatArg::kUInt) Invalid(fmt);
      value = static_cast<int>(a.kind == FormatArg::kInt ? a.i : static_cast<int64_t>(a.u));
      return true;
    }
    bool any = false;
    value = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      value = value * 10 + (fmt[i] - '0');
      if (value > 100000) Invalid(fmt);
      ++i;
      any = true;
    }
    return any;
  };

  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      size_t next = fmt.find('%', i);
      if (next == std::string_view::npos) next = fmt.size();
      out.append(fmt.substr(i, next - i));
      i = next;
      continue;
    }
    ++i;
    if (i >= fmt.size()) Invalid(fmt);
    if (fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // [index:]
    {
      size_t save = i;
      int idx = 0;
      bool any = false;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9' && idx < 100000) {
        idx = idx * 10 + (fmt[i] - '0');
        ++i;
        any = true;
      }
      if (any && i < fmt.size() && fmt[i] == ':') {
        ++i;
        argIndex = static_cast<size_t>(idx);
      } else {
        i = save;
      }
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    readNumber(width);
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (!readNumber(prec)) prec = 0;
    }
    if (i >= fmt.size()) Invalid(fmt);
    char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
    ++i;
    const FormatArg& a = nextArg();
    std::string text;
    switch (type) {
      case 'd':
        if (a.kind == FormatArg::kInt) {
          uint64_t mag = a.i < 0 ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i);
          text = ZeroPad(Digits(mag, 10), prec);
          if (a.i < 0) text.insert(0, "-");
        } else if (a.kind == FormatArg::kUInt) {
          text = ZeroPad(Digits(a.u, 10), prec);
        } else {
          Invalid(fmt);
        }
        break;
      case 'u':
      case 'x': {
        uint64_t v;
        if (a.kind == FormatArg::kInt)
          v = a.bits == 64 ? static_cast<uint64_t>(a.i) : static_cast<uint32_t>(a.i);
        else if (a.kind == FormatArg::kUInt)
          v = a.u;
        else
          Invalid(fmt);
        text = ZeroPad(Digits(v, type == 'x' ? 16 : 10), prec);
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm':
        if (a.kind != FormatArg::kFloat) Invalid(fmt);
        if (type == 'e')
          text = Scientific(a.f, prec);
        else if (type == 'f')
          text = Fixed(a.f, prec);
        else if (type == 'g')
          text = General(a.f, prec);
        else
          text = WithThousands(Fixed(a.f, prec));
        break;
      case 'p':
        if (a.kind != FormatArg::kPointer) Invalid(fmt);
        text = ZeroPad(Digits(reinterpret_cast<uintptr_t>(a.p), 16), 2 * static_cast<int>(sizeof(void*)));
        break;
      case 's':
        if (a.kind != FormatArg::kString) Invalid(fmt);
        text = std::string(a.s);
        if (prec >= 0 && static_cast<int>(text.size()) > prec) text.resize(static_cast<size_t>(prec));
        break;
      default:
        Invalid(fmt);
    }
    if (static_cast<int>(text.size()) < width) {
      size_t pad = static_cast<size_t>(width) - text.size();
      if (left)
        text.append(pad, ' ');
      else
        text.insert(0, pad, ' ');
    }
    out += text;
  }
  return out;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(uint64_t v, int digits) { return ZeroPad(Digits(v, 16), digits); }

namespace {
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}
}  // namespace

bool TryStrToInt(std::string_view s, int32_t& out) {
  s = TrimView(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (base == 16) {
    if (v > 0xFFFFFFFFull) return false;
    int32_t w = static_cast<int32_t>(static_cast<uint32_t>(v));
    out = neg ? -w : w;
    return true;
  }
  if (neg ? v > 2147483648ull : v > 2147483647ull) return false;
  out = neg ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

bool TryStrToFloat(std::string_view s, double& out) {
  s = TrimView(s);
  if (s.empty()) return false;
  if (s[0] == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

std::string FloatToStr(double v) {
  // 15 significant digits, as the original's default general format.
  return General(v, 15);
}

}  // namespace rtl
