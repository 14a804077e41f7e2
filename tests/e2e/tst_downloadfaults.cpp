// Server and disk faults through the real program in silent mode: for each
// fault, the exit code, the reason on the last line, and that no partial
// app.7z is left beside the program. Faults that the downloader must get
// past (a server that ignores Range, a package that changes once) end in a
// byte-identical installation instead.
#include "closedport.h"
#include "e2efixture.h"
#include "rangedfileserver.h"
#include "smallfilesystem.h"
#include "testhttpserver.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

using kavro::test::FaultPlan;
using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::RangedFileServer;
using kavro::test::RangeFault;
using kavro::test::TestHttpServer;

namespace {
// Once the program's package file exists, fills the rest of the disk it
// lies on.
std::function<void()> fillTheDiskOnceThePackageExists(const QString &folder)
{
    return [folder, filled = false]() mutable {
        if (filled || !QFileInfo::exists(folder + QStringLiteral("/app.7z")))
            return;
        filled = true;
        QFile filler(folder + QStringLiteral("/filler"));
        if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QByteArray block(16 * 1024, 'f');
            while (filler.write(block) == block.size()) { }
        }
    };
}

HttpResponse honestAnswer(const QByteArray &content, const HttpRequest &request)
{
    return RangedFileServer::respond(
        content, RangedFileServer::parseRange(request.header("Range"), content.size()), FaultPlan::honest());
}
} // namespace

class TestDownloadFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void faults_data();
    void faults();

private:
    E2eFixture m_fixture;
    QByteArray m_package;
};

void TestDownloadFaults::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error()));
    QFile file(m_fixture.serverRoot() + QStringLiteral("/app.7z"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_package = file.readAll();
    QVERIFY(m_package.size() > 1024 * 1024);
}

void TestDownloadFaults::cleanupTestCase()
{
    m_fixture.tearDown();
}

void TestDownloadFaults::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    // What the reason after "result failed " says; empty for a success.
    QTest::addColumn<QString>("reason");
    QTest::newRow("404") << QStringLiteral("404") << 3 << QStringLiteral("HTTP 404 from the package server");
    QTest::newRow("403") << QStringLiteral("403") << 3 << QStringLiteral("HTTP 403 from the package server");
    QTest::newRow("closed port, 2 s stall budget") << QStringLiteral(
        "closed-port") << 3 << QStringLiteral("cannot reach the download server: connection refused");
    // The package file cannot grow past the limit.
    QTest::newRow("a file-size limit")
        << QStringLiteral("file-size-limit") << 3 << QStringLiteral(": the file-size limit is reached");
    QTest::newRow("a disk that fills")
        << QStringLiteral("disk-fills") << 3 << QStringLiteral("no space left on the device");
    // Found as soon as the size is known, before the first byte is written.
    QTest::newRow("a disk too small for the package")
        << QStringLiteral("small-disk") << 3 << QStringLiteral("not enough free space for the package in ");
    QTest::newRow("server ignores Range") << QStringLiteral("ignore-range") << 0 << QString();
    QTest::newRow("package changes size once") << QStringLiteral("changes-once") << 0 << QString();
    QTest::newRow("package changes size on every request")
        << QStringLiteral("changes-always") << 3 << QStringLiteral("the package changed on the server");
    // The checks config.ini may ask for, and a package replaced on the
    // server that only If-Range reveals.
    QTest::newRow("right sha256 and size") << QStringLiteral("checks-right") << 0 << QString();
    QTest::newRow("wrong sha256") << QStringLiteral("wrong-sha256") << 3 << QStringLiteral("package checksum mismatch");
    QTest::newRow("wrong size") << QStringLiteral("wrong-size") << 3
                                << QStringLiteral(" bytes config.ini gives");
    QTest::newRow("replaced with one of the same size mid-download")
        << QStringLiteral("replaced-same-size") << 0 << QString();
    QTest::newRow("200 to an If-Range request") << QStringLiteral("if-range-200") << 0 << QString();
}

