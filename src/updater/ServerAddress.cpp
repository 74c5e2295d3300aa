#include "ServerAddress.h"

#include <QUrl>
#include <arpa/inet.h>
#include <cstring>

#include "win/Registry.h"

namespace updater {
namespace {

bool IsLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QByteArray h = host.toLatin1();
  in_addr v4{};
  if (inet_pton(AF_INET, h.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, h.constData(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

}  // namespace

QString NormalizeServerBase(const QString& text) {
  QString s = text.trimmed();
  if (s.isEmpty()) return {};
  if (!s.contains(QStringLiteral("://"))) s = QStringLiteral("https://") + s;
  while (s.endsWith('/')) s.chop(1);
  const QUrl url(s, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("https")) return s;
  if (scheme == QStringLiteral("http") && IsLoopbackHost(url.host())) return s;
  return {};
}

QString ServerBase(const QString& valueName) {
  try {
    win::TRegistry reg(win::HKEY_CURRENT_USER);
    if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Vemmix"))) return {};
    return NormalizeServerBase(reg.ReadString(valueName));
  } catch (const std::exception&) {
    return {};  // a value of another type is no address
  }
}

}  // namespace updater
