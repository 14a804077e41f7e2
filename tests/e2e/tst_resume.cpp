// A real installer killed with SIGKILL in the middle of its download, then
// started again, against nginx whose access log counts the bytes it sent:
// the second run fetches only what the first had not recorded, and the
// package is byte-identical. A control file that no longer fits the server
// (the package was republished) is discarded and everything fetched anew.
#include "e2efixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <utime.h>

namespace {

// One request as the access log of serve-nginx.sh's "kavro" format has it.
struct LoggedRequest {
    qint64 startedMs = 0;
    int status = 0;
    qint64 bodyBytes = 0;
    QByteArray range;
};

QList<LoggedRequest> accessLog(const QString &path)
{
    QList<LoggedRequest> requests;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 6)
            continue;
        LoggedRequest request;
        request.startedMs = qint64((fields.at(0).toDouble() - fields.at(1).toDouble()) * 1000.0);
        request.status = fields.at(2).toInt();
        request.bodyBytes = fields.at(3).toLongLong();
        request.range = fields.at(5);
        request.range.replace('"', QByteArray());
        requests.append(request);
    }
    return requests;
}

// Body bytes nginx sent for segment requests (not the size probe) that
// began at or after sinceMs.
qint64 segmentBytesSince(const QString &log, qint64 sinceMs, int *segmentRequests = nullptr)
{
    qint64 sum = 0;
    int count = 0;
    for (const LoggedRequest &request : accessLog(log)) {
        if (request.startedMs < sinceMs || request.range == "bytes=0-1")
            continue;
        sum += request.bodyBytes;
        ++count;
    }
    if (segmentRequests)
        *segmentRequests = count;
    return sum;
}

// The ranges the control file records as complete, as (start, length).
QList<QPair<qint64, qint64>> recordedRanges(const QString &controlFile)
{
    QList<QPair<qint64, qint64>> ranges;
    QFile file(controlFile);
    if (!file.open(QIODevice::ReadOnly))
        return ranges;
    const QJsonArray complete
        = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("complete")).toArray();
    for (const QJsonValue &value : complete)
        ranges.append(
            { value.toArray().at(0).toString().toLongLong(), value.toArray().at(1).toString().toLongLong() });
    return ranges;
}

qint64 bytesOf(const QList<QPair<qint64, qint64>> &ranges)
{
    qint64 sum = 0;
    for (const auto &range : ranges)
        sum += range.second;
    return sum;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString runLogOf(const ProcessOutcome &outcome)
{
    const QStringList logs = outcome.linesAfter(QStringLiteral("log"));
    return logs.isEmpty() ? QString() : QString::fromUtf8(fileBytes(logs.first()));
}

} // namespace

class TestResume : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedInstallationResumes_data();
    void killedInstallationResumes();

private:
    // Starts the installer and kills it (SIGKILL) once its control file
    // records a complete segment; returns the ranges recorded then.
    QList<QPair<qint64, qint64>> startAndKill(const QString &setup, const QStringList &arguments);

    E2eFixture m_fixture;
    // A server of its own, throttled and logging what it sent.
    kavro::test::NginxServer m_nginx;
    QString m_log;
    QByteArray m_package;
};

void TestResume::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error()));
    m_package = fileBytes(m_fixture.serverRoot() + QStringLiteral("/app.7z"));
    QVERIFY(m_package.size() > 3 * 1024 * 1024); // several segments
    // The first segment (and the size probe) comes at once; every other one
    // at 256 KiB/s, so the kill lands while they are on their way.
    const QString state = m_fixture.workDir() + QStringLiteral("/nginx-resume");
    m_log = state + QStringLiteral("/access.log");
    const QString directives = QStringLiteral(
        "access_log %1 kavro; limit_rate 256k; if ($http_range ~ \"^bytes=0-\") { set $limit_rate 0; }")
                                   .arg(m_log);
    QVERIFY2(m_nginx.start(m_fixture.serverRoot(), directives, state), qPrintable(m_nginx.error()));
}

void TestResume::cleanupTestCase()
{
    m_nginx.stop();
    m_fixture.tearDown();
}

