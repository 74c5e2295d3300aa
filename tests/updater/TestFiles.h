#pragma once
// Shared pieces of the updater's tests: byte patterns, digests and a server of fixed files.
#include <QCryptographicHash>
#include <QDir>
#include <QString>
#include <map>
#include <string>

#include "LoopbackServer.h"

namespace uptest {

inline std::string Pattern(size_t n, int seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed * 13 + i / 255) & 0xFF);
  return s;
}

inline QString Sha(const std::string& bytes) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex());
}

inline QStringList Entries(const std::string& dir) {
  return QDir(QString::fromStdString(dir))
      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Serves fixed replies by path (with query); anything else is a 404.
class Files {
public:
  std::map<std::string, vmtest::HttpReply> replies;
  vmtest::LoopbackServer server{[this](const vmtest::HttpRequestSeen& r) {
    auto it = replies.find(r.target);
    return it != replies.end() ? it->second : vmtest::HttpReply::Make("no such file", "404 Not Found");
  }};
  QString Url(const std::string& path) const { return QString::fromStdString(server.Base() + path); }
  int Hits(const std::string& path) const {
    int n = 0;
    for (auto& r : server.Requests()) n += r.target == path;
    return n;
  }
};

}  // namespace uptest
