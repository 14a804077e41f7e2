// Full-process tests of the uninstaller: the demo is installed by a real
// silent install from nginx, then removed by the installed uninstall.exe,
// silently or through its message boxes, while a user's file beside the
// installation must survive.
#include "e2efixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>

class TestUninstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void silentUninstallWaitsForTheApplication();
    void interactiveUninstallWithBoxesAnswered();
    void interactiveUninstallQuitWhileTheApplicationRuns();
    void killedApplicationDoesNotBlockTheUninstall();
    void silentRunWithoutItsModeTouchesNothing_data();
    void silentRunWithoutItsModeTouchesNothing();

private:
    // Starts the installed demo and waits until it holds its marker.
    bool startApplication(QProcess &app, const QString &installDir);
    ProcessOutcome runInteractiveUninstall(const QString &installDir, const QString &answers, QStringList *boxes);
    // Installs the demo into a fresh folder under parentName and leaves a
    // user's file beside the installation directory; returns the directory.
    QString installDemo(const QString &parentName);
    void verifyInstalled(const QString &installDir);
    void verifyRemovedWithin(const QString &installDir, int seconds);
    // After an uninstaller that removed nothing has ended: no removal script
    // waits to run, and the installation is whole.
    void verifyNothingToBeRemoved(const QString &installDir);
    static QString removalScript();
    QString userFileBeside(const QString &installDir) const;

    E2eFixture m_fixture;
};

namespace {
// What a completed uninstall reports; the procedure's own two milestones
// carry the action "install".
QStringList uninstallMilestones()
{
    return {QStringLiteral("uninstall start_app_qelmarin"), QStringLiteral("install start_uninstall_qelmarin"),
            QStringLiteral("install finish_uninstall_qelmarin")};
}
}

void TestUninstall::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error()));
}

void TestUninstall::cleanupTestCase()
{
    m_fixture.tearDown();
}

QString TestUninstall::userFileBeside(const QString &installDir) const
{
    return QFileInfo(installDir).absolutePath() + QStringLiteral("/my photo notes.txt");
}

QString TestUninstall::installDemo(const QString &parentName)
{
    const QString installDir = QDir::homePath() + QLatin1Char('/') + parentName + QStringLiteral("/Kavro Photo Editor");
    const ProcessOutcome outcome = m_fixture.installSilently(installDir);
    if (!outcome.finished || outcome.exitCode != 0) {
        QTest::qFail(qPrintable(QStringLiteral("install failed: ") + outcome.describe()), __FILE__, __LINE__);
        return {};
    }
    // The uninstaller reads its config.ini beside itself.
    m_fixture.pointAnalyticsHere(installDir);
    QFile userFile(userFileBeside(installDir));
    if (!userFile.open(QIODevice::WriteOnly) || userFile.write("keep me\n") != 8)
        return {};
    return installDir;
}

void TestUninstall::verifyInstalled(const QString &installDir)
{
    const QString difference = m_fixture.compareWithPackage(installDir);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QVERIFY(QFileInfo::exists(installDir + QStringLiteral("/uninstall.exe")));
    QVERIFY(QFileInfo::exists(E2eFixture::desktopEntry()));
    QVERIFY(QFileInfo::exists(E2eFixture::menuEntry()));
    QCOMPARE(E2eFixture::registryValue(QStringLiteral("InstallLocation")), installDir);
    QCOMPARE(E2eFixture::registryValue(QStringLiteral("DisplayIcon")), installDir + QStringLiteral("/Kavro.exe"));
    QVERIFY(QFileInfo::exists(userFileBeside(installDir)));
}

QString TestUninstall::removalScript()
{
    // The uninstaller writes it into the temporary folder it shares with
    // this test (the sandbox's TMPDIR).
    return QDir::temp().filePath(QStringLiteral("kavro-uninstall.sh"));
}

