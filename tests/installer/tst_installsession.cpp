// The install sequence as both front ends see it: what it reports (progress,
// stage, one result with a reason) for a folder it refuses, a package that
// cannot be installed, a download that runs out of time, a quit and a retry.
// A real package server on 127.0.0.1 serves the downloads; a whole
// successful installation, which moves the running program, is left to the
// wizard's and the silent mode's full-process tests.
#include "installsession.h"

#include "archivefixtures.h"
#include "downloader.h"
#include "installer.h"
#include "logcapture.h"
#include "rangedfileserver.h"
#include "sandboxconfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using kavro::test::FaultPlan;
using kavro::test::RangedFileServer;
using kavro::test::RangeRequest;
using Result = InstallSession::Result;
using Stage = InstallSession::Stage;

namespace {
// Bytes that download fine and are no 7z archive.
QByteArray junkPackage()
{
    QByteArray bytes(2 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131) ^ (i >> 9));
    return bytes;
}

QList<int> intsOf(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &arguments : spy)
        values << arguments.at(0).toInt();
    return values;
}

// Every entry below root with its mode and its bytes (a link: its target).
QMap<QString, QString> snapshot(const QString &root)
{
    QMap<QString, QString> entries;
    for (const QString &entry : kavro::test::listTree(root)) {
        const QString path = root + QLatin1Char('/') + entry;
        const QFileInfo info(path);
        QString value = QString::number(kavro::test::modeOf(path), 8) + QLatin1Char(' ');
        if (info.isSymLink())
            value += info.symLinkTarget();
        else if (info.isFile())
            value += QString::fromLatin1(kavro::test::readFile(path).toBase64());
        entries.insert(entry, value);
    }
    return entries;
}