void TestDownloadFaults::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    const QByteArray package = m_package;
    auto requests = std::make_shared<QAtomicInt>(0);
    TestHttpServer server;
    server.setHandler([package, fault, requests](const HttpRequest &request) {
        const int number = requests->fetchAndAddOrdered(1);
        if (fault == QLatin1String("404"))
            return HttpResponse::withStatus(404);
        if (fault == QLatin1String("403"))
            return HttpResponse::withStatus(403);
        if (fault == QLatin1String("ignore-range"))
            return RangedFileServer::respond(package,
                RangedFileServer::parseRange(request.header("Range"), package.size()),
                FaultPlan::of(RangeFault::IgnoreRange));
        if (fault == QLatin1String("changes-once")) {
            // The probe and the first segment see an older, larger package;
            // from then on the server has the new one.
            const QByteArray older = package + QByteArray(70000, 'o');
            return honestAnswer(number < 2 ? older : package, request);
        }
        if (fault == QLatin1String("changes-always"))
            return honestAnswer(package + QByteArray(1000 * (number + 1), 'n'), request);
        if (fault == QLatin1String("replaced-same-size") || fault == QLatin1String("if-range-200")) {
            // The probe and the first segment see an older package of the
            // same size; each answer names its package's ETag, and a range
            // asked for under another ETag is answered with the whole file.
            QByteArray served = package;
            if (fault == QLatin1String("replaced-same-size") && number < 2)
                served = QByteArray(package.size(), 'o');
            const QByteArray etag = '"' + QCryptographicHash::hash(served, QCryptographicHash::Sha1).toHex().left(12) + '"';
            kavro::test::RangeRequest range = RangedFileServer::parseRange(request.header("Range"), served.size());
            const QByteArray ifRange = request.header("If-Range");
            // if-range-200: the first range asked for with If-Range gets 200 all the same.
            if (!ifRange.isEmpty() && (ifRange != etag || (fault == QLatin1String("if-range-200") && number == 1)))
                range.ranged = false;
            HttpResponse answer = RangedFileServer::respond(served, range, FaultPlan::honest());
            answer.headers.append({ "ETag", etag });
            return answer;
        }
        HttpResponse answer = honestAnswer(package, request);
        // Slow enough for the disk to be filled while the segments arrive.
        if (fault == QLatin1String("disk-fills") && request.header("Range") != "bytes=0-1")
            answer.bytesPerSecond = 256 * 1024;
        return answer;
    });
    QVERIFY(server.start());

    QUrl url = server.url(QStringLiteral("/app.7z"));
    if (fault == QLatin1String("closed-port")) {
        const quint16 port = kavro::test::closedPort();
        QVERIFY(port != 0);
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/app.7z").arg(port));
    }

    const QString caseDir = m_fixture.workDir() + QStringLiteral("/faults/") + fault;
    kavro::test::SmallFileSystem small;
    QString setupDir = caseDir + QStringLiteral("/setup");
    const qint64 program = QFileInfo(QStringLiteral(KAVRO_SETUP_EXE)).size();
    if (fault == QLatin1String("small-disk")) {
        // Room for the program and its settings, not for the package.
        if (!small.mount(setupDir, int((program + 2 * 1024 * 1024) / 1024)))
            QSKIP(qPrintable(small.error()));
    } else if (fault == QLatin1String("disk-fills")) {
        // Room for the package too, until the test takes it away.
        if (!small.mount(setupDir, int((program + package.size() + 1024 * 1024) / 1024)))
            QSKIP(qPrintable(small.error()));
    }
    const QString setup = m_fixture.prepareSetup(setupDir, url);
    QVERIFY(!setup.isEmpty());
    {
        QSettings config(setupDir + QStringLiteral("/config.ini"), QSettings::IniFormat);
        config.setValue(QStringLiteral("download/stall_seconds"), 2);
        const QByteArray sha256 = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
        if (fault == QLatin1String("checks-right") || fault == QLatin1String("replaced-same-size")) {
            config.setValue(QStringLiteral("app/sha256"), QString::fromLatin1(sha256));
            config.setValue(QStringLiteral("app/size"), package.size());
        } else if (fault == QLatin1String("wrong-sha256")) {
            config.setValue(QStringLiteral("app/sha256"), QString(64, QLatin1Char('0')));
        } else if (fault == QLatin1String("wrong-size")) {
            config.setValue(QStringLiteral("app/size"), package.size() + 1);
        }
    }
    const QString installDir = caseDir + QStringLiteral("/Kavro Photo Editor");
    const QStringList arguments { QStringLiteral("--mode=install"), QStringLiteral("--silent"),
        QStringLiteral("--dir=") + installDir, QStringLiteral("--timeout=120") };

    ProcessOutcome outcome;
    if (fault == QLatin1String("file-size-limit")) {
        // 1 MiB per file, and the signal of that limit at its default: the
        // program itself must turn a write past the limit into an error it
        // reports, instead of being ended by the signal.
        outcome = E2eFixture::run(QStringLiteral("bash"),
            QStringList { QStringLiteral("-c"),
                QStringLiteral("trap - XFSZ; ulimit -f 1024; exec \"$0\" \"$@\""), setup }
                + arguments,
            150000);
    } else if (fault == QLatin1String("disk-fills")) {
        outcome = E2eFixture::runWatching(setup, arguments, 150000, fillTheDiskOnceThePackageExists(setupDir));
    } else {
        outcome = E2eFixture::run(setup, arguments, 150000);
    }

    QVERIFY2(outcome.finished, qPrintable(outcome.describe()));
    QVERIFY2(outcome.exitCode == exitCode, qPrintable(outcome.describe()));
    QVERIFY2(outcome.stdoutLines.first().startsWith(QStringLiteral("log ")), qPrintable(outcome.describe()));
    if (exitCode == 0) {
        // Downloaded whole and byte for byte, then installed.
        QCOMPARE(outcome.stdoutLines.last(),
            QStringLiteral("result ok ") + installDir + QStringLiteral("/Kavro.exe"));
        const QString difference = m_fixture.compareWithPackage(installDir);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        return;
    }
    const QString last = outcome.stdoutLines.last();
    QVERIFY2(last.startsWith(QStringLiteral("result failed ")) && last.contains(reason),
        qPrintable(outcome.describe()));
    QCOMPARE(outcome.linesAfter(QStringLiteral("state")).last(), QStringLiteral("failed"));
    QVERIFY(outcome.linesAfter(QStringLiteral("progress")).last().toInt() < 100);
    QVERIFY2(!QFileInfo::exists(setupDir + QStringLiteral("/app.7z")), "a partial package was left");
    QVERIFY2(!QFileInfo::exists(setupDir + QStringLiteral("/app.7z.resume")), "a control file was left");
    QVERIFY(!QFileInfo::exists(installDir));
    QVERIFY(QFileInfo::exists(setup));
}

QTEST_GUILESS_MAIN(TestDownloadFaults)
#include "tst_downloadfaults.moc"
