// Full-process tests of the silent install: a real kavro-setup downloads the
// demo package from a real nginx (or from a test server that misbehaves),
// unpacks it with the 7-Zip library and registers it, in a sandboxed HOME.
#include "e2efixture.h"
#include "runningmarker.h"
#include "smallfilesystem.h"
#include "testhttpserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <signal.h>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

// Qt Test runs each private slot in declaration order, calling a row's _data slot before its test,
// with initTestCase first and cleanupTestCase last. All tests share one fixture, so the registry
// values, shortcut files and running marker one test leaves behind are what the next test starts
// from.
class TestSilentInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void installsTheDemoFromNginx();
    void overwritesAnEarlierInstallation();
    void launchesWithoutShortcuts();
    void stalledServerTimesOutAndLeavesNothing();
    void secondInstanceExitsAtOnce();
    void rejectsUnusableOptions_data();
    void rejectsUnusableOptions();
    void refusesAnUnusableDirectoryBeforeAnyRequest_data();
    void refusesAnUnusableDirectoryBeforeAnyRequest();

private:
    // Set up once in initTestCase and torn down once in cleanupTestCase. Its work directory,
    // uninstall entry, milestones and shortcut files persist across tests, which is why later
    // tests remove shortcuts or accept a foreign InstallLocation before checking their own
    // effects.
    E2eFixture m_fixture;
};

void TestSilentInstall::initTestCase()
{
    // If setUp fails, initTestCase fails and Qt Test then runs none of the test functions, instead
    // of running them against a half-built sandbox.
    QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error()));
}

void TestSilentInstall::cleanupTestCase()
{
    m_fixture.tearDown();
}

