// The installation that unpacks the package while it downloads, through the
// real program in silent mode against a test server on 127.0.0.1 that paces
// every range on its own: the installed tree is the one `7z x` makes of the
// same package, whatever order the segments land in; the way after the
// download is taken where overlap cannot work, and the log says so; and a
// download that fails halfway or a package that fails its checksum leaves
// the target exactly as it was, an earlier installation in it included.
#include "e2efixture.h"
#include "rangedfileserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

using kavro::test::FaultPlan;
using kavro::test::RangedFileServer;
using kavro::test::RangeFault;
using kavro::test::RangeRequest;

namespace {
constexpr qint64 kSegmentBytes = 1024 * 1024; // the downloader's segment unit

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below root as "type mode digest-or-link-target", keyed by its
// relative path: what must stay the same, byte for byte and mode for mode.
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString value = QString::number(st.st_mode, 8);
        if (S_ISLNK(st.st_mode))
            value += QLatin1Char(' ') + it.fileInfo().symLinkTarget();
        else if (S_ISREG(st.st_mode))
            value += QLatin1Char(' ')
                + QString::fromLatin1(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
        entries.insert(QDir(root).relativeFilePath(path), value);
    }
    return entries;
}

// Empty when the snapshots agree, else the first difference.
QString differenceOf(const QMap<QString, QString> &expected, const QMap<QString, QString> &actual)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            return it.key() + QStringLiteral(" is missing");
        if (actual.value(it.key()) != it.value())
            return QStringLiteral("%1 is %2 instead of %3").arg(it.key(), actual.value(it.key()), it.value());
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            return it.key() + QStringLiteral(" was added");
    }
    return {};
}

// Staging folders the installation made in dir that hold an unpacked file.
bool stagingHoldsAFile(const QString &dir)
{
    const QStringList staging = QDir(dir).entryList(
        { QStringLiteral(".kavro-staging-*") }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : staging) {
        QDirIterator it(dir + QLatin1Char('/') + name, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        if (it.hasNext())
            return true;
    }
    return false;
}

} // namespace

class TestInstallWhileDownloading : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void installedTreeIsTheOneOf7zX_data();
    void installedTreeIsTheOneOf7zX();
    void failureLeavesTheTargetAsItWas_data();
    void failureLeavesTheTargetAsItWas();

private:
    QString prepareSetup(const QString &name, const QUrl &url, const QString &sha256 = QString());
    QStringList installArguments(const QString &installDir) const;

    E2eFixture m_fixture;
    QByteArray m_big;       // about 9 segments, most of it incompressible
    QString m_bigUnpacked;  // 7z x of it
    QByteArray m_small;     // one segment
    QString m_smallUnpacked;
};