void TestUninstall::verifyNothingToBeRemoved(const QString &installDir)
{
    // A removal script deletes itself only after everything it removes, so
    // checked in this order, once the uninstaller has ended, the two prove
    // that nothing was removed and nothing will be.
    QVERIFY2(!QFileInfo::exists(removalScript()), "the uninstaller left a removal script to run");
    verifyInstalled(installDir);
}

void TestUninstall::verifyRemovedWithin(const QString &installDir, int seconds)
{
    // The removal script runs after the uninstaller has ended, after a short
    // wait of its own. The config.ini these tests put beside the uninstaller
    // was not placed by the installation: it stays, with its folder.
    const auto remainder = [&installDir] {
        return QDir(installDir)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    QDeadlineTimer deadline(seconds * 1000);
    const auto done = [&] {
        return remainder() == QStringList { QStringLiteral("config.ini") } && !QFileInfo::exists(removalScript());
    };
    while (!done() && !deadline.hasExpired())
        QThread::msleep(100);
    QCOMPARE(remainder(), QStringList { QStringLiteral("config.ini") });
    // The script has deleted itself, so it cannot touch what the next test
    // installs.
    QVERIFY(!QFileInfo::exists(removalScript()));
    QVERIFY(QDir(installDir).removeRecursively());
    QVERIFY(!QFileInfo::exists(E2eFixture::desktopEntry()));
    QVERIFY(!QFileInfo::exists(E2eFixture::menuEntry()));
    for (const char *name : {"InstallLocation", "UninstallString", "DisplayName", "DisplayIcon", "DisplayVersion",
                             "Publisher"})
        QVERIFY2(E2eFixture::registryValue(QLatin1String(name)).isEmpty(), name);
    QFile userFile(userFileBeside(installDir));
    QVERIFY2(userFile.open(QIODevice::ReadOnly), "the user's file beside the installation was removed");
    QCOMPARE(userFile.readAll(), QByteArray("keep me\n"));
}

void TestUninstall::silentUninstallWaitsForTheApplication()
{
    const QString installDir = installDemo(QStringLiteral("silent"));
    QVERIFY(!installDir.isEmpty());
    verifyInstalled(installDir);
    const QString uninstaller = installDir + QStringLiteral("/uninstall.exe");

    // The installed application runs and shows the channels it was given.
    QProcess app;
    app.start(installDir + QStringLiteral("/Kavro.exe"), {});
    QVERIFY(app.waitForStarted(10000));
    // Ends the application politely whatever happens below: one killed
    // outright would leave its marker behind.
    const auto stopApp = qScopeGuard([&app] {
        if (app.state() == QProcess::NotRunning)
            return;
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished(5000);
        }
    });
    QDeadlineTimer ready(15000);
    QByteArray appOutput;
    while (!appOutput.contains('\n') && !ready.hasExpired() && app.waitForReadyRead(500))
        appOutput += app.readAllStandardOutput();
    appOutput += app.readAllStandardOutput();
    QVERIFY2(appOutput.startsWith("running Kavro Photo Editor " KAVRO_E2E_VERSION), appOutput.constData());
    QVERIFY2(appOutput.contains("pub_channel=" KAVRO_E2E_PUB_CHANNEL " sub_channel=" KAVRO_E2E_SUB_CHANNEL),
             appOutput.constData());

    m_fixture.clearMilestones();
    const ProcessOutcome refused = E2eFixture::run(
        uninstaller, {QStringLiteral("--mode=uninstall"), QStringLiteral("--silent")}, 30000);
    QVERIFY2(refused.finished && refused.exitCode == 5, qPrintable(refused.describe()));
    QVERIFY(refused.stdoutLines.last().startsWith(QStringLiteral("result failed ")));
    QCOMPARE(m_fixture.milestones(), (QStringList{QStringLiteral("uninstall start_app_qelmarin"),
                                                  QStringLiteral("uninstall cancel_uninstall_qelmarin")}));
    verifyNothingToBeRemoved(installDir);
    QCOMPARE(app.state(), QProcess::Running);

    app.terminate();
    QVERIFY(app.waitForFinished(15000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY(app.readAllStandardOutput().contains("stopped"));

    m_fixture.clearMilestones();
    const ProcessOutcome removed = E2eFixture::run(
        uninstaller, {QStringLiteral("--mode=uninstall"), QStringLiteral("--silent")}, 30000);
    QVERIFY2(removed.finished && removed.exitCode == 0, qPrintable(removed.describe()));
    QCOMPARE(removed.stdoutLines.last(), QStringLiteral("result ok ") + installDir);
    // The one item the installation did not place.
    QCOMPARE(removed.linesAfter(QStringLiteral("kept")),
        QStringList { installDir + QStringLiteral("/config.ini") });
    QCOMPARE(m_fixture.milestones(), uninstallMilestones());
    verifyRemovedWithin(installDir, 5);
}

void TestUninstall::interactiveUninstallWithBoxesAnswered()
{
    const QString installDir = installDemo(QStringLiteral("interactive"));
    QVERIFY(!installDir.isEmpty());
    verifyInstalled(installDir);

    m_fixture.clearMilestones();
    QStringList answered;
    const ProcessOutcome outcome = runInteractiveUninstall(installDir, QStringLiteral("Yes,OK"), &answered);
    QVERIFY2(outcome.finished && outcome.exitCode == 0, qPrintable(outcome.describe()));
    QCOMPARE(answered.size(), 2);
    QCOMPARE(answered.at(0),
        QStringLiteral("Kavro Photo Editor\tDo you want to uninstall Kavro Photo Editor?\tYes|No\tYes"));
    QVERIFY2(answered.at(1).startsWith(QStringLiteral("Kavro Photo Editor Setup\tUninstallation completed.")),
             qPrintable(answered.at(1)));
    QVERIFY(answered.at(1).endsWith(QStringLiteral("\tOK\tOK")));
    QCOMPARE(m_fixture.milestones(), uninstallMilestones());
    verifyRemovedWithin(installDir, 5);
}

bool TestUninstall::startApplication(QProcess &app, const QString &installDir)
{
    app.start(installDir + QStringLiteral("/Kavro.exe"), {});
    if (!app.waitForStarted(10000))
        return false;
    QDeadlineTimer ready(15000);
    QByteArray output;
    while (!output.contains('\n') && !ready.hasExpired() && app.waitForReadyRead(500))
        output += app.readAllStandardOutput();
    return output.startsWith("running ");
}

ProcessOutcome TestUninstall::runInteractiveUninstall(const QString &installDir, const QString &answers,
                                                      QStringList *boxes)
{
    const QString log = m_fixture.workDir() + QStringLiteral("/boxes.log");
    QFile::remove(log);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KAVRO_SETUP_DRIVER));
    environment.insert(QStringLiteral("KAVRO_DRIVER_ANSWERS"), answers);
    environment.insert(QStringLiteral("KAVRO_DRIVER_LOG"), log);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProcessOutcome outcome = E2eFixture::run(installDir + QStringLiteral("/uninstall.exe"),
                                                   {QStringLiteral("--mode=uninstall")}, 60000, environment);
    QFile file(log);
    if (file.open(QIODevice::ReadOnly))
        *boxes = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return outcome;
}