void TestSilentInstall::installsTheDemoFromNginx()
{
    const QString setupDir = m_fixture.workDir() + QStringLiteral("/setup-main");
    // prepareSetup yields the path of a ready setup executable pointed at the given package URL,
    // or an empty string, which the next check rejects.
    const QString setup = m_fixture.prepareSetup(setupDir, m_fixture.packageUrl());
    QVERIFY(!setup.isEmpty());
    // The bytes are read before the run because a successful install moves this file away; they
    // are compared later with uninstall.exe. An unreadable file gives an empty array, so that
    // comparison then fails instead of passing.
    const QByteArray setupBytes = [&] {
        QFile file(setup);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString installDir = QDir::homePath() + QStringLiteral("/Programs/Kavro Photo Editor");

    // Milestones from earlier tests are cleared so the exact three-item comparison below sees only
    // this run.
    m_fixture.clearMilestones();
    QFile::remove(E2eFixture::stagingFile()); // nothing of earlier runs is sent along
    // The process gets at most 120 s; outcome.finished tells whether it ended within that limit.
    const ProcessOutcome outcome = E2eFixture::run(
        setup, {QStringLiteral("--mode=install"), QStringLiteral("--silent"), QStringLiteral("--dir=") + installDir},
        120000);
    QVERIFY2(outcome.finished && outcome.exitCode == 0, qPrintable(outcome.describe()));
    qInfo("silent install of the demo package took %lld ms", outcome.elapsedMs);

    // Machine-readable output: first the log file of the run, which holds
    // what the program printed.
    QVERIFY2(outcome.stdoutLines.first().startsWith(QStringLiteral("log ")), qPrintable(outcome.describe()));
    // Drops the four characters of the "log " prefix, leaving the log file path.
    const QString log = outcome.stdoutLines.first().mid(4);
    QCOMPARE(
        QFileInfo(log).absolutePath(), QDir::homePath() + QStringLiteral("/.cache/Kavro Photo Editor/logs"));
    QFile logFile(log);
    QVERIFY2(logFile.open(QIODevice::ReadOnly), qPrintable(log));
    const QByteArray logText = logFile.readAll();
    QVERIFY2(logText.startsWith("kavro browser installer qt start.\n"), logText.left(200).constData());
    QVERIFY(logText.contains("extract file:"));
    const QString exe = installDir + QStringLiteral("/Kavro.exe");
    // Each linesAfter(key) call gathers what follows the keyword on stdout lines that carry it.
    // Exactly one result line, naming the installed executable, must appear, and it must also be
    // the last line.
    QCOMPARE(outcome.linesAfter(QStringLiteral("result")), QStringList{QStringLiteral("ok ") + exe});
    QCOMPARE(outcome.stdoutLines.last(), QStringLiteral("result ok ") + exe);
    // The states must come in exactly this order, with nothing repeated or skipped.
    QCOMPARE(outcome.linesAfter(QStringLiteral("state")),
             (QStringList{QStringLiteral("downloading"), QStringLiteral("installing"), QStringLiteral("done")}));
    const QStringList progress = outcome.linesAfter(QStringLiteral("progress"));
    QVERIFY2(progress.size() >= 3, qPrintable(outcome.describe()));
    // Starting at -1 lets a first value of 0 pass. The loop requires every value to be a number
    // strictly above the one before and at most 100. For example, 0, 37, 100 passes, while 0, 37,
    // 37, 100 fails on the repeated 37.
    int previous = -1;
    for (const QString &value : progress) {
        bool ok = false;
        const int percent = value.toInt(&ok);
        QVERIFY2(ok && percent > previous && percent <= 100, qPrintable(outcome.describe()));
        previous = percent;
    }
    // The last progress value must reach exactly 100, so a run that stopped rising early fails
    // even if every step increased.
    QCOMPARE(previous, 100);
    // Every stdout line must be one of the machine-readable kinds. The first line, the log path,
    // is exempted by comparing it with itself.
    for (const QString &line : outcome.stdoutLines) {
        QVERIFY2(line.startsWith(QStringLiteral("progress ")) || line.startsWith(QStringLiteral("state "))
                || line.startsWith(QStringLiteral("result ")) || line == outcome.stdoutLines.first(),
            qPrintable(QStringLiteral("unexpected output line: ") + line));
    }

    // The order is compared exactly, so a milestone sent twice or out of turn fails.
    QCOMPARE(m_fixture.milestones(), (QStringList{QStringLiteral("install start_app_qelmarin"),
                                                  QStringLiteral("install start_install_qelmarin"),
                                                  QStringLiteral("install finish_install_qelmarin")}));
    // Every tracking event of the run reached the collector in this run, the
    // last one, sent as the installation ends, included; nothing waits for
    // the program's next start.
    QCOMPARE(m_fixture.trackedEvents(),
        (QStringList { QStringLiteral("kavro_desktop$start_up$download_installer"),
            QStringLiteral("kavro_desktop$callback$download_success"),
            QStringLiteral("kavro_desktop$callback$install_success") }));
    // The staging file was deleted before the run, so an empty or absent file means no event was
    // left queued for a later start.
    QFile staged(E2eFixture::stagingFile());
    QVERIFY(!staged.exists() || staged.size() == 0);

    // Every file of the package, with its content and mode.
    const QString difference = m_fixture.compareWithPackage(installDir);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(QFileInfo(exe).isExecutable());

    // The installer became the uninstaller beside Kavro.exe.
    const QString uninstaller = installDir + QStringLiteral("/uninstall.exe");
    // Success moves the installer rather than copying it: the old path must be gone.
    QVERIFY2(!QFile::exists(setup), "the installer is still at its old place");
    QVERIFY(QFileInfo(uninstaller).isExecutable());
    QFile moved(uninstaller);
    QVERIFY(moved.open(QIODevice::ReadOnly));
    // Byte-for-byte equality with the bytes captured before the run shows the uninstaller is the
    // installer itself.
    QVERIFY(moved.readAll() == setupBytes);

    // The uninstall entry.
    QCOMPARE(E2eFixture::registryValue(QStringLiteral("InstallLocation")), installDir);
    QString uninstallString = E2eFixture::registryValue(QStringLiteral("UninstallString"));
    // All double quotes are removed, so the check accepts the executable path with or without
    // quoting around its spaces.
    uninstallString.remove(QLatin1Char('"'));
    QCOMPARE(uninstallString, uninstaller + QStringLiteral(" --mode=uninstall"));
    QCOMPARE(E2eFixture::registryValue(QStringLiteral("DisplayName")), QStringLiteral("Kavro Photo Editor"));
    QCOMPARE(E2eFixture::registryValue(QStringLiteral("DisplayIcon")), exe);
    QCOMPARE(E2eFixture::registryValue(QStringLiteral("DisplayVersion")), QStringLiteral("4.7.0"));
    QCOMPARE(E2eFixture::registryValue(QStringLiteral("Publisher")), QStringLiteral("Marnivex Co., Ltd."));

    // Both shortcuts, pointing at the installed application.
    for (const QString &entry : {E2eFixture::desktopEntry(), E2eFixture::menuEntry()}) {
        QFile file(entry);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(entry + QStringLiteral(" is missing")));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("Type=Application")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Exec=")) && text.contains(exe), qPrintable(text));
        QVERIFY(QFileInfo(entry).isExecutable());
    }

    // The channel file, beside the package's own values.
    const QSettings channels(installDir + QStringLiteral("/Resources/Config.ini"), QSettings::IniFormat);
    QCOMPARE(channels.value(QStringLiteral("pub_channel/name")).toString(), QStringLiteral(KAVRO_E2E_PUB_CHANNEL));
    QCOMPARE(channels.value(QStringLiteral("sub_channel/name")).toString(), QStringLiteral(KAVRO_E2E_SUB_CHANNEL));
    QCOMPARE(channels.value(QStringLiteral("app/version")).toString(), QStringLiteral(KAVRO_E2E_VERSION));
}

