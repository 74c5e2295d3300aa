// The only file that knows where the build and install trees are, so that their paths
// touch nothing else.
#include <QString>

namespace i18n::detail {

QString BuildTree() { return QStringLiteral(VM_I18N_BUILD_DIR); }
QString BuildLocaleFolder() { return QStringLiteral(VM_I18N_BUILD_LOCALEDIR); }
QString InstalledLocaleFolder() { return QStringLiteral(VM_I18N_INSTALL_LOCALEDIR); }

}  // namespace i18n::detail
