/*
 * Reads and writes the registry store in the registry editor's export text, and holds it in memory
 * as a TRegTree: a fixed set of roots, each a tree of TRegKey that owns its children and its
 * TRegValue list. ParseRegFile decodes the bytes as UTF-16LE with a byte order mark, or otherwise
 * as UTF-8, and checks the header. It then walks the lines, creating a key for each [path] section
 * and storing each value line through SetValue, so a repeated name overwrites the earlier one.
 * FormatRegFile writes the tree back root by root as UTF-8 with LF line ends. Every parse error
 * leaves the tree empty.
 */
#include "RegFile.h"

#include <QStringDecoder>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace win {

namespace {

// Matched against the first non-blank line, trimmed and compared with case, and written as the
// first line of every formatted file.
const char kHeader[] = "Windows Registry Editor Version 5.00";

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool Unquote(QStringView line, qsizetype& pos, QString& out) {
  // Only backslash-backslash and backslash-quote are escapes: any other character after a
  // backslash, a backslash at the end, or a missing closing quote gives false. Example: "a\"b"
  // yields a"b.
  if (pos >= line.size() || line[pos] != '"') return false;
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    QChar c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return false;
      c = line[pos];
      if (c != '\\' && c != '"') return false;
    }
    out += c;
  }
  return false;
}

// Bytes written as "0a,ff,..." (one or two hex digits each, blanks around them), read piece by
// piece as the lines of a long value come, without making a text of the whole.
class HexReader {
public:
  explicit HexReader(QByteArray& out) : FOut(out) {}
  // Blanks and tabs may surround a byte but not split it, and a comma must follow at least one
  // digit, so ",0a" and "0a,,ff" fail. Example: " 0a , ff" gives 0x0a and leaves ff pending for
  // Finish.
  bool Feed(QStringView text) {
    for (const QChar ch : text) {
      const char16_t c = ch.unicode();
      if (c == ' ' || c == '\t') {
        FEnded = FDigits > 0;
        continue;
      }
      if (c == ',') {
        if (FDigits == 0) return false;
        FBytes.push_back(char(FValue));
        FDigits = 0;
        FValue = 0;
        FEnded = false;
        FAfterComma = true;
        continue;
      }
      int d = -1;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      // A third digit, or a digit after a blank that followed digits, is refused: each byte is one
      // or two digits written together.
      if (d < 0 || FEnded || FDigits == 2) return false;
      FValue = FValue * 16 + unsigned(d);
      ++FDigits;
    }
    return true;
  }
  // Finish accepts data that ends in digits or data with no comma at all. An empty "hex:" gives no
  // bytes, while a trailing comma, as in "0a,", fails.
  bool Finish() {
    if (FDigits > 0) FBytes.push_back(char(FValue));
    FOut = QByteArray(FBytes.data(), qsizetype(FBytes.size()));
    return FDigits > 0 || !FAfterComma;
  }

private:
  QByteArray& FOut;
  std::string FBytes;
  int FDigits = 0;
  unsigned FValue = 0;
  bool FEnded = false;
  bool FAfterComma = false;
};

