#pragma once

#include <QString>

// Writes the distribution channels into "/Resources/Config.ini" of the
// installed application, in the folder that holds its executable appExePath:
// "pub_channel/name" and "sub_channel/name". Other keys of the file stay; the
// file and its folder are created when missing. Written only inside
// installDir and never through a link (InstallPathGuard). False (with a
// warning, and the reason in one short English line when reason is given)
// when appExePath is empty, the place is refused or the file cannot be
// written.
bool writeChannelFile(const QString &installDir, const QString &appExePath, const QString &pubChannel,
    const QString &subChannel, QString *reason = nullptr);

// The same with the channels of the download configuration. Shared by the
// wizard and the unattended installation, which must leave the same file.
bool writeChannelFile(const QString &installDir, const QString &appExePath, QString *reason = nullptr);

// Path of the channel file for the executable appExePath.
QString channelFilePath(const QString &appExePath);
