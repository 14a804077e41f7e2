#pragma once

// Conversion between the Qt faces and the system forms of the platform
// services (see native_p.h).

#include "native_p.h"

#include <QFile>
#include <QString>

namespace native {

#ifdef _WIN32
inline String fromQString(const QString &s)
{
    return s.toStdWString();
}
inline QString toQString(const String &s)
{
    return QString::fromStdWString(s);
}
#else
inline String fromQString(const QString &s)
{
    return QFile::encodeName(s).toStdString();
}
inline QString toQString(const String &s)
{
    return QFile::decodeName(QByteArray::fromStdString(s));
}
#endif

} // namespace native
