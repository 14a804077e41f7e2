// kavro-archive-mutate [WORK_DIR]: how often a damaged package passes the
// installer's extraction (Q7Zip::extract) as sound.
//
// Packs a small package tree with `7z a -mhc=off` (the header stored
// uncompressed, so that a changed byte changes names, sizes and the
// structure rather than a compressed stream), then extracts mutated copies
// of that archive, each into a fresh folder, and compares what arrived
// with the tree:
//  - header bytes changed (five ways each) with both header CRCs computed
//    anew, so the library's checksums cannot tell: the damage only shows
//    in what the headers say;
//  - the start header's fields (where the header lies, how long it is)
//    changed, its CRC computed anew;
//  - the archive cut at every length;
//  - data appended after the end of the archive;
//  - packed data changed (the item CRCs catch these).
// Prints, per kind and in total, how many were refused, extracted intact,
// and extracted "successfully" but wrong: renamed (every file's data
// arrived, under other names or folders), missing (some file's data never
// arrived), contents differing, or only modes or times differing. Missing
// and contents must be 0 for an honest extraction. Renamed entries and
// other times or modes under recomputed CRCs are an archive that says so
// consistently: no reader can tell them from a package made that way.
// KAVRO_MUTATE_VERBOSE=1 prints each mutation and what differed.

#include "q7zip.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

