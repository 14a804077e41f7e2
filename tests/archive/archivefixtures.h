#pragma once

// Fixtures of the archive tests: trees with every kind of entry a package
// holds, the real 7z program to pack them, a comparison of two trees, and a
// capture of the debug lines the archive code writes.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>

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

// Records every message while it lives and still passes them on.
class LogCapture {
public:
    LogCapture()
    {
        s_previous = qInstallMessageHandler(&LogCapture::handler);
        s_current = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        s_current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    bool contains(const QString &line) const { return lines().contains(line); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_current) {
            QMutexLocker lock(&s_current->m_mutex);
            s_current->m_lines << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    static inline QtMessageHandler s_previous = nullptr;
    static inline LogCapture *s_current = nullptr;
};

} // namespace kavro::test