// A second silent install into the same directory answers the overwrite
// question with Yes: the damaged file is replaced, the uninstaller too.
void TestSilentInstall::overwritesAnEarlierInstallation()
{
    // A directory distinct from the first test's keeps the two installations apart. The shared
    // InstallLocation value is then expected to name this directory.
    const QString installDir = QDir::homePath() + QStringLiteral("/again/Kavro Photo Editor");
    const ProcessOutcome first = m_fixture.installSilently(installDir);
    QVERIFY2(first.finished && first.exitCode == 0, qPrintable(first.describe()));
    QFile readme(installDir + QStringLiteral("/docs/README.txt"));
    // Truncating and rewriting one file makes the first installation differ from the package, so
    // only a real overwrite can make the later comparison pass.
    QVERIFY(readme.open(QIODevice::WriteOnly | QIODevice::Truncate));
    readme.write("damaged");
    readme.close();
    // This confirms the damage is detectable. Without it, a clean comparison after the second
    // install would prove nothing.
    QVERIFY(!m_fixture.compareWithPackage(installDir).isEmpty());

    const ProcessOutcome second = m_fixture.installSilently(installDir);
    QVERIFY2(second.finished && second.exitCode == 0, qPrintable(second.describe()));
    // The second run must report success with the same executable path, not stop at the existing
    // installation.
    QCOMPARE(second.stdoutLines.last(), QStringLiteral("result ok ") + installDir + QStringLiteral("/Kavro.exe"));
    const QString difference = m_fixture.compareWithPackage(installDir);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(QFileInfo(installDir + QStringLiteral("/uninstall.exe")).isExecutable());
    QCOMPARE(E2eFixture::registryValue(QStringLiteral("InstallLocation")), installDir);
}

