/*
 * Keeps the uninstall entry in the registry through the QSettings native format, as a subkey of
 * the shared uninstall key.
 */
#include "registrystore.h"

namespace {
const QString kUninstallKey
    = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
const QString kProductName = QStringLiteral("Kavro Photo Editor");
} // namespace

std::unique_ptr<QSettings> RegistryStore::openProductKey()
{
    return std::make_unique<QSettings>(
        kUninstallKey + QLatin1Char('\\') + kProductName, QSettings::NativeFormat);
}

void RegistryStore::removeProductKey()
{
    QSettings parent(kUninstallKey, QSettings::NativeFormat);
    // Removing the subkey from its parent deletes the product key with every value under it.
    parent.remove(kProductName);
}

QString RegistryStore::location()
{
    return kUninstallKey + QLatin1Char('\\') + kProductName;
}
