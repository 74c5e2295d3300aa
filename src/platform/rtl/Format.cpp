/*
 * A printf-like formatter over typed arguments plus string-to-number conversions. FormatV walks
 * the format, copying literal text and, for each "%" specification, parsing an optional index,
 * "-", width, precision and type letter before converting the next argument and padding it to the
 * width. Integers go through Digits and ZeroPad; floats are turned into a decimal digit string by
 * ToDecimal, rounded half away from zero by RoundDigits, then laid out by Fixed, Scientific,
 * General or WithThousands. Separators are read from the one shared FormatSettings object at each
 * call, and every failure raises EConvertError.
 */
#include "Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Exceptions.h"

namespace rtl {

TFormatSettings& FormatSettings() {
  // A function-local static: one settings object shared by every caller, created on first use, so
  // a change affects all later formatting.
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
  // to_chars writes lower-case letters in base 16; they are upper-cased, so 255 gives "FF".
  // Thirty-two bytes hold any 64-bit value in base 10 or 16.
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  std::string s(buf, r.ptr);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ZeroPad(std::string s, int prec) {
  // A precision of 4 turns "7" into "0007"; a missing or smaller precision leaves the digits as
  // they are.
  if (prec > 0 && static_cast<int>(s.size()) < prec) s.insert(0, static_cast<size_t>(prec) - s.size(), '0');
  return s;
}

// The value's first 18 significant decimal digits (more than a double holds, so the rounding
// below decides every printed digit) with the decimal exponent of the first one:
// v = 0.d1d2... * 10^(exp+1).
struct Decimal {
  std::string digits;
  int exp = 0;
  bool negative = false;
};

Decimal ToDecimal(long double v) {
  Decimal d;
  d.negative = std::signbit(v);
  char buf[64];
  // "%.17Le" prints one digit before the point and 17 after, 18 in all: 1234.5 gives digits
  // "123450000000000000" and exp 3. The loop keeps only digits, so whatever point character
  // snprintf uses is skipped.
  std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(v));
  const char* e = std::strchr(buf, 'e');
  d.exp = std::atoi(e + 1);
  for (const char* p = buf; p < e; ++p)
    if (*p >= '0' && *p <= '9') d.digits += *p;
  // Zero gets exponent 0 whatever snprintf printed.
  if (d.digits.find_first_not_of('0') == std::string::npos) d.exp = 0;
  return d;
}

// Keeps `keep` digits, rounding the rest half away from zero: a shown value of 2.5 with no
// decimals reads 3, as people round.
void RoundDigits(Decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  // A negative count means the value lies wholly below the last kept place, so it becomes zero:
  // 0.0004 shown with 2 decimals has exp -4 and keep -1.
  if (keep < 0) {
    d.digits = "0";
    d.exp = 0;
    return;
  }
  const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0)
      ++d.digits[static_cast<size_t>(i)];
    else {
      d.digits.insert(0, "1");
      ++d.exp;
    }
  }
  // Keeping 0 digits of 0.004 empties the string, which becomes zero here; 0.006 rounds up instead
  // to "1" with exp -2, that is 0.01.
  if (d.digits.empty() || d.digits.find_first_not_of('0') == std::string::npos) {
    d.digits = "0";
    d.exp = 0;
  }
}

bool IsZero(const Decimal& d) { return d.digits.find_first_not_of('0') == std::string::npos; }

char Dec() { return FormatSettings().DecimalSeparator; }