void TestInstallWhileDownloading::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error()));
    // Files that fill several segments each, so that the unpacking has to
    // wait for most of them; one with a mode of its own.
    const QString bigTree = m_fixture.buildPackage(QStringLiteral("big"), [](const QString &tree) {
        QRandomGenerator random(18);
        for (int i = 0; i < 6; ++i) {
            QByteArray data(1536 * 1024 + i * 4099, Qt::Uninitialized);
            for (char &byte : data)
                byte = char(random.bounded(256));
            QFile file(tree + QStringLiteral("/media/sample %1.raw").arg(i));
            if (!QDir().mkpath(tree + QStringLiteral("/media")) || !file.open(QIODevice::WriteOnly)
                || file.write(data) != data.size())
                return false;
        }
        return QFile::setPermissions(tree + QStringLiteral("/media/sample 3.raw"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    QVERIFY2(!bigTree.isEmpty(), qPrintable(m_fixture.error()));
    // Only the application and a few small files: a single segment.
    const QString smallTree = m_fixture.buildPackage(QStringLiteral("small"), [](const QString &tree) {
        QDirIterator it(tree, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().size() > 64 * 1024 && !path.endsWith(QLatin1String("/Kavro.exe"))
                && !QFile::remove(path))
                return false;
        }
        return true;
    });
    QVERIFY2(!smallTree.isEmpty(), qPrintable(m_fixture.error()));

    const QString www = m_fixture.workDir() + QStringLiteral("/www/");
    m_big = readAll(www + QStringLiteral("big.7z"));
    m_small = readAll(www + QStringLiteral("small.7z"));
    QVERIFY2(m_big.size() > 8 * kSegmentBytes, qPrintable(QString::number(m_big.size())));
    QVERIFY2(m_small.size() > 0 && m_small.size() < 2 * kSegmentBytes, qPrintable(QString::number(m_small.size())));

    // The reference: the 7z program of p7zip-full.
    m_bigUnpacked = m_fixture.workDir() + QStringLiteral("/7z-x/big");
    m_smallUnpacked = m_fixture.workDir() + QStringLiteral("/7z-x/small");
    const auto unpack = [](const QString &archive, const QString &out) {
        QDir(out).removeRecursively();
        return E2eFixture::run(QStringLiteral("7z"),
            { QStringLiteral("x"), QStringLiteral("-bd"), QStringLiteral("-y"), QStringLiteral("-o") + out, archive },
            120000);
    };
    for (const ProcessOutcome &unpacked : { unpack(www + QStringLiteral("big.7z"), m_bigUnpacked),
             unpack(www + QStringLiteral("small.7z"), m_smallUnpacked) })
        QVERIFY2(unpacked.finished && unpacked.exitCode == 0, qPrintable(unpacked.describe()));
}

void TestInstallWhileDownloading::cleanupTestCase()
{
    m_fixture.tearDown();
}

QString TestInstallWhileDownloading::prepareSetup(const QString &name, const QUrl &url, const QString &sha256)
{
    const QString setupDir = m_fixture.workDir() + QStringLiteral("/overlap/") + name + QStringLiteral("/setup");
    QDir(setupDir).removeRecursively();
    const QString setup = m_fixture.prepareSetup(setupDir, url);
    if (setup.isEmpty())
        return {};
    QSettings config(setupDir + QStringLiteral("/config.ini"), QSettings::IniFormat);
    // A server that has gone is given up soon.
    config.setValue(QStringLiteral("download/stall_seconds"), 2);
    if (!sha256.isEmpty())
        config.setValue(QStringLiteral("app/sha256"), sha256);
    return setup;
}

QStringList TestInstallWhileDownloading::installArguments(const QString &installDir) const
{
    return { QStringLiteral("--mode=install"), QStringLiteral("--silent"), QStringLiteral("--no-shortcut"),
        QStringLiteral("--dir=") + installDir, QStringLiteral("--timeout=150") };
}

void TestInstallWhileDownloading::installedTreeIsTheOneOf7zX_data()
{
    QTest::addColumn<QString>("way");
    // The line of the log that tells how the package was unpacked.
    QTest::addColumn<QString>("logLine");
    QTest::newRow("segments in a shuffled order, each at its own slow pace")
        << QStringLiteral("shuffled") << QStringLiteral("Unpacking the package while it downloads");
    QTest::newRow("a server that ignores Range")
        << QStringLiteral("ignores-range")
        << QStringLiteral("Unpacking the package after the download: it came in one plain GET.");
    QTest::newRow("a package of one segment")
        << QStringLiteral("one-segment")
        << QStringLiteral("Unpacking the package after the download: the package is a single segment");
}

void TestInstallWhileDownloading::installedTreeIsTheOneOf7zX()
{
    QFETCH(QString, way);
    QFETCH(QString, logLine);

    const bool small = way == QLatin1String("one-segment");
    RangedFileServer server(small ? m_small : m_big);
    const qint64 size = small ? m_small.size() : m_big.size();
    const int segments = int(qMax<qint64>(1, size / kSegmentBytes));
    server.setFaultPolicy([way, segments, size](const RangeRequest &request) {
        if (way == QLatin1String("ignores-range"))
            return FaultPlan::of(RangeFault::IgnoreRange);
        if (request.isProbe() || way != QLatin1String("shuffled"))
            return FaultPlan::honest();
        // Each range waits and flows at a pace of its own, so the segments
        // land in an order unlike the file's: a fixed shuffle of delays and
        // rates between 0.75 and 3 MiB/s.
        const int segment = int(qMin<qint64>(segments - 1, request.start / (size / segments)));
        FaultPlan plan = FaultPlan::honest();
        plan.delayMs = ((segment * 5 + 3) % segments) * 120;
        plan.bytesPerSecond = (768 + ((segment * 7) % 4) * 768) * 1024;
        return plan;
    });
    QVERIFY(server.start());

    const QString caseDir = m_fixture.workDir() + QStringLiteral("/overlap/") + way;
    const QString installDir = caseDir + QStringLiteral("/Kavro Photo Editor");
    QDir(installDir).removeRecursively();
    // What an installation killed on the way left: either way of unpacking
    // clears it.
    QVERIFY(QDir().mkpath(installDir + QStringLiteral("/.kavro-staging-killed/unpack/bin")));
    QFile leftover(installDir + QStringLiteral("/.kavro-staging-killed/unpack/bin/tool"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    const QString setup = prepareSetup(way, server.url());
    QVERIFY(!setup.isEmpty());
    const ProcessOutcome outcome = E2eFixture::run(setup, installArguments(installDir), 180000);
    QVERIFY2(outcome.finished && outcome.exitCode == 0, qPrintable(outcome.describe()));
    QCOMPARE(outcome.stdoutLines.last(), QStringLiteral("result ok ") + installDir + QStringLiteral("/Kavro.exe"));
    QVERIFY2(QString::fromUtf8(outcome.stderrText).contains(logLine), qPrintable(outcome.describe()));
    // One bar for the download and the unpacking together: it never goes
    // back, and reaches 100 with the success.
    const QStringList progress = outcome.linesAfter(QStringLiteral("progress"));
    QVERIFY(!progress.isEmpty());
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY2(progress.at(i).toInt() >= progress.at(i - 1).toInt(), qPrintable(progress.join(QLatin1Char(' '))));
    QCOMPARE(progress.last(), QStringLiteral("100"));

    if (way == QLatin1String("shuffled")) {
        // Every segment was asked for by its own range.
        QList<qint64> starts;
        for (const RangeRequest &request : server.rangeRequests()) {
            if (request.ranged && !request.isProbe() && !starts.contains(request.start))
                starts << request.start;
        }
        QCOMPARE(starts.size(), segments);
    }

    // The same tree as 7z x, byte for byte and mode for mode; the
    // installation adds only its own files, and writes the channels into the
    // application's settings.
    QMap<QString, QString> installed = snapshot(installDir);
    QMap<QString, QString> reference = snapshot(small ? m_smallUnpacked : m_bigUnpacked);
    for (const QString &own :
        { QStringLiteral("uninstall.exe"), QStringLiteral("install.manifest"), QStringLiteral("kavro.png") })
        installed.remove(own);
    const QString settings = QStringLiteral("Resources/Config.ini");
    QVERIFY(installed.contains(settings) && reference.contains(settings));
    installed.remove(settings);
    reference.remove(settings);
    const QString difference = differenceOf(reference, installed);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(reference.size() >= 10);
}

void TestInstallWhileDownloading::failureLeavesTheTargetAsItWas_data()
{
    QTest::addColumn<QString>("failure");
    // What the reason after "result failed " holds (the server that went
    // away is told by the last error seen: refused, or closed mid-range).
    QTest::addColumn<QString>("reason");
    QTest::newRow("the download fails halfway")
        << QStringLiteral("fails-halfway") << QStringLiteral("cannot reach the download server: ");
    QTest::newRow("the checksum does not match at the end")
        << QStringLiteral("checksum-mismatch") << QStringLiteral("package checksum mismatch");
}

void TestInstallWhileDownloading::failureLeavesTheTargetAsItWas()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);

    // An earlier installation of another package in the target, with a
    // file of its own and the same names holding other bytes.
    const QString earlierTree = m_fixture.buildPackage(QStringLiteral("earlier-") + failure, [](const QString &tree) {
        QFile own(tree + QStringLiteral("/only in the earlier version.txt"));
        QFile changed(tree + QStringLiteral("/Kavro.exe"));
        return own.open(QIODevice::WriteOnly) && own.write("earlier\n") == 8 && changed.open(QIODevice::Append)
            && changed.write("\n# earlier build\n") > 0;
    });
    QVERIFY2(!earlierTree.isEmpty(), qPrintable(m_fixture.error()));
    const QString caseDir = m_fixture.workDir() + QStringLiteral("/overlap/") + failure;
    const QString installDir = caseDir + QStringLiteral("/Kavro Photo Editor");
    QDir(installDir).removeRecursively();
    const ProcessOutcome earlier = m_fixture.installSilently(installDir,
        m_fixture.packageUrl(QStringLiteral("earlier-") + failure), { QStringLiteral("--no-shortcut") });
    QVERIFY2(earlier.finished && earlier.exitCode == 0, qPrintable(earlier.describe()));
    // A folder the user made read-only keeps its mode too.
    QVERIFY(QDir(installDir).mkpath(QStringLiteral("user notes")));
    QVERIFY(QFile::setPermissions(installDir + QStringLiteral("/user notes"),
        QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QMap<QString, QString> before = snapshot(installDir);
    QVERIFY(before.contains(QStringLiteral("uninstall.exe")));
    QVERIFY(before.contains(QStringLiteral("only in the earlier version.txt")));

    // Fails halfway: the range at the middle of the package trickles in
    // until the unpacking has put a file into its staging folder; then the
    // server goes away for good.
    const int segments = int(m_big.size() / kSegmentBytes);
    const qint64 middle = (segments / 2) * (m_big.size() / segments);
    RangedFileServer server(m_big);
    server.setFaultPolicy([failure, middle](const RangeRequest &request) {
        FaultPlan plan = FaultPlan::honest();
        if (failure == QLatin1String("fails-halfway") && request.start == middle)
            plan.bytesPerSecond = 40;
        return plan;
    });
    QVERIFY(server.start());
    const QString sha256 = failure == QLatin1String("checksum-mismatch") ? QString(64, QLatin1Char('0')) : QString();
    const QString setup = prepareSetup(failure, server.url(), sha256);
    QVERIFY(!setup.isEmpty());

    bool sawStaging = false;
    const ProcessOutcome outcome = E2eFixture::runWatching(setup, installArguments(installDir), 180000, [&] {
        if (!sawStaging && stagingHoldsAFile(installDir)) {
            sawStaging = true;
            if (failure == QLatin1String("fails-halfway"))
                server.stop();
        }
    });
    QVERIFY2(outcome.finished && outcome.exitCode == 3, qPrintable(outcome.describe()));
    const QString last = outcome.stdoutLines.last();
    QVERIFY2(last.startsWith(QStringLiteral("result failed ")) && last.contains(reason), qPrintable(last));
    QVERIFY2(QString::fromUtf8(outcome.stderrText).contains(QStringLiteral("Unpacking the package while it downloads")),
        qPrintable(outcome.describe()));
    if (failure == QLatin1String("fails-halfway"))
        QVERIFY(sawStaging);

    // Not a byte or a mode changed, nothing added, no staging folder left.
    const QString difference = differenceOf(before, snapshot(installDir));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(QFile::setPermissions(installDir + QStringLiteral("/user notes"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

QTEST_GUILESS_MAIN(TestInstallWhileDownloading)
#include "tst_installwhiledownloading.moc"
