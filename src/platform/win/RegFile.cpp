#include "RegFile.h"

#include <QStringDecoder>

namespace win {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A string value can be written in quotes unless it holds control characters.
bool Quotable(const QString& s) {
  for (QChar c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

QString Quote(const QString& s) {
  QString r;
  r.reserve(s.size() + 2);
  r += '"';
  for (QChar c : s) {
    if (c == '\\' || c == '"') r += '\\';
    r += c;
  }
  r += '"';
  return r;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool Unquote(const QString& line, qsizetype& pos, QString& out) {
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

bool ParseHexBytes(const QString& text, QByteArray& out) {
  out.clear();
  const QString t = text.trimmed();
  if (t.isEmpty()) return true;
  for (const QString& part : t.split(',')) {
    bool ok = false;
    const QString p = part.trimmed();
    if (p.isEmpty() || p.size() > 2) return false;
    uint v = p.toUInt(&ok, 16);
    if (!ok) return false;
    out.append(static_cast<char>(v));
  }
  return true;
}

void AppendHex(QString& line, const QByteArray& data) {
  // Wrapped as the registry editor does, with ",\" and an indented continuation.
  qsizetype col = line.size();
  for (qsizetype i = 0; i < data.size(); ++i) {
    QString b = QString::asprintf("%02x", static_cast<unsigned char>(data[i]));
    if (i + 1 < data.size()) b += ',';
    if (col + b.size() > 78 && i > 0) {
      line += "\\\n  ";
      col = 2;
    }
    line += b;
    col += b.size();
  }
}

QString FormatValue(const TRegValue& v) {
  QString line = v.Name.isEmpty() ? QString("@") : Quote(v.Name);
  line += '=';
  if (v.Type == REG_SZ) {
    QString s = RegDataString(v.Data);
    if (RegStringData(s) == v.Data && Quotable(s)) return line + Quote(s);
  }
  if (v.Type == REG_DWORD && v.Data.size() == 4) {
    uint32_t d = 0;
    for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.Data[i]);
    return line + QString::asprintf("dword:%08x", d);
  }
  line += v.Type == REG_BINARY ? QString("hex:") : QString::asprintf("hex(%x):", v.Type);
  AppendHex(line, v.Data);
  return line;
}

void FormatKey(const TRegKey& key, const QString& path, bool isRoot, QString& out) {
  if (!isRoot || !key.Values().empty()) {
    out += '\n';
    out += '[' + path + "]\n";
    for (const TRegValue& v : key.Values()) out += FormatValue(v) + '\n';
  }
  for (const auto& c : key.Children()) FormatKey(*c, path + '\\' + c->Name(), false, out);
}

bool BadKeyName(const QString& name) {
  if (name.isEmpty()) return true;
  for (QChar c : name)
    if (c.unicode() < 0x20) return true;
  return false;
}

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

bool TRegKey::RemoveChild(const QString& name) {
  for (auto it = FChildren.begin(); it != FChildren.end(); ++it)
    if (SameName((*it)->FName, name)) {
      FChildren.erase(it);
      return true;
    }
  return false;
}

const TRegValue* TRegKey::Value(const QString& name) const {
  for (const TRegValue& v : FValues)
    if (SameName(v.Name, name)) return &v;
  return nullptr;
}

void TRegKey::SetValue(TRegValue value) {
  for (TRegValue& v : FValues)
    if (SameName(v.Name, value.Name)) {
      // The name keeps the case of its first write.
      v.Type = value.Type;
      v.Data = std::move(value.Data);
      return;
    }
  FValues.push_back(std::move(value));
}

bool TRegKey::RemoveValue(const QString& name) {
  for (auto it = FValues.begin(); it != FValues.end(); ++it)
    if (SameName(it->Name, name)) {
      FValues.erase(it);
      return true;
    }
  return false;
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
    if (u == 0) break;
    s += QChar(u);
  }
  return s;
}

bool ParseRegFile(const QByteArray& bytes, TRegTree& tree, QString& error) {
  tree.Clear();
  error.clear();
  QString text;
  if (bytes.startsWith("\xFF\xFE")) {
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
  } else {
    QStringDecoder dec(QStringDecoder::Utf8);
    text = dec(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (dec.hasError()) {
      error = "the file is not valid UTF-8 text";
      return false;
    }
  }
  if (text.trimmed().isEmpty()) return true;

  QStringList lines = text.split('\n');
  for (QString& l : lines)
    if (l.endsWith('\r')) l.chop(1);

  auto fail = [&](qsizetype lineIndex, const QString& why) {
    tree.Clear();
    error = QString("line %1: %2").arg(lineIndex + 1).arg(why);
    return false;
  };

  qsizetype i = 0;
  while (i < lines.size() && lines[i].trimmed().isEmpty()) ++i;
  if (i >= lines.size() || lines[i].trimmed() != kHeader)
    return fail(i, QString("the header \"%1\" is missing").arg(kHeader));

  TRegKey* current = nullptr;
  bool skipping = false;  // inside a "[-key]" section: nothing of it is stored
  for (++i; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';')) continue;
    if (line.startsWith('[')) {
      if (!line.endsWith(']')) return fail(i, "a key line must end with \"]\"");
      QString path = line.mid(1, line.size() - 2);
      skipping = path.startsWith('-');
      if (skipping) {
        current = nullptr;
        continue;
      }
      QStringList parts = path.split('\\');
      QString root = parts.takeFirst();
      if (root.compare("HKEY_CLASSES_ROOT", Qt::CaseInsensitive) == 0) {
        // The class view is the user's own classes.
        root = "HKEY_CURRENT_USER";
        parts.prepend("Classes");
        parts.prepend("Software");
      }
      if (!tree.Root(root)) return fail(i, QString("unknown root key \"%1\"").arg(root));
      for (const QString& p : parts)
        if (BadKeyName(p)) return fail(i, "a key name is empty or holds control characters");
      current = tree.Create(root, parts);
      continue;
    }
    if (skipping) continue;
    if (!current) return fail(i, "a value stands before the first key");

    qsizetype pos = 0;
    QString name;
    if (line.startsWith('@')) {
      pos = 1;
    } else if (!Unquote(line, pos, name)) {
      return fail(i, "a value name must be \"quoted\" or @");
    }
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size() || line[pos] != '=') return fail(i, "\"=\" expected after the value name");
    ++pos;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    QString data = line.mid(pos);

    TRegValue v;
    v.Name = name;
    if (data.startsWith('"')) {
      qsizetype p = 0;
      QString s;
      if (!Unquote(data, p, s) || !data.mid(p).trimmed().isEmpty())
        return fail(i, "a text value is not properly quoted");
      v.Type = REG_SZ;
      v.Data = RegStringData(s);
    } else if (data.trimmed() == "-") {
      continue;  // a deleted value
    } else if (data.startsWith("dword:", Qt::CaseInsensitive)) {
      QString h = data.mid(6).trimmed();
      bool ok = false;
      uint32_t d = h.toUInt(&ok, 16);
      if (!ok || h.isEmpty() || h.size() > 8) return fail(i, "a dword value needs up to 8 hex digits");
      v.Type = REG_DWORD;
      for (int b = 0; b < 4; ++b) v.Data.append(static_cast<char>((d >> (8 * b)) & 0xFF));
    } else if (data.startsWith("hex", Qt::CaseInsensitive)) {
      qsizetype colon = data.indexOf(':');
      if (colon < 0) return fail(i, "\":\" expected after hex");
      QString kind = data.left(colon);
      if (kind.compare("hex", Qt::CaseInsensitive) == 0) {
        v.Type = REG_BINARY;
      } else if (kind.size() > 5 && kind[3] == '(' && kind.endsWith(')')) {
        bool ok = false;
        v.Type = kind.mid(4, kind.size() - 5).toUInt(&ok, 16);
        if (!ok) return fail(i, "the type of a hex value is not a hex number");
      } else {
        return fail(i, "unknown value type");
      }
      QString hex = data.mid(colon + 1);
      const qsizetype start = i;
      // Long data continues on the next lines after a trailing "\".
      while (hex.trimmed().endsWith('\\')) {
        hex = hex.trimmed();
        hex.chop(1);
        if (++i >= lines.size()) return fail(start, "hex data continues past the end of the file");
        hex += lines[i].trimmed();
      }
      if (!ParseHexBytes(hex, v.Data))
        return fail(start, "hex data must be bytes like 0a,ff separated by commas");
    } else {
      return fail(i, "unknown value type");
    }
    current->SetValue(std::move(v));
  }
  return true;
}

QByteArray FormatRegFile(const TRegTree& tree) {
  QString out = kHeader;
  out += '\n';
  for (const QString& r : RegRootNames())
    if (TRegKey* k = tree.Root(r)) FormatKey(*k, r, true, out);
  return out.toUtf8();
}

}  // namespace win
