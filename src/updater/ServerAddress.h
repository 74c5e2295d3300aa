#pragma once
// Where the updater talks to: the settings "UpdateServer" and "CounterServer" under
// Software\Vemmix, each a base address such as "https://host".
#include <QString>

namespace updater {

// The base in the form requests are built on ("https://host[:port][/path]", no trailing
// "/"), or "" when it is unusable: empty, not http(s), no host, or plain http to a host
// other than this machine's loopback. A base without a scheme gets "https://".
QString NormalizeServerBase(const QString& text);

// The setting `valueName`, normalised; "" when it is missing or unusable.
QString ServerBase(const QString& valueName);

}  // namespace updater