// The user confirms, finds the application running and chooses Quit:
// nothing is removed and the uninstall counts as cancelled.
void TestUninstall::interactiveUninstallQuitWhileTheApplicationRuns()
{
    const QString installDir = installDemo(QStringLiteral("quit"));
    QVERIFY(!installDir.isEmpty());
    QProcess app;
    const auto stopApp = qScopeGuard([&app] {
        app.terminate();
        app.waitForFinished(10000);
    });
    QVERIFY(startApplication(app, installDir));

    m_fixture.clearMilestones();
    QStringList boxes;
    const ProcessOutcome outcome = runInteractiveUninstall(installDir, QStringLiteral("Yes,Quit"), &boxes);
    QVERIFY2(outcome.finished && outcome.exitCode == 0, qPrintable(outcome.describe()));
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes.at(1), QStringLiteral("Kavro Photo Editor Uninstall\tKavro Photo Editor is running, please exit "
                                         "manually to uninstall\tRetry|Quit\tQuit"));
    QCOMPARE(m_fixture.milestones(), (QStringList{QStringLiteral("uninstall start_app_qelmarin"),
                                                  QStringLiteral("uninstall cancel_uninstall_qelmarin")}));
    verifyNothingToBeRemoved(installDir);
}

// An application that was killed outright never released its marker; the
// uninstaller must not take it for a running one.
void TestUninstall::killedApplicationDoesNotBlockTheUninstall()
{
    const QString installDir = installDemo(QStringLiteral("killed"));
    QVERIFY(!installDir.isEmpty());
    QProcess app;
    QVERIFY(startApplication(app, installDir));
    app.kill();
    QVERIFY(app.waitForFinished(10000));

    const ProcessOutcome removed = E2eFixture::run(
        installDir + QStringLiteral("/uninstall.exe"), {QStringLiteral("--mode=uninstall"), QStringLiteral("--silent")},
        30000);
    QVERIFY2(removed.finished && removed.exitCode == 0, qPrintable(removed.describe()));
    verifyRemovedWithin(installDir, 5);
}