namespace {
// True while some process holds the application's running marker.
bool applicationRuns()
{
    // Any marker state other than NotRunning counts as running.
    return RunningMarker::check() != RunningMarker::State::NotRunning;
}

// Processes whose executable is program (the launched application is no
// child of ours, so it is found by its executable).
QList<qint64> processesRunning(const QString &program)
{
    QList<qint64> pids;
    // Each numeric entry under /proc is a process; names such as "self" or "sys" fail the number
    // conversion and are skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // symLinkTarget is empty when the exe link cannot be read, so such processes never match
        // the program path.
        if (numeric && QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == program)
            pids << pid;
    }
    return pids;
}
}

void TestSilentInstall::launchesWithoutShortcuts()
{
    // The shortcuts left by earlier tests are removed first, so their absence afterwards is due to
    // --no-shortcut.
    QFile::remove(E2eFixture::desktopEntry());
    QFile::remove(E2eFixture::menuEntry());
    // With nothing running beforehand, the wait for the marker below can only succeed through the
    // launched application.
    QVERIFY(!applicationRuns());
    const QString installDir = QDir::homePath() + QStringLiteral("/launched/Kavro Photo Editor");
    const ProcessOutcome outcome = m_fixture.installSilently(
        installDir, {QStringLiteral("--no-shortcut"), QStringLiteral("--launch")});
    QVERIFY2(outcome.finished && outcome.exitCode == 0, qPrintable(outcome.describe()));
    QVERIFY(!QFileInfo::exists(E2eFixture::desktopEntry()));
    QVERIFY(!QFileInfo::exists(E2eFixture::menuEntry()));

    const QString exe = installDir + QStringLiteral("/Kavro.exe");
    // Whatever fails below, the application is asked to quit, so it
    // releases its marker for the tests that follow.
    const auto stopApp = qScopeGuard([&exe] {
        for (qint64 pid : processesRunning(exe))
            ::kill(pid_t(pid), SIGTERM);
    });
    // The launched process is not a child of the installer's caller, so the test polls the marker
    // for up to 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(applicationRuns(), 15000);
    const QList<qint64> pids = processesRunning(exe);
    // Exactly one instance must have been launched.
    QCOMPARE(pids.size(), 1);
    QVERIFY(::kill(pid_t(pids.first()), SIGTERM) == 0);
    // After SIGTERM the process must disappear within 15 s, and its marker must then be free.
    QTRY_VERIFY_WITH_TIMEOUT(processesRunning(exe).isEmpty(), 15000);
    QVERIFY(!applicationRuns());
}

