/*
 * Turns a stored server setting into a base address for requests. ServerBase reads the named
 * string under the current user's Software\Vemmix key and passes it to NormalizeServerBase, which
 * keeps only https, or http to a loopback host.
 */
#include "ServerAddress.h"

#include <QUrl>

#include "net/Http.h"
#include "win/Registry.h"

namespace updater {

QString NormalizeServerBase(const QString& text) {
  QString s = text.trimmed();
  if (s.isEmpty()) return {};
  if (!s.contains(QStringLiteral("://"))) s = QStringLiteral("https://") + s;
  while (s.endsWith('/')) s.chop(1);
  const QUrl url(s, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("https")) return s;
  if (scheme == QStringLiteral("http") && net::IsLoopbackHost(url.host().toStdString())) return s;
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
