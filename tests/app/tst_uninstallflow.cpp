/*
 * End-to-end tests of the uninstall mode. Each test lays out an installation tree, a registry
 * entry and a desktop shortcut, then copies the real program into place with a config.ini that
 * points telemetry at a local TestHttpServer. The program then runs as a child process. SetupRun
 * preloads the setup driver, so every message box is printed as a BOX line and answered by what
 * the test writes to the child's stdin. RunningApp starts the application holder, which the
 * program sees as a running application. After exit, the tests check the boxes seen, the exit
 * code, the files left on disk and the milestones the server received.
 */
#include "installtree.h"
#include "registrystore.h"
#include "shortcut.h"
#include "testhttpserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <csignal>

using kavro::test::HttpRequest;
using kavro::test::InstallTree;
using kavro::test::listTree;
using kavro::test::TestHttpServer;

namespace {

// Boxes are compared in the "title|text|buttons" form that nextBox returns. Buttons are joined
// with '|' as well, so a two-button box has four fields.
const QString kConfirm
    = QStringLiteral("Kavro Photo Editor|Do you want to uninstall Kavro Photo Editor?|Yes|No");
const QString kAppRunning
    = QStringLiteral("Kavro Photo Editor Uninstall|Kavro Photo Editor is running, please exit "
                     "manually to uninstall|Retry|Quit");
const QString kCompleted
    = QStringLiteral("Kavro Photo Editor Setup|Uninstallation completed. The residual files will "
                     "be automatically deleted after restarting the computer|OK");
const QString kNotInstalled
    = QStringLiteral("Kavro Photo Editor Uninstall|Kavro Photo Editor is not installed.|OK");
const QString kSetupRunning = QStringLiteral("Kavro Photo Editor Setup|The setup is running|OK");
const QString kUninstallerRunning
    = QStringLiteral("Kavro Photo Editor Uninstall|The uninstaller is running|OK");

// One run of the real program as a user sees it: boxes come up, the test
// answers them (through the preloaded setup driver).
class SetupRun {
public:
    bool start(const QString &program, const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LD_PRELOAD loads the driver library at KAVRO_SETUP_DRIVER into the program, which makes
        // its boxes appear as lines on stdout that the test can answer through stdin.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KAVRO_SETUP_DRIVER));
        environment.insert(QStringLiteral("KAVRO_DRIVER_ANSWERS"), QStringLiteral("stdin"));
        process.setProcessEnvironment(environment);
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
        // Only the start is awaited here; boxes are read later with nextBox.
        return process.waitForStarted(5000);
    }