// The package server answers the size probe, then goes silent in the middle
// of every segment. The install must give up at its time-out.
void TestSilentInstall::stalledServerTimesOutAndLeavesNothing()
{
    // The stalling server serves the same archive nginx would, so only the stalls differ from a
    // normal download.
    QFile packageFile(m_fixture.serverRoot() + QStringLiteral("/app.7z"));
    QVERIFY(packageFile.open(QIODevice::ReadOnly));
    const QByteArray package = packageFile.readAll();

    TestHttpServer server;
    // Every answer is 206 with a Content-Range built from the request's "bytes=first-last". For
    // "bytes=100-", the bounds are "100" and "", so the answer runs from 100 to the last byte. A
    // last bound beyond the archive is clamped to size-1. A request without a two-part range gets
    // the whole archive.
    server.setHandler([package](const HttpRequest &request) {
        HttpResponse response;
        response.status = 206;
        const QByteArray range = request.header("Range");
        qint64 first = 0;
        qint64 last = package.size() - 1;
        const QList<QByteArray> bounds = range.mid(qstrlen("bytes=")).split('-');
        if (bounds.size() == 2) {
            first = bounds.at(0).toLongLong();
            if (!bounds.at(1).isEmpty())
                last = qMin(bounds.at(1).toLongLong(), last);
        }
        response.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                                                      + '/' + QByteArray::number(package.size())});
        response.body = package.mid(first, last - first + 1);
        // The two-byte range is the size probe and is answered in full. Every other request stops
        // after 4096 bytes and then stays silent.
        if (range != "bytes=0-1")
            response.stallAfterBytes = 4096;
        return response;
    });
    QVERIFY(server.start());

    const QString setupDir = m_fixture.workDir() + QStringLiteral("/setup-stall");
    const QString setup = m_fixture.prepareSetup(setupDir, server.url(QStringLiteral("/app.7z")));
    QVERIFY(!setup.isEmpty());
    const QString installDir = QDir::homePath() + QStringLiteral("/stalled/Kavro Photo Editor");
    // A 3 s limit keeps the test short while still being far longer than any single stalled read
    // needs to start.
    const int timeoutSeconds = 3;
    const ProcessOutcome outcome = E2eFixture::run(
        setup,
        {QStringLiteral("--mode=install"), QStringLiteral("--silent"), QStringLiteral("--dir=") + installDir,
         QStringLiteral("--timeout=%1").arg(timeoutSeconds)},
        60000);

    // Exit code 3 is what a download time-out must produce; other tests expect 1, 2, 5 or 6 for
    // their failures.
    QVERIFY2(outcome.finished && outcome.exitCode == 3, qPrintable(outcome.describe()));
    // With a 3 s limit the run must take from 3000 ms up to, but not including, 18000 ms. Ending
    // earlier would mean it gave up before its time-out.
    QVERIFY2(outcome.elapsedMs >= timeoutSeconds * 1000 && outcome.elapsedMs < (timeoutSeconds + 15) * 1000,
             qPrintable(outcome.describe()));
    // At least two requests means the probe and at least one segment, so the time-out hit an
    // actual download.
    QVERIFY2(server.requestCount() >= 2, "the download never began");
    QCOMPARE(outcome.linesAfter(QStringLiteral("state")).last(), QStringLiteral("failed"));
    // The message embeds the limit, here "within 3 s".
    QCOMPARE(outcome.stdoutLines.last(),
        QStringLiteral("result failed download did not complete within %1 s").arg(timeoutSeconds));
    const QStringList progress = outcome.linesAfter(QStringLiteral("progress"));
    QVERIFY(!progress.isEmpty());
    // The download never completed, so the last reported percentage stays below 100.
    QVERIFY(progress.last().toInt() < 100);

    // Nothing installed, nothing registered, no half package left over.
    QVERIFY2(!QFileInfo::exists(installDir), qPrintable(installDir));
    // Even the parent folder must be absent: the failed run leaves no directories behind.
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/stalled")));
    // Earlier tests may have left their own InstallLocation; the only demand is that it does not
    // name this directory.
    QVERIFY(E2eFixture::registryValue(QStringLiteral("InstallLocation")).isEmpty()
            || E2eFixture::registryValue(QStringLiteral("InstallLocation")) != installDir);
    // The partly downloaded archive, which would lie beside the installer, must have been deleted.
    QVERIFY(!QFileInfo::exists(setupDir + QStringLiteral("/app.7z")));
    // Unlike a success, a failure must leave the installer at its original path.
    QVERIFY2(QFileInfo::exists(setup), "the installer must stay where it was");
}

