#pragma once

#include "appconfig.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kavro::test {

// Writes config.ini at path (replacing any earlier text) and makes the
// program read its settings from it, as if it were the file beside the
// executable. True when the whole text was written.
inline bool useConfigFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    AppConfig::setFilePath(path);
    return true;
}

} // namespace kavro::test
