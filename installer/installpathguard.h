#pragma once

#include <QString>

// Where the installation may write files of its own (the channel file, the
// install manifest, the uninstaller): only inside the installation directory,
// and never through a link.
class InstallPathGuard {
public:
    // True when path lies inside installDir and neither it nor any folder
    // between is a link; otherwise false, with the reason when asked.
    static bool isSafeFileTarget(const QString &installDir, const QString &path, QString *reason = nullptr);
};