// While one installer runs, a second one refuses at once with exit code 2.
void TestSilentInstall::secondInstanceExitsAtOnce()
{
    TestHttpServer server;
    // A server that never answers keeps the first installer busy downloading while the second one
    // starts.
    server.setHandler([](const HttpRequest &) {
        HttpResponse response;
        response.neverAnswer = true;
        return response;
    });
    QVERIFY(server.start());
    const QString firstSetup = m_fixture.prepareSetup(m_fixture.workDir() + QStringLiteral("/setup-first"),
                                                        server.url(QStringLiteral("/app.7z")));
    QProcess first;
    first.start(firstSetup, {QStringLiteral("--mode=install"), QStringLiteral("--silent"),
                             QStringLiteral("--dir=") + QDir::homePath() + QStringLiteral("/first"),
                             QStringLiteral("--timeout=30")});
    QVERIFY(first.waitForStarted(10000));
    // Waiting for its first request proves the first installer has passed its start-up and is
    // really running.
    QVERIFY2(server.waitForRequests(1, 20000), "the first installer never asked for the package");

    // The second installer points at the working package, so its refusal cannot come from a
    // download problem.
    const QString secondSetup = m_fixture.prepareSetup(m_fixture.workDir() + QStringLiteral("/setup-second"),
                                                         m_fixture.packageUrl());
    const ProcessOutcome second = E2eFixture::run(
        secondSetup, {QStringLiteral("--mode=install"), QStringLiteral("--silent"),
                      QStringLiteral("--dir=") + QDir::homePath() + QStringLiteral("/second")},
        30000);
    // The first installer is stopped before any check, so a failing check cannot leave it running
    // into later tests. It gets 15 s after SIGTERM before it is killed.
    first.terminate();
    if (!first.waitForFinished(15000)) {
        first.kill();
        first.waitForFinished(5000);
    }
    // Exit code 2 marks the refusal of a second instance.
    QVERIFY2(second.finished && second.exitCode == 2, qPrintable(second.describe()));
    QVERIFY(second.stdoutLines.last().startsWith(QStringLiteral("result failed ")));
    // The refused run must not even create its target directory.
    QVERIFY(!QFileInfo::exists(QDir::homePath() + QStringLiteral("/second")));
    QVERIFY(QFileInfo::exists(secondSetup));
}

void TestSilentInstall::rejectsUnusableOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("timeout not a number") << QStringLiteral("--timeout=soon");
    QTest::newRow("timeout zero") << QStringLiteral("--timeout=0");
    // In milliseconds it would overflow the timer, which then never fires.
    QTest::newRow("timeout too large for the timer") << QStringLiteral("--timeout=2147484");
    QTest::newRow("empty directory") << QStringLiteral("--dir=");
}

void TestSilentInstall::rejectsUnusableOptions()
{
    QFETCH(QString, option);
    // Every row reuses the same setup directory, prepared again for each row.
    const QString setup = m_fixture.prepareSetup(m_fixture.workDir() + QStringLiteral("/setup-bad"),
                                                   m_fixture.packageUrl());
    const ProcessOutcome outcome = E2eFixture::run(
        setup, {QStringLiteral("--mode=install"), QStringLiteral("--silent"), option}, 30000);
    QVERIFY2(outcome.finished && outcome.exitCode == 1, qPrintable(outcome.describe()));
    QVERIFY(outcome.stdoutLines.last().startsWith(QStringLiteral("result failed ")));
    QVERIFY(QFileInfo::exists(setup));
    // No archive beside the installer means the rejected run never started downloading.
    QVERIFY(!QFileInfo::exists(m_fixture.workDir() + QStringLiteral("/setup-bad/app.7z")));
}

// A directory that cannot take the installation ends the run with exit code
// 6 and the reason, before a single request reaches the package server.
void TestSilentInstall::refusesAnUnusableDirectoryBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("requiredMegabytes");
    QTest::addColumn<QString>("reason");
    // The test function creates this empty regular file before each run.
    const QString file = QDir::homePath() + QStringLiteral("/preflight/a-file");
    QTest::newRow("under a regular file") << file + QStringLiteral("/Kavro Photo Editor") << QString()
                                          << file + QStringLiteral(" is a file, not a folder");
    QTest::newRow("a regular file itself")
        << file << QString() << file + QStringLiteral(" is a file, not a folder");
    // Two billion megabytes exceeds any disk. The expected reason stops after "needed, " because
    // the available amount varies, and the check only tests the prefix.
    QTest::newRow("more space required than the disk has")
        << QDir::homePath() + QStringLiteral("/preflight/big") << QStringLiteral("2000000000")
        << QStringLiteral("not enough free space in %1: 2000000000 MB needed, ")
               .arg(QDir::homePath() + QStringLiteral("/preflight/big"));
    // This row sets no app/required_mb override, so the expected message names 200 MB needed and
    // nothing available on the small mount.
    QTest::newRow("a nearly full file system")
        << QDir::homePath() + QStringLiteral("/preflight/small/Kavro Photo Editor") << QString()
        << QStringLiteral("not enough free space in %1: 200 MB needed, 0 MB available")
               .arg(QDir::homePath() + QStringLiteral("/preflight/small/Kavro Photo Editor"));
}

