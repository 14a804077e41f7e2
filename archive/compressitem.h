#pragma once

#include "sevenzipabi.h"

#include <QByteArray>
#include <QString>

namespace kavro::sevenzip {

// One file, directory or link to put into a new archive.
struct CompressItem {
    UInt64 size = 0;
    FILETIME creationTime {};
    FILETIME accessTime {};
    FILETIME modificationTime {};
    QString nameInArchive;
    QString fullPath;
    UInt32 attributes = 0;
    bool isSymbolicLink = false;
    QByteArray linkTarget; // the data of a link item

    bool isDirectory() const { return (attributes & 0x10) != 0; }
};

} // namespace kavro::sevenzip
