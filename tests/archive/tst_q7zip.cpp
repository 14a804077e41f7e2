/*
 * Runs the Q7Zip wrapper against the real p7zip library and checks what extract() and compress()
 * leave behind: the files written, the result code, lastError(), the log lines and the progress
 * signals. Every case works inside one shared temporary folder, and most get a fresh object from
 * newZip(). initTestCase must run first, because it builds the sample tree and good.7z that most
 * later cases reuse. Progress and name signals are caught with direct connections on the library's
 * threads, so each recorder guards its lists with a mutex. Data-driven cases pair a _data slot,
 * which adds columns and rows, with a slot that fetches one row per run.
 */
#include "archivefixtures.h"
#include "logcapture.h"

#include "q7zip.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

using namespace kavro::test;

// Registers CraftedItem with the meta-type system, so that QList<CraftedItem> can be a QTest data
// column in redirectedLinksAreRefused_data.
Q_DECLARE_METATYPE(kavro::test::CraftedItem)

namespace {

// Receives the progress signals directly on the library's threads, as the
// install procedure does, so it guards what it records.
class ProgressRecorder {
public:
    // The lambdas capture this, so the recorder must outlive every extraction run on zip. zip is
    // passed as the context object, so Qt drops the connections when zip is destroyed.
    explicit ProgressRecorder(Q7Zip *zip)
    {
        QObject::connect(
            zip, &Q7Zip::extract_filesize_signal, zip,
            [this](qulonglong size) {
                // One lock per append: the library may emit from a thread other than the test's.
                QMutexLocker lock(&mutex);
                totals << size;
            },
            Qt::DirectConnection);
        QObject::connect(
            zip, &Q7Zip::extract_completeValue_signal, zip,
            [this](qulonglong value) {
                QMutexLocker lock(&mutex);
                completes << value;
            },
            Qt::DirectConnection);
        QObject::connect(
            zip, &Q7Zip::extracting_filename_signal, zip,
            [this](const QString &name) {
                QMutexLocker lock(&mutex);
                names << name;
            },
            Qt::DirectConnection);
    }

    // Taken only by the lambdas while they append. The tests read the lists after extract() has
    // returned, without locking.
    QMutex mutex;
    // One entry per extract_filesize_signal. roundTrip expects exactly one, equal to treeDataSize
    // of the source.
    QList<qulonglong> totals;
    // Running counts of completed bytes. roundTrip expects them never to decrease and to end at
    // the total.
    QList<qulonglong> completes;
    // Item names in the order they were announced. The refusal tests expect refused items never to
    // appear here.
    QStringList names;
};

// Fixed location of the p7zip shared library. initTestCase stops the run when it is absent, and
// every newZip() loads it.
QString libraryPath()
{
    return QStringLiteral("/usr/lib/p7zip/7z.so");
}

// Sums the byte count the progress checks expect as an archive's total. A regular file adds its
// size, a symlink adds the length of its encoded target path, and a folder adds nothing. For
// example, two files of 8 and 4 bytes in one folder give 12.
qulonglong treeDataSize(const QString &root)
{
    qulonglong total = 0;
    // listTree yields names relative to root, hence the join with root on each entry.
    for (const QString &entry : listTree(root)) {
        const QFileInfo info(root + QLatin1Char('/') + entry);
        // isSymLink is tested before isFile because QFileInfo::isFile follows links; otherwise a
        // link to a file would count the file's size.
        if (info.isSymLink())
            total += static_cast<qulonglong>(QFile::encodeName(info.symLinkTarget()).size());
        else if (info.isFile())
            total += static_cast<qulonglong>(info.size());
    }
    return total;
}

// Every link below root that resolves to a place outside it.
QStringList linksLeaving(const QString &root)
{
    // The trailing slash stops a sibling folder from matching as a prefix: with root /t/a, a path
    // /t/ab/x gives /t/ab/x/, which does not start with /t/a/.
    const QString inside = QFileInfo(root).canonicalFilePath() + QLatin1Char('/');
    QStringList leaving;
    for (const QString &entry : listTree(root)) {
        const QFileInfo info(root + QLatin1Char('/') + entry);
        // canonicalFilePath follows every link in the chain and is empty when the chain ends
        // nowhere.
        const QString resolved = info.canonicalFilePath();
        // Dangling links are skipped through the empty check. A link resolving to root itself
        // gives resolved plus a slash equal to inside, so it counts as inside.
        if (info.isSymLink() && !resolved.isEmpty()
            && !QString(resolved + QLatin1Char('/')).startsWith(inside))
            leaving << entry;
    }
    return leaving;
}

// Whether every folder an entry lies in comes before it.
bool foldersComeFirst(const QStringList &entries)
{
    // Only the immediate folder is checked: section(-2) keeps everything before the last slash, so
    // lib/deep/data.bin gives lib/deep. A top-level entry gives an empty folder and passes. A
    // folder absent from the list passes too; only one listed later fails.
    for (int i = 0; i < entries.size(); ++i) {
        const QString folder = entries.at(i).section(QLatin1Char('/'), 0, -2);
        if (!folder.isEmpty() && entries.contains(folder) && entries.indexOf(folder) > i)
            return false;
    }
    return true;
}

// Turns listTree's relative names into absolute paths, the form compress() is given here. The root
// passed alongside makes the announced names come back relative, as roundTrip checks.
QStringList absoluteEntries(const QString &root)
{
    QStringList entries;
    for (const QString &entry : listTree(root))
        entries << root + QLatin1Char('/') + entry;
    return entries;
}

} // namespace

// QTest calls each private slot in turn, with initTestCase first. m_dir holds everything the cases
// write and removes it when the object is destroyed.
class Q7ZipTest : public QObject {
    Q_OBJECT

private:
    // Root of every path the cases build, through path(). Cases share it, so names must differ per
    // case and per data row.
    QTemporaryDir m_dir;
    // The sample tree that good.7z and the round trips are compared against.
    QString m_source;
    // Solid archive of m_source, packed once by the 7z program and only read afterwards.
    QString m_goodArchive;