void TestSilentInstall::refusesAnUnusableDirectoryBeforeAnyRequest()
{
    QFETCH(QString, dir);
    QFETCH(QString, requiredMegabytes);
    QFETCH(QString, reason);
    const QString preflight = QDir::homePath() + QStringLiteral("/preflight");
    // The preflight folder and its empty a-file are recreated for every row; opening an existing
    // file WriteOnly truncates it.
    QVERIFY(QDir().mkpath(preflight));
    QFile file(preflight + QStringLiteral("/a-file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    kavro::test::SmallFileSystem small;
    // Only rows under /small/ need the small file system. If it cannot be mounted, the row is
    // skipped with the mount's error instead of failing.
    if (dir.contains(QStringLiteral("/small/")) && !small.mount(preflight + QStringLiteral("/small"), 512))
        QSKIP(qPrintable(small.error()));

    TestHttpServer server;
    QVERIFY(server.start());
    const QString setupDir = m_fixture.workDir() + QStringLiteral("/setup-preflight");
    const QString setup = m_fixture.prepareSetup(setupDir, server.url(QStringLiteral("/app.7z")));
    QVERIFY(!setup.isEmpty());
    // The override is written into the config.ini beside the setup only when the row supplies a
    // value.
    if (!requiredMegabytes.isEmpty()) {
        QSettings config(setupDir + QStringLiteral("/config.ini"), QSettings::IniFormat);
        config.setValue(QStringLiteral("app/required_mb"), requiredMegabytes);
    }
    // The guard removes the override however the row ends, so a later row reading that config.ini
    // does not inherit it.
    const auto restoreConfig = qScopeGuard([&] {
        QSettings config(setupDir + QStringLiteral("/config.ini"), QSettings::IniFormat);
        config.remove(QStringLiteral("app/required_mb"));
    });

    // Checking executability first gives a clearer failure than a run that cannot start.
    QVERIFY2(QFileInfo(setup).isExecutable(), qPrintable(setup));
    const ProcessOutcome outcome = E2eFixture::run(setup,
        { QStringLiteral("--mode=install"), QStringLiteral("--silent"), QStringLiteral("--dir=") + dir },
        60000);
    // Exit code 6 marks an unusable installation directory.
    QVERIFY2(outcome.finished && outcome.exitCode == 6, qPrintable(setup + QLatin1Char(' ') + outcome.describe()));
    QVERIFY2(outcome.stdoutLines.last().startsWith(
                 QStringLiteral("result failed the installation directory cannot be used: ") + reason),
        qPrintable(outcome.describe()));
    // The only state reported is failed: the run never reached downloading.
    QCOMPARE(outcome.linesAfter(QStringLiteral("state")), QStringList { QStringLiteral("failed") });
    // Zero requests proves the directory check happens before any network access.
    QCOMPARE(server.requestCount(), 0);
    QVERIFY(!QFileInfo::exists(setupDir + QStringLiteral("/app.7z")));
    QVERIFY(QFileInfo::exists(setup));
    // The free-space check must not create the directory it examines.
    QVERIFY(!QFileInfo::exists(preflight + QStringLiteral("/big")));
}

// Builds a main function with a QCoreApplication and no GUI, which runs all slots of the class.
QTEST_GUILESS_MAIN(TestSilentInstall)
#include "tst_silentinstall.moc"
