/*
 * Checks the installer by running its helper program as a separate process against real 7z
 * packages. prepareDownload builds a numbered download folder (helper copy, config.ini sending
 * telemetry to a local collector, app.7z packed from a file map), and runInstall starts the helper
 * with the target folder and parses its stdout "key=value" lines into an InstallRun. The tests
 * then check the exit code, the progress values, the helper moved beside the executable, values
 * under the product registry key, the telemetry labels the collector received, the icon and the
 * shortcuts. init() clears the product key and the collector before each test, so these checks see
 * only the current case. The last tests call Installer's pure helpers directly.
 */
#include "archivefixtures.h"

#include "installer.h"
#include "registrystore.h"
#include "testhttpserver.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kavro::test;

namespace {

// What one helper run reported; exitCode stays -1 when the process timed out or did not exit
// normally, and every other field stays empty unless stdout carried its key.
struct InstallRun {
    int exitCode = -1;
    QStringList finished;
    QList<int> progress;
    QString exePath;
    QString threads;
    QString reason;
    QStringList extraFiles;
    QString log;
};

// Yields an empty string for a name that is absent, which the tests read as "not registered".
QString registryValue(const QString &name)
{
    return RegistryStore::openProductKey()->value(name, QString()).toString();
}

} // namespace

// The install procedure with real packages, run by a separate program whose
// own executable is moved into place, as the real installer's is.
class InstallProcedureTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Receives the telemetry posted to the collect_url written into each config.ini;
    // milestoneLabels reads what it got.
    TestHttpServer m_collector;
    // Only prepareDownload increments this, so each test calls it first and then builds its other
    // "case%1" paths with the same number.
    int m_case = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A download folder holding the program, config.ini and app.7z packed
    // from the given files (name -> contents; "/" for an empty folder).
    QString prepareDownload(const QMap<QString, QByteArray> &files)
    {
        const QString download = path(QStringLiteral("case%1/download").arg(++m_case));
        const QString tree = path(QStringLiteral("case%1/package").arg(m_case));
        QDir().mkpath(download);
        QDir().mkpath(tree);
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            // A key ending in "/" makes a folder, so "plugins/" puts an empty folder into the
            // package.
            if (it.key().endsWith(QLatin1Char('/')))
                QDir(tree).mkpath(it.key());
            else
                writeFile(tree + QLatin1Char('/') + it.key(), it.value());
            // The executable needs its execute bit in the packed tree, because installs checks
            // that the unpacked copy is executable.
            if (it.key().endsWith(QStringLiteral(".exe")))
                setMode(tree + QLatin1Char('/') + it.key(), 0755);
        }
        // An empty map writes no app.7z, which the "no-archive" failure relies on; packing "."
        // from inside the tree keeps the entry paths relative.
        if (!files.isEmpty())
            run7z({ QStringLiteral("a"), download + QStringLiteral("/app.7z"), QStringLiteral(".") }, tree);
        // The helper is copied rather than linked, because a successful install moves this copy
        // away.
        QFile::copy(QStringLiteral(KAVRO_INSTALL_HELPER), download + QStringLiteral("/kavro-setup"));
        writeFile(download + QStringLiteral("/config.ini"),
            "[telemetry]\ncollect_url=" + m_collector.url(QStringLiteral("/collect")).toEncoded() + "\n");
        return download;
    }

    InstallRun runInstall(const QString &download, const QString &target,
        const QProcessEnvironment &extra = QProcessEnvironment(), const QStringList &options = QStringList())
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Entries from extra replace system ones with the same name, e.g. KAVRO_7Z_LIBRARY for the
        // missing-library case.
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(download);
        process.start(download + QStringLiteral("/kavro-setup"), QStringList { target } + options);
        InstallRun run;
        // After 150 s the process is killed and an all-default run is returned, so the checks fail
        // instead of the test hanging.
        if (!process.waitForFinished(150000)) {
            process.kill();
            process.waitForFinished(5000);
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.log = QString::fromUtf8(process.readAllStandardError());
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            // The key is the text before the first '=' and the value everything after it, so
            // values that contain '=' survive; unknown keys are ignored, a repeated key
            // overwrites, except progress, whose values accumulate.
            const QString key = line.section(QLatin1Char('='), 0, 0);
            const QString value = line.section(QLatin1Char('='), 1);
            if (key == QLatin1String("finished"))
                run.finished = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            else if (key == QLatin1String("progress"))
                for (const QString &p : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    run.progress << p.toInt();
            else if (key == QLatin1String("exePath"))
                run.exePath = value;
            else if (key == QLatin1String("threads"))
                run.threads = value;
            else if (key == QLatin1String("reason"))
                run.reason = value;
            else if (key == QLatin1String("extraFiles"))
                run.extraFiles = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        return run;
    }

    // Collector bodies are '&'-separated fields; every "el=" field is taken, in request order
    // across all requests, with the three-character prefix cut off and no URL decoding.
    QStringList milestoneLabels() const
    {
        QStringList labels;
        for (const HttpRequest &request : m_collector.requests()) {
            for (const QByteArray &field : request.body.split('&')) {
                if (field.startsWith("el="))
                    labels << QString::fromUtf8(field.mid(3));
            }
        }
        return labels;
    }

    // A package whose executable is a shell script padded with random bytes, plus a resource file,
    // a larger binary and an empty folder, so unpacking takes several progress steps.
    QMap<QString, QByteArray> package(const QString &exeName)
    {
        return {
            { exeName, QByteArray("#!/bin/sh\necho kavro\n") + randomBytes(300000, 5) },
            { QStringLiteral("Resources/Config.ini"), "[pub_channel]\nname=\n" },
            { QStringLiteral("Resources/images/splash.bin"), randomBytes(400000, 6) },
            { QStringLiteral("plugins/"), QByteArray() },
        };
    }

    // Progress uses a 0..10 scale: every value in range, never falling, and the last one exactly
    // 10.
    void verifyProgress(const InstallRun &run)
    {
        QVERIFY(!run.progress.isEmpty());
        for (int i = 0; i < run.progress.size(); ++i) {
            QVERIFY(run.progress.at(i) >= 0 && run.progress.at(i) <= 10);
            if (i > 0)
                QVERIFY(run.progress.at(i - 1) <= run.progress.at(i));
        }
        QCOMPARE(run.progress.last(), 10);
    }

    // Nothing beyond InstallLocation is registered and the program stays.
    void verifyNothingMovedOrRegistered(const QString &download)
    {
        // The helper still in the download folder shows it was not moved beside an executable.
        QVERIFY(QFileInfo::exists(download + QStringLiteral("/kavro-setup")));
        QVERIFY(registryValue(QStringLiteral("UninstallString")).isEmpty());
        QVERIFY(registryValue(QStringLiteral("DisplayIcon")).isEmpty());
        QVERIFY(registryValue(QStringLiteral("DisplayName")).isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_collector.start());
        QVERIFY(QFileInfo::exists(QStringLiteral(KAVRO_INSTALL_HELPER)));
    }

    // Removing the product key first lets registryValue tell what this case's run wrote.
    void init()
    {
        RegistryStore::removeProductKey();
        m_collector.clearRequests();
    }

    // exeItem is the executable's path in the package, which also decides the folder the
    // uninstaller and icon go to; oldUninstaller places a stale uninstall.exe there before the
    // run.
    void installs_data()
    {
        QTest::addColumn<QString>("exeItem");
        QTest::addColumn<bool>("oldUninstaller");
        QTest::newRow("executable at the top") << QStringLiteral("Kavro.exe") << false;
        QTest::newRow("executable in a subfolder") << QStringLiteral("bin/Kavro.exe") << false;
        QTest::newRow("name only ends in the executable's") << QStringLiteral("MyKavro.exe") << false;
        QTest::newRow("an earlier uninstall.exe is replaced") << QStringLiteral("Kavro.exe") << true;
    }

    void installs()
    {
        QFETCH(QString, exeItem);
        QFETCH(bool, oldUninstaller);
        const QString download = prepareDownload(package(exeItem));
        // The target has a space in its name, and it uses the case number prepareDownload just
        // set.
        const QString target = path(QStringLiteral("case%1/Kavro Photo Editor").arg(m_case));
        // For "bin/Kavro.exe" this is target/bin; for the other rows it is target itself.
        const QString appDir = QFileInfo(target + QLatin1Char('/') + exeItem).absolutePath();
        if (oldUninstaller)
            writeFile(appDir + QStringLiteral("/uninstall.exe"), "an old uninstaller");
        // Read before the run, because a successful install moves this file.
        const QByteArray program = readFile(download + QStringLiteral("/kavro-setup"));

        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Removing any earlier desktop entry means the existence check below proves that this run
        // created one.
        QFile::remove(desktop + QStringLiteral("/Kavro.desktop"));
        const InstallRun run
            = runInstall(download, target, QProcessEnvironment(), { QStringLiteral("--shortcut") });
        QVERIFY2(run.exitCode == 0, qPrintable(run.log));
        QCOMPARE(run.finished, QStringList { QStringLiteral("true") });
        QVERIFY2(run.threads.isEmpty(), qPrintable(run.threads));
        verifyProgress(run);

        // Reported paths use native separators, so the expected value is converted the same way.
        const QString exePath = QDir::toNativeSeparators(target + QLatin1Char('/') + exeItem);
        QCOMPARE(run.exePath, exePath);
        QVERIFY(QFileInfo(exePath).isExecutable());

        // The program itself moved beside the executable.
        const QString uninstaller = appDir + QStringLiteral("/uninstall.exe");
        QVERIFY(!QFileInfo::exists(download + QStringLiteral("/kavro-setup")));
        // With oldUninstaller set, this comparison shows the old file was overwritten by the
        // helper's bytes.
        QVERIFY(readFile(uninstaller) == program);
        QVERIFY(QFileInfo(uninstaller).isExecutable());

        QCOMPARE(registryValue(QStringLiteral("InstallLocation")), QDir::toNativeSeparators(target));
        QCOMPARE(registryValue(QStringLiteral("UninstallString")),
            QDir::toNativeSeparators(uninstaller) + QStringLiteral(" --mode=uninstall"));
        // DisplayIcon names Kavro.exe in appDir for every row, including the "MyKavro.exe" one.
        QCOMPARE(registryValue(QStringLiteral("DisplayIcon")),
            QDir::toNativeSeparators(appDir + QStringLiteral("/Kavro.exe")));
        QCOMPARE(registryValue(QStringLiteral("DisplayName")), QStringLiteral("Kavro Photo Editor"));
        QCOMPARE(registryValue(QStringLiteral("DisplayVersion")), QStringLiteral("4.7.0"));
        QCOMPARE(registryValue(QStringLiteral("Publisher")), QStringLiteral("Marnivex Co., Ltd."));

        // Exactly two labels, start then finish, with nothing else posted.
        QCOMPARE(milestoneLabels(),
            (QStringList {
                QStringLiteral("start_install_qelmarin"), QStringLiteral("finish_install_qelmarin") }));

        // The application's icon, from the installer's resources, beside the
        // executable: named for the record of installed files, and removable.
        const QString icon = appDir + QStringLiteral("/kavro.png");
        QFile resource(QStringLiteral(":/installer/kavro.png"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(readFile(icon), resource.readAll());
        QVERIFY(QFileInfo(icon).permissions().testFlag(QFileDevice::WriteOwner));
        // Recorded relative to the target, e.g. "kavro.png", or "bin/kavro.png" for the subfolder
        // row.
        QCOMPARE(run.extraFiles, QStringList { QDir(target).relativeFilePath(icon) });
        QCOMPARE(Installer::appIconFileName(), QStringLiteral("kavro.png"));

        // The finish page's shortcuts start the installed program and show its icon.
        const QString programs = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        // A shortcut is expected both on the desktop and among the applications.
        for (const QString &dir : { desktop, programs }) {
            const QString link = dir + QStringLiteral("/Kavro.desktop");
            QVERIFY2(QFileInfo::exists(link), qPrintable(link));
            QCOMPARE(Installer::instance()->resolveShortcutTarget(link), exePath);
            // The Icon line must match one whole line of the file, not merely occur within it.
            QVERIFY(readFile(link).split('\n').contains("Icon=" + QDir::toNativeSeparators(icon).toUtf8()));
        }
    }

    // An empty executable and an empty folder give a total of zero bytes; every report must then
    // be 10. The loop also passes when no progress line came at all.
    void emptyTotalGivesFullProgress()
    {
        const QString download = prepareDownload(
            { { QStringLiteral("Kavro.exe"), QByteArray() }, { QStringLiteral("empty/"), QByteArray() } });
        const InstallRun run = runInstall(download, path(QStringLiteral("case%1/target").arg(m_case)));
        QVERIFY2(run.exitCode == 0, qPrintable(run.log));
        for (int value : run.progress)
            QCOMPARE(value, 10);
    }

    // warning is a substring expected in stderr; installLocationWritten is true only for the
    // no-exe row, where InstallLocation is written before the failure.
    void failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("installLocationWritten");
        // What the user is told; %target and %package stand for those paths.
        QTest::addColumn<QString>("reason");
        QTest::newRow("package without Kavro.exe")
            << QStringLiteral("no-exe") << QStringLiteral("Kavro.exe is not in the package.") << true
            << QStringLiteral("the package holds no Kavro.exe");
        QTest::newRow("no package") << QStringLiteral("no-archive") << QStringLiteral("app.7z is not exists:")
                                    << false << QStringLiteral("the downloaded package is missing: %package");
        QTest::newRow("damaged package")
            << QStringLiteral("damaged") << QStringLiteral("extract file failed.") << false
            << QStringLiteral("the package cannot be unpacked into %target");
        QTest::newRow("package item outside the target")
            << QStringLiteral("escape") << QStringLiteral("extract file failed.") << false
            << QStringLiteral("the package cannot be unpacked into %target");
        QTest::newRow("missing 7-Zip library")
            << QStringLiteral("no-library") << QStringLiteral("7z init failed") << false
            << QStringLiteral("the 7-Zip library cannot be loaded");
    }

    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, warning);
        QFETCH(bool, installLocationWritten);
        QFETCH(QString, reason);
        QMap<QString, QByteArray> files = package(QStringLiteral("Kavro.exe"));
        if (fault == QLatin1String("no-exe"))
            files.remove(QStringLiteral("Kavro.exe"));
        const QString download
            = prepareDownload(fault == QLatin1String("no-archive") ? QMap<QString, QByteArray>() : files);
        const QString archive = download + QStringLiteral("/app.7z");
        if (fault == QLatin1String("damaged")) {
            QByteArray data = readFile(archive);
            // Flips bits in one byte past the 32-byte 7z start header, so the file is still found
            // but cannot be unpacked.
            data[32 + 5000] = static_cast<char>(data[32 + 5000] ^ 0x5A);
            writeFile(archive, data);
        } else if (fault == QLatin1String("escape")) {
            // "rn" renames the resource entry inside the archive to a path starting with "../",
            // pointing it outside the target; run7z must return 0 for the rename.
            QCOMPARE(run7z({ QStringLiteral("rn"), archive, QStringLiteral("Resources/Config.ini"),
                         QStringLiteral("../../escaped.ini") }),
                0);
        }
        QProcessEnvironment env;
        if (fault == QLatin1String("no-library"))
            env.insert(QStringLiteral("KAVRO_7Z_LIBRARY"), path(QStringLiteral("nowhere/7z.so")));

        const QString target = path(QStringLiteral("case%1/target").arg(m_case));
        const InstallRun run = runInstall(download, target, env);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.finished, QStringList { QStringLiteral("false") });
        QVERIFY2(run.log.contains(warning), qPrintable(run.log));
        // The reason may go on with the archive library's own cause.
        const QString expected = QString(reason).replace(QStringLiteral("%target"), target).replace(QStringLiteral("%package"), archive);
        // Either the exact reason, or that reason followed by ": " and the library's own cause.
        QVERIFY2(run.reason == expected || run.reason.startsWith(expected + QStringLiteral(": ")), qPrintable(run.reason));
        verifyNothingMovedOrRegistered(download);
        QCOMPARE(!registryValue(QStringLiteral("InstallLocation")).isEmpty(), installLocationWritten);
        // The renamed entry must not have been written outside the target.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("case%1/escaped.ini").arg(m_case))));
        QCOMPARE(milestoneLabels(),
            (QStringList {
                QStringLiteral("start_install_qelmarin"), QStringLiteral("install_failed_qelmarin") }));
    }

    // Only the file-system root gets the product folder appended; any other folder comes back
    // unchanged, trailing slash included.
    void rootDirectoryGetsTheProductFolder_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file-system root") << QStringLiteral("/") << QStringLiteral("/Kavro Photo Editor");
        QTest::newRow("any other folder") << QStringLiteral("/opt/kavro") << QStringLiteral("/opt/kavro");
        QTest::newRow("a folder with a trailing slash")
            << QStringLiteral("/opt/kavro/") << QStringLiteral("/opt/kavro/");
    }

    void rootDirectoryGetsTheProductFolder()
    {
        QFETCH(QString, dir);
        QFETCH(QString, expected);
        QCOMPARE(Installer::installDirectoryFor(dir), expected);
    }

    // The expected values are completed*10/total rounded down: 499 of 1000 gives 4, and 5·2^40−1
    // of 10·2^40 also gives 4. A zero total gives 10 whatever was completed.
    void progressScale_data()
    {
        QTest::addColumn<quint64>("completed");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing yet") << quint64(0) << quint64(1000) << 0;
        QTest::newRow("just below half") << quint64(499) << quint64(1000) << 4;
        QTest::newRow("half") << quint64(500) << quint64(1000) << 5;
        QTest::newRow("all") << quint64(1000) << quint64(1000) << 10;
        QTest::newRow("empty total") << quint64(0) << quint64(0) << 10;
        QTest::newRow("empty total, later report") << quint64(12) << quint64(0) << 10;
        QTest::newRow("large sizes") << quint64(5) * (1ULL << 40) - 1 << quint64(10) * (1ULL << 40) << 4;
    }

    void progressScale()
    {
        QFETCH(quint64, completed);
        QFETCH(quint64, total);
        QFETCH(int, expected);
        QCOMPARE(Installer::installProgressFor(completed, total), expected);
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(InstallProcedureTest)
#include "tst_installprocedure.moc"