// The text in quotes, as UTF-8, with \ and " escaped.
void AppendQuoted(QByteArray& out, const QString& s) {
  // Only backslash and quote are escaped, the two escapes Unquote reads back.
  const QByteArray u = s.toUtf8();
  out += '"';
  for (const char c : u) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendHex(QByteArray& line, qsizetype lineStart, const QByteArray& data) {
  // Wrapped as the registry editor does, with ",\" and an indented continuation. Written
  // through a pointer into room made once: a value may hold megabytes.
  static const char digits[] = "0123456789abcdef";
  // The column is counted in UTF-16 characters from lineStart, so a non-ASCII name before "="
  // counts once per character, not once per UTF-8 byte.
  qsizetype col = QString::fromUtf8(line.constData() + lineStart, line.size() - lineStart).size();
  const qsizetype start = line.size();
  // Reserves room for three characters per byte plus four for each wrap, estimating one wrap per
  // 24 bytes and two spare; the unused tail is truncated at the end.
  line.resize(start + data.size() * 3 + (data.size() / 24 + 2) * 4);
  char* out = line.data() + start;
  const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
  for (qsizetype i = 0; i < data.size(); ++i) {
    const int width = i + 1 < data.size() ? 3 : 2;
    // A byte takes "xx," (3 columns), or "xx" (2) when it is the last, and a line breaks before
    // passing column 78; the first byte never breaks. Example: after "@=hex:" (6 columns), 24
    // bytes reach column 78, so the 25th byte starts a continuation line at column 2.
    if (col + width > 78 && i > 0) {
      std::memcpy(out, "\\\n  ", 4);
      out += 4;
      col = 2;
    }
    *out++ = digits[in[i] >> 4];
    *out++ = digits[in[i] & 15];
    if (width == 3) *out++ = ',';
    col += width;
  }
  line.truncate(out - line.constData());
}

// A REG_SZ's text when it can be written in quotes: valid UTF-16 with one final NUL and no
// control characters; false otherwise (it is written as hex, which keeps every byte: an unpaired
// surrogate would come back from the file's UTF-8 as another character).
bool QuotableText(const QByteArray& data, QString& text) {
  const qsizetype n = data.size();
  // Example: "A" is stored as 41 00 00 00 (n = 4) and gives one character. A NUL inside the text
  // is caught as a control character, and such a value goes to hex(1).
  if (n < 2 || n % 2 != 0 || data[n - 1] != 0 || data[n - 2] != 0) return false;
  text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), n / 2 - 1);
  if (!text.isValidUtf16()) return false;
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

void AppendValue(QByteArray& out, const TRegValue& v) {
  const qsizetype lineStart = out.size();
  if (v.Name.isEmpty())
    out += '@';
  else
    AppendQuoted(out, v.Name);
  out += '=';
  // A REG_SZ that fails QuotableText falls through to the hex forms below.
  if (v.Type == REG_SZ) {
    QString text;
    if (QuotableText(v.Data, text)) {
      AppendQuoted(out, text);
      return;
    }
  }
  // The data is little-endian: 78 56 34 12 becomes dword:12345678. A REG_DWORD of any other size
  // is written as hex(4).
  if (v.Type == REG_DWORD && v.Data.size() == 4) {
    uint32_t d = 0;
    for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.Data[i]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    out += buf;
    return;
  }
  if (v.Type == REG_BINARY) {
    out += "hex:";
  } else {
    char buf[24];
    // Any other type is written by its number in lowercase hex, which is how ParseRegFile reads it
    // back: REG_MULTI_SZ as hex(7):, REG_QWORD as hex(b):.
    std::snprintf(buf, sizeof buf, "hex(%x):", v.Type);
    out += buf;
  }
  AppendHex(out, lineStart, v.Data);
}

void FormatKey(const TRegKey& key, const QByteArray& path, bool isRoot, QByteArray& out) {
  // A root writes a section only when it holds values, but every other key writes one even when
  // empty, so keys without values survive a write and a read.
  if (!isRoot || !key.Values().empty()) {
    out += "\n[";
    out += path;
    out += "]\n";
    for (const TRegValue& v : key.Values()) {
      AppendValue(out, v);
      out += '\n';
    }
  }
  // Children follow their parent depth first, in insertion order.
  for (const auto& c : key.Children()) FormatKey(*c, path + '\\' + c->Name().toUtf8(), false, out);
}

bool HasControl(QStringView name) {
  for (QChar c : name)
    if (c.unicode() < 0x20) return true;
  return false;
}

bool BadKeyName(QStringView name) { return name.isEmpty() || HasControl(name); }

}  // namespace

const QStringList& RegRootNames() {
  static const QStringList names = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                    "HKEY_CURRENT_CONFIG"};
  return names;
}

TRegKey* TRegKey::Child(const QString& name) const {
  for (const auto& c : FChildren)
    if (SameName(c->FName, name)) return c.get();
  return nullptr;
}

