#pragma once

// Fixtures of the archive tests: trees with every kind of entry a package
// holds, the real 7z program to pack them, and a comparison of two trees.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>

namespace kavro::test {

// The 7z program of p7zip-full: "a", "x", "rn" ... run in workDir. Returns the
// exit code (-1 when it could not run).
inline int run7z(const QStringList &arguments, const QString &workDir = QString())
{
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(
        QStringLiteral("7z"), QStringList { QStringLiteral("-bd"), QStringLiteral("-y") } + arguments);
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(generator.bounded(256));
    return data;
}

inline mode_t modeOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

inline bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

inline bool setModificationTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    if (QFileInfo(path).isDir())
        return file.open(QIODevice::ReadOnly) && file.setFileTime(time, QFileDevice::FileModificationTime);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// A package-like tree: nested folders, an empty folder, an empty file, an
// executable, a read-only file, names with blanks and non-ASCII letters
// (one outside the Basic Multilingual Plane), all with fixed times.
inline QStringList makeSampleTree(const QString &root)
{
    const QStringList files = {
        QStringLiteral("Kavro.exe"),
        QStringLiteral("readme.txt"),
        QStringLiteral("empty.dat"),
        QStringLiteral("read only.txt"),
        QStringLiteral("bin/tool"),
        QStringLiteral("bin/lib/deep/data.bin"),
        QStringLiteral("Resources/Grüße ñandú/Config.ini"),
        QStringLiteral("Resources/Bilder 😀.txt"),
    };
    const QByteArray readme = QByteArray("Kavro Photo Editor\n").repeated(200);
    writeFile(
        root + QStringLiteral("/Kavro.exe"), QByteArray("#!/bin/sh\necho kavro\n") + randomBytes(30000, 1));
    writeFile(root + QStringLiteral("/readme.txt"), readme);
    writeFile(root + QStringLiteral("/empty.dat"), QByteArray());
    writeFile(root + QStringLiteral("/read only.txt"), "do not change\n");
    writeFile(root + QStringLiteral("/bin/tool"), randomBytes(5000, 2));
    writeFile(root + QStringLiteral("/bin/lib/deep/data.bin"), randomBytes(200000, 3));
    writeFile(root + QStringLiteral("/Resources/Grüße ñandú/Config.ini"), "[pub_channel]\nname=\n");
    writeFile(root + QStringLiteral("/Resources/Bilder 😀.txt"), "pictures\n");
    QDir(root).mkpath(QStringLiteral("empty folder"));
    setMode(root + QStringLiteral("/Kavro.exe"), 0755);
    setMode(root + QStringLiteral("/bin/tool"), 0750);
    setMode(root + QStringLiteral("/read only.txt"), 0444);

    // Times last, files before their folders, deepest first.
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    std::sort(entries.begin(), entries.end(),
        [](const QString &a, const QString &b) { return a.size() > b.size(); });
    qint64 seconds = 1600000000;
    for (const QString &entry : std::as_const(entries))
        setModificationTime(entry, QDateTime::fromSecsSinceEpoch(seconds += 3601, Qt::UTC).addMSecs(250));
    return files;
}

// Every entry below root, relative, "/"-separated, sorted.
inline QStringList listTree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// Empty when both trees hold the same entries with the same contents, modes
// and modification times (to the millisecond); otherwise what differs.
inline QString compareTrees(const QString &expectedRoot, const QString &actualRoot)
{
    const QStringList expected = listTree(expectedRoot);
    const QStringList actual = listTree(actualRoot);
    if (expected != actual)
        return QStringLiteral("entries differ: expected %1, got %2")
            .arg(expected.join(QLatin1Char('|')), actual.join(QLatin1Char('|')));
    for (const QString &entry : expected) {
        const QString a = expectedRoot + QLatin1Char('/') + entry;
        const QString b = actualRoot + QLatin1Char('/') + entry;
        if (modeOf(a) != modeOf(b))
            return QStringLiteral("%1: mode %2 != %3").arg(entry).arg(modeOf(a), 0, 8).arg(modeOf(b), 0, 8);
        const QFileInfo ia(a), ib(b);
        if (ia.isSymLink()) {
            if (ia.symLinkTarget() != ib.symLinkTarget())
                return entry + QStringLiteral(": link target differs");
            continue;
        }
        if (ia.lastModified().toMSecsSinceEpoch() != ib.lastModified().toMSecsSinceEpoch())
            return QStringLiteral("%1: time %2 != %3")
                .arg(entry, ia.lastModified().toString(Qt::ISODateWithMs),
                    ib.lastModified().toString(Qt::ISODateWithMs));
        if (ia.isFile() && readFile(a) != readFile(b))
            return entry + QStringLiteral(": contents differ");
    }
    return QString();
}

// CRC-32 as 7z archives use it (the one of zlib).
inline quint32 crc32Of(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// One item of a hand-made archive, in the order the library extracts it.
struct CraftedItem {
    enum Kind { File, Directory, Link };
    Kind kind = File;
    QString name;
    QByteArray data; // a file's contents, a link's target
    quint32 mode = 0644; // permission bits
    qint64 modifiedSeconds = 1000000000; // since 1970, UTC

    static CraftedItem file(const QString &name, const QByteArray &data, quint32 mode = 0644)
    {
        return { File, name, data, mode };
    }
    static CraftedItem directory(const QString &name, quint32 mode = 0755, qint64 seconds = 1000000000)
    {
        return { Directory, name, QByteArray(), mode, seconds };
    }
    static CraftedItem link(const QString &name, const QByteArray &target)
    {
        return { Link, name, target, 0777 };
    }
};

// A 7z archive written byte by byte: unlike `7z a`, which sorts folders
// first and never repeats a name, it keeps the items in the order given,
// duplicates included, as a crafted package would. Data is stored (the Copy
// method) in one block; the header is plain, with every CRC correct.
inline QByteArray craftArchive(const QList<CraftedItem> &items)
{
    const auto number = [](QByteArray &out, quint64 value) {
        int extra = 0;
        while (extra < 8 && value >= (quint64(1) << (7 * (extra + 1))))
            ++extra;
        const quint8 marker = static_cast<quint8>((0xFF00u >> extra) & 0xFF);
        out.append(static_cast<char>(marker | (extra < 8 ? (value >> (8 * extra)) : 0)));
        for (int i = 0; i < extra; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto littleEndian = [](QByteArray &out, quint64 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto bits = [](const QList<bool> &flags) {
        QByteArray out((flags.size() + 7) / 8, '\0');
        for (int i = 0; i < flags.size(); ++i)
            if (flags.at(i))
                out[i / 8] = static_cast<char>(out.at(i / 8) | (0x80 >> (i % 8)));
        return out;
    };

    QByteArray packed;
    QList<QByteArray> streams;
    QList<bool> emptyStream;
    QList<bool> emptyFile;
    for (const CraftedItem &item : items) {
        const bool empty = item.data.isEmpty();
        emptyStream << empty;
        if (empty) {
            emptyFile << (item.kind != CraftedItem::Directory);
        } else {
            streams << item.data;
            packed += item.data;
        }
    }

    QByteArray header;
    header.append('\x01'); // header
    if (!streams.isEmpty()) {
        header.append('\x04'); // main streams
        header.append('\x06'); // pack info: position 0, one stream
        number(header, 0);
        number(header, 1);
        header.append('\x09');
        number(header, static_cast<quint64>(packed.size()));
        header.append('\x00');
        header.append('\x07'); // unpack info: one folder, one Copy coder
        header.append('\x0B');
        number(header, 1);
        header.append('\x00');
        number(header, 1);
        header.append('\x01'); // coder id of one byte, one stream in and out
        header.append('\x00'); // Copy
        header.append('\x0C');
        number(header, static_cast<quint64>(packed.size()));
        header.append('\x00');
        header.append('\x08'); // substreams: the items' sizes and CRCs
        header.append('\x0D');
        number(header, static_cast<quint64>(streams.size()));
        if (streams.size() > 1) {
            header.append('\x09');
            for (int i = 0; i + 1 < streams.size(); ++i)
                number(header, static_cast<quint64>(streams.at(i).size()));
        }
        header.append('\x0A');
        header.append('\x01');
        for (const QByteArray &stream : std::as_const(streams))
            littleEndian(header, crc32Of(stream), 4);
        header.append('\x00');
        header.append('\x00');
    }
    header.append('\x05'); // files
    number(header, static_cast<quint64>(items.size()));
    if (emptyStream.contains(true)) {
        const QByteArray field = bits(emptyStream);
        header.append('\x0E');
        number(header, static_cast<quint64>(field.size()));
        header += field;
        if (emptyFile.contains(true)) {
            const QByteArray files = bits(emptyFile);
            header.append('\x0F');
            number(header, static_cast<quint64>(files.size()));
            header += files;
        }
    }
    QByteArray names(1, '\0');
    for (const CraftedItem &item : items) {
        for (const QChar c : item.name)
            littleEndian(names, c.unicode(), 2);
        littleEndian(names, 0, 2);
    }
    header.append('\x11');
    number(header, static_cast<quint64>(names.size()));
    header += names;
    header.append('\x14'); // modification times, all defined
    number(header, 2 + 8 * static_cast<quint64>(items.size()));
    header.append('\x01');
    header.append('\x00');
    for (const CraftedItem &item : items)
        littleEndian(header, (static_cast<quint64>(item.modifiedSeconds) + 11644473600ULL) * 10000000ULL, 8);
    header.append('\x15'); // attributes, all defined
    number(header, 2 + 4 * static_cast<quint64>(items.size()));
    header.append('\x01');
    header.append('\x00');
    for (const CraftedItem &item : items) {
        const quint32 type = item.kind == CraftedItem::Directory ? 0040000
            : item.kind == CraftedItem::Link                     ? 0120000
                                                                 : 0100000;
        const quint32 windowsBits = item.kind == CraftedItem::Directory ? 0x10 : 0x20;
        littleEndian(header, 0x8000u | ((type | item.mode) << 16) | windowsBits, 4);
    }
    header.append('\x00');
    header.append('\x00');

    QByteArray startHeader;
    littleEndian(startHeader, static_cast<quint64>(packed.size()), 8);
    littleEndian(startHeader, static_cast<quint64>(header.size()), 8);
    littleEndian(startHeader, crc32Of(header), 4);
    QByteArray archive = QByteArray::fromRawData("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    littleEndian(archive, crc32Of(startHeader), 4);
    return archive + startHeader + packed + header;
}

// An archive of `7z a -mhc=off` (header stored plainly) with one header
// byte changed and both CRCs made to match again: damage no checksum shows.
inline QByteArray withHeaderByteChanged(QByteArray archive, int offsetInHeader, char value)
{
    const auto readNumber = [&](int offset) {
        quint64 v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<quint8>(archive.at(offset + i));
        return v;
    };
    const auto put32 = [&](int offset, quint32 v) {
        for (int i = 0; i < 4; ++i)
            archive[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const int headerStart = 32 + static_cast<int>(readNumber(12));
    const int headerSize = static_cast<int>(readNumber(20));
    archive[headerStart + offsetInHeader] = value;
    put32(28, crc32Of(archive.mid(headerStart, headerSize)));
    put32(8, crc32Of(archive.mid(12, 20)));
    return archive;
}

// The mode and modification time of a folder, to prove it unchanged.
struct FolderState {
    mode_t mode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FolderState &other) const
    {
        return mode == other.mode && modifiedNs == other.modifiedNs;
    }
};

// Sets a folder's modification time (QFile cannot open a folder for it).
inline bool setFolderTime(const QString &path, qint64 secondsSinceEpoch)
{
    timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

inline FolderState folderState(const QString &path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { st.st_mode, static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec };
}

} // namespace kavro::test