QList<QPair<qint64, qint64>> TestResume::startAndKill(const QString &setup, const QStringList &arguments)
{
    const QString control = QFileInfo(setup).absolutePath() + QStringLiteral("/app.7z.resume");
    QProcess process;
    process.setWorkingDirectory(QFileInfo(setup).absolutePath());
    process.start(setup, arguments);
    if (!process.waitForStarted(10000))
        return {};
    QElapsedTimer clock;
    clock.start();
    QList<QPair<qint64, qint64>> recorded;
    while (recorded.isEmpty() && clock.elapsed() < 60000 && process.state() == QProcess::Running) {
        QThread::msleep(10);
        recorded = recordedRanges(control);
    }
    process.kill(); // SIGKILL: no handler, no clean-up
    process.waitForFinished(10000);
    return recordedRanges(control); // what the killed process left
}

void TestResume::killedInstallationResumes_data()
{
    QTest::addColumn<bool>("republished"); // the server's package is published again between the runs
    QTest::newRow("the same package: only the missing segments") << false;
    QTest::newRow("republished: the control file is discarded") << true;
}

void TestResume::killedInstallationResumes()
{
    QFETCH(bool, republished);
    const QString caseDir = m_fixture.workDir()
        + (republished ? QStringLiteral("/resume-republished") : QStringLiteral("/resume-same"));
    const QString setupDir = caseDir + QStringLiteral("/setup");
    const QUrl url = m_nginx.url(QStringLiteral("/app.7z"));
    const QString setup = m_fixture.prepareSetup(setupDir, url);
    QVERIFY(!setup.isEmpty());
    {
        // The demo's own checks, as kavro-pack printed them.
        QSettings config(setupDir + QStringLiteral("/config.ini"), QSettings::IniFormat);
        const QSettings checks(
            m_fixture.workDir() + QStringLiteral("/package/app-checks.ini"), QSettings::IniFormat);
        config.setValue(QStringLiteral("app/sha256"), checks.value(QStringLiteral("sha256")));
        config.setValue(QStringLiteral("app/size"), checks.value(QStringLiteral("size")));
    }
    const QString installDir = caseDir + QStringLiteral("/Kavro Photo Editor");
    const QStringList arguments { QStringLiteral("--mode=install"), QStringLiteral("--silent"),
        QStringLiteral("--dir=") + installDir };

    const QList<QPair<qint64, qint64>> kept = startAndKill(setup, arguments);
    const qint64 keptBytes = bytesOf(kept);
    QVERIFY2(keptBytes > 0 && keptBytes < m_package.size(), qPrintable(QString::number(keptBytes)));
    QVERIFY(QFile::exists(setupDir + QStringLiteral("/app.7z")));
    QVERIFY(QFile::exists(setupDir + QStringLiteral("/app.7z.resume")));
    QVERIFY(!QFile::exists(installDir + QStringLiteral("/Kavro.exe")));

    if (republished) {
        // The same bytes published anew: nginx names another ETag and date.
        const QString served = m_fixture.serverRoot() + QStringLiteral("/app.7z");
        const qint64 later = QDateTime::currentSecsSinceEpoch() + 3600;
        const utimbuf times { time_t(later), time_t(later) };
        QCOMPARE(::utime(QFile::encodeName(served).constData(), &times), 0);
    }

    QThread::msleep(5); // the second run's requests begin after this moment
    const qint64 secondRunStart = QDateTime::currentMSecsSinceEpoch();
    const ProcessOutcome second = E2eFixture::run(setup, arguments, 120000);
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(second.describe()));
    QCOMPARE(
        second.stdoutLines.last(), QStringLiteral("result ok ") + installDir + QStringLiteral("/Kavro.exe"));

    // Byte for byte: the package beside the program and the installation.
    QVERIFY(fileBytes(setupDir + QStringLiteral("/app.7z")) == m_package);
    QVERIFY(!QFile::exists(setupDir + QStringLiteral("/app.7z.resume")));
    const QString difference = m_fixture.compareWithPackage(installDir);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // What nginx sent the second run: exactly the missing segments, or the
    // whole package when the record was discarded.
    const qint64 expected = republished ? m_package.size() : m_package.size() - keptBytes;
    int requests = 0;
    QTRY_COMPARE_WITH_TIMEOUT(segmentBytesSince(m_log, secondRunStart, &requests), expected, 10000);
    QVERIFY(requests >= 1);
    const QString log = runLogOf(second);
    if (republished) {
        QVERIFY2(
            log.contains(QStringLiteral("Starting the download over: the package on ")), qPrintable(log));
    } else {
        QVERIFY2(
            log.contains(
                QStringLiteral("(%1 of %2 bytes) are already here").arg(keptBytes).arg(m_package.size())),
            qPrintable(log));
    }
}

QTEST_GUILESS_MAIN(TestResume)
#include "tst_resume.moc"