TRegKey* TRegKey::AddChild(const QString& name) {
  if (TRegKey* c = Child(name)) return c;
  FChildren.push_back(std::make_unique<TRegKey>(name));
  return FChildren.back().get();
}

// Erasing the owning pointer destroys the whole subtree, and pointers into it from Child or
// AddChild are no longer valid.
bool TRegKey::RemoveChild(const QString& name) {
  for (auto it = FChildren.begin(); it != FChildren.end(); ++it)
    if (SameName((*it)->FName, name)) {
      FChildren.erase(it);
      return true;
    }
  return false;
}

qsizetype TRegKey::IndexOf(const QString& name) const {
  // The index is built at the first lookup after construction or after RemoveValue. Names are
  // unique in FValues, because SetValue replaces a value of the same name instead of adding a
  // second one.
  if (!FIndexed) {
    FIndex.clear();
    FIndex.reserve(qsizetype(FValues.size()));
    for (size_t i = 0; i < FValues.size(); ++i) FIndex.insert(FValues[i].Name.toCaseFolded(), qsizetype(i));
    FIndexed = true;
  }
  return FIndex.value(name.toCaseFolded(), -1);
}

const TRegValue* TRegKey::Value(const QString& name) const {
  const qsizetype i = IndexOf(name);
  return i >= 0 ? &FValues[size_t(i)] : nullptr;
}

void TRegKey::SetValue(TRegValue value) {
  if (const qsizetype i = IndexOf(value.Name); i >= 0) {
    // The name keeps the case of its first write.
    TRegValue& v = FValues[size_t(i)];
    v.Type = value.Type;
    v.Data = std::move(value.Data);
    return;
  }
  // IndexOf above has just built the index, so the append keeps it in step without a rebuild.
  FIndex.insert(value.Name.toCaseFolded(), qsizetype(FValues.size()));
  FValues.push_back(std::move(value));
}

bool TRegKey::RemoveValue(const QString& name) {
  const qsizetype i = IndexOf(name);
  if (i < 0) return false;
  FValues.erase(FValues.begin() + i);
  // Positions after the erased value shift down by one, so the index is rebuilt at the next
  // lookup.
  FIndexed = false;
  return true;
}

TRegTree::TRegTree() {
  for (const QString& n : RegRootNames()) FRoots.push_back(std::make_unique<TRegKey>(n));
}

TRegKey* TRegTree::Root(const QString& rootName) const {
  for (const auto& r : FRoots)
    if (SameName(r->Name(), rootName)) return r.get();
  return nullptr;
}

TRegKey* TRegTree::Find(const QString& rootName, const QStringList& path) const {
  TRegKey* k = Root(rootName);
  for (const QString& p : path) {
    // A missing key ends the walk with nullptr. Empty components are skipped, so {"a", "", "b"}
    // finds a\b.
    if (!k) break;
    if (!p.isEmpty()) k = k->Child(p);
  }
  return k;
}

TRegKey* TRegTree::Create(const QString& rootName, const QStringList& path) {
  TRegKey* k = Root(rootName);
  for (const QString& p : path) {
    if (!k) break;
    if (!p.isEmpty()) k = k->AddChild(p);
  }
  return k;
}

void TRegTree::Clear() {
  FRoots.clear();
  for (const QString& n : RegRootNames()) FRoots.push_back(std::make_unique<TRegKey>(n));
}

QByteArray RegStringData(const QString& s) {
  QByteArray d;
  d.reserve((s.size() + 1) * 2);
  for (QChar c : s) {
    // Each UTF-16 unit is written low byte first, followed by two zero bytes: "A" gives 41 00 00
    // 00.
    d.append(static_cast<char>(c.unicode() & 0xFF));
    d.append(static_cast<char>(c.unicode() >> 8));
  }
  d.append('\0');
  d.append('\0');
  return d;
}

QString RegDataString(const QByteArray& data) {
  QString s;
  for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
    char16_t u = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                       (static_cast<unsigned char>(data[i + 1]) << 8));
    // Reading stops at the first NUL unit; an odd last byte is ignored.
    if (u == 0) break;
    s += QChar(u);
  }
  return s;
}

