/*
 * Drives the Installer singleton in this process: its machine id and stored entry, the default
 * install folder, the check for a running copy through a helper process that holds the running
 * marker, removal of shortcuts whose target is the registered executable, the text of the residual
 * uninstall script in batch and shell form, the guard that decides which folders may be removed,
 * uninstalling with and without an install manifest, and writeFile. initTestCase starts a local
 * HTTP server and points the telemetry collect address at it, so events can be read back from the
 * server's recorded requests after a flush. Before every test, init deletes the product key,
 * removes leftover shortcut files and clears those requests, so each test sees only its own entry,
 * shortcuts and events.
 */
#include "appconfig.h"
#include "cgastatistics.h"
#include "installer.h"
#include "installtree.h"
#include "registrystore.h"
#include "sandboxconfig.h"
#include "shortcut.h"
#include "testhttpserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using kavro::test::InstallTree;
using kavro::test::listTree;
using kavro::test::TestHttpServer;

// The Installer context, its registry entry and the uninstall procedure, in
// this process, against the sandboxed HOME and XDG folders of the test.
class InstallerTest : public QObject {
    Q_OBJECT

    TestHttpServer m_server;
    // Holds the config file and the folders created by the data rows for the whole run.
    QTemporaryDir m_work;
    // Set once in initTestCase and shared by every test, so each test must leave the singleton as
    // it found it, with init matched by cleanup.
    Installer *m_installer = nullptr;

    // Starts the stand-in application; true once it says it holds the running marker.
    static bool startHolder(QProcess &app)
    {
        // The helper's path is given as a compile-time string macro.
        app.start(QStringLiteral(KAVRO_APPHOLDER), {});
        // The helper prints HELD only after it has taken the marker, and keeps it until its
        // standard input closes, so the caller ends it with closeWriteChannel.
        return app.waitForStarted(5000) && app.waitForReadyRead(5000) && app.readLine().trimmed() == "HELD";
    }

    static QString registryValue(const QString &name)
    {
        // The product key is opened anew on every call, so the value read is the one on disk at
        // that moment.
        return RegistryStore::openProductKey()->value(name).toString();
    }

    static void setRegistryValue(const QString &name, const QString &value)
    {
        const auto settings = RegistryStore::openProductKey();
        settings->setValue(name, value);
        // sync writes the value out before the Installer reads the store.
        settings->sync();
    }