quint32 crc32Of(const char *data, qsizetype size)
{
    static quint32 table[256];
    static bool ready = false;
    if (!ready) {
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<quint8>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

quint64 readLe(const QByteArray &data, int offset, int bytes)
{
    quint64 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(data.at(offset + i));
    return value;
}

void writeLe32(QByteArray &data, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 7z signature header: 6 bytes signature, 2 version, the start header's
// CRC at 8, then the next header's offset (12), size (20) and CRC (28).
struct Layout {
    int headerStart = 0;
    int headerSize = 0;
};

Layout layoutOf(const QByteArray &archive)
{
    Layout layout;
    layout.headerStart = 32 + static_cast<int>(readLe(archive, 12, 8));
    layout.headerSize = static_cast<int>(readLe(archive, 20, 8));
    return layout;
}

// Both CRCs made to match whatever the header now holds.
void fixCrcs(QByteArray &archive, const Layout &layout)
{
    if (layout.headerStart >= 32 && layout.headerStart + layout.headerSize <= archive.size())
        writeLe32(archive, 28, crc32Of(archive.constData() + layout.headerStart, layout.headerSize));
    writeLe32(archive, 8, crc32Of(archive.constData() + 12, 20));
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

void makeTree(const QString &root)
{
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        noise.append(static_cast<char>(x >> 16));
    }
    writeFile(root + QStringLiteral("/Kavro.exe"), QByteArray("#!/bin/sh\necho kavro\n") + noise);
    writeFile(root + QStringLiteral("/readme.txt"), QByteArray("Kavro Photo Editor\n").repeated(20));
    writeFile(root + QStringLiteral("/empty.dat"), QByteArray());
    writeFile(root + QStringLiteral("/Resources/Config.ini"), "[pub_channel]\nname=\n");
    writeFile(root + QStringLiteral("/Resources/images/splash.bin"), noise.left(700));
    writeFile(root + QStringLiteral("/bin/tool"), noise.mid(100, 400));
    QDir(root).mkpath(QStringLiteral("plugins"));
    ::chmod(QFile::encodeName(root + QStringLiteral("/Kavro.exe")).constData(), 0755);
    ::chmod(QFile::encodeName(root + QStringLiteral("/bin/tool")).constData(), 0750);
    // Fixed times, so that every run mutates the same bytes.
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    std::sort(entries.begin(), entries.end(),
        [](const QString &a, const QString &b) { return a.size() > b.size(); });
    qint64 seconds = 1600000000;
    for (const QString &entry : std::as_const(entries)) {
        QFile file(entry);
        const auto mode = QFileInfo(entry).isDir() ? QIODevice::ReadOnly : QIODevice::ReadWrite;
        if (file.open(mode))
            file.setFileTime(
                QDateTime::fromSecsSinceEpoch(seconds += 3601, Qt::UTC), QFileDevice::FileModificationTime);
    }
}

QStringList listTree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

enum class Outcome { Refused, Intact, Renamed, Missing, ContentsDiffer, MetadataDiffers };

// The contents of every plain file below root, sorted.
QList<QByteArray> contentsOf(const QString &root, const QStringList &entries)
{
    QList<QByteArray> contents;
    for (const QString &entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink())
            contents << readFile(path);
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

// KAVRO_MUTATE_VERBOSE=1 prints what differs in each wrong case.
const bool kVerbose = qEnvironmentVariableIntValue("KAVRO_MUTATE_VERBOSE") != 0;

Outcome compare(const QString &expectedRoot, const QString &actualRoot)
{
    const QStringList expected = listTree(expectedRoot);
    const QStringList actual = listTree(actualRoot);
    if (actual != expected) {
        // Every file's data arrived under some name (renamed: a consistent
        // archive that says other names), or some data is lost.
        QHash<QByteArray, int> arrived;
        for (const QByteArray &data : contentsOf(actualRoot, actual))
            ++arrived[data];
        bool sameData = true;
        for (const QByteArray &data : contentsOf(expectedRoot, expected))
            sameData = sameData && arrived[data]-- > 0;
        if (kVerbose) {
            QStringList lost, added;
            for (const QString &entry : expected)
                if (!actual.contains(entry))
                    lost << entry;
            for (const QString &entry : actual)
                if (!expected.contains(entry))
                    added << entry;
            std::printf("  %s: lost [%s] added [%s]\n", sameData ? "renamed" : "missing",
                qPrintable(lost.join(QLatin1Char('|'))), qPrintable(added.join(QLatin1Char('|'))));
        }
        return sameData ? Outcome::Renamed : Outcome::Missing;
    }
    bool metadata = false;
    for (const QString &entry : expected) {
        const QString a = expectedRoot + QLatin1Char('/') + entry;
        const QString b = actualRoot + QLatin1Char('/') + entry;
        const QFileInfo ia(a), ib(b);
        if (ia.isFile() && readFile(a) != readFile(b))
            return Outcome::ContentsDiffer;
        if (modeOf(a) != modeOf(b) || (!ia.isDir() && ia.lastModified() != ib.lastModified()))
            metadata = true;
    }
    return metadata ? Outcome::MetadataDiffers : Outcome::Intact;
}

void removeTree(const QString &root)
{
    // Folders a mutation made read-only or unreadable must open again first.
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    ::chmod(QFile::encodeName(root).constData(), 0700);
    while (it.hasNext())
        ::chmod(QFile::encodeName(it.next()).constData(), 0700);
    QDir(root).removeRecursively();
}

struct Tally {
    int total = 0;
    QMap<Outcome, int> outcomes;
    void add(Outcome outcome)
    {
        ++total;
        ++outcomes[outcome];
    }
    int wrong() const
    {
        return outcomes.value(Outcome::Renamed) + outcomes.value(Outcome::Missing)
            + outcomes.value(Outcome::ContentsDiffer) + outcomes.value(Outcome::MetadataDiffers);
    }
};

void printRow(const char *name, const Tally &tally)
{
    std::printf("%-34s %6d %8d %7d %8d %8d %9d %9d %7d\n", name, tally.total,
        tally.outcomes.value(Outcome::Refused), tally.outcomes.value(Outcome::Intact),
        tally.outcomes.value(Outcome::Renamed), tally.outcomes.value(Outcome::Missing),
        tally.outcomes.value(Outcome::ContentsDiffer), tally.outcomes.value(Outcome::MetadataDiffers),
        tally.wrong());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(work);
    const QString tree = work + QStringLiteral("/tree");
    const QString archivePath = work + QStringLiteral("/package.7z");
    removeTree(tree);
    QFile::remove(archivePath);
    makeTree(tree);
    QProcess packer;
    packer.setWorkingDirectory(tree);
    packer.start(QStringLiteral("7z"),
        { QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-y"), QStringLiteral("-mhc=off"),
            archivePath, QStringLiteral(".") });
    if (!packer.waitForFinished(60000) || packer.exitCode() != 0) {
        std::fprintf(stderr, "kavro-archive-mutate: packing with 7z failed\n");
        return 2;
    }
    const QByteArray original = readFile(archivePath);
    const Layout layout = layoutOf(original);

    Q7Zip *zip = Q7Zip::instance();
    if (zip->init() != 0) {
        std::fprintf(stderr, "kavro-archive-mutate: %s\n", qPrintable(zip->lastError()));
        return 2;
    }
    // The library's item lines would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    const QString mutated = work + QStringLiteral("/mutated.7z");
    const QString target = work + QStringLiteral("/out");
    const auto tryArchive = [&](const QByteArray &bytes) {
        writeFile(mutated, bytes);
        removeTree(target);
        const int result = zip->extract(mutated, target);
        const Outcome outcome = result != 0 ? Outcome::Refused : compare(tree, target);
        removeTree(target);
        return outcome;
    };
    if (tryArchive(original) != Outcome::Intact) {
        std::fprintf(stderr, "kavro-archive-mutate: the unchanged archive does not extract intact\n");
        return 2;
    }

    const std::function<quint8(quint8)> changes[] = {
        [](quint8 b) { return static_cast<quint8>(b ^ 0x01); },
        [](quint8 b) { return static_cast<quint8>(b ^ 0x80); },
        [](quint8 b) { return static_cast<quint8>(b + 1); },
        [](quint8) { return static_cast<quint8>(0x00); },
        [](quint8) { return static_cast<quint8>(0xFF); },
    };
    const auto mutateByte = [&](Tally &tally, int position, bool withCrcs) {
        for (const auto &change : changes) {
            QByteArray bytes = original;
            const quint8 before = static_cast<quint8>(bytes.at(position));
            const quint8 after = change(before);
            if (after == before)
                continue;
            bytes[position] = static_cast<char>(after);
            if (withCrcs)
                fixCrcs(bytes, layoutOf(bytes).headerSize > 0 ? layoutOf(bytes) : layout);
            if (kVerbose)
                std::printf("byte %d: %02x -> %02x\n", position, before, after);
            tally.add(tryArchive(bytes));
        }
    };

    Tally header, startHeader, truncated, appended, packed;
    for (int i = layout.headerStart; i < layout.headerStart + layout.headerSize; ++i)
        mutateByte(header, i, true);
    for (int i = 12; i < 28; ++i)
        mutateByte(startHeader, i, true);
    for (int length = 0; length < original.size(); ++length)
        truncated.add(tryArchive(original.left(length)));
    for (const int extra : { 1, 2, 16, 100, 512, 4096 }) {
        appended.add(tryArchive(original + QByteArray(extra, '\0')));
        appended.add(tryArchive(original + QByteArray(extra, 'K')));
    }
    for (int i = 32; i < layout.headerStart; i += 7)
        mutateByte(packed, i, false);

    Tally all;
    for (const Tally *part : { &header, &startHeader, &truncated, &appended, &packed }) {
        all.total += part->total;
        for (auto it = part->outcomes.cbegin(); it != part->outcomes.cend(); ++it)
            all.outcomes[it.key()] += it.value();
    }
    std::printf("archive: %lld bytes, header %d bytes at %d\n", static_cast<long long>(original.size()),
        layout.headerSize, layout.headerStart);
    std::printf("%-34s %6s %8s %7s %8s %8s %9s %9s %7s\n", "mutation", "total", "refused", "intact",
        "renamed", "missing", "contents", "metadata", "wrong");
    printRow("header bytes, CRCs recomputed", header);
    printRow("start header fields, CRC recomp.", startHeader);
    printRow("cut at every length", truncated);
    printRow("data after the end", appended);
    printRow("packed data bytes", packed);
    printRow("all", all);
    std::printf("wrong = extracted as success but not the package: %d of %d\n", all.wrong(), all.total);
    return 0;
}