bool ParseRegFile(const QByteArray& bytes, TRegTree& tree, QString& error) {
  tree.Clear();
  error.clear();
  QString text;
  // UTF-16LE is recognised only by its byte order mark, and an odd last byte is dropped by the
  // halving. Anything else is decoded as UTF-8, skipping its mark when present.
  if (bytes.startsWith("\xFF\xFE")) {
    text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // Names with unpaired surrogates could not be written back apart: the file's text is UTF-8.
    if (!text.isValidUtf16()) {
      error = "the file is not valid UTF-16 text";
      return false;
    }
  } else {
    QStringDecoder dec(QStringDecoder::Utf8);
    text = dec(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (dec.hasError()) {
      error = "the file is not valid UTF-8 text";
      return false;
    }
  }
  // A file of blanks only needs no header and is read as an empty store.
  if (text.trimmed().isEmpty()) return true;

  // Lines as views of the text: a store of many megabytes is read without a copy per line.
  std::vector<QStringView> lines;
  lines.reserve(size_t(text.count('\n')) + 1);
  {
    const QStringView all(text);
    qsizetype start = 0;
    for (;;) {
      const qsizetype end = all.indexOf('\n', start);
      QStringView l = all.mid(start, (end < 0 ? all.size() : end) - start);
      // One trailing carriage return is dropped, so CRLF and LF files read alike.
      if (l.endsWith('\r')) l.chop(1);
      lines.push_back(l);
      if (end < 0) break;
      start = end + 1;
    }
  }
  const qsizetype count = qsizetype(lines.size());

  auto fail = [&](qsizetype lineIndex, const QString& why) {
    tree.Clear();
    error = QString("line %1: %2").arg(lineIndex + 1).arg(why);
    return false;
  };

  qsizetype i = 0;
  while (i < count && lines[size_t(i)].trimmed().isEmpty()) ++i;
  if (i >= count || lines[size_t(i)].trimmed() != QLatin1String(kHeader))
    return fail(i, QString("the header \"%1\" is missing").arg(kHeader));

  TRegKey* current = nullptr;
  bool skipping = false;  // inside a "[-key]" section: nothing of it is stored
  for (++i; i < count; ++i) {
    const QStringView line = lines[size_t(i)];
    const QStringView t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';')) continue;
    // A key line starts with "[" in its first column and ends with "]" with nothing after it, not
    // even blanks.
    if (line.startsWith('[')) {
      if (!line.endsWith(']')) return fail(i, "a key line must end with \"]\"");
      const QStringView path = line.mid(1, line.size() - 2);
      // A "[-path]" section creates nothing, and its value lines are skipped until the next
      // section.
      skipping = path.startsWith('-');
      if (skipping) {
        current = nullptr;
        continue;
      }
      QStringList parts;
      for (const QStringView p : path.split('\\')) parts << p.toString();
      // The first component names the root. Example: [HKEY_CLASSES_ROOT\.txt] becomes
      // HKEY_CURRENT_USER with Software, Classes, .txt.
      QString root = parts.takeFirst();
      if (root.compare("HKEY_CLASSES_ROOT", Qt::CaseInsensitive) == 0) {
        // The class view is the user's own classes.
        root = "HKEY_CURRENT_USER";
        parts.prepend("Classes");
        parts.prepend("Software");
      }
      if (!tree.Root(root)) return fail(i, QString("unknown root key \"%1\"").arg(root));
      // An empty component, as from a doubled or trailing backslash, is refused. A bare
      // [HKEY_CURRENT_USER] has no components and selects the root itself.
      for (const QString& p : parts)
        if (BadKeyName(p)) return fail(i, "a key name is empty or holds control characters");
      current = tree.Create(root, parts);
      continue;
    }
    if (skipping) continue;
    if (!current) return fail(i, "a value stands before the first key");

    qsizetype pos = 0;
    QString name;
    // @ names the default value, which is stored with an empty name; only spaces, not tabs, are
    // skipped around "=".
    if (line.startsWith('@')) {
      pos = 1;
    } else if (!Unquote(line, pos, name)) {
      return fail(i, "a value name must be \"quoted\" or @");
    }
    // No program can write such a name, and it could not be written back as it is.
    if (HasControl(name)) return fail(i, "a value name holds control characters");
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size() || line[pos] != '=') return fail(i, "\"=\" expected after the value name");
    ++pos;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const QStringView data = line.mid(pos);

    TRegValue v;
    v.Name = name;
    if (data.startsWith('"')) {
      qsizetype p = 0;
      QString s;
      if (!Unquote(data, p, s) || !data.mid(p).trimmed().isEmpty())
        return fail(i, "a text value is not properly quoted");
      v.Type = REG_SZ;
      v.Data = RegStringData(s);
    } else if (data.trimmed() == QLatin1String("-")) {
      continue;  // a deleted value
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      const QStringView h = data.mid(6).trimmed();
      bool ok = false;
      uint32_t d = h.toUInt(&ok, 16);
      // Example: dword:1 is stored as 01 00 00 00. More than eight digits fail even when the
      // number fits, as with 000000001.
      if (!ok || h.isEmpty() || h.size() > 8) return fail(i, "a dword value needs up to 8 hex digits");
      v.Type = REG_DWORD;
      for (int b = 0; b < 4; ++b) v.Data.append(static_cast<char>((d >> (8 * b)) & 0xFF));
    } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
      qsizetype colon = data.indexOf(':');
      if (colon < 0) return fail(i, "\":\" expected after hex");
      const QStringView kind = data.left(colon);
      if (kind.compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0) {
        v.Type = REG_BINARY;
      } else if (kind.size() > 5 && kind[3] == '(' && kind.endsWith(')')) {
        bool ok = false;
        v.Type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
        if (!ok) return fail(i, "the type of a hex value is not a hex number");
      } else {
        return fail(i, "unknown value type");
      }
      const qsizetype start = i;
      HexReader hex(v.Data);
      QStringView piece = data.mid(colon + 1);
      bool ok = true;
      // Long data continues on the next lines after a trailing "\".
      while (ok && piece.trimmed().endsWith('\\')) {
        piece = piece.trimmed();
        piece.chop(1);
        ok = hex.Feed(piece);
        if (++i >= count) return fail(start, "hex data continues past the end of the file");
        piece = lines[size_t(i)].trimmed();
      }
      if (!ok || !hex.Feed(piece) || !hex.Finish())
        return fail(start, "hex data must be bytes like 0a,ff separated by commas");
    } else {
      return fail(i, "unknown value type");
    }
    // A later line for the same name, in any case, replaces the earlier one's type and data.
    current->SetValue(std::move(v));
  }
  return true;
}

namespace {
// About the size of a key's lines, so that the file's text is made in one buffer.
qsizetype FormattedSize(const TRegKey& key) {
  // Only an estimate for the reservation: three bytes per character of names and per data byte,
  // plus room for wraps. The output still grows if it needs more.
  qsizetype n = 64 + key.Name().size() * 3;
  for (const TRegValue& v : key.Values()) n += 16 + v.Name.size() * 3 + v.Data.size() * 3 + v.Data.size() / 8;
  for (const auto& c : key.Children()) n += FormattedSize(*c);
  return n;
}
}  // namespace

QByteArray FormatRegFile(const TRegTree& tree) {
  qsizetype size = 64;
  for (const QString& r : RegRootNames())
    if (TRegKey* k = tree.Root(r)) size += FormattedSize(*k);
  QByteArray out;
  out.reserve(size);
  out += kHeader;
  out += '\n';
  // Roots come out in RegRootNames order. HKEY_CLASSES_ROOT is never written, since its keys are
  // parsed into HKEY_CURRENT_USER\Software\Classes.
  for (const QString& r : RegRootNames())
    if (TRegKey* k = tree.Root(r)) FormatKey(*k, r.toUtf8(), true, out);
  return out;
}

}  // namespace win
