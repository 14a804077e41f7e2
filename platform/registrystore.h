#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// Where the product's uninstall entry lives: on Windows the registry key
// "HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavro Photo Editor"
// (QSettings native format), or, on POSIX systems, the
// per-user INI file "<GenericConfigLocation>/Kavro Photo Editor/uninstall.ini"
// with the same value names, all strings. Both forms are Qt code: QSettings
// is the registry interface of the program on every system.
class RegistryStore {
public:
    // A fresh QSettings on the product's key; each caller opens its own,
    // does its work and drops it.
    static std::unique_ptr<QSettings> openProductKey();
    // Removes the product's key with every value in it.
    static void removeProductKey();
    // Human-readable place of the key, for log lines and tests.
    static QString location();
};
