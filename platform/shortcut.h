#pragma once

#include <QString>

// Shortcuts that start a program: ".lnk" shell links on Windows, freedesktop
// desktop entries (".desktop", Type=Application, executable bit set) on
// POSIX desktops, which is what a Linux user sees as a shortcut in the menu
// and on the desktop.
class Shortcut {
public:
    // "Kavro" becomes "Kavro.lnk" or "Kavro.desktop".
    static QString fileName(const QString &baseName);
    // Name filter that matches every shortcut of this system ("*.lnk" or
    // "*.desktop").
    static QString fileNamePattern();

    // Writes a shortcut at linkPath (replacing one that is there) that starts
    // target without arguments. displayName is the label a desktop shows;
    // icon defaults to the target itself (a shell link shows a picture only
    // from an .exe, .dll or .ico, else the target's own); categories
    // ("Graphics;Photography;") file a desktop entry in the menu. False when
    // it could not be written.
    static bool create(const QString &linkPath, const QString &target,
        const QString &displayName = QStringLiteral("Kavro Photo Editor"), const QString &icon = QString(),
        const QString &categories = QString());
    // The program a shortcut starts, as stored in it; empty when the file
    // cannot be read as a shortcut.
    static QString resolveTarget(const QString &linkPath);
    // Deletes a shortcut file; on failure errorCode (if given) receives the
    // system's error number.
    static bool remove(const QString &linkPath, int *errorCode = nullptr);
};