    // Name relative to the temporary folder. No existence check is made, so missing.7z can stay
    // missing.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A fresh object on the real library for each case.
    std::unique_ptr<Q7Zip> newZip() { return std::make_unique<Q7Zip>(QStringList { libraryPath() }); }

private slots:
    // Builds the shared fixtures. A failure here stops every later case, since they all depend on
    // the tree and the archive.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The message names the package to install, because without the library no case can run.
        QVERIFY2(QFileInfo::exists(libraryPath()), "p7zip-full must be installed");
        m_source = path(QStringLiteral("source"));
        makeSampleTree(m_source);
        m_goodArchive = path(QStringLiteral("good.7z"));
        // run7z runs in m_source, so the item '.' packs the tree's contents without the folder's
        // own name, and extracting into any target reproduces the tree directly.
        QCOMPARE(run7z({ QStringLiteral("a"), m_goodArchive, QStringLiteral(".") }, m_source), 0);
    }

    // instance() gives the same object on each call, and the default search list includes the
    // library path used here.
    void instanceIsOneObject()
    {
        QCOMPARE(Q7Zip::instance(), Q7Zip::instance());
        QVERIFY(Q7Zip::defaultLibraryCandidates().contains(libraryPath()));
    }

    void initLoadsTheRealLibrary()
    {
        auto zip = newZip();
        QCOMPARE(zip->init(), 0);
        // A second init() on a loaded object also returns 0.
        QCOMPARE(zip->init(), 0);
    }

    // Three ways of packing the same tree, all of which extract() must read back identically.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("packer");
        QTest::newRow("packed by the 7z program, solid") << QStringLiteral("7z");
        QTest::newRow("packed by the 7z program, one block per file, fast") << QStringLiteral("7z-fast");
        QTest::newRow("packed by compress()") << QStringLiteral("compress");
    }

    void roundTrip()
    {
        QFETCH(QString, packer);
        const QString archive = path(QStringLiteral("roundtrip-%1.7z").arg(packer));
        auto zip = newZip();
        QCOMPARE(zip->init(), 0);
        // The compress() row also checks what the library asked to read, through the compressing
        // signal.
        if (packer == QLatin1String("compress")) {
            QSet<QString> compressed;
            // Local mutex, because the direct connection runs the lambda on the library's thread.
            QMutex mutex;
            connect(
                zip.get(), &Q7Zip::compressing_filename_signal, zip.get(),
                [&](const QString &name) {
                    QMutexLocker lock(&mutex);
                    compressed << name;
                },
                Qt::DirectConnection);
            QCOMPARE(zip->compress(archive, absoluteEntries(m_source), m_source), 0);
            // The library asks for the data of non-empty files only.
            QVERIFY(compressed.contains(QStringLiteral("bin/lib/deep/data.bin")));
            QVERIFY(compressed.contains(QStringLiteral("Resources/Bilder 😀.txt")));
        } else if (packer == QLatin1String("7z")) {
            QCOMPARE(run7z({ QStringLiteral("a"), archive, QStringLiteral(".") }, m_source), 0);
        } else {
            // -ms=off gives every file its own block instead of one solid block, and -mx=1 picks
            // the fastest level.
            QCOMPARE(run7z({ QStringLiteral("a"), QStringLiteral("-ms=off"), QStringLiteral("-mx=1"), archive,
                               QStringLiteral(".") },
                         m_source),
                0);
        }

        const QString target = path(QStringLiteral("out-%1").arg(packer));
        // Attached after packing, so only this extraction's signals are recorded.
        ProgressRecorder recorder(zip.get());
        QCOMPARE(zip->extract(archive, target), 0);
        // A successful extraction leaves lastError empty.
        QCOMPARE(zip->lastError(), QString());
        const QString difference = compareTrees(m_source, target);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        const qulonglong total = treeDataSize(m_source);
        // Exactly one total, and it must equal the tree's file bytes plus its link target lengths.
        QCOMPARE(recorder.totals, QList<qulonglong> { total });
        QVERIFY(!recorder.completes.isEmpty());
        // Completed values may repeat but never go back.
        for (int i = 1; i < recorder.completes.size(); ++i)
            QVERIFY(recorder.completes.at(i - 1) <= recorder.completes.at(i));
        QCOMPARE(recorder.completes.last(), total);
        // Sorted copy, because names arrive in archive order while listTree is compared sorted.
        QStringList names = recorder.names;
        names.sort();
        QCOMPARE(names, listTree(m_source));

        // And the 7z program reads what compress() wrote.
        if (packer == QLatin1String("compress")) {
            const QString byProgram = path(QStringLiteral("out-7z-of-compress"));
            // Extracted by the program itself, with no working folder; the -o switch takes its
            // folder without a space.
            QCOMPARE(run7z({ QStringLiteral("x"), archive, QStringLiteral("-o") + byProgram }), 0);
            const QString programDifference = compareTrees(m_source, byProgram);
            QVERIFY2(programDifference.isEmpty(), qPrintable(programDifference));
        }
    }

    // Unix modes stored by 7z are restored on extraction.
    void executableStaysExecutable()
    {
        const QString target = path(QStringLiteral("exec"));
        QCOMPARE(newZip()->extract(m_goodArchive, target), 0);
        QVERIFY(QFileInfo(target + QStringLiteral("/Kavro.exe")).isExecutable());
        // Masked with 07777, so only the permission, setuid, setgid and sticky bits are compared,
        // not the file type bits.
        QCOMPARE(modeOf(target + QStringLiteral("/Kavro.exe")) & 07777, mode_t(0755));
        QCOMPARE(modeOf(target + QStringLiteral("/read only.txt")) & 07777, mode_t(0444));
    }

    // Two relative links that stay inside the tree, one in the same folder and one through ../,
    // must both survive extraction.
    void linksInsideAreKept()
    {
        const QString tree = path(QStringLiteral("links-in"));
        writeFile(tree + QStringLiteral("/lib/libkavro.so.1"), "library");
        QDir(tree).mkpath(QStringLiteral("bin"));
        QVERIFY(QFile::link(QStringLiteral("libkavro.so.1"), tree + QStringLiteral("/lib/libkavro.so")));
        QVERIFY(
            QFile::link(QStringLiteral("../lib/libkavro.so.1"), tree + QStringLiteral("/bin/libkavro.so")));
        const QString archive = path(QStringLiteral("links-in.7z"));
        QCOMPARE(run7z({ QStringLiteral("a"), archive, QStringLiteral(".") }, tree), 0);
        const QString target = path(QStringLiteral("links-in-out"));
        QCOMPARE(newZip()->extract(archive, target), 0);
        // symLinkTarget gives an absolute path, so it is compared with the absolute path of the
        // real file.
        QCOMPARE(QFileInfo(target + QStringLiteral("/lib/libkavro.so")).symLinkTarget(),
            QFileInfo(target + QStringLiteral("/lib/libkavro.so.1")).absoluteFilePath());
        // Reading through each link reaches the file's contents.
        QCOMPARE(readFile(target + QStringLiteral("/lib/libkavro.so")), QByteArray("library"));
        QCOMPARE(readFile(target + QStringLiteral("/bin/libkavro.so")), QByteArray("library"));
    }

    // Here compress() itself must store alias.txt as a link, and the same object then extracts the
    // archive.
    void compressKeepsLinks()
    {
        const QString tree = path(QStringLiteral("links-compress"));
        writeFile(tree + QStringLiteral("/data.txt"), "data");
        QVERIFY(QFile::link(QStringLiteral("data.txt"), tree + QStringLiteral("/alias.txt")));
        const QString archive = path(QStringLiteral("links-compress.7z"));
        auto zip = newZip();
        QCOMPARE(zip->compress(archive, absoluteEntries(tree), tree), 0);
        const QString target = path(QStringLiteral("links-compress-out"));
        QCOMPARE(zip->extract(archive, target), 0);
        QVERIFY(QFileInfo(target + QStringLiteral("/alias.txt")).isSymLink());
        QCOMPARE(readFile(target + QStringLiteral("/alias.txt")), QByteArray("data"));
    }

    // The target already holds a read-only copy with longer contents. Extraction must replace it
    // despite mode 0444.
    void readOnlyFileAtTargetIsReplaced()
    {
        const QString target = path(QStringLiteral("replace"));
        writeFile(target + QStringLiteral("/read only.txt"), "old and longer contents\n");
        setMode(target + QStringLiteral("/read only.txt"), 0444);
        writeFile(target + QStringLiteral("/readme.txt"), "old");
        QCOMPARE(newZip()->extract(m_goodArchive, target), 0);
        // The new contents are shorter than the old ones, so an exact match also shows that no old
        // bytes were left at the end.
        QCOMPARE(readFile(target + QStringLiteral("/read only.txt")), QByteArray("do not change\n"));
        QCOMPARE(readFile(target + QStringLiteral("/readme.txt")),
            readFile(m_source + QStringLiteral("/readme.txt")));
    }

    // Each row gives an archive, the library's line expected in the log, and the reason expected
    // in lastError.
    void failures_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("expectedLine");
        QTest::addColumn<QString>("expectedReason");

        const QString notArchive = path(QStringLiteral("not-an-archive.7z"));
        // 3600 bytes of text, long enough that the library can check the file for a signature and
        // reject it.
        writeFile(notArchive, QByteArray("this is a text file, not an archive\n").repeated(100));
        QTest::newRow("not an archive")
            << notArchive << QStringLiteral("Can not open file as archive")
            << QStringLiteral("the package %1 is not a 7z archive or is damaged").arg(notArchive);

        const QByteArray good = readFile(m_goodArchive);
        const QString truncated = path(QStringLiteral("truncated.7z"));
        // Only the first half is kept. A 7z archive keeps its header at the end, so the library
        // cannot open it.
        writeFile(truncated, good.left(good.size() / 2));
        QTest::newRow("truncated archive")
            << truncated << QStringLiteral("Can not open file as archive")
            << QStringLiteral("the package %1 is not a 7z archive or is damaged").arg(truncated);

        // Never written, so opening the file itself fails.
        const QString missing = path(QStringLiteral("missing.7z"));
        QTest::newRow("missing archive")
            << missing << QStringLiteral("Can not open archive file")
            << QStringLiteral("cannot open the package %1: no such file or folder").arg(missing);

        const QString encrypted = path(QStringLiteral("encrypted.7z"));
        // -p encrypts the data but not the headers, so the archive opens and the failure comes
        // while unpacking. This row's reason carries no path.
        run7z({ QStringLiteral("a"), QStringLiteral("-psecret"), encrypted, QStringLiteral(".") }, m_source);
        QTest::newRow("encrypted data") << encrypted << QStringLiteral("Password is not defined")
                                        << QStringLiteral("the package is encrypted");

        const QString encryptedHeaders = path(QStringLiteral("encrypted-headers.7z"));
        // -mhe=on encrypts the headers as well, so the failure already comes when the archive is
        // opened, and the reason names the package.
        run7z({ QStringLiteral("a"), QStringLiteral("-psecret"), QStringLiteral("-mhe=on"), encryptedHeaders,
                  QStringLiteral(".") },
            m_source);
        QTest::newRow("encrypted headers")
            << encryptedHeaders << QStringLiteral("Password is not defined")
            << QStringLiteral("the package %1 is encrypted").arg(encryptedHeaders);
    }

    // Every row must give result 1, the library's line in the log, and exactly the expected
    // reason.
    void failures()
    {
        QFETCH(QString, archive);
        QFETCH(QString, expectedLine);
        QFETCH(QString, expectedReason);
        LogCapture log;
        // baseName gives each row its own target, for example failure-truncated.
        const QString target = path(QStringLiteral("failure-") + QFileInfo(archive).baseName());
        auto zip = newZip();
        QCOMPARE(zip->extract(archive, target), 1);
        // On failure, the whole captured log is printed.
        QVERIFY2(log.contains(expectedLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(zip->lastError(), expectedReason);
    }

    // The same damage applied to a solid block, to one block per file, and to stored
    // (uncompressed) blocks.
    void damagedItems_data()
    {
        QTest::addColumn<QStringList>("packOptions");
        QTest::newRow("solid block") << QStringList { QStringLiteral("-mx=1") };
        QTest::newRow("one block per file")
            << QStringList { QStringLiteral("-ms=off"), QStringLiteral("-mx=1") };
        QTest::newRow("stored, one block per file")
            << QStringList { QStringLiteral("-ms=off"), QStringLiteral("-mx=0") };
    }

    // A byte flipped in packed data: the damaged items are reported with the
    // library's result lines, the rest is still extracted, and the result is 1.
    void damagedItems()
    {
        QFETCH(QStringList, packOptions);
        const QString tree = path(QStringLiteral("damage-src"));
        // The tree is built once and shared by all rows. randomBytes is called again with the same
        // arguments at the check, so equal arguments must give equal bytes.
        if (!QFileInfo::exists(tree)) {
            for (int i = 0; i < 6; ++i)
                writeFile(tree + QStringLiteral("/file%1.bin").arg(i), randomBytes(20000, 100 + i));
        }
        // The options joined give each row its own name, for example damaged--ms=off-mx=1.7z.
        const QString archive = path(QStringLiteral("damaged-%1.7z").arg(packOptions.join(QString())));
        QCOMPARE(run7z(QStringList { QStringLiteral("a") } + packOptions
                         + QStringList { archive, QStringLiteral(".") },
                     tree),
            0);
        QByteArray data = readFile(archive);
        // Packed streams start right after the 32-byte signature header.
        data[32 + 100] = static_cast<char>(data[32 + 100] ^ 0x55);
        writeFile(archive, data);

        LogCapture log;
        const QString target = path(QStringLiteral("damaged-out-%1").arg(packOptions.join(QString())));
        ProgressRecorder recorder(Q7Zip::instance());
        auto zip = newZip();
        ProgressRecorder own(zip.get());
        // Result 1 even though some files were written.
        QCOMPARE(zip->extract(archive, target), 1);
        QVERIFY2(zip->lastError().startsWith(QStringLiteral("the package is damaged: file")),
            qPrintable(zip->lastError()));
        const QStringList lines = log.lines();
        // Lines are compared whole, so the library's result line and one of its error words must
        // each be a line of their own.
        QVERIFY2(lines.contains(QStringLiteral("  :  ")), qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(lines.contains(QStringLiteral("Data Error")) || lines.contains(QStringLiteral("CRC Failed"))
            || lines.contains(QStringLiteral("Unexpected end of data")));
        // Every item was still handed out, damaged or not.
        QCOMPARE(own.names.size(), 6);
        if (packOptions.contains(QStringLiteral("-ms=off"))) {
            // Only the first block is damaged; the others are intact.
            int intact = 0;
            // The bool comparison adds 0 or 1 for each file that came out exactly as packed.
            for (int i = 0; i < 6; ++i)
                intact
                    += readFile(target + QStringLiteral("/file%1.bin").arg(i)) == randomBytes(20000, 100 + i);
            // With one block per file, the single changed byte spoils exactly one file.
            QCOMPARE(intact, 5);
        }
    }

    // Item names that would place a file outside the target: relative, relative after a folder,
    // absolute, and with a backslash separator.
    void itemsOutsideTheTargetAreRefused_data()
    {
        QTest::addColumn<QString>("itemName");
        QTest::newRow("parent component") << QStringLiteral("../escaped.txt");
        QTest::newRow("parent component inside") << QStringLiteral("sub/../../escaped.txt");
        // Absolute path inside the temporary folder, so nothing outside m_dir is ever at risk.
        QTest::newRow("absolute path") << path(QStringLiteral("escaped.txt"));
        QTest::newRow("backslash parent") << QStringLiteral("..\\escaped.txt");
    }

    // A renamed item must be refused, while the rest of the archive is still extracted.
    void itemsOutsideTheTargetAreRefused()
    {
        QFETCH(QString, itemName);
        const QString tree = path(QStringLiteral("escape-src"));
        writeFile(tree + QStringLiteral("/payload.txt"), "payload");
        writeFile(tree + QStringLiteral("/good.txt"), "good");
        const QString archive = path(QStringLiteral("escape.7z"));
        // Rows reuse escape.7z, and 7z's add command would update an existing archive, so it is
        // removed first.
        QFile::remove(archive);
        QCOMPARE(run7z({ QStringLiteral("a"), archive, QStringLiteral(".") }, tree), 0);
        // The rename command changes the stored name of payload.txt to the row's name without
        // touching its data.
        QCOMPARE(run7z({ QStringLiteral("rn"), archive, QStringLiteral("payload.txt"), itemName }), 0);

        // The target is two levels down, so a single or a double step up lands in escape-out or in
        // m_dir, and both are checked afterwards.
        const QString target = path(QStringLiteral("escape-out/target"));
        // Leftovers from an earlier row are removed, so the existence checks below test this run
        // only.
        QFile::remove(path(QStringLiteral("escaped.txt")));
        QFile::remove(path(QStringLiteral("escape-out/escaped.txt")));
        LogCapture log;
        auto zip = newZip();
        ProgressRecorder recorder(zip.get());
        QCOMPARE(zip->extract(archive, target), 1);
        QVERIFY2(
            zip->lastError().contains(QStringLiteral("was refused: it would land outside the target folder")),
            qPrintable(zip->lastError()));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("escaped.txt"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("escape-out/escaped.txt"))));
        QCOMPARE(readFile(target + QStringLiteral("/good.txt")), QByteArray("good"));
        QVERIFY2(log.contains(QStringLiteral("Refused item outside the target directory")),
            qPrintable(log.lines().join(QLatin1Char('\n'))));
        // The log holds the refused name either as given or with backslashes turned into slashes.
        QVERIFY(log.lines().contains(itemName)
            || log.lines().contains(QString(itemName).replace(QLatin1Char('\\'), QLatin1Char('/'))));
        // A refused item is never announced as extracted.
        QCOMPARE(recorder.names, QStringList { QStringLiteral("good.txt") });
    }

    void linksOutsideTheTargetAreRefused_data()
    {
        QTest::addColumn<QStringList>("links"); // name=target pairs, in archive order
        QTest::newRow("absolute target") << QStringList { QStringLiteral("evil=/etc") };
        QTest::newRow("parent target") << QStringList { QStringLiteral("evil=../..") };
        // Each link text alone looks harmless: a is the target itself, so evil, pointing to a/..,
        // resolves to the target's parent.
        QTest::newRow("through a link to the target itself")
            << QStringList { QStringLiteral("a=."), QStringLiteral("evil=a/..") };
    }

    // A link whose resolved place lies outside the target must not be created, while good.txt is
    // still extracted and the result is 1.
    void linksOutsideTheTargetAreRefused()
    {
        QFETCH(QStringList, links);
        // The data tag becomes part of the folder name, with spaces replaced, so every row packs
        // its own tree.
        const QString tree = path(QStringLiteral("evil-links-%1")
                                      .arg(QTest::currentDataTag())
                                      .replace(QLatin1Char(' '), QLatin1Char('_')));
        writeFile(tree + QStringLiteral("/good.txt"), "good");
        for (const QString &link : links) {
            const QStringList parts = link.split(QLatin1Char('='));
            // Each pair is split at '=' into the link name and its target text, which is stored as
            // given.
            QVERIFY(QFile::link(parts.at(1), tree + QLatin1Char('/') + parts.at(0)));
        }
        const QString archive = tree + QStringLiteral(".7z");
        QCOMPARE(run7z({ QStringLiteral("a"), archive, QStringLiteral(".") }, tree), 0);
        const QString target = tree + QStringLiteral("-out/target");
        LogCapture log;
        QCOMPARE(newZip()->extract(archive, target), 1);
        // evil may not exist at all, or exist as something else, but it must not be a link.
        QVERIFY(!QFileInfo(target + QStringLiteral("/evil")).isSymLink());
        QVERIFY2(log.contains(QStringLiteral("Refused link pointing outside the target directory")),
            qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(readFile(target + QStringLiteral("/good.txt")), QByteArray("good"));
    }

    void writingThroughAnExistingLinkIsRefused()
    {
        // A link left in the target from before must not carry items out.
        const QString outside = path(QStringLiteral("outside-dir"));
        QDir().mkpath(outside);
        const QString tree = path(QStringLiteral("through-link-src"));
        writeFile(tree + QStringLiteral("/sub/file.txt"), "file");
        const QString archive = path(QStringLiteral("through-link.7z"));
        QCOMPARE(run7z({ QStringLiteral("a"), archive, QStringLiteral(".") }, tree), 0);
        const QString target = path(QStringLiteral("through-link-out"));
        QDir().mkpath(target);
        // The target already holds sub as a link to a folder outside, and the archive holds
        // sub/file.txt.
        QVERIFY(QFile::link(outside, target + QStringLiteral("/sub")));
        // Result 1, and nothing reached the folder the link points to.
        QCOMPARE(newZip()->extract(archive, target), 1);
        QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/file.txt")));
    }

    // Links each sound when made, which later items redirect outside the
    // target, and a folder whose mode and time would go through such a link:
    // refused, the links leading out removed again, and nothing outside the
    // target changed, the modes and times of the folders above it included.
    void redirectedLinksAreRefused_data()
    {
        // items is the crafted archive in order, removedLink is the link that must be refused and
        // deleted, and keptLinks are links that must remain.
        QTest::addColumn<QList<CraftedItem>>("items");
        QTest::addColumn<QString>("removedLink");
        QTest::addColumn<QStringList>("keptLinks");
        // Tracing: p is made pointing to x/.. while x is absent. Then x becomes the target itself,
        // so p resolves to the target's parent.
        QTest::newRow("p -> x/.. then x -> .") << QList<CraftedItem> {
            CraftedItem::link(QStringLiteral("p"), "x/.."), CraftedItem::link(QStringLiteral("x"), ".")
        } << QStringLiteral("p") << QStringList { QStringLiteral("x") };
        // Tracing: p/n becomes p, so p/L's text n/../../x resolves through p, then up from p to
        // the target, then up again to the parent, ending at parent/x.
        QTest::newRow("p/L -> n/../../x then p/n -> .")
            << QList<CraftedItem> { CraftedItem::directory(QStringLiteral("p")),
                   CraftedItem::link(QStringLiteral("p/L"), "n/../../x"),
                   CraftedItem::link(QStringLiteral("p/n"), ".") }
            << QStringLiteral("p/L") << QStringList { QStringLiteral("p/n") };
        // The folder item "x/." is the target itself when it is made; with x
        // redirected to the parent, a mode applied by path would land there.
        QTest::newRow("a folder's mode through a link made anew") << QList<CraftedItem> {
            CraftedItem::link(QStringLiteral("x"), "."),
            CraftedItem::directory(QStringLiteral("x/."), 0777, 978307200),
            CraftedItem::link(QStringLiteral("x"), "y/.."), CraftedItem::link(QStringLiteral("y"), "."),
            CraftedItem::file(QStringLiteral("data.txt"), "data")
        } << QStringLiteral("x") << QStringList { QStringLiteral("y") };
    }

    void redirectedLinksAreRefused()
    {
        QFETCH(QList<CraftedItem>, items);
        QFETCH(QString, removedLink);
        QFETCH(QStringList, keptLinks);
        // Runs of non-alphanumeric characters in the tag become underscores, so each row gets a
        // plain folder name.
        const QString base
            = path(QStringLiteral("redirect-%1")
                       .arg(QTest::currentDataTag())
                       .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_")));
        // Layout: base holds parent, which holds the target and a folder outside it with a file
        // that must not change.
        const QString parent = base + QStringLiteral("/parent");
        const QString target = parent + QStringLiteral("/target");
        QVERIFY(QDir().mkpath(target));
        QVERIFY(writeFile(parent + QStringLiteral("/outside/keep.txt"), "the user's"));
        // Distinct modes on parent and target, so any mode applied to the wrong folder shows up.
        QVERIFY(setMode(parent, 0750));
        QVERIFY(setMode(target, 0700));
        // Folder times are fixed, so any entry made or removed in these folders would change their
        // state.
        for (const QString &folder : QStringList { parent + QStringLiteral("/outside"), parent, base })
            QVERIFY(setFolderTime(folder, 1104537600));
        const QString archive = base + QStringLiteral("/crafted.7z");
        // craftArchive writes item lists the 7z program would not produce, such as one name made
        // twice or a link followed by items below it.
        QVERIFY(writeFile(archive, craftArchive(items)));
        // States are taken after the archive is written, because writing it into base changes
        // base's time.
        const FolderState baseBefore = folderState(base);
        const FolderState parentBefore = folderState(parent);
        const FolderState outsideBefore = folderState(parent + QStringLiteral("/outside"));

        LogCapture log;
        auto zip = newZip();
        QCOMPARE(zip->extract(archive, target), 1);
        QVERIFY2(zip->lastError().contains(QStringLiteral("points outside the target folder")),
            qPrintable(zip->lastError()));
        QVERIFY2(zip->lastError().contains(removedLink), qPrintable(zip->lastError()));
        QVERIFY(log.contains(QStringLiteral("Refused link pointing outside the target directory")));

        QVERIFY(!QFileInfo(target + QLatin1Char('/') + removedLink).isSymLink());
        for (const QString &link : keptLinks)
            QVERIFY2(QFileInfo(target + QLatin1Char('/') + link).isSymLink(), qPrintable(link));
        // No link left in the target may resolve to a place outside it.
        QCOMPARE(linksLeaving(target), QStringList());
        // The removed link must not be reported as created either.
        QVERIFY(!zip->createdItems().contains(removedLink));

        QVERIFY(folderState(base) == baseBefore);
        QVERIFY2(folderState(parent) == parentBefore,
            qPrintable(QStringLiteral("parent mode %1").arg(folderState(parent).mode, 0, 8)));
        QVERIFY(folderState(parent + QStringLiteral("/outside")) == outsideBefore);
        QCOMPARE(modeOf(target) & 07777, mode_t(0700));
        QCOMPARE(readFile(parent + QStringLiteral("/outside/keep.txt")), QByteArray("the user's"));
        QStringList outsideTarget;
        // Every entry of parent outside the target: only the folder outside and its file, as
        // before.
        for (const QString &entry : listTree(parent))
            if (!entry.startsWith(QStringLiteral("target")))
                outsideTarget << entry;
        QCOMPARE(
            outsideTarget, (QStringList { QStringLiteral("outside"), QStringLiteral("outside/keep.txt") }));
    }

    // Archives the library opens although they are damaged: it says so only
    // in the archive's flags (or, for data after the end, its size). Refused
    // with the reason before a single item is written.
    void damagedArchivesAreRefusedBeforeAnythingIsWritten_data()
    {
        // bytes is the archive's content, and fault is the text that must appear in the reason and
        // in the log.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fault");
        const QString plain = path(QStringLiteral("plain-header.7z"));
        QFile::remove(plain);
        // -mhc=off leaves the header uncompressed, so one of its bytes can be changed in place.
        QCOMPARE(
            run7z({ QStringLiteral("a"), QStringLiteral("-mhc=off"), plain, QStringLiteral(".") }, m_source),
            0);
        // The second header byte opens the streams' section: as an end mark
        // the section and every file go missing, while the CRCs still hold.
        QTest::newRow("a header changed with its CRCs recomputed")
            << withHeaderByteChanged(readFile(plain), 1, '\0') << QStringLiteral("headers error");
        // The archive is intact, but text follows its end.
        QTest::newRow("data after the end")
            << readFile(m_goodArchive) + QByteArray("appended by a broken mirror")
            << QStringLiteral("data after the end of the archive");
    }

    void damagedArchivesAreRefusedBeforeAnythingIsWritten()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fault);
        const QString base
            = path(QStringLiteral("flags-%1")
                       .arg(QTest::currentDataTag())
                       .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_")));
        const QString archive = base + QStringLiteral("/app.7z");
        QVERIFY(writeFile(archive, bytes));
        // The folder time is set after the archive is written into base, so the state taken next
        // shows whether the target was made and removed.
        QVERIFY(setFolderTime(base, 1104537600));
        const FolderState before = folderState(base);
        // The target's name contains spaces and does not exist yet.
        const QString target = base + QStringLiteral("/Kavro Photo Editor");

        LogCapture log;
        auto zip = newZip();
        ProgressRecorder recorder(zip.get());
        // Result 1, and the reason starts with the package's path.
        QCOMPARE(zip->extract(archive, target), 1);
        QVERIFY2(zip->lastError().startsWith(QStringLiteral("the package %1 is damaged: ").arg(archive)),
            qPrintable(zip->lastError()));
        QVERIFY2(zip->lastError().contains(fault), qPrintable(zip->lastError()));
        QVERIFY(log.contains(QStringLiteral("The archive is damaged")));
        QVERIFY(log.contains(fault));
        // The target is never made, no item is announced, and nothing is listed as created.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(recorder.names.isEmpty());
        QVERIFY(zip->createdItems().isEmpty());
        // base's time and mode are unchanged as well, so no folder was even made and removed
        // again.
        QVERIFY(folderState(base) == before);
    }

    // What an extraction created, for a caller that must undo it or record
    // it: everything of a fresh target, folders before what they hold.
    void createdItemsOfAFreshTarget()
    {
        // A fresh target: every item in the archive is new.
        const QString target = path(QStringLiteral("created-fresh"));
        auto zip = newZip();
        QCOMPARE(zip->extract(m_goodArchive, target), 0);
        // Kept in extraction order for the folder check; a sorted copy is compared with the tree.
        const QStringList created = zip->createdItems();
        QStringList sorted = created;
        sorted.sort();
        QCOMPARE(sorted, listTree(m_source));
        QVERIFY2(foldersComeFirst(created), qPrintable(created.join(QLatin1Char('|'))));
        // A second extraction starts its own list.
        QCOMPARE(zip->extract(m_goodArchive, target), 0);
        QStringList again = zip->createdItems();
        again.sort();
        // On the second run the folders already exist, so only the files, which are replaced, are
        // listed.
        QStringList files;
        for (const QString &entry : listTree(m_source))
            if (!QFileInfo(m_source + QLatin1Char('/') + entry).isDir())
                files << entry;
        QCOMPARE(again, files);
    }

    // Over an earlier tree: replaced files are listed, folders that were
    // there and the user's own files are not.
    void createdItemsOverAnExistingTree()
    {
        // The earlier tree has an older readme, two files of the user, and the folders bin and
        // Resources.
        const QString target = path(QStringLiteral("created-over"));
        QVERIFY(writeFile(target + QStringLiteral("/readme.txt"), "an older readme"));
        QVERIFY(writeFile(target + QStringLiteral("/notes of the user.txt"), "mine"));
        QVERIFY(writeFile(target + QStringLiteral("/bin/user.cfg"), "mine too"));
        // writeFile of bin/user.cfg already made bin, and Resources is made here, so neither
        // folder counts as created.
        QVERIFY(QDir(target).mkpath(QStringLiteral("Resources")));
        auto zip = newZip();
        QCOMPARE(zip->extract(m_goodArchive, target), 0);
        QStringList expected = listTree(m_source);
        // The expected list is the whole sample tree minus the two folders that were already
        // there. The user's files are not in the archive, so they never appear.
        expected.removeAll(QStringLiteral("bin"));
        expected.removeAll(QStringLiteral("Resources"));
        QStringList created = zip->createdItems();
        QVERIFY2(foldersComeFirst(created), qPrintable(created.join(QLatin1Char('|'))));
        created.sort();
        QCOMPARE(created, expected);
        QCOMPARE(readFile(target + QStringLiteral("/notes of the user.txt")), QByteArray("mine"));
    }

    // A failed extraction still says what it made, and only that.
    void createdItemsAfterAFailure()
    {
        // A plain file named bin blocks the folder bin, so the extraction fails partway.
        const QString target = path(QStringLiteral("created-failed"));
        QVERIFY(writeFile(target + QStringLiteral("/bin"), "a file where a folder goes"));
        auto zip = newZip();
        QCOMPARE(zip->extract(m_goodArchive, target), 1);
        const QStringList created = zip->createdItems();
        QVERIFY(!created.isEmpty());
        // bin is the user's file, not something made.
        QVERIFY(!created.contains(QStringLiteral("bin")));
        for (const QString &item : created)
            QVERIFY2(QFileInfo(target + QLatin1Char('/') + item).exists(), qPrintable(item));
        // The target holds exactly the created items plus the blocking file.
        QCOMPARE(listTree(target).size(), created.size() + 1);
    }

    // Items reached through a link of the package are listed where they
    // really are, so that removing them never goes through a link.
    void createdItemsThroughALinkOfThePackage()
    {
        const QString base = path(QStringLiteral("created-link"));
        const QString archive = base + QStringLiteral("/app.7z");
        // lib is a link to real, and a file and a folder are then placed through lib.
        QVERIFY(writeFile(archive,
            craftArchive({ CraftedItem::directory(QStringLiteral("real")),
                CraftedItem::link(QStringLiteral("lib"), "real"),
                CraftedItem::file(QStringLiteral("lib/libkavro.so"), "library"),
                CraftedItem::directory(QStringLiteral("lib/plugins")) })));
        const QString target = base + QStringLiteral("/target");
        auto zip = newZip();
        QCOMPARE(zip->extract(archive, target), 0);
        // Exact order, with the names rewritten from lib/ to real/. Only the link itself keeps the
        // name lib.
        QCOMPARE(zip->createdItems(),
            (QStringList { QStringLiteral("real"), QStringLiteral("lib"), QStringLiteral("real/libkavro.so"),
                QStringLiteral("real/plugins") }));
        QCOMPARE(readFile(target + QStringLiteral("/real/libkavro.so")), QByteArray("library"));
    }

    void outputFileThatCannotBeCreated_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("expectedLine");
        QTest::addColumn<QString>("expectedReason");
        // The obstacle is a folder named readme.txt with a subfolder inside, so the library cannot
        // simply delete it.
        QTest::newRow("a folder where the file goes")
            << QStringLiteral("readme.txt/") << QStringLiteral("Can not delete output file")
            << QStringLiteral("cannot replace %1/readme.txt: a folder is in the way of the file");
        // The folder item itself fails, with its reason, rather than every
        // file below it.
        QTest::newRow("a file where the folder goes")
            << QStringLiteral("bin") << QStringLiteral("Can not create directory")
            << QStringLiteral("cannot create the folder %1/bin: a file is in the way of a folder");
    }

    void outputFileThatCannotBeCreated()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, expectedLine);
        QFETCH(QString, expectedReason);
        // Slashes are removed from the obstacle to name the target, for example blocked-readme.txt
        // and blocked-bin.
        const QString target = path(QStringLiteral("blocked-") + QString(obstacle).remove(QLatin1Char('/')));
        // A trailing slash means the obstacle is a folder with an inner folder; otherwise it is a
        // file.
        if (obstacle.endsWith(QLatin1Char('/')))
            QDir().mkpath(target + QLatin1Char('/') + obstacle + QStringLiteral("inner"));
        else
            writeFile(target + QLatin1Char('/') + obstacle, "in the way");
        LogCapture log;
        auto zip = newZip();
        QCOMPARE(zip->extract(m_goodArchive, target), 1);
        QVERIFY2(log.contains(expectedLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY(log.contains(QStringLiteral("Extract Error")));
        // The reason contains the target's path, filled in through arg.
        QCOMPARE(zip->lastError(), expectedReason.arg(target));
    }

    // A target folder that cannot be made is one error, found before the
    // library unpacks a single byte: no size, no item is announced.
    void uncreatableTargetFailsBeforeUnpacking_data()
    {
        // target is a folder that cannot be made, and why is the text expected after the path in
        // the reason and in the log.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("why");
        const QString plainFile = path(QStringLiteral("a-plain-file"));
        writeFile(plainFile, "not a folder");
        // The parent path is a regular file, so no folder can be made below it.
        QTest::newRow("below a regular file") << plainFile + QStringLiteral("/Kavro Photo Editor")
                                              << QStringLiteral("a file is in the way of a folder");
        // 300 characters exceed the 255-byte name limit of common Linux file systems.
        QTest::newRow("a name too long")
            << path(QString(300, QLatin1Char('k'))) << QStringLiteral("the name is too long");
        // root ignores folder permissions, so this row is only added for other users.
        if (::geteuid() != 0) {
            const QString locked = path(QStringLiteral("locked"));
            QDir().mkpath(locked);
            // Mode 0555 allows reading and listing but no new entries.
            setMode(locked, 0555);
            QTest::newRow("in a read-only folder")
                << locked + QStringLiteral("/Kavro Photo Editor") << QStringLiteral("permission denied");
        }
    }

    void uncreatableTargetFailsBeforeUnpacking()
    {
        QFETCH(QString, target);
        QFETCH(QString, why);
        LogCapture log;
        auto zip = newZip();
        ProgressRecorder recorder(zip.get());
        QCOMPARE(zip->extract(m_goodArchive, target), 1);
        // One exact reason, built from the target and the row's text.
        QCOMPARE(zip->lastError(), QStringLiteral("cannot create the folder %1: %2").arg(target, why));
        QVERIFY(recorder.totals.isEmpty());
        QVERIFY(recorder.names.isEmpty());
        QVERIFY(log.contains(QStringLiteral("Can not create the target directory")));
        QVERIFY(log.contains(why));
        // No Refused line: a target that cannot be made is not reported as a refused item.
        QVERIFY(!log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Refused")));
        QVERIFY(!QFileInfo::exists(target));
    }

    // Item names the file system cannot hold: the extraction ends at the
    // item, and the log and the reason say that the name is too long.
    void itemNameTooLong_data()
    {
        // renamed is an item of good.7z, and failedPath is the 300-character name it gets.
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<QString>("failedPath");
        const QString longName = QString(300, QLatin1Char('n'));
        QTest::newRow("a file") << QStringLiteral("readme.txt") << longName;
        QTest::newRow("a folder") << QStringLiteral("bin") << longName;
    }

    void itemNameTooLong()
    {
        QFETCH(QString, renamed);
        QFETCH(QString, failedPath);
        const QString archive = path(QStringLiteral("long-%1.7z").arg(renamed));
        // QFile::copy does not overwrite an existing file, so an earlier copy is removed first.
        QFile::remove(archive);
        QVERIFY(QFile::copy(m_goodArchive, archive));
        // The rename is done by the 7z program on the copy, leaving good.7z untouched.
        QCOMPARE(run7z({ QStringLiteral("rn"), archive, renamed, failedPath }), 0);
        const QString target = path(QStringLiteral("long-out-%1").arg(renamed));
        LogCapture log;
        auto zip = newZip();
        QCOMPARE(zip->extract(archive, target), 1);
        QVERIFY2(log.contains(QStringLiteral("the name is too long")),
            qPrintable(log.lines().join(QLatin1Char('\n'))));
        // The reason ends with the full path of the item whose name is too long.
        QVERIFY2(
            zip->lastError().endsWith(QStringLiteral("%1/%2: the name is too long").arg(target, failedPath)),
            qPrintable(zip->lastError()));
    }

    // An object whose only candidate does not exist.
    void missingLibrary()
    {
        LogCapture log;
        Q7Zip zip(QStringList { path(QStringLiteral("no-such-dir/7z.so")) });
        // init() returns 1 and logs the load failure.
        QCOMPARE(zip.init(), 1);
        QVERIFY(log.contains(QStringLiteral("Q7Zip 7z.dll load failure!!!")));
        // extract() still fails cleanly, logging that CreateObject could not be found, and the
        // reason carries the path and not found.
        QCOMPARE(zip.extract(m_goodArchive, path(QStringLiteral("never"))), 1);
        QVERIFY(log.contains(QStringLiteral("Can not get CreateObject")));
        QCOMPARE(zip.lastError(),
            QStringLiteral("the 7-Zip library cannot be loaded (%1: not found)")
                .arg(path(QStringLiteral("no-such-dir/7z.so"))));
        // compress() on the same object also returns 1.
        QCOMPARE(zip.compress(path(QStringLiteral("never.7z")), { m_source + QStringLiteral("/readme.txt") },
                     m_source),
            1);
        // Neither failed call left a folder or an archive.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("never"))));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("never.7z"))));
    }

    void unusableLibrary_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // The real library cut to a third of its size, so it is no longer complete.
        const QByteArray real = readFile(libraryPath());
        QTest::newRow("truncated library") << real.left(real.size() / 3);
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("text file") << QByteArray("not a library\n");
        // The system zlib is a valid shared library but lacks the exports the wrapper looks for.
        QTest::newRow("a library without the archive exports")
            << readFile(QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1"));
    }

    // A broken library beside the program does not stop the search: the
    // next candidate is loaded. Alone, it fails with the reason.
    void unusableLibrary()
    {
        QFETCH(QByteArray, contents);
        // Each row writes its fake under its own folder, named after the tag with underscores.
        const QString fake = path(QStringLiteral("fake-%1/7z.so")
                                      .arg(QTest::currentDataTag())
                                      .replace(QLatin1Char(' '), QLatin1Char('_')));
        QVERIFY(writeFile(fake, contents));
        {
            LogCapture log;
            // The fake is listed first and the real library second.
            Q7Zip zip(QStringList { fake, libraryPath() });
            QCOMPARE(zip.init(), 0);
            const QString logged = log.lines().join(QLatin1Char('\n'));
            // The log still names the fake path that was skipped.
            QVERIFY2(logged.contains(QStringLiteral("Q7Zip: ") + fake), qPrintable(logged));
            QVERIFY(!log.contains(QStringLiteral("Q7Zip 7z.dll load failure!!!")));
            const QString target = path(QStringLiteral("fallback-%1").arg(QTest::currentDataTag()));
            QCOMPARE(zip.extract(m_goodArchive, target), 0);
            QVERIFY(compareTrees(m_source, target).isEmpty());
        }
        LogCapture log;
        // With the fake as the only candidate, init() fails and the reason starts with its path.
        Q7Zip zip(QStringList { fake });
        QCOMPARE(zip.init(), 1);
        QVERIFY(log.contains(QStringLiteral("Q7Zip 7z.dll load failure!!!")));
        QVERIFY2(
            zip.lastError().startsWith(QStringLiteral("the 7-Zip library cannot be loaded (%1: ").arg(fake)),
            qPrintable(zip.lastError()));
        QCOMPARE(zip.extract(m_goodArchive, path(QStringLiteral("never"))), 1);
        // The failed extraction made no target.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("never"))));
    }

    void libraryWithOldInterfaceLayoutIsRefused()
    {
        LogCapture log;
        // init() rejects this library with a log line about an incompatible interface layout, and
        // extract() then fails as when nothing was loaded.
        Q7Zip zip(QStringList { QStringLiteral(KAVRO_OLD_LAYOUT_LIBRARY) });
        QCOMPARE(zip.init(), 1);
        QVERIFY2(
            log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("incompatible interface layout")),
            qPrintable(log.lines().join(QLatin1Char('\n'))));
        QCOMPARE(zip.extract(m_goodArchive, path(QStringLiteral("never"))), 1);
        QVERIFY(log.contains(QStringLiteral("Can not get CreateObject")));
    }

    // One file exists and one is missing: the whole compression returns 1 and leaves no partial
    // archive.
    void compressWithMissingFileCreatesNoArchive()
    {
        const QString archive = path(QStringLiteral("missing-file.7z"));
        LogCapture log;
        QCOMPARE(
            newZip()->compress(archive,
                { m_source + QStringLiteral("/readme.txt"), path(QStringLiteral("gone.txt")) }, m_source),
            1);
        QVERIFY(log.contains(QStringLiteral("Can't find file")));
        QVERIFY(!QFileInfo::exists(archive));
    }

    // Neither no-dir nor sub exists, and compress() returns 1 with a log line instead of making
    // them.
    void compressIntoUncreatableArchive()
    {
        LogCapture log;
        QCOMPARE(newZip()->compress(path(QStringLiteral("no-dir/sub/a.7z")),
                     { m_source + QStringLiteral("/readme.txt") }, m_source),
            1);
        QVERIFY(log.contains(QStringLiteral("can't create archive file")));
    }

    // Several totals may be sent, so only the last one is compared with the tree's size.
    void compressAnnouncesProgress()
    {
        auto zip = newZip();
        QMutex mutex;
        QList<qulonglong> totals, completes;
        connect(
            zip.get(), &Q7Zip::compress_filesize_signal, zip.get(),
            [&](qulonglong v) {
                QMutexLocker lock(&mutex);
                totals << v;
            },
            Qt::DirectConnection);
        connect(
            zip.get(), &Q7Zip::compress_completeValue_signal, zip.get(),
            [&](qulonglong v) {
                QMutexLocker lock(&mutex);
                completes << v;
            },
            Qt::DirectConnection);
        QCOMPARE(zip->compress(path(QStringLiteral("progress.7z")), absoluteEntries(m_source), m_source), 0);
        QVERIFY(!totals.isEmpty());
        QCOMPARE(totals.last(), treeDataSize(m_source));
        QVERIFY(!completes.isEmpty());
    }

    // Emitting the request signal must not run the extraction at once; the result arrives later
    // through operation_result_signal.
    void queuedExtraction()
    {
        auto zip = newZip();
        QSignalSpy result(zip.get(), &Q7Zip::operation_result_signal);
        const QString target = path(QStringLiteral("queued"));
        emit zip->operation_signal_extract(m_goodArchive, target);
        // Checked right after the emit: no result yet and no target folder.
        QCOMPARE(result.size(), 0); // nothing ran yet
        QVERIFY(!QFileInfo::exists(target));
        // QSignalSpy::wait spins the event loop for up to 30 seconds until the result arrives.
        QVERIFY(result.wait(30000));
        // The result's arguments are the operation, the archive path and the result code.
        QCOMPARE(result.at(0).at(0).value<Q7Zip::Operation>(), Q7Zip::Q7ZIP_EXTRACT);
        QCOMPARE(result.at(0).at(1).toString(), m_goodArchive);
        QCOMPARE(result.at(0).at(2).toInt(), 0);
        QVERIFY(compareTrees(m_source, target).isEmpty());
    }

    void queuedCompressionAndInit()
    {
        auto zip = newZip();
        QSignalSpy started(zip.get(), &Q7Zip::threadStarted_signal);
        // threadStarted() emits threadStarted_signal once, with 0 here.
        zip->threadStarted();
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toInt(), 0);
        QSignalSpy result(zip.get(), &Q7Zip::operation_result_signal);
        const QString archive = path(QStringLiteral("queued.7z"));
        // Two requests in a row; the second names a file that does not exist.
        emit zip->operation_signal_compress(archive, { m_source + QStringLiteral("/readme.txt") }, m_source);
        emit zip->operation_signal_compress(
            path(QStringLiteral("queued-fail.7z")), { path(QStringLiteral("gone")) }, m_source);
        // QTRY spins the event loop until both results have arrived, in the order they were
        // requested.
        QTRY_COMPARE_WITH_TIMEOUT(result.size(), 2, 30000);
        QCOMPARE(result.at(0).at(0).value<Q7Zip::Operation>(), Q7Zip::Q7ZIP_COMPRESS);
        QCOMPARE(result.at(0).at(2).toInt(), 0);
        // The request with the missing file reports 1, while the first one wrote a non-empty
        // archive.
        QCOMPARE(result.at(1).at(2).toInt(), 1);
        QVERIFY(QFileInfo(archive).size() > 0);
    }
};

// Builds main with a QCoreApplication and no GUI, which then runs every private slot of Q7ZipTest.
QTEST_GUILESS_MAIN(Q7ZipTest)
#include "tst_q7zip.moc"
