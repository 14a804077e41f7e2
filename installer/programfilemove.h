#pragma once

#include <QString>

// Moves the running program's own file to destination (the installer
// becoming uninstall.exe). On one file system this is a rename. Across file
// systems the file is copied beside destination, given the source's
// permissions, checked, renamed into place, and only then is the source
// removed: a copy that lost its execute bits would be an uninstaller that
// cannot run. A source that cannot be removed afterwards stays (logged);
// the move still counts as done. False, with the reason in one short
// English line, when the program is not in place with its permissions.
bool moveProgramFile(const QString &source, const QString &destination, QString *reason);
