#pragma once

#include <QString>

// Where the installation may write a file of its own (the channel file, the
// install manifest, uninstall.exe): only inside the installation directory,
// and never through a link. A package could otherwise ship "Resources" as a
// link to the user's documents and have the installer write there.
class InstallPathGuard {
public:
    // True when path lies inside installDir (not installDir itself) and
    // neither path itself nor any folder between installDir and it is a
    // symbolic link (or a junction on Windows); what does not exist yet
    // counts as no link, since it will be made as a plain file or folder.
    // installDir itself may be a link: the user chose it. Relative paths are
    // taken from the current directory. Otherwise false, with the reason
    // in one short English line ("... is a link") when reason is given.
    static bool isSafeFileTarget(const QString &installDir, const QString &path, QString *reason = nullptr);
};
