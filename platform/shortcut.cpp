/*
 * Wraps the native shortcut routines for Qt callers: each method converts its QString arguments to
 * the native string type, calls the matching native function and converts any result back. The
 * extension comes from the native side, so names and patterns follow the platform.
 */
#include "shortcut.h"

#include "nativestring_p.h"

QString Shortcut::fileName(const QString &baseName)
{
    return baseName + QLatin1String(native::shortcutExtension());
}

QString Shortcut::fileNamePattern()
{
    return QLatin1Char('*') + QLatin1String(native::shortcutExtension());
}

bool Shortcut::create(const QString &linkPath, const QString &target, const QString &displayName,
    const QString &icon, const QString &categories)
{
    // An empty icon falls back to the target path itself.
    return native::createShortcut(native::fromQString(linkPath), native::fromQString(target),
        native::fromQString(displayName), native::fromQString(icon.isEmpty() ? target : icon),
        native::fromQString(categories));
}

QString Shortcut::resolveTarget(const QString &linkPath)
{
    return native::toQString(native::shortcutTarget(native::fromQString(linkPath)));
}

bool Shortcut::remove(const QString &linkPath, int *errorCode)
{
    // The native call is always handed a local slot, so errorCode may be null.
    int error = 0;
    const bool ok = native::deleteFile(native::fromQString(linkPath), &error);
    if (errorCode)
        *errorCode = error;
    return ok;
}