    static QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }
    static QString applications()
    {
        return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    }

    // A text that ends with the terminator splits into one extra empty element, which is dropped;
    // for example "a\r\nb\r\n" gives a and b rather than a, b and an empty line.
    static QStringList split(const QString &text, const QString &terminator)
    {
        QStringList lines = text.split(terminator);
        if (lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Creates an empty file, or empties an existing one; the result only reports whether the file
    // could be opened for writing.
    static bool touch(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }

    // Gives the ea and el fields of each recorded request body joined by a slash, in the order the
    // requests arrived.
    QStringList labelsAndActions() const
    {
        QStringList result;
        for (const auto &request : m_server.requests()) {
            const QUrlQuery query(QString::fromUtf8(request.body));
            result << query.queryItemValue(QStringLiteral("ea")) + QLatin1Char('/')
                    + query.queryItemValue(QStringLiteral("el"));
        }
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_work.isValid());
        // The config file sets the telemetry collect address to the server's /collect path, so
        // every event the program sends reaches this test.
        QVERIFY(kavro::test::useConfigFile(m_work.filePath(QStringLiteral("config.ini")),
            "[telemetry]\ncollect_url=" + m_server.url(QStringLiteral("/collect")).toEncoded() + "\n"));
        m_installer = Installer::instance();
        // instance must return the same pointer on every call.
        QVERIFY(m_installer == Installer::instance());
        // Both folders are created up front because the shortcut tests write into them directly.
        QVERIFY(QDir().mkpath(desktop()));
        QVERIFY(QDir().mkpath(applications()));
    }

    void init()
    {
        // Every test starts with no stored entry, so values such as the install location, the
        // executable and the machine id come only from the test itself.
        RegistryStore::removeProductKey();
        // Shortcuts left by a test that failed half-way would confuse the next.
        for (const QString &folder : { desktop(), applications() }) {
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(folder + QLatin1Char('/') + name);
        }
        // Requests from earlier tests are dropped, so counts and lists of events below cover one
        // test only.
        m_server.clearRequests();
    }

    void initResolvesAndStoresTheMachineId()
    {
        // init with no stored entry takes the system's machine id, or makes a new one when the
        // system has none, and stores it.
        m_installer->init();
        const QString systemId = QString::fromUtf8(QSysInfo::machineUniqueId());
        const QString stored = registryValue(QStringLiteral("MachineID"));
        // With no system id, the stored value must be a lower-case UUID in braces, in 8-4-4-4-12
        // groups of hex digits.
        if (systemId.isEmpty()) {
            // No machine id file (a bare container): a fresh braced UUID.
            QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}$"))
                        .match(stored)
                        .hasMatch());
        } else {
            QCOMPARE(stored, systemId);
        }
        // readMachineId gives back exactly what init stored.
        QCOMPARE(m_installer->readMachineId(), stored);
        m_installer->cleanup();
    }

    void storedMachineIdIsKept()
    {
        setRegistryValue(QStringLiteral("MachineID"), QStringLiteral("{kept-id}"));
        // A machine id already stored is kept by init instead of being replaced by the system's.
        m_installer->init();
        QCOMPARE(registryValue(QStringLiteral("MachineID")), QStringLiteral("{kept-id}"));
        m_installer->cleanup();
        // The event is sent after cleanup and still carries the stored id in its cid field, which
        // the test reads fully decoded because the braces are percent-encoded in the body.
        CGAStatistics::instance()->sendEvent(
            QStringLiteral("installerEvent"), QStringLiteral("install"), QStringLiteral("probe"), 1);
        QVERIFY(CGAStatistics::instance()->flush(5000));
        // Exactly one request is expected: init cleared the earlier ones and this test sends one
        // event.
        QCOMPARE(m_server.requestCount(), 1);
        const QUrlQuery query(QString::fromUtf8(m_server.requests().first().body));
        QCOMPARE(
            query.queryItemValue(QStringLiteral("cid"), QUrl::FullyDecoded), QStringLiteral("{kept-id}"));
        // The tracking id is compared as a fixed string.
        QCOMPARE(query.queryItemValue(QStringLiteral("tid")), QStringLiteral("UA-48151623-42"));
    }

    void registryValuesRoundTripAndGoTogether()
    {
        m_installer->writeInstallLocation(QStringLiteral("/opt/Kavro Photo Editor"));
        m_installer->writeUninstallString(
            QStringLiteral("/opt/Kavro Photo Editor/uninstall.exe --mode=uninstall"));
        m_installer->writeMachineId(QStringLiteral("id"));
        QCOMPARE(m_installer->readInstallLocation(), QStringLiteral("/opt/Kavro Photo Editor"));
        QCOMPARE(registryValue(QStringLiteral("UninstallString")),
            QStringLiteral("/opt/Kavro Photo Editor/uninstall.exe --mode=uninstall"));
        // The values are written to one store file, which exists once any value has been set.
        QVERIFY(QFile::exists(RegistryStore::location()));
        // Removing the entry clears every value together and deletes the store file, not only the
        // install location.
        m_installer->removeUninstallEntry();
        QCOMPARE(m_installer->readInstallLocation(), QString());
        QCOMPARE(m_installer->readMachineId(), QString());
        QCOMPARE(m_installer->readDisplayIcon(), QString());
        QVERIFY(!QFile::exists(RegistryStore::location()));
    }

    void defaultInstallPathPrefersTheRegisteredLocation()
    {
        const QString gone = m_work.filePath(QStringLiteral("gone/Kavro"));
        setRegistryValue(QStringLiteral("InstallLocation"), gone);
        // A registered location is returned even though the folder does not exist, and it is not
        // created.
        QCOMPARE(m_installer->defaultInstallPath(), gone);
        QVERIFY(!QFileInfo::exists(gone));
    }

    void defaultInstallPathCreatesTheFolderUnderHome()
    {
        // With nothing registered, the default is a fixed folder name under the home folder,
        // returned with native separators and created on disk.
        const QString expected = QDir::home().filePath(QStringLiteral("Kavro Photo Editor"));
        QDir(expected).removeRecursively();
        QCOMPARE(m_installer->defaultInstallPath(), QDir::toNativeSeparators(expected));
        QVERIFY(QFileInfo(expected).isDir());
    }

    void appInstalledMeansKavroExeInTheFolder()
    {
        QTemporaryDir dir;
        // The check needs only an empty file of the executable's name in the folder.
        QVERIFY(!m_installer->isAppInstalled(dir.path()));
        QVERIFY(touch(dir.filePath(QStringLiteral("Kavro.exe"))));
        QVERIFY(m_installer->isAppInstalled(dir.path()));
    }

    void appRunningWhileAnotherProcessHoldsTheMarker()
    {
        // Nothing holds the marker yet, so the result must be false before the helper starts.
        QVERIFY(!m_installer->isAppRunning());
        QProcess app;
        QVERIFY(startHolder(app));
        QVERIFY(m_installer->isAppRunning());
        // Asking twice while the helper holds the marker must give the same answer, so one probe
        // must not disturb the next.
        QVERIFY(m_installer->isAppRunning());
        app.closeWriteChannel();
        QVERIFY(app.waitForFinished(5000));
        // Exit code 0 shows the helper released the marker normally after its input closed.
        QCOMPARE(app.exitCode(), 0);
        // Our own probe segment must go each time, or we would see ourselves.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!m_installer->isAppRunning());
    }

    void crashedApplicationDoesNotCountAsRunning()
    {
        QProcess app;
        QVERIFY(startHolder(app));
        QVERIFY(m_installer->isAppRunning());
        // Killed, it cannot remove its segment; nobody is attached any more.
        app.kill();
        QVERIFY(app.waitForFinished(5000));
        // Asking twice shows the stale marker is not taken for a running copy on either call.
        QVERIFY(!m_installer->isAppRunning());
        QVERIFY(!m_installer->isAppRunning());
        // And a new copy of the application can mark itself again.
        QProcess again;
        // A new helper must be able to take the marker after the killed one, and it must be seen
        // as running again.
        QVERIFY(startHolder(again));
        QVERIFY(m_installer->isAppRunning());
        again.closeWriteChannel();
        QVERIFY(again.waitForFinished(5000));
        QVERIFY(!m_installer->isAppRunning());
    }

    void uncheckableMarkerCountsAsRunning()
    {
        // The guard semaphore cannot be used (its key file's folder is a
        // file): the uninstaller must not take that for "not running".
        const QByteArray saved = qgetenv("TMPDIR");
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath(QStringLiteral("plain file"));
        QVERIFY(touch(notAFolder));
        // TMPDIR is pointed at a plain file for the duration of one probe only.
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        const bool running = m_installer->isAppRunning();
        // The variable is restored before QVERIFY, because a failing QVERIFY returns at once and
        // would leave the variable pointed at the file for the tests that follow.
        qputenv("TMPDIR", saved);
        QVERIFY(running);
        // Once TMPDIR is back, the same probe must report that nothing is running.
        QVERIFY(!m_installer->isAppRunning());
    }

    // Only files ending in .desktop in the desktop and applications folders whose target equals
    // the registered DisplayIcon exactly are removed; a target that differs only in letter case,
    // another target, or a file with another extension is left in place.
    void shortcutsToTheApplicationAreRemoved()
    {
        const QString target = QStringLiteral("/opt/Kavro Photo Editor/Kavro.exe");
        setRegistryValue(QStringLiteral("DisplayIcon"), target);
        QVERIFY(Shortcut::create(desktop() + QStringLiteral("/Kavro.desktop"), target));
        QVERIFY(Shortcut::create(desktop() + QStringLiteral("/Photo editor.desktop"), target));
        QVERIFY(
            Shortcut::create(desktop() + QStringLiteral("/Other.desktop"), QStringLiteral("/usr/bin/gimp")));
        QVERIFY(Shortcut::create(desktop() + QStringLiteral("/Case.desktop"),
            QStringLiteral("/opt/kavro photo editor/Kavro.exe")));
        QVERIFY(Shortcut::create(desktop() + QStringLiteral("/Kavro.txt"), target)); // not a shortcut file
        QVERIFY(Shortcut::create(applications() + QStringLiteral("/Kavro.desktop"), target));
        m_installer->removeShortcut();
        QCOMPARE(QDir(desktop()).entryList(QDir::Files, QDir::Name),
            (QStringList { QStringLiteral("Case.desktop"), QStringLiteral("Kavro.txt"),
                QStringLiteral("Other.desktop") }));
        QVERIFY(!QFile::exists(applications() + QStringLiteral("/Kavro.desktop")));
        // The kept shortcuts are removed so later tests see an empty desktop.
        for (const QString &name : QDir(desktop()).entryList(QDir::Files))
            QFile::remove(desktop() + QLatin1Char('/') + name);
    }

    // init removed the stored entry, so there is no DisplayIcon to match, and neither the empty
    // file nor the shortcut to an executable is removed.
    void withoutDisplayIconNoShortcutIsRemoved()
    {
        QVERIFY(touch(desktop() + QStringLiteral("/Broken.desktop"))); // unreadable: empty target
        QVERIFY(Shortcut::create(
            desktop() + QStringLiteral("/Kavro.desktop"), QStringLiteral("/opt/K/Kavro.exe")));
        m_installer->removeShortcut();
        QCOMPARE(QDir(desktop()).entryList(QDir::Files, QDir::Name),
            (QStringList { QStringLiteral("Broken.desktop"), QStringLiteral("Kavro.desktop") }));
        QFile::remove(desktop() + QStringLiteral("/Broken.desktop"));
        QFile::remove(desktop() + QStringLiteral("/Kavro.desktop"));
    }

    // Three empty files are planted, two at the top and one in a plugins subfolder, to fix the
    // batch script's exact text.
    void batchTextOfTheExampleLineByLine()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("plugins"))));
        for (const char *name : { "a.dll", "b.dll", "plugins/c.dll" })
            QVERIFY(touch(dir.filePath(QLatin1String(name))));
        // The root part of each path goes through toNativeSeparators, while the rest of the path
        // keeps '/'.
        const QString root = QDir::toNativeSeparators(dir.path());
        const QString script = QStringLiteral("/tmp/kavro-uninstall.bat");
        const QString text = m_installer->residualScriptText(
            dir.path(), script, ResidualScript(ResidualScript::Form::Batch));
        // The expected order is a one-second pause, files of the top folder in descending name
        // order (b.dll before a.dll), then files of each subfolder, the recursive removal of each
        // subfolder (with two spaces before /s), the root itself, and last the script deleting
        // itself.
        const QStringList expected {
            QStringLiteral("TIMEOUT /T 1 "),
            QStringLiteral("del \"%1/b.dll\" /q /f ").arg(root),
            QStringLiteral("del \"%1/a.dll\" /q /f ").arg(root),
            QStringLiteral("del \"%1/plugins/c.dll\" /q /f ").arg(root),
            QStringLiteral("rmdir \"%1/plugins\"  /s /q ").arg(root),
            QStringLiteral("rmdir \"%1\" /s /q ").arg(root),
            QStringLiteral("del \"%1\" /q /f ").arg(script),
        };
        // Every line ends with a space and CRLF, including the last one, and no bare LF may appear
        // anywhere in the text.
        QVERIFY(text.endsWith(QStringLiteral(" \r\n")));
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
        const QStringList lines = split(text, QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(lines[i], expected[i]);
    }

    // The tree mixes upper- and lower-case names, hidden entries, a nested folder, a link to a
    // folder outside the tree and a link to a file, to fix the order and the skips of
    // collectRemoveCommands.
    void walkOrderAndWhatItSkips()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("B/inner"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral(".hiddendir"))));
        for (const char *name : { "a.txt", "b.txt", "c.txt", "C.txt", ".hidden", "B/inner/z" })
            QVERIFY(touch(dir.filePath(QLatin1String(name))));
        // The folder link points at the test's work folder, so following it would add lines for
        // files outside the tree.
        QVERIFY(QFile::link(m_work.path(), dir.filePath(QStringLiteral("dirlink"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("c.txt")), dir.filePath(QStringLiteral("filelink"))));
        QStringList files;
        QStringList dirs;
        // The shell form is used only to build lines; the expected lists are built with the same
        // removeFileLine and removeSubdirLine calls.
        const ResidualScript sh(ResidualScript::Form::Shell);
        // Files and folders are gathered into two separate lists; within files, the files of a
        // folder come before those of its subfolders.
        m_installer->collectRemoveCommands(dir.path(), files, dirs, sh);
        const QString root = dir.path();
        // Descending by name, code unit by code unit: lower case sorts after
        // upper case. Hidden entries and links get no line of their own.
        QCOMPARE(files,
            (QStringList { sh.removeFileLine(root + QStringLiteral("/c.txt")),
                sh.removeFileLine(root + QStringLiteral("/b.txt")),
                sh.removeFileLine(root + QStringLiteral("/a.txt")),
                sh.removeFileLine(root + QStringLiteral("/C.txt")),
                sh.removeFileLine(root + QStringLiteral("/B/inner/z")) }));
        // Subfolders come in the same descending code-unit order, a before B, and a parent is
        // listed before its child.
        QCOMPARE(dirs,
            (QStringList { sh.removeSubdirLine(root + QStringLiteral("/a")),
                sh.removeSubdirLine(root + QStringLiteral("/B")),
                sh.removeSubdirLine(root + QStringLiteral("/B/inner")) }));
    }

    // InstallTree builds the installation root next to a sibling whose name starts with the same
    // words and an outside folder, each holding keep.txt; the script must remove only the root and
    // itself.
    void shellScriptRemovesExactlyTheInstallation()
    {
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        const QString script = base.filePath(QStringLiteral("kavro-uninstall.sh"));
        const ResidualScript sh(ResidualScript::Form::Shell);
        // encode returns an empty optional when the text cannot be encoded; here it must succeed.
        const std::optional<QByteArray> bytes
            = sh.encode(m_installer->residualScriptText(tree.root, script, sh));
        QVERIFY(bytes);
        QVERIFY(m_installer->writeFile(*bytes, script));
        QProcess run;
        // The script is run in a real shell and must exit with 0 and write nothing to standard
        // error.
        run.start(QStringLiteral("/bin/sh"), { script });
        QVERIFY(run.waitForFinished(15000));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(run.readAllStandardError()), QString());
        QVERIFY(!QFileInfo::exists(tree.root));
        QVERIFY(!QFileInfo::exists(script));
        // Only the two siblings remain; the sibling whose name starts like the root shows that the
        // root path is not matched by prefix.
        QCOMPARE(listTree(base.path()),
            (QStringList { QStringLiteral("Kavro Photo Editor keep/"),
                QStringLiteral("Kavro Photo Editor keep/keep.txt"), QStringLiteral("outside/"),
                QStringLiteral("outside/keep.txt") }));
    }

    // Only a real installation folder may be removed; home, its parent, the root folder and each
    // standard user folder are refused even with the executable planted in them, and a folder
    // without it or a missing folder is refused too.
    void removableInstallDir_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("plantExe");
        QTest::addColumn<bool>("removable");
        QTest::newRow("installation") << m_work.filePath(QStringLiteral("install")) << true << true;
        QTest::newRow("folder without Kavro.exe")
            << m_work.filePath(QStringLiteral("downloads-like")) << false << false;
        QTest::newRow("missing folder") << m_work.filePath(QStringLiteral("missing")) << false << false;
        QTest::newRow("home") << QDir::homePath() << true << false;
        QTest::newRow("ancestor of home") << QFileInfo(QDir::homePath()).absolutePath() << false << false;
        QTest::newRow("root") << QStringLiteral("/") << false << false;
        const QList<QPair<const char *, QStandardPaths::StandardLocation>> folders {
            { "Desktop", QStandardPaths::DesktopLocation },
            { "Documents", QStandardPaths::DocumentsLocation },
            { "Downloads", QStandardPaths::DownloadLocation },
            { "Pictures", QStandardPaths::PicturesLocation }, { "Music", QStandardPaths::MusicLocation },
            { "Videos", QStandardPaths::MoviesLocation }
        };
        for (const auto &folder : folders)
            QTest::newRow(folder.first) << QStandardPaths::writableLocation(folder.second) << true << false;
    }

    void removableInstallDir()
    {
        QFETCH(QString, dir);
        QFETCH(bool, plantExe);
        QFETCH(bool, removable);
        const QString exe = QDir(dir).filePath(QStringLiteral("Kavro.exe"));
        if (plantExe) {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(touch(exe));
        } else if (dir.startsWith(m_work.path()) && !dir.endsWith(QStringLiteral("missing"))) {
            QVERIFY(QDir().mkpath(dir));
        }
        // The folder test must hold even with Kavro.exe planted in it.
        const bool result = Installer::isRemovableInstallDir(dir);
        if (plantExe)
            QFile::remove(exe);
        QCOMPARE(result, removable);
    }

    // With no manifest in the tree, uninstall removes the shortcut and the stored entry, records
    // the folder, and writes a shell script to the temporary folder that will remove the whole
    // root later.
    void uninstallRemovesEntryAndShortcutsAndWritesTheScript()
    {
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        const QString exe = tree.root + QStringLiteral("/Kavro.exe");
        setRegistryValue(QStringLiteral("InstallLocation"), tree.root);
        setRegistryValue(QStringLiteral("DisplayIcon"), exe);
        setRegistryValue(QStringLiteral("MachineID"), QStringLiteral("m"));
        QVERIFY(Shortcut::create(desktop() + QStringLiteral("/Kavro.desktop"), exe));
        const QStringList before = listTree(base.path());

        m_installer->uninstall();

        QVERIFY(!QFile::exists(desktop() + QStringLiteral("/Kavro.desktop")));
        QVERIFY(!QFile::exists(RegistryStore::location()));
        QCOMPARE(m_installer->uninstallDirectory(), tree.root);
        const QString script = QDir::temp().absoluteFilePath(QStringLiteral("kavro-uninstall.sh"));
        QCOMPARE(m_installer->residualScript(), script);
        QFile file(script);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The script first waits one second, and ends by removing the quoted root recursively and
        // then the script itself.
        QVERIFY(text.startsWith(QStringLiteral("#!/bin/sh\nsleep 1\n")));
        QVERIFY(text.endsWith(QStringLiteral("rm -rf -- ") + ResidualScript::shellQuote(tree.root)
            + QStringLiteral("\nrm -f -- ") + ResidualScript::shellQuote(script) + QStringLiteral("\n")));
        // Nothing is deleted before the program ends.
        QCOMPARE(listTree(base.path()), before);
        // Exactly two events are expected: one as the uninstall starts and one as it finishes.
        QVERIFY(CGAStatistics::instance()->flush(5000));
        QCOMPARE(labelsAndActions(),
            (QStringList { QStringLiteral("install/start_uninstall_qelmarin"),
                QStringLiteral("install/finish_uninstall_qelmarin") }));
        // The script is removed by hand because it was never run.
        QFile::remove(script);
    }

    // The tree is complete except for the executable, so the guard must refuse the folder.
    void uninstallOfAFolderWithoutTheApplicationIsRefused()
    {
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        QVERIFY(QFile::remove(tree.root + QStringLiteral("/Kavro.exe")));
        setRegistryValue(QStringLiteral("InstallLocation"), tree.root);
        QVERIFY(
            Shortcut::create(desktop() + QStringLiteral("/Kavro.desktop"), tree.root + QStringLiteral("/x")));
        setRegistryValue(QStringLiteral("DisplayIcon"), tree.root + QStringLiteral("/x"));
        const QString script = QDir::temp().absoluteFilePath(QStringLiteral("kavro-uninstall.sh"));
        // A script left by an earlier test is removed first, so its absence below shows that none
        // was written.
        QFile::remove(script);
        const QStringList before = listTree(base.path());
        const Installer::UninstallResult result = Installer::instance()->uninstall();
        QCOMPARE(result.status, Installer::UninstallResult::Status::Refused);
        // The reason is the root path followed by a fixed text naming the missing executable.
        QCOMPARE(result.reason, tree.root + QStringLiteral(" holds no Kavro.exe"));
        QVERIFY(!QFile::exists(script));
        QVERIFY(m_installer->residualScript().isEmpty());
        // Nothing is removed, not even the entry or the shortcut.
        QCOMPARE(m_installer->readInstallLocation(), tree.root);
        QVERIFY(QFile::exists(desktop() + QStringLiteral("/Kavro.desktop")));
        QCOMPARE(listTree(base.path()), before);
        QVERIFY(CGAStatistics::instance()->flush(5000));
        // Only the start event is sent when the uninstall is refused.
        QCOMPARE(labelsAndActions(), QStringList { QStringLiteral("install/start_uninstall_qelmarin") });
        QFile::remove(desktop() + QStringLiteral("/Kavro.desktop"));
    }

    // Builds an installation whose manifest records folders, files, links and shortcuts, adds
    // things the manifest does not record, and checks that uninstall removes only the recorded
    // items and reports the others as kept.
    void manifestUninstallRemovesExactlyTheRecordedItems()
    {
        QTemporaryDir base;
        const QString root = base.filePath(QStringLiteral("Kavro Photo Editor"));
        const QString outside = base.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(touch(outside + QStringLiteral("/keep.txt")));
        InstallManifest manifest;
        for (const char *folder : { "plugins", "plugins/deep", "locked", "Resources" }) {
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(folder)));
            manifest.addFolder(QLatin1String(folder));
        }
        // The names include the manifest itself, a hidden file, and a name with an apostrophe and
        // a dollar sign that the script must quote.
        for (const char *file : { "Kavro.exe", "uninstall.exe", "install.manifest", "Resources/Config.ini",
                 "plugins/a.dll", "plugins/deep/b.dll", "locked/data.bin", ".hidden", "it's $HOME.txt" }) {
            QVERIFY(touch(root + QLatin1Char('/') + QLatin1String(file)));
            manifest.addFile(QLatin1String(file));
        }
        // Both recorded links must be removed as links; the second points outside the
        // installation, and the outside file must survive.
        QVERIFY(QFile::link(QStringLiteral("Kavro.exe"), root + QStringLiteral("/kavro")));
        manifest.addLink(QStringLiteral("kavro"));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/plugins/outside")));
        manifest.addLink(QStringLiteral("plugins/outside"));
        // A recorded file that no longer exists must not stop the uninstall.
        manifest.addFile(QStringLiteral("recorded but gone.dll"));
        // What the user added: a file at the top, one in a folder of the
        // package, a folder of their own, a link, and a folder where the
        // package had a file.
        for (const char *file : { "notes.txt", "plugins/deep/mine.txt", "my stuff/x.txt" }) {
            QVERIFY(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + QLatin1String(file)).absolutePath()));
            QVERIFY(touch(root + QLatin1Char('/') + QLatin1String(file)));
        }
        QVERIFY(QFile::link(outside, root + QStringLiteral("/my link")));
        manifest.addFile(QStringLiteral("was a file"));
        // A folder now stands where the manifest records a file; it is kept, not removed as that
        // file.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/was a file")));
        // A read-only folder of the package (the script makes it writable).
        QVERIFY(QFile::setPermissions(root + QStringLiteral("/locked"),
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
        const QString exe = root + QStringLiteral("/Kavro.exe");
        // The shortcuts: recorded ones go, unless the record was changed to
        // point at something else; a matching one the installation did not
        // make stays.
        const QString recorded = desktop() + QStringLiteral("/Kavro.desktop");
        const QString foreign = desktop() + QStringLiteral("/Mine.desktop");
        const QString tampered = desktop() + QStringLiteral("/Editor.desktop");
        QVERIFY(Shortcut::create(recorded, exe));
        QVERIFY(Shortcut::create(foreign, exe));
        // The tampered shortcut is recorded but now points elsewhere, and the recorded outside
        // file is not a shortcut at all; both must stay, as must the unrecorded shortcut to the
        // executable.
        QVERIFY(Shortcut::create(tampered, QStringLiteral("/usr/bin/gimp")));
        manifest.addShortcut(recorded);
        manifest.addShortcut(tampered);
        manifest.addShortcut(outside + QStringLiteral("/keep.txt"));
        // The manifest is written into the root under the name that uninstall reads.
        QVERIFY(manifest.write(root, root + QStringLiteral("/install.manifest")));
        setRegistryValue(QStringLiteral("InstallLocation"), root);
        setRegistryValue(QStringLiteral("DisplayIcon"), exe);

        const Installer::UninstallResult result = m_installer->uninstall();
        QCOMPARE(result.status, Installer::UninstallResult::Status::Removed);
        QCOMPARE(result.directory, root);
        // Kept paths are sorted before comparing, since the order of result.kept is not fixed
        // here; an unrecorded folder is reported as a whole, not by the files inside it.
        QStringList kept = result.kept;
        kept.sort();
        QCOMPARE(kept,
            (QStringList { root + QStringLiteral("/my link"), root + QStringLiteral("/my stuff"),
                root + QStringLiteral("/notes.txt"), root + QStringLiteral("/plugins/deep/mine.txt"),
                root + QStringLiteral("/was a file") }));
        // The entry and the recorded shortcut are gone before the script runs, while the tampered
        // shortcut, the unrecorded one and the outside file remain.
        QVERIFY(!QFile::exists(RegistryStore::location()));
        QVERIFY(!QFile::exists(recorded));
        QVERIFY(QFile::exists(foreign));
        QVERIFY(QFile::exists(tampered));
        QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));

        QProcess run;
        // Running the script removes the recorded items and the script itself, leaving only the
        // kept items and the folders that still hold them.
        run.start(QStringLiteral("/bin/sh"), { m_installer->residualScript() });
        QVERIFY(run.waitForFinished(15000));
        QCOMPARE(run.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(m_installer->residualScript()));
        QCOMPARE(listTree(base.path()),
            (QStringList { QStringLiteral("Kavro Photo Editor/"),
                QStringLiteral("Kavro Photo Editor/my link"), QStringLiteral("Kavro Photo Editor/my stuff/"),
                QStringLiteral("Kavro Photo Editor/my stuff/x.txt"),
                QStringLiteral("Kavro Photo Editor/notes.txt"), QStringLiteral("Kavro Photo Editor/plugins/"),
                QStringLiteral("Kavro Photo Editor/plugins/deep/"),
                QStringLiteral("Kavro Photo Editor/plugins/deep/mine.txt"),
                QStringLiteral("Kavro Photo Editor/was a file/"), QStringLiteral("outside/"),
                QStringLiteral("outside/keep.txt") }));
        QFile::remove(foreign);
        QFile::remove(tampered);
    }

    // Fixes the exact batch lines for a manifest with two nested folders and two files, plus one
    // unrecorded file.
    void manifestScriptLinesInOrder()
    {
        QTemporaryDir base;
        const QString root = base.path();
        QVERIFY(QDir().mkpath(root + QStringLiteral("/a/b")));
        QVERIFY(touch(root + QStringLiteral("/a/b/c.dll")));
        QVERIFY(touch(root + QStringLiteral("/Kavro.exe")));
        QVERIFY(touch(root + QStringLiteral("/user.txt")));
        InstallManifest manifest;
        manifest.addFolder(QStringLiteral("a"));
        manifest.addFolder(QStringLiteral("a/b"));
        manifest.addFile(QStringLiteral("a/b/c.dll"));
        manifest.addFile(QStringLiteral("Kavro.exe"));
        const ResidualScript bat(ResidualScript::Form::Batch);
        QStringList kept;
        const QString script = QStringLiteral("/tmp/kavro-uninstall.bat");
        const QString text = m_installer->manifestScriptText(manifest, root, script, bat, &kept);
        const QString dir = QDir::toNativeSeparators(root);
        // After the pause, read-only flags are cleared on the root and then on recorded folders
        // deepest first; recorded files are deleted in manifest order with /a, folders and then
        // the root are removed deepest first without /s, so a folder that still holds kept items
        // stays, and the script deletes itself last.
        QCOMPARE(split(text, QStringLiteral("\r\n")),
            (QStringList { QStringLiteral("TIMEOUT /T 1 "), QStringLiteral("attrib -r \"%1\" ").arg(dir),
                QStringLiteral("attrib -r \"%1/a/b\" ").arg(dir),
                QStringLiteral("attrib -r \"%1/a\" ").arg(dir),
                QStringLiteral("del \"%1/a/b/c.dll\" /a /q /f ").arg(dir),
                QStringLiteral("del \"%1/Kavro.exe\" /a /q /f ").arg(dir),
                QStringLiteral("rmdir \"%1/a/b\" ").arg(dir), QStringLiteral("rmdir \"%1/a\" ").arg(dir),
                QStringLiteral("rmdir \"%1\" ").arg(dir), QStringLiteral("del \"%1\" /q /f ").arg(script) }));
        // The unrecorded file is reported with the root part in native separators.
        QCOMPARE(kept, QStringList { dir + QStringLiteral("/user.txt") });
    }

    // Rows pair a file planted under the folder with the registered DisplayIcon; only an existing
    // file of the executable's name, registered and inside the folder, makes it removable, even
    // one level down in bin.
    void guardAcceptsTheRegisteredExecutableInsideTheFolder_data()
    {
        QTest::addColumn<QString>("exeInside");
        QTest::addColumn<QString>("displayIcon");
        QTest::addColumn<bool>("removable");
        QTest::newRow("bin/Kavro.exe registered")
            << QStringLiteral("bin/Kavro.exe") << QStringLiteral("bin/Kavro.exe") << true;
        QTest::newRow("bin/Kavro.exe, nothing registered")
            << QStringLiteral("bin/Kavro.exe") << QString() << false;
        QTest::newRow("registered executable missing")
            << QString() << QStringLiteral("bin/Kavro.exe") << false;
        QTest::newRow("registered file of another name")
            << QStringLiteral("bin/Other.exe") << QStringLiteral("bin/Other.exe") << false;
        QTest::newRow("registered executable outside")
            << QStringLiteral("../elsewhere/Kavro.exe") << QStringLiteral("../elsewhere/Kavro.exe") << false;
    }

    void guardAcceptsTheRegisteredExecutableInsideTheFolder()
    {
        QFETCH(QString, exeInside);
        QFETCH(QString, displayIcon);
        QFETCH(bool, removable);
        QTemporaryDir base;
        const QString root = base.filePath(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(root));
        if (!exeInside.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + exeInside).absolutePath()));
            QVERIFY(touch(root + QLatin1Char('/') + exeInside));
        }
        // An empty DisplayIcon column passes an empty string; otherwise the path is joined to the
        // root, so the "../" row points outside it.
        const QString icon = displayIcon.isEmpty() ? QString() : root + QLatin1Char('/') + displayIcon;
        QCOMPARE(Installer::isRemovableInstallDir(root, icon), removable);
        // Every refused folder must come with a reason text.
        if (!removable)
            QVERIFY(!Installer::removalRefusal(root, icon).isEmpty());
    }

    // The registered folder never existed, so there is nothing to remove on disk, but the entry
    // and the shortcut still go.
    void registeredFolderAlreadyGoneLeavesNoEntry()
    {
        QTemporaryDir base;
        const QString gone = base.filePath(QStringLiteral("gone"));
        setRegistryValue(QStringLiteral("InstallLocation"), gone);
        setRegistryValue(QStringLiteral("DisplayIcon"), gone + QStringLiteral("/Kavro.exe"));
        QVERIFY(Shortcut::create(
            desktop() + QStringLiteral("/Kavro.desktop"), gone + QStringLiteral("/Kavro.exe")));
        const Installer::UninstallResult result = m_installer->uninstall();
        QCOMPARE(result.status, Installer::UninstallResult::Status::FolderGone);
        // FolderGone counts as success, and no script is written.
        QVERIFY(result.succeeded());
        QVERIFY(!QFile::exists(RegistryStore::location()));
        QVERIFY(!QFile::exists(desktop() + QStringLiteral("/Kavro.desktop")));
        QVERIFY(m_installer->residualScript().isEmpty());
        QVERIFY(!QFileInfo::exists(gone));
    }

    void unreadableManifestRefusesTheUninstall()
    {
        QTemporaryDir base;
        InstallTree tree;
        QVERIFY(tree.create(base.path()));
        QFile manifest(tree.root + QStringLiteral("/install.manifest"));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        // The only manifest line names a path that climbs out of the root.
        manifest.write("file ../outside/keep.txt\n");
        manifest.close();
        setRegistryValue(QStringLiteral("InstallLocation"), tree.root);
        const QStringList before = listTree(base.path());
        const Installer::UninstallResult result = m_installer->uninstall();
        QCOMPARE(result.status, Installer::UninstallResult::Status::Refused);
        // The reason must name the line that could not be read, and the entry, the script and the
        // tree must all stay unchanged.
        QVERIFY2(result.reason.contains(QStringLiteral("cannot be read: line 1")), qPrintable(result.reason));
        QCOMPARE(m_installer->readInstallLocation(), tree.root);
        QVERIFY(m_installer->residualScript().isEmpty());
        QCOMPARE(listTree(base.path()), before);
    }

    // writeFile creates missing parent folders and replaces an existing file's contents.
    void writeFileReplacesWithoutFollowingPlantedLinks()
    {
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QVERIFY(touch(victim));
        const QString path = dir.filePath(QStringLiteral("new/sub/script"));
        QVERIFY(m_installer->writeFile("first", path));
        QVERIFY(m_installer->writeFile("second", path));
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("second"));
        check.close();
        QVERIFY(QFile::remove(path));
        // The path is then replaced by a link to another file; writing must put a regular file at
        // the path and leave the linked file empty.
        QVERIFY(QFile::link(victim, path));
        const QByteArray big(200000, 'x'); // more than one write piece
        QVERIFY(m_installer->writeFile(big, path));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(QFileInfo(path).size(), qint64(big.size()));
        QCOMPARE(QFileInfo(victim).size(), qint64(0));
    }

    // A parent component of the path is a plain file, so no folder can be made and writeFile must
    // return false.
    void writeFileFailsWhereNoFolderCanBeMade()
    {
        QTemporaryDir dir;
        QVERIFY(touch(dir.filePath(QStringLiteral("plain"))));
        QVERIFY(!m_installer->writeFile("x", dir.filePath(QStringLiteral("plain/sub/script"))));
    }
};

// Runs the test cases without a GUI application object.
QTEST_GUILESS_MAIN(InstallerTest)
#include "tst_installer.moc"