// The staging folders of the installation in dir.
QStringList stagingFolders(const QString &dir)
{
    return QDir(dir).entryList(
        { QStringLiteral(".kavro-staging-*") }, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

bool stagingHoldsAFile(const QString &dir)
{
    for (const QString &name : stagingFolders(dir)) {
        QDirIterator it(dir + QLatin1Char('/') + name, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        if (it.hasNext())
            return true;
    }
    return false;
}

QList<Stage> stagesOf(const QSignalSpy &spy)
{
    QList<Stage> stages;
    for (const QList<QVariant> &arguments : spy)
        stages << arguments.at(0).value<Stage>();
    return stages;
}
} // namespace

class TestInstallSession : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_work;
    RangedFileServer m_server { junkPackage() };

    QString packagePath() const { return DownLoader::instance()->packagePath(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        // No analytics server is needed: reports to the built-in addresses
        // are fire and forget. The stall budget must not end a test's
        // download before the test does.
        QVERIFY(kavro::test::useConfigFile(m_work.filePath(QStringLiteral("config.ini")),
            "[telemetry]\ncollect_url=http://127.0.0.1:9/collect\n"
            "tracking_url=http://127.0.0.1:9\nabtest_url=http://127.0.0.1:9\n"
            "[download]\nstall_seconds=3600\n"));
        Installer::instance()->init();
        InstallSession::setWarmUpStepInterval(5);
        QVERIFY(m_server.start());
        DownLoader::instance()->setUrl(m_server.url().toString());
    }

    void init()
    {
        m_server.setFaultPolicy({});
        QFile::remove(packagePath());
    }

    void cleanupTestCase()
    {
        QFile::remove(packagePath());
        QFile::remove(DownLoader::instance()->resumePath());
    }

    void overallProgressStopsShortOfTheEnd_data()
    {
        QTest::addColumn<int>("warmUp");
        QTest::addColumn<int>("download");
        QTest::addColumn<int>("extract");
        QTest::addColumn<int>("percent");
        QTest::newRow("warm-up 3, download 40") << 3 << 40 << 0 << 43;
        QTest::newRow("nothing yet") << 0 << 0 << 0 << 0;
        QTest::newRow("all three complete: 99 until the result") << 10 << 80 << 10 << 99;
        QTest::newRow("download and extraction done, warm-up behind") << 4 << 80 << 10 << 94;
        QTest::newRow("shares beyond their range are cut") << 25 << 120 << 40 << 99;
        QTest::newRow("negative shares count as 0") << -3 << 20 << -1 << 20;
    }

    void overallProgressStopsShortOfTheEnd()
    {
        QFETCH(int, warmUp);
        QFETCH(int, download);
        QFETCH(int, extract);
        QFETCH(int, percent);
        QCOMPARE(InstallSession::overallProgress(warmUp, download, extract), percent);
    }

    void unusableFolderEndsBeforeAnyRequest()
    {
        QFile file(m_work.filePath(QStringLiteral("a-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const int requestsBefore = m_server.rangeRequests().size();
        InstallSession session;
        QSignalSpy stages(&session, &InstallSession::stageChanged);
        QSignalSpy finished(&session, &InstallSession::finished);
        session.start(file.fileName() + QStringLiteral("/Kavro Photo Editor"));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result::DirectoryUnusable);
        QCOMPARE(finished.at(0).at(1).toString(),
            QStringLiteral("the installation directory cannot be used: ") + file.fileName()
                + QStringLiteral(" is a file, not a folder"));
        QCOMPARE(stagesOf(stages), QList<Stage> { Stage::Failed });
        // No download was started, so no request can follow later.
        for (const DownLoader *downloader : session.findChildren<DownLoader *>())
            QVERIFY(!downloader->isDownloading());
        QCOMPARE(m_server.rangeRequests().size(), requestsBefore);
        QVERIFY(!QFileInfo::exists(packagePath()));
    }

    void packageThatCannotBeInstalledFailsWithItsReason()
    {
        InstallSession session;
        QSignalSpy progress(&session, &InstallSession::progressChanged);
        QSignalSpy bytes(&session, &InstallSession::downloadBytesChanged);
        QSignalSpy stages(&session, &InstallSession::stageChanged);
        QSignalSpy finished(&session, &InstallSession::finished);
        const QString target = m_work.filePath(QStringLiteral("junk/Kavro Photo Editor"));
        session.start(target);
        QVERIFY(session.isDownloading());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result::InstallFailed);
        // The reason may go on with the archive library's cause.
        QVERIFY2(finished.at(0).at(1).toString().startsWith(QStringLiteral("the package cannot be unpacked into ") + target),
            qPrintable(finished.at(0).at(1).toString()));
        QCOMPARE(session.failureReason(), finished.at(0).at(1).toString());
        QCOMPARE(stagesOf(stages), (QList<Stage> { Stage::Downloading, Stage::Installing, Stage::Failed }));
        // Unpacked while it arrived, the package was refused as it opened:
        // nothing was written, not even the folder.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(QFileInfo(target).absolutePath()));
        // Rising all the way, and never to 100 for a failure.
        const QList<int> values = intsOf(progress);
        QCOMPARE(values.first(), 0);
        for (int i = 1; i < values.size(); ++i)
            QVERIFY2(values.at(i) > values.at(i - 1), qPrintable(QString::number(values.at(i))));
        QVERIFY2(values.last() >= 80 && values.last() < 100, qPrintable(QString::number(values.last())));
        // The same download in bytes, for the status line: the package's
        // size throughout, up to the whole of it.
        const qint64 size = junkPackage().size();
        QVERIFY(!bytes.isEmpty());
        for (const QList<QVariant> &arguments : std::as_const(bytes)) {
            QCOMPARE(arguments.at(1).toLongLong(), size);
            QVERIFY(arguments.at(0).toLongLong() >= 0 && arguments.at(0).toLongLong() <= size);
        }
        QCOMPARE(bytes.last().at(0).toLongLong(), size);
        QCOMPARE(session.receivedBytes(), size);
        QCOMPARE(session.totalBytes(), size);

        // A new attempt starts its figures from nothing.
        session.retry();
        QCOMPARE(session.receivedBytes(), 0);
        QCOMPARE(session.totalBytes(), 0);
        QVERIFY(finished.wait(60000));
    }

    void retryStartsAgainIntoTheSameFolder()
    {
        InstallSession session;
        const QString target = m_work.filePath(QStringLiteral("again"));
        QSignalSpy finished(&session, &InstallSession::finished);
        session.start(target);
        QVERIFY(finished.wait(60000));
        const int requestsBefore = m_server.rangeRequests().size();

        QSignalSpy progress(&session, &InstallSession::progressChanged);
        QSignalSpy stages(&session, &InstallSession::stageChanged);
        session.retry();
        // A second retry while the first runs starts nothing more.
        session.retry();
        QCOMPARE(stagesOf(stages), QList<Stage>{Stage::Downloading});
        QCOMPARE(intsOf(progress).value(0), 0);
        QCOMPARE(session.installDir(), target);
        QVERIFY(finished.wait(60000));
        QVERIFY(m_server.rangeRequests().size() > requestsBefore);
        QCOMPARE(finished.at(1).at(0).value<Result>(), Result::InstallFailed);
    }

    void downloadTimeLimitEndsTheAttemptAndRemovesThePackage()
    {
        // The size arrives, then every segment stalls after a few bytes.
        m_server.setFaultPolicy([](const RangeRequest &request) {
            return request.isProbe() ? FaultPlan::honest()
                                     : FaultPlan::of(kavro::test::RangeFault::StallAfterBytes, 100);
        });
        InstallSession session;
        session.setDownloadTimeLimit(1);
        QSignalSpy finished(&session, &InstallSession::finished);
        QElapsedTimer clock;
        clock.start();
        session.start(m_work.filePath(QStringLiteral("stalled")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(packagePath()), 20000);
        QVERIFY(finished.wait(30000));
        QVERIFY(clock.elapsed() >= 1000);
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result::DownloadFailed);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("download did not complete within 1 s"));
        QCOMPARE(session.stage(), Stage::Failed);
        QVERIFY(!QFileInfo::exists(packagePath()));
        QVERIFY(!QFileInfo::exists(DownLoader::instance()->resumePath()));
        QVERIFY(!QFileInfo::exists(m_work.filePath(QStringLiteral("stalled"))));
    }

    // Quitting is not failing: what arrived stays, with the control file
    // that lets the next run go on from there.
    void cancelDuringTheDownloadKeepsThePackageForTheNextRun()
    {
        m_server.setFaultPolicy([](const RangeRequest &request) {
            return request.isProbe() ? FaultPlan::honest()
                                     : FaultPlan::of(kavro::test::RangeFault::StallAfterBytes, 100);
        });
        InstallSession session;
        QSignalSpy finished(&session, &InstallSession::finished);
        session.start(m_work.filePath(QStringLiteral("cancelled")));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(packagePath()), 20000);
        session.cancel();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result::Cancelled);
        QCOMPARE(session.stage(), Stage::Cancelled);
        QVERIFY(QFileInfo::exists(packagePath()));
        QVERIFY(QFileInfo::exists(DownLoader::instance()->resumePath()));
        QFile::remove(packagePath());
        QFile::remove(DownLoader::instance()->resumePath());
        // Nothing failed, so there is nothing to retry.
        session.retry();
        QCOMPARE(session.stage(), Stage::Cancelled);
    }

    // A quit while the package is unpacked as it arrives: the unpacking,
    // blocked on bytes that have not come, ends with the download, and what
    // it unpacked goes; the earlier installation in the target stays as it
    // was, byte for byte and mode for mode.
    void cancelWhileUnpackingLeavesTheTargetAsItWas()
    {
        using namespace kavro::test;
        const QString tree = m_work.filePath(QStringLiteral("package-tree"));
        makeSampleTree(tree);
        // Incompressible, so that the package spans several segments.
        QVERIFY(writeFile(tree + QStringLiteral("/media/sample.raw"), randomBytes(3 * 1024 * 1024 + 12345, 18)));
        const QString archive = m_work.filePath(QStringLiteral("package.7z"));
        QCOMPARE(run7z({ QStringLiteral("a"), QStringLiteral("-mx1"), archive, QStringLiteral(".") }, tree), 0);
        const QByteArray package = readFile(archive);
        QVERIFY(package.size() > 3 * 1024 * 1024);

        // The first and the last segment come (the archive opens and its
        // first items unpack); every other one is held.
        RangedFileServer server(package);
        const qint64 size = package.size();
        server.setFaultPolicy([size](const RangeRequest &request) {
            if (request.isProbe() || request.start == 0 || request.end == size - 1)
                return FaultPlan::honest();
            return FaultPlan::of(kavro::test::RangeFault::StallAfterBytes, 0);
        });
        QVERIFY(server.start());
        DownLoader::instance()->setUrl(server.url().toString());
        const auto restore = qScopeGuard([this] {
            DownLoader::instance()->setUrl(m_server.url().toString());
            QFile::remove(packagePath());
            QFile::remove(DownLoader::instance()->resumePath());
        });

        const QString target = m_work.filePath(QStringLiteral("unpacking/Kavro Photo Editor"));
        QVERIFY(writeFile(target + QStringLiteral("/Kavro.exe"), "an earlier build\n"));
        QVERIFY(writeFile(target + QStringLiteral("/readme.txt"), "earlier readme\n"));
        QVERIFY(writeFile(target + QStringLiteral("/bin/tool"), "earlier tool\n"));
        QVERIFY(setMode(target + QStringLiteral("/bin/tool"), 0700));
        const QMap<QString, QString> before = snapshot(target);

        LogCapture log;
        InstallSession session;
        QSignalSpy finished(&session, &InstallSession::finished);
        session.start(target);
        QTRY_VERIFY_WITH_TIMEOUT(stagingHoldsAFile(target), 60000);
        QVERIFY(log.contains(QStringLiteral("Unpacking the package while it downloads, into a staging folder in \"")
            + target + QLatin1Char('"')));
        QCOMPARE(session.stage(), Stage::Downloading);

        // Returns once the unpacking has ended and taken back what it did.
        session.cancel();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Result>(), Result::Cancelled);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("cancelled by the user"));
        QCOMPARE(session.stage(), Stage::Cancelled);
        QCOMPARE(stagingFolders(target), QStringList());
        QCOMPARE(snapshot(target), before);
    }
};

QTEST_GUILESS_MAIN(TestInstallSession)
#include "tst_installsession.moc"