std::string Special(long double v) { return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF"); }

// Digits of d in fixed form with `decimals` places (d already rounded to them).
std::string FixedDigits(const Decimal& d, int decimals) {
  std::string intPart, frac;
  const int n = static_cast<int>(d.digits.size());
  auto digit = [&](int i) {
    // Places outside the kept digits print as "0": 0.05 (digits "5", exp -2) with 2 decimals reads
    // digit(-1) and digit(0), giving "0.05".
    return (i >= 0 && i < n && !IsZero(d)) ? d.digits[static_cast<size_t>(i)] : '0';
  };
  // digit index of the units place is d.exp
  for (int i = 0; i <= d.exp; ++i) intPart += digit(i);
  if (intPart.empty()) intPart = "0";
  for (int k = 1; k <= decimals; ++k) frac += digit(d.exp + k);
  std::string s = intPart;
  if (decimals > 0) s += Dec() + frac;
  return s;
}

std::string Fixed(long double v, int prec) {
  // No precision means 2 decimals; more than 18 is capped.
  if (prec < 0) prec = 2;
  if (prec > 18) prec = 18;
  if (!std::isfinite(v)) return Special(v);
  Decimal d = ToDecimal(v);
  // The kept count is the integer digits plus the decimals: 1234.567 with 2 has exp 3, keeps 6
  // digits "123457" and prints "1234.57".
  RoundDigits(d, d.exp + 1 + prec);
  std::string s = FixedDigits(d, prec);
  // A value that rounds to zero loses its sign: -0.001 with 2 decimals prints "0.00".
  return (d.negative && !IsZero(d)) ? "-" + s : s;
}

std::string WithThousands(std::string s) {
  const char dec = Dec();
  size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  size_t end = s.find(dec);
  if (end == std::string::npos) end = s.size();
  const char sep = FormatSettings().ThousandSeparator;
  // A zero separator means no grouping.
  if (sep == 0) return s;
  // Separators go in every three digits leftwards from the decimal separator, never right after
  // the sign: "-1234567.00" becomes "-1,234,567.00" with a comma separator.
  for (long i = static_cast<long>(end) - 3; i > static_cast<long>(start); i -= 3)
    s.insert(static_cast<size_t>(i), 1, sep);
  return s;
}

// Scientific form: d.ddd...E+ddd with `prec` significant digits (default 15).
std::string Scientific(long double v, int prec) {
  // A missing or out-of-range precision means 15 significant digits, and 0 means 1.
  if (prec < 0 || prec > 18) prec = 15;
  if (prec == 0) prec = 1;
  if (!std::isfinite(v)) return Special(v);
  Decimal d = ToDecimal(v);
  RoundDigits(d, prec);
  // Pads with zeros when rounding left fewer digits, as for zero, so zero with precision 3 prints
  // "0.00E+000".
  d.digits.resize(static_cast<size_t>(prec), '0');
  std::string s = d.negative && !IsZero(d) ? "-" : "";
  s += d.digits[0];
  if (prec > 1) s += Dec() + d.digits.substr(1);
  std::string exp = std::to_string(std::abs(d.exp));
  while (exp.size() < 3) exp.insert(0, "0");
  return s + "E" + (d.exp < 0 ? "-" : "+") + exp;
}

// General form: fixed when the integer digits fit `prec` and the value is at least 1E-5, else
// scientific; no trailing zeros, and the exponent without "+" or padding ("1E20", "1E-10").
std::string General(long double v, int prec) {
  if (prec < 0 || prec > 18) prec = 15;
  if (prec == 0) prec = 1;
  if (!std::isfinite(v)) return Special(v);
  Decimal d = ToDecimal(v);
  RoundDigits(d, prec);
  if (IsZero(d)) return "0";
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  std::string s = d.negative ? "-" : "";
  // exp at least prec means more integer digits than prec allows; exp below -5 means under 1E-5,
  // so 0.00001 (exp -5) prints fixed and 0.000001 prints "1E-6".
  if (d.exp >= prec || d.exp < -5) {
    s += d.digits[0];
    if (d.digits.size() > 1) s += Dec() + d.digits.substr(1);
    return s + "E" + std::to_string(d.exp);
  }
  // The decimals are the digits after the units place: 12.5 (digits "125", exp 1) keeps 1, and 100
  // (digits "1", exp 2) keeps none.
  const int decimals = std::max(0, static_cast<int>(d.digits.size()) - 1 - d.exp);
  return s + FixedDigits(d, decimals);
}

}  // namespace

std::string FormatV(std::string_view fmt, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t argIndex = 0;
  size_t i = 0;
  // Arguments are taken in order through one shared counter; an index specification moves the
  // counter so later specifications continue from there.
  auto nextArg = [&]() -> const FormatArg& {
    if (argIndex >= args.size()) NoArgument(fmt);
    return args[argIndex++];
  };
  // A "*" takes the number from the next argument, which must be an integer; literal numbers above
  // 100000 are rejected.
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
      // Copies the literal run up to the next "%" in one piece.
      size_t next = fmt.find('%', i);
      if (next == std::string_view::npos) next = fmt.size();
      out.append(fmt.substr(i, next - i));
      i = next;
      continue;
    }
    ++i;
    // A "%" at the end of the format is invalid.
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
      // Digits followed by ":" are an argument index, as in "%1:s"; otherwise the position is
      // restored and the same digits are read again as the width, as in "%10s".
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
      // A "." with no digits means precision 0.
      if (!readNumber(prec)) prec = 0;
    }
    if (i >= fmt.size()) Invalid(fmt);
    // The type letter is case-insensitive.
    char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i])));
    ++i;
    const FormatArg& a = nextArg();
    std::string text;
    switch (type) {
      case 'd':
        if (a.kind == FormatArg::kInt) {
          // The magnitude is computed unsigned, so the most negative 64-bit value negates without
          // signed overflow; the sign goes on after zero padding, so -7 with precision 3 gives
          // "-007".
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
        // Pointers are padded to two hex digits per byte, 16 digits where a pointer has 8 bytes.
        text = ZeroPad(Digits(reinterpret_cast<uintptr_t>(a.p), 16), 2 * static_cast<int>(sizeof(void*)));
        break;
      case 's':
        if (a.kind != FormatArg::kString) Invalid(fmt);
        text = std::string(a.s);
        // For strings the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
        if (prec >= 0 && static_cast<int>(text.size()) > prec) text.resize(static_cast<size_t>(prec));
        break;
      default:
        Invalid(fmt);
    }
    // Width only pads with spaces, on the right when "-" was given; longer text is never cut.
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

// Trims blanks and control characters, accepts one sign, then "$" or "0x" for hex. Hex accepts up
// to 32 bits and reinterprets them as signed, so "$FFFFFFFF" gives -1; decimal must lie within the
// int32 range.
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
  // The negation goes through 64 bits so "-2147483648" converts without overflow.
  out = neg ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  // The message quotes the input as given, before trimming.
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
  // from_chars takes no leading "+", so one is removed; it always reads "." as the decimal point,
  // whatever FormatSettings holds.
  if (s[0] == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

double StrToFloat(std::string_view s) {
  double v;
  if (!TryStrToFloat(s, v))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

std::string FloatToStr(double v) {
  // 15 significant digits: all a double holds reliably, so 0.1 prints "0.1" and not the noise of
  // its 16th and 17th digits.
  return General(v, 15);
}

}  // namespace rtl