void TestUninstall::silentRunWithoutItsModeTouchesNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1 stands for the installation directory
    QTest::addColumn<QString>("reason");
    const QString nameTheMode = QStringLiteral("name --mode=install or --mode=uninstall");
    QTest::newRow("--silent") << QStringList { QStringLiteral("--silent") } << nameTheMode;
    QTest::newRow("--silent --dir=X")
        << QStringList { QStringLiteral("--silent"), QStringLiteral("--dir=%1") } << nameTheMode;
    QTest::newRow("--mode=Install --silent")
        << QStringList { QStringLiteral("--mode=Install"), QStringLiteral("--silent") } << nameTheMode;
    QTest::newRow("--mode=install --mode=uninstall --silent") << QStringList {
        QStringLiteral("--mode=install"), QStringLiteral("--mode=uninstall"), QStringLiteral("--silent")
    } << nameTheMode;
    QTest::newRow("--mode=uninstall --silent --dir=X") << QStringList {
        QStringLiteral("--mode=uninstall"), QStringLiteral("--silent"), QStringLiteral("--dir=%1")
    } << QStringLiteral("--dir is an install option; --mode=uninstall takes none");
    QTest::newRow("--mode=uninstall --silent --launch") << QStringList {
        QStringLiteral("--mode=uninstall"), QStringLiteral("--silent"), QStringLiteral("--launch")
    } << QStringLiteral("--launch is an install option; --mode=uninstall takes none");
}

// A silent run must say what it is for; a script that forgot the mode must
// not uninstall anything, whichever program it started.
void TestUninstall::silentRunWithoutItsModeTouchesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    static QString installDir;
    if (installDir.isEmpty()) {
        installDir = installDemo(QStringLiteral("modes"));
        QVERIFY(!installDir.isEmpty());
    }
    verifyInstalled(installDir);
    for (QString &argument : arguments)
        argument = argument.arg(installDir);
    const QString setup = m_fixture.prepareSetup(
        m_fixture.workDir() + QStringLiteral("/setup-modes"), m_fixture.packageUrl());
    for (const QString &program : QStringList { installDir + QStringLiteral("/uninstall.exe"), setup }) {
        const ProcessOutcome outcome = E2eFixture::run(program, arguments, 30000);
        QVERIFY2(outcome.finished && outcome.exitCode == 1, qPrintable(outcome.describe()));
        QCOMPARE(outcome.stdoutLines.last(), QStringLiteral("result failed ") + reason);
    }
    verifyNothingToBeRemoved(installDir);
    QVERIFY(QFileInfo::exists(setup));
}

QTEST_GUILESS_MAIN(TestUninstall)
#include "tst_uninstall.moc"