    // The next box as "title|text|buttons", or an empty string on time-out.
    QString nextBox(int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (true) {
            // Output lines that are not BOX lines are skipped. The "BOX\t" prefix is dropped and
            // the remaining tabs become '|': "BOX\tT\tX\tOK|Cancel\n" gives "T|X|OK|Cancel".
            while (process.canReadLine()) {
                const QByteArray line = process.readLine();
                if (line.startsWith("BOX\t"))
                    return QString::fromUtf8(line.mid(4).trimmed())
                        .replace(QLatin1Char('\t'), QLatin1Char('|'));
            }
            // A program that exits without showing another box ends the wait at once, not after
            // the full deadline.
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return {};
            // Waits at least 1 ms, so a remainder of 0 still blocks briefly instead of spinning.
            process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

    // One command per line, matching the driver's line splitting; for example "Yes" or "close".
    void answer(const QByteArray &command) { process.write(command + '\n'); }

    // Exit code, or -1 when the program did not end in time.
    int finish(int timeoutMs = 15000)
    {
        // A hang becomes -1 after the process is killed, so a stuck program fails the comparison
        // instead of outliving the test.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        // A crash or a kill also yields -1, so a signal is never mistaken for an exit code.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    ~SetupRun()
    {
        // Kills a program that a failed check left running, so the next test starts without it.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess process;
};

// Stands in for the running application.
class RunningApp {
public:
    bool start()
    {
        process.start(QStringLiteral(KAVRO_APPHOLDER), {});
        // The holder signals readiness by printing "HELD"; before that line, the program under
        // test may not yet see an application running.
        return process.waitForStarted(5000) && process.waitForReadyRead(5000)
            && process.readLine().trimmed() == "HELD";
    }
    bool stop()
    {
        // Closing the holder's stdin is its cue to exit, and exit code 0 means it released
        // cleanly.
        process.closeWriteChannel();
        return process.waitForFinished(5000) && process.exitCode() == 0;
    }
    ~RunningApp()
    {
        // Let it go gracefully: a killed holder would leave its segment.
        if (process.state() != QProcess::NotRunning && !stop()) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

} // namespace

// The uninstall-mode flow of the real program, in processes of its own on
// the offscreen platform, with its message boxes answered by the test, its
// milestones checked on a local collector and its files checked on disk.
class UninstallFlowTest : public QObject {
    Q_OBJECT

    TestHttpServer m_server;

    // The shortcut path that registerInstallation creates and the tests check.
    static QString desktopEntry()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
            + QStringLiteral("/Kavro.desktop");
    }
    static QString scriptPath()
    {
        // The removal script the program leaves in the temp folder. While it exists, a deferred
        // removal is pending.
        return QDir::temp().absoluteFilePath(QStringLiteral("kavro-uninstall.sh"));
    }

    static void setRegistryValue(const QString &name, const QString &value)
    {
        // sync writes the value out at once, so the child process, which opens the key itself,
        // sees it.
        const auto settings = RegistryStore::openProductKey();
        settings->setValue(name, value);
        settings->sync();
    }
    static QString registryValue(const QString &name)
    {
        // An absent value reads back as an empty string.
        return RegistryStore::openProductKey()->value(name).toString();
    }

    // Puts the program into dir under the given name, with a config.ini that
    // sends every analytics request to the local server.
    QString placeProgram(const QString &dir, const QString &name = QStringLiteral("uninstall.exe"))
    {
        const QString program = QDir(dir).filePath(name);
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(program);
        if (!QFile::copy(QStringLiteral(KAVRO_SETUP_EXE), program))
            return {};
        QFile config(QDir(dir).filePath(QStringLiteral("config.ini")));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        // collect_url gets the "/collect" path that milestones filters on; the tracking and
        // A/B-testing URLs point at the server root.
        const QByteArray base = m_server.url().toEncoded();
        config.write("[telemetry]\ncollect_url=" + m_server.url(QStringLiteral("/collect")).toEncoded()
            + "\ntracking_url=" + base + "\nabtest_url=" + base + "\n");
        return program;
    }

    // The program beside an (empty) Kavro.exe: an installation it can offer
    // to remove, without any registration.
    QString placeProgramInInstallation(const QString &dir)
    {
        // An empty Kavro.exe is enough: only its presence marks the folder as an installation.
        QFile exe(QDir(dir).filePath(QStringLiteral("Kavro.exe")));
        if (!exe.open(QIODevice::WriteOnly))
            return {};
        return placeProgram(dir, QStringLiteral("kavro-setup"));
    }

    // The milestones that reached the collector, as "action/label", after
    // checking the fields every one of them carries.
    QStringList milestones() const
    {
        QStringList result;
        // When a MachineID is registered, every milestone's client id must equal it. When none is
        // registered, any non-empty cid is accepted.
        const QString machineId = registryValue(QStringLiteral("MachineID"));
        for (const HttpRequest &request : m_server.requests()) {
            // Only collector requests count; other requests to the server are ignored.
            if (!request.path.startsWith("/collect"))
                continue;
            const QUrlQuery query(QString::fromUtf8(request.body));
            const bool wellFormed = request.method == "POST"
                && request.header("content-type") == "application/x-www-form-urlencoded"
                && query.queryItemValue(QStringLiteral("v")) == QLatin1String("1")
                && query.queryItemValue(QStringLiteral("tid")) == QLatin1String("UA-48151623-42")
                && !query.queryItemValue(QStringLiteral("cid")).isEmpty()
                && (machineId.isEmpty()
                    || query.queryItemValue(QStringLiteral("cid"), QUrl::FullyDecoded) == machineId)
                && query.queryItemValue(QStringLiteral("t")) == QLatin1String("event")
                && query.queryItemValue(QStringLiteral("ec")) == QLatin1String("installerEvent")
                && query.queryItemValue(QStringLiteral("ev")) == QLatin1String("1");
            // Each entry is the ea and el fields joined by '/'. A request that lacks a required
            // field still appears, prefixed with "MALFORMED ", so an expected list fails to match
            // and shows which event was wrong.
            result << (wellFormed ? QString() : QStringLiteral("MALFORMED "))
                    + query.queryItemValue(QStringLiteral("ea")) + QLatin1Char('/')
                    + query.queryItemValue(QStringLiteral("el"));
        }
        return result;
    }

    // A registered installation with a desktop shortcut to its application.
    bool registerInstallation(const InstallTree &tree)
    {
        const QString exe = tree.root + QStringLiteral("/Kavro.exe");
        // InstallLocation names the tree root, which is the folder the confirmed uninstall
        // removes. DisplayIcon names the application inside it.
        setRegistryValue(QStringLiteral("InstallLocation"), tree.root);
        setRegistryValue(QStringLiteral("DisplayIcon"), exe);
        setRegistryValue(QStringLiteral("DisplayName"), QStringLiteral("Kavro Photo Editor"));
        return Shortcut::create(desktopEntry(), exe);
    }

    // Polls every 50 ms and returns false once timeoutMs (10 s by default) has passed.
    static bool waitUntilGone(const QString &path, int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        // A dangling symlink still counts as present, because exists follows links and would
        // report it gone.
        while (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            if (deadline.hasExpired())
                return false;
            // qWait processes events while waiting, so the local server can still take requests.
            QTest::qWait(50);
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        // The server runs for the whole test case, and every config.ini written later points at
        // its URL.
        QVERIFY(m_server.start());
        // The desktop folder may be missing in a fresh home directory, and the shortcut cannot be
        // created without it.
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
    }

    void init()
    {
        // Every test starts with the default handler, no recorded requests, no registry key, no
        // shortcut and no leftover script, so any later check for absence refers to this test's
        // own run.
        m_server.setHandler({});
        m_server.clearRequests();
        RegistryStore::removeProductKey();
        QFile::remove(desktopEntry());
        QFile::remove(scriptPath());
    }

    void confirmedUninstallRemovesTheInstallationAfterExit()
    {
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        QVERIFY(registerInstallation(tree));
        const QString program = placeProgram(tree.root);
        QVERIFY(!program.isEmpty());

        SetupRun run;
        QVERIFY(run.start(program, { QStringLiteral("--mode=uninstall") }));
        QCOMPARE(run.nextBox(), kConfirm);
        run.answer("Yes");
        QCOMPARE(run.nextBox(), kCompleted);
        // Until the program ends, nothing of the installation is deleted,
        // while the shortcut and the registry entry are already gone.
        QVERIFY(QFileInfo::exists(tree.root + QStringLiteral("/Kavro.exe")));
        QVERIFY(!QFileInfo::exists(desktopEntry()));
        QVERIFY(!QFileInfo::exists(RegistryStore::location()));
        // The removal script already exists while the last box is still open, so the deletion
        // waits until the program has exited.
        QVERIFY(QFileInfo::exists(scriptPath()));
        run.answer("OK");
        QCOMPARE(run.finish(), 0);

        // On failure, the message lists whatever is left under the root.
        QVERIFY2(waitUntilGone(tree.root), qPrintable(listTree(tree.root).join(QLatin1Char(','))));
        QVERIFY(waitUntilGone(scriptPath()));
        // Only the root goes; the sibling keep folder and the outside folder, each with its
        // keep.txt, survive.
        QCOMPARE(listTree(base.path()),
            (QStringList { QStringLiteral("Kavro Photo Editor keep/"),
                QStringLiteral("Kavro Photo Editor keep/keep.txt"), QStringLiteral("outside/"),
                QStringLiteral("outside/keep.txt") }));
        // Three milestones in order: the program's start, the start of the uninstall and its
        // finish.
        QCOMPARE(milestones(),
            (QStringList { QStringLiteral("uninstall/start_app_qelmarin"),
                QStringLiteral("install/start_uninstall_qelmarin"),
                QStringLiteral("install/finish_uninstall_qelmarin") }));
    }

    void refusalsLeaveEverythingInPlace_data()
    {
        // answers[i] is written after boxes[i] has been seen, so the two lists run in step.
        QTest::addColumn<QByteArrayList>("answers");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("appRuns");
        QTest::newRow("No") << QByteArrayList { "No" } << QStringList { kConfirm } << false;
        QTest::newRow("confirmation closed")
            << QByteArrayList { "close" } << QStringList { kConfirm } << false;
        // Answering Yes while the application runs brings up the running box instead of removing
        // anything.
        QTest::newRow("Quit while the application runs")
            << QByteArrayList { "Yes", "Quit" } << QStringList { kConfirm, kAppRunning } << true;
        QTest::newRow("application box closed")
            << QByteArrayList { "Yes", "close" } << QStringList { kConfirm, kAppRunning } << true;
    }

    void refusalsLeaveEverythingInPlace()
    {
        QFETCH(QByteArrayList, answers);
        QFETCH(QStringList, boxes);
        QFETCH(bool, appRuns);
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        QVERIFY(registerInstallation(tree));
        const QString program = placeProgram(tree.root);
        const QStringList before = listTree(base.path());
        RunningApp app;
        // The holder keeps running until app goes out of scope after the checks.
        if (appRuns)
            QVERIFY(app.start());

        SetupRun run;
        // With no arguments the program runs in uninstall mode, as the command-line tests show.
        QVERIFY(run.start(program, {}));
        for (int i = 0; i < answers.size(); ++i) {
            QCOMPARE(run.nextBox(), boxes[i]);
            run.answer(answers[i]);
        }
        QCOMPARE(run.finish(), 0);
        // The cancel milestone is sent after the last box, when no event
        // loop runs any more; it must still have been delivered.
        QCOMPARE(milestones(),
            (QStringList { QStringLiteral("uninstall/start_app_qelmarin"),
                QStringLiteral("uninstall/cancel_uninstall_qelmarin") }));
        // Every refusal keeps the registry entry, the shortcut and every file, and leaves no
        // removal script.
        QCOMPARE(registryValue(QStringLiteral("InstallLocation")), tree.root);
        QVERIFY(QFileInfo::exists(desktopEntry()));
        QVERIFY(!QFileInfo::exists(scriptPath()));
        QCOMPARE(listTree(base.path()), before);
    }

    void silentCollectorHoldsTheExitOnlyBriefly()
    {
        // Collector requests are held open forever, while other paths still get the default
        // answer.
        m_server.setHandler([](const HttpRequest &request) {
            kavro::test::HttpResponse response;
            response.neverAnswer = request.path.startsWith("/collect");
            return response;
        });
        QTemporaryDir bin;
        const QString program = placeProgramInInstallation(bin.path());
        SetupRun run;
        QVERIFY(run.start(program, {}));
        QCOMPARE(run.nextBox(), kConfirm);
        // The start milestone has reached the server before the answer, so the later milestones
        // are sent while that request still hangs.
        QVERIFY(m_server.waitForRequests(1, 5000));
        run.answer("No");
        // The last milestones get two seconds in all, then the program ends
        // (the bound here only guards against hanging for good).
        QCOMPARE(run.finish(15000), 0);
        // value(0) yields an empty string rather than an out-of-range access when nothing was
        // recorded.
        QCOMPARE(milestones().value(0), QStringLiteral("uninstall/start_app_qelmarin"));
    }

    void retryWaitsForTheApplicationToExit()
    {
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        QVERIFY(registerInstallation(tree));
        const QString program = placeProgram(tree.root);
        RunningApp app;
        QVERIFY(app.start());

        SetupRun run;
        QVERIFY(run.start(program, { QStringLiteral("--mode=uninstall") }));
        QCOMPARE(run.nextBox(), kConfirm);
        run.answer("Yes");
        QCOMPARE(run.nextBox(), kAppRunning);
        // Retry while the holder still runs shows the same box again and leaves the registration
        // alone.
        run.answer("Retry");
        QCOMPARE(run.nextBox(), kAppRunning); // still running: asked again
        QCOMPARE(registryValue(QStringLiteral("InstallLocation")), tree.root);
        // Once the holder has exited, the next Retry goes on to the removal.
        QVERIFY(app.stop());
        run.answer("Retry");
        QCOMPARE(run.nextBox(), kCompleted);
        run.answer("OK");
        QCOMPARE(run.finish(), 0);
        QVERIFY(waitUntilGone(tree.root));
        QVERIFY(waitUntilGone(scriptPath()));
        // The outside file is checked after the root is gone, which shows that the removal stayed
        // inside the root.
        QVERIFY(QFileInfo::exists(tree.outside + QStringLiteral("/keep.txt")));
        QCOMPARE(milestones(),
            (QStringList { QStringLiteral("uninstall/start_app_qelmarin"),
                QStringLiteral("install/start_uninstall_qelmarin"),
                QStringLiteral("install/finish_uninstall_qelmarin") }));
    }

    void unregisteredUninstallerRemovesOnlyAnInstallation_data()
    {
        QTest::addColumn<bool>("holdsApplication");
        QTest::newRow("own folder holds Kavro.exe: removed") << true;
        QTest::newRow("own folder without Kavro.exe (a Downloads folder): untouched") << false;
    }

    void unregisteredUninstallerRemovesOnlyAnInstallation()
    {
        // No InstallLocation: the program falls back to its own folder.
        QFETCH(bool, holdsApplication);
        QTemporaryDir base;
        InstallTree tree;
        // The root's name carries a quote, blanks and a '$', and exactly that folder must still be
        // removed, nothing more.
        QVERIFY(tree.create(base.path(), QStringLiteral("Downloads 'n' $tuff")));
        if (!holdsApplication)
            QVERIFY(QFile::remove(tree.root + QStringLiteral("/Kavro.exe")));
        // No registration is written and init removed the key, so the program's own folder is the
        // only candidate.
        const QString program = placeProgram(tree.root, QStringLiteral("kavro-setup"));
        const QStringList before = listTree(base.path());

        SetupRun run;
        QVERIFY(run.start(program, {}));
        if (holdsApplication) {
            QCOMPARE(run.nextBox(), kConfirm);
            run.answer("Yes");
            QCOMPARE(run.nextBox(), kCompleted);
            run.answer("OK");
            QCOMPARE(run.finish(), 0);
            QVERIFY(waitUntilGone(tree.root));
            QVERIFY(waitUntilGone(scriptPath()));
        QVERIFY(waitUntilGone(scriptPath()));
            QVERIFY(QFileInfo::exists(tree.sibling + QStringLiteral("/keep.txt")));
            QVERIFY(QFileInfo::exists(tree.outside + QStringLiteral("/keep.txt")));
            // These are the same three milestones as in a registered removal; only their count is
            // compared here.
            QCOMPARE(milestones().size(), 3);
        } else {
            // Nothing is installed there: nothing to confirm either.
            QCOMPARE(run.nextBox(), kNotInstalled);
            run.answer("OK");
            QCOMPARE(run.finish(), 0);
            // The program has ended without leaving a removal script, and a
            // script deletes itself only after it has removed the tree: so
            // the tree as it was means nothing was removed, now or later.
            QVERIFY(!QFileInfo::exists(scriptPath()));
            QCOMPARE(listTree(base.path()), before);
            QCOMPARE(milestones(),
                (QStringList { QStringLiteral("uninstall/start_app_qelmarin"),
                    QStringLiteral("uninstall/cancel_uninstall_qelmarin") }));
        }
    }

    void refusedByTheGuardSaysWhyAndRemovesNothing()
    {
        // Registered, but the folder holds no Kavro.exe (a folder of the
        // user's that the entry names).
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        QVERIFY(registerInstallation(tree));
        QVERIFY(QFile::remove(tree.root + QStringLiteral("/Kavro.exe")));
        QTemporaryDir bin;
        // The program sits in a folder of its own, so the registered root is the only candidate.
        const QString program = placeProgram(bin.path(), QStringLiteral("uninstall.exe"));
        const QStringList before = listTree(base.path());

        SetupRun run;
        QVERIFY(run.start(program, { QStringLiteral("--mode=uninstall") }));
        QCOMPARE(run.nextBox(), kConfirm);
        run.answer("Yes");
        // The box names the registered root, which arg fills in.
        QCOMPARE(run.nextBox(),
            QStringLiteral("Kavro Photo Editor Uninstall|Nothing was removed: %1 holds no Kavro.exe.|OK")
                .arg(tree.root));
        run.answer("OK");
        QCOMPARE(run.finish(), 0);
        QVERIFY(!QFileInfo::exists(scriptPath())); // no removal to come
        QCOMPARE(listTree(base.path()), before);
        QCOMPARE(registryValue(QStringLiteral("InstallLocation")), tree.root);
        QVERIFY(QFileInfo::exists(desktopEntry()));
        // The uninstall starts but ends in a cancel instead of a finish.
        QCOMPARE(milestones(),
            (QStringList { QStringLiteral("uninstall/start_app_qelmarin"),
                QStringLiteral("install/start_uninstall_qelmarin"),
                QStringLiteral("uninstall/cancel_uninstall_qelmarin") }));
    }

    void silentUninstallEndsWithItsOutcome_data()
    {
        QTest::addColumn<QString>("registered"); // "", "folder without Kavro.exe" or "gone"
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("result");
        // Both failures exit with 7. The last output line reports the outcome, and %1 in an
        // expected line is replaced by the tree root.
        QTest::newRow("nothing registered, none beside the program: not installed")
            << QString() << 7 << QStringLiteral("result failed not installed");
        QTest::newRow("refused by the guard: entry kept") << QStringLiteral(
            "folder without Kavro.exe") << 7 << QStringLiteral("result failed %1 holds no Kavro.exe");
        // A registered folder that no longer exists counts as success: the entry and the shortcut
        // are still removed.
        QTest::newRow("registered folder already gone: entry and shortcut removed")
            << QStringLiteral("gone") << 0 << QStringLiteral("result ok %1");
    }

    void silentUninstallEndsWithItsOutcome()
    {
        QFETCH(QString, registered);
        QFETCH(int, exitCode);
        QFETCH(QString, result);
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        // Kavro.exe is removed in every row, so no row leaves a removable installation.
        QVERIFY(QFile::remove(tree.root + QStringLiteral("/Kavro.exe")));
        if (!registered.isEmpty())
            QVERIFY(registerInstallation(tree));
        // In the "gone" row the root itself is deleted after registration.
        if (registered == QLatin1String("gone"))
            QVERIFY(QDir(tree.root).removeRecursively());
        QTemporaryDir bin;
        const QString program = placeProgram(bin.path(), QStringLiteral("uninstall.exe"));
        const QStringList before = listTree(base.path());

        // Runs without the driver: silent mode has to finish on its own within 30 seconds.
        QProcess run;
        run.start(program, { QStringLiteral("--mode=uninstall"), QStringLiteral("--silent") });
        QVERIFY(run.waitForFinished(30000));
        const QStringList lines
            = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(run.exitCode(), exitCode);
        // Only the last non-empty output line is compared, and the root is filled in only where
        // the expected text holds %1.
        QCOMPARE(lines.value(lines.size() - 1), result.contains(QLatin1String("%1")) ? result.arg(tree.root) : result);
        QVERIFY(!QFileInfo::exists(scriptPath())); // no removal to come
        QCOMPARE(listTree(base.path()), before);
        if (exitCode == 0) {
            QVERIFY(!QFileInfo::exists(RegistryStore::location()));
            QVERIFY(!QFileInfo::exists(desktopEntry()));
            QCOMPARE(milestones(),
                (QStringList { QStringLiteral("uninstall/start_app_qelmarin"),
                    QStringLiteral("install/start_uninstall_qelmarin"),
                    QStringLiteral("install/finish_uninstall_qelmarin") }));
        } else {
            // On failure the entry is untouched: it holds the root when one was registered and is
            // empty otherwise. The shortcut exists exactly when it was created.
            QCOMPARE(registryValue(QStringLiteral("InstallLocation")),
                registered.isEmpty() ? QString() : tree.root);
            QCOMPARE(QFileInfo::exists(desktopEntry()), !registered.isEmpty());
            QCOMPARE(milestones().first(), QStringLiteral("uninstall/start_app_qelmarin"));
            // Only the first and last milestones are fixed, since the rows may differ in what is
            // sent between them.
            QCOMPARE(milestones().last(), QStringLiteral("uninstall/cancel_uninstall_qelmarin"));
        }
    }

    void runningInstallerKeepsTheUninstallerOut()
    {
        QTemporaryDir bin;
        const QString program = placeProgramInInstallation(bin.path());
        SetupRun installer;
        QVERIFY(installer.start(program, { QStringLiteral("--mode=install") }));
        // Its start milestone follows the single-instance check, so from
        // here on it holds the marker (its wizard is open).
        const QDeadlineTimer deadline(15000);
        // Polls the collector until the installer's start milestone arrives or 15 s pass; on a
        // time-out, the comparison below fails.
        while (!milestones().contains(QStringLiteral("install/start_app_qelmarin")) && !deadline.hasExpired())
            QTest::qWait(50);
        QCOMPARE(milestones(), QStringList { QStringLiteral("install/start_app_qelmarin") });

        SetupRun uninstaller;
        // With no arguments this copy is an uninstaller, and it meets the marker held by the
        // installer.
        QVERIFY(uninstaller.start(program, {}));
        QCOMPARE(uninstaller.nextBox(), kUninstallerRunning);
        uninstaller.answer("OK");
        QCOMPARE(uninstaller.finish(), 0);
        // The refused uninstaller sent no milestone at all, not even its start.
        QCOMPARE(milestones(), QStringList { QStringLiteral("install/start_app_qelmarin") });

        ::kill(static_cast<pid_t>(installer.process.processId()), SIGKILL);
        // SIGKILL gives the installer no chance to clean up, and finish reports -1 for it.
        QCOMPARE(installer.finish(), -1);
        // A fresh run reaches the confirmation, so the killed installer's marker no longer blocks
        // it.
        SetupRun next;
        QVERIFY(next.start(program, {}));
        QCOMPARE(next.nextBox(), kConfirm);
        next.answer("No");
        QCOMPARE(next.finish(), 0);
    }

    void installerAndUninstallerExcludeEachOther()
    {
        QTemporaryDir bin;
        const QString program = placeProgramInInstallation(bin.path());
        SetupRun holder;
        QVERIFY(holder.start(program, {}));
        // This first copy stops at its confirmation box and keeps running.
        QCOMPARE(holder.nextBox(), kConfirm); // holds the marker from here on

        SetupRun installer;
        QVERIFY(installer.start(program, { QStringLiteral("--mode=install") }));
        // Install mode reports a running setup; the uninstall mode below reports a running
        // uninstaller, even with "--env=develop".
        QCOMPARE(installer.nextBox(), kSetupRunning);
        installer.answer("OK");
        QCOMPARE(installer.finish(), 0);

        SetupRun uninstaller;
        QVERIFY(uninstaller.start(
            program, { QStringLiteral("--mode=uninstall"), QStringLiteral("--env=develop") }));
        QCOMPARE(uninstaller.nextBox(), kUninstallerRunning);
        uninstaller.answer("OK");
        QCOMPARE(uninstaller.finish(), 0);

        // The refused copies sent nothing; only the holder's start arrived.
        QCOMPARE(milestones(), QStringList { QStringLiteral("uninstall/start_app_qelmarin") });

        // A holder that crashes leaves no marker behind.
        ::kill(static_cast<pid_t>(holder.process.processId()), SIGKILL);
        QCOMPARE(holder.finish(), -1);
        // Once the holder is killed, a new copy gets its confirmation as usual.
        SetupRun next;
        QVERIFY(next.start(program, {}));
        QCOMPARE(next.nextBox(), kConfirm);
        next.answer("No");
        QCOMPARE(next.finish(), 0);
    }
};

// The boxes belong to the child processes, so the test itself needs no GUI.
QTEST_GUILESS_MAIN(UninstallFlowTest)
#include "tst_uninstallflow.moc"
