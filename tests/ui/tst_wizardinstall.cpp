// A whole installation through the wizard, clicked through in one process:
// nginx serves a real 7z package, the downloader fetches it, 7z.so unpacks
// it, the program turns into the uninstaller, and the finish page makes the
// desktop entries and starts the application.
//
// The installation moves the running program itself, so the wizard runs in
// a copy of this test program in a folder of its own: the test starts that
// copy with KAVRO_WIZARD_CHILD set, and the copy drives the real window by
// clicks (runChild below) and exits with the event loop's result.

#include "cgastatistics.h"
#include "desktopfileproblems.h"
#include "installpagewidget.h"
#include "mainwindow.h"
#include "messageboxdialog.h"
#include "trackedevents.h"

#include "downloader.h"
#include "installer.h"
#include "installsession.h"
#include "nginxserver.h"
#include "rangedfileserver.h"
#include "runlog.h"
#include "shortcut.h"
#include "telemetrystatistics.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>

using kavro::test::HttpResponse;
using kavro::test::NginxServer;
using kavro::test::TestHttpServer;

namespace {

// Holds the scenario name; a non-empty value makes main run the wizard instead of the tests.
const char childVariable[] = "KAVRO_WIZARD_CHILD";
const char installDirVariable[] = "KAVRO_WIZARD_INSTALL_DIR";
// For the retry scenario: the reason the failure box must show, and the
// file whose creation mends the package server.
const char reasonVariable[] = "KAVRO_WIZARD_REASON";
const char mendVariable[] = "KAVRO_WIZARD_MEND";
// Written by the packaged script beside itself when started; its presence proves the application
// was launched.
const char launchedMarker[] = "launched.txt";

// With pageName null the search covers the whole window, as for the title bar's close button.
// Returns null when the page or the button is missing.
QPushButton *buttonOf(QWidget *window, const char *pageName, const char *buttonName)
{
    QWidget *page = pageName ? window->findChild<QWidget *>(QLatin1String(pageName)) : window;
    return page ? page->findChild<QPushButton *>(QLatin1String(buttonName)) : nullptr;
}

MessageBoxDialog *openBox(QWidget *window)
{
    // Hidden boxes among the window's children are passed over; the first visible one is returned.
    for (MessageBoxDialog *box : window->findChildren<MessageBoxDialog *>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// --- the child: the wizard in the copied program ---------------------------

// Licence accepted, the directory typed, Install clicked.
void startInstallation(MainWindow &window, const QString &installDir)
{
    // click() ticks the licence box through its normal signals, as a user's click would.
    window.findChild<QWidget *>(QStringLiteral("licensePage"))->findChild<QCheckBox *>(QStringLiteral("checkBox"))->click();
    QTest::mouseClick(buttonOf(&window, "licensePage", "btnNext"), Qt::LeftButton);
    auto *path = window.findChild<QWidget *>(QStringLiteral("settingPage"))->findChild<QLineEdit *>(QStringLiteral("lediPath"));
    path->clear();
    QTest::keyClicks(path, installDir);
    // No pause after typing: the settings page's Next runs the pending folder check on the press,
    // as the page's own test shows.
    QTest::mouseClick(buttonOf(&window, "settingPage", "btnNext"), Qt::LeftButton);
}

// Waits for "Done", then Done and Finish with both options ticked (or the
// desktop one unticked); with byClose, the title bar's close button stands
// in for Finish.
void finishWhenDone(MainWindow &window, bool byClose, bool desktopShortcut = true)
{
    // Parented to the window, so it is destroyed with it; it polls every 50 ms until Done becomes
    // enabled.
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, byClose, desktopShortcut] {
        QPushButton *done = buttonOf(&window, "installPage", "btnNext");
        if (!done->isEnabled())
            return;
        // Stopped at once, so Done and Finish are each pressed only once.
        poll->stop();
        qInfo("child: installation done, finishing");
        QTest::mouseClick(done, Qt::LeftButton);
        window.findChild<QWidget *>(QStringLiteral("finishPage"))
            ->findChild<QCheckBox *>(QStringLiteral("checkCreateShortcut"))
            ->setChecked(desktopShortcut);
        // byClose picks the title bar's close button instead of the finish page's Next; the close
        // scenario expects the same end result.
        QTest::mouseClick(byClose ? buttonOf(&window, nullptr, "btnClose") : buttonOf(&window, "finishPage", "btnNext"),
                          Qt::LeftButton);
    });
    poll->start(50);
}

// Holds the install worker at its first progress report until the window
// has been closed, so the close surely falls into the extraction.
void quitDuringExtraction(MainWindow &window)
{
    // Shared pointers keep the flags alive for lambdas that run after this function returns, one
    // of them on another thread; atomics make reads across threads defined.
    auto windowClosed = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<std::atomic<bool>>(false);
    // DirectConnection runs the lambda in the thread that emits installProgress, so the wait holds
    // that thread itself. exchange lets only the first report wait; later reports pass at once.
    // The 20 s deadline keeps a missing close from hanging the run.
    QObject::connect(Installer::instance(), &Installer::installProgress, &window, [windowClosed, held](int) {
        if (held->exchange(true))
            return;
        qInfo("child: extraction holds until the window is closed");
        QDeadlineTimer deadline(20000);
        while (!*windowClosed && !deadline.hasExpired())
            QThread::msleep(5);
    }, Qt::DirectConnection);
    // Queued, so the close is clicked from the event loop after the stage change has been handled,
    // not inside its emission.
    QObject::connect(
        window.session(), &InstallSession::stageChanged, &window,
        [&window, windowClosed](InstallSession::Stage stage) {
            if (stage != InstallSession::Stage::Installing)
                return;
            qInfo("child: package downloaded, closing the window");
            QTest::mouseClick(buttonOf(&window, nullptr, "btnClose"), Qt::LeftButton);
            MessageBoxDialog *box = openBox(&window);
            if (!box) {
                qCritical("child: no quit question");
                // Exit code 4 marks a missing quit question.
                QCoreApplication::exit(4);
                return;
            }
            // btnGray answers the quit question; the log line records whether the window is still
            // visible, which the parent test expects to be no.
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("btnGray")), Qt::LeftButton);
            qInfo("child: window visible after quitting: %s", window.isVisible() ? "yes" : "no");
            *windowClosed = true;
        },
        Qt::QueuedConnection);
}

// Waits for the failure box, checks that it tells the reason and names the
// log file, mends the server and clicks Retry; then finishes as usual.
void retryAfterTheFailure(MainWindow &window)
{
    auto *poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll] {
        MessageBoxDialog *box = openBox(&window);
        if (!box)
            return;
        poll->stop();
        const QString content = box->findChild<QLabel *>(QStringLiteral("lblContent"))->text();
        const QStringList expected { qEnvironmentVariable(reasonVariable),
            QStringLiteral("Log: ") + RunLog::filePath() };
        const QStringList details = box->details();
        qInfo("child: failure box: %s | %s", qPrintable(content), qPrintable(details.join(QStringLiteral(" | "))));
        // The reason may go on with its cause ("...: the archive cannot be read").
        if (content != QLatin1String("Installation failed") || details.size() != 2
            || !details.at(0).startsWith(expected.at(0)) || details.at(1) != expected.at(1)
            || box->findChild<QPushButton *>(QStringLiteral("btnBlue"))->text() != QLatin1String("Retry")) {
            // Exit code 5 marks a failure box that does not say what the scenario expected.
            qCritical(
                "child: the failure box does not say what was expected: %s", qPrintable(expected.join(u'|')));
            QCoreApplication::exit(5);
            return;
        }
        // Creating the file mends the server: the test's handler looks for it on every request, so
        // the retry downloads the real package.
        QFile mend(qEnvironmentVariable(mendVariable));
        mend.open(QIODevice::WriteOnly);
        mend.close();
        qInfo("child: server mended, retrying");
        // Retry is pressed only after the mend, then the same polling finish path completes the
        // run.
        QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("btnBlue")), Qt::LeftButton);
        finishWhenDone(window, false);
    });
    poll->start(50);
}

int runChild(const QString &scenario)
{
    // The failure box names this run's log file.
    RunLog::start();
    // Set up before the window exists, since the window works with these shared instances.
    Installer::instance()->init();
    TelemetryStatistics::instance()->setDevelop(false);
    DownLoader::instance()->setDevelopEnvironment(false);
    TelemetryStatistics::instance()->init();
    // A short warm-up step interval keeps the scenario well inside the 60 s watchdog below.
    InstallSession::setWarmUpStepInterval(20);
    const QString installDir = qEnvironmentVariable(installDirVariable);

    int code = 0;
    {
        // The window lives in its own scope, so it is destroyed before the analytics and the
        // installer are shut down below.
        MainWindow window;
        window.show();
        // What the install page's status line says at each stage.
        auto *status = window.findChild<QLabel *>(QStringLiteral("lblStatus"));
        // Logs the status line at each stage; the parent test looks for these lines in the child's
        // merged output.
        QObject::connect(window.session(), &InstallSession::stageChanged, &window,
            [status] { qInfo("child: status: %s", qPrintable(status->text())); });
        if (scenario == QLatin1String("quit-during-install"))
            quitDuringExtraction(window);
        else if (scenario == QLatin1String("retry"))
            retryAfterTheFailure(window);
        else
            finishWhenDone(window, scenario == QLatin1String("close-on-finish"),
                scenario != QLatin1String("no-desktop-shortcut"));
        // Queued with zero delay, so the clicks begin once the event loop runs and the window is
        // shown.
        QTimer::singleShot(0, &window, [&window, installDir] { startInstallation(window, installDir); });
        // Watchdog: exit code 3 if no scenario has ended the loop within 60 s, well under the
        // parent's 90 s wait.
        QTimer::singleShot(60000, &window, [] {
            qCritical("child: the wizard did not end in time");
            QCoreApplication::exit(3);
        });
        code = QApplication::exec();
    }
    // Ends as the program does: the last milestones are delivered while the
    // analytics threads stop.
    TelemetryStatistics::instance()->requestShutdown();
    CGAStatistics::instance()->flush(10000);
    TelemetryStatistics::instance()->shutdown();
    Installer::instance()->cleanup();
    qInfo("child: exit code %d", code);
    RunLog::stop();
    return code;
}

// --- the test ----------------------------------------------------------------

QStringList textLines(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty list, so a contains check on it fails instead of erroring.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

QByteArray sha1Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Hex text of the file's SHA-1, or an empty array when the file cannot be read.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}

}

class TestWizardInstall : public QObject {
    Q_OBJECT
private:
    // Stands in for the analytics endpoints; initTestCase makes it answer every request with "{}".
    TestHttpServer m_collector;
    // Root of every scenario's folders, removed with the test object.
    QTemporaryDir m_root;
    QString m_www;
    // The unpacked package contents; installed files are checked against them by hash.
    QString m_payload;
    NginxServer m_nginx;
    QString m_packageUrl;

    // A fresh program folder with a copy of this program and its config.ini.
    QString prepareProgramDir(const QString &name, const QString &url = QString())
    {
        const QString dir = m_root.filePath(name + QStringLiteral("/program"));
        QDir().mkpath(dir);
        const QString program = dir + QStringLiteral("/kavro-setup");
        // A copy is needed because the installation moves the running program away.
        QFile::copy(QCoreApplication::applicationFilePath(), program);
        // The copy keeps the original's permissions, so it stays executable.
        QFile::setPermissions(program, QFile::permissions(QCoreApplication::applicationFilePath()));
        QSettings config(dir + QStringLiteral("/config.ini"), QSettings::IniFormat);
        // An empty url means the package on the shared server; the retry test passes its own
        // server's URL.
        config.setValue(QStringLiteral("app/url"), url.isEmpty() ? m_packageUrl : url);
        config.setValue(QStringLiteral("app/pub_channel"), QStringLiteral("pub-wizard"));
        config.setValue(QStringLiteral("app/sub_channel"), QStringLiteral("sub-wizard"));
        config.setValue(QStringLiteral("app/version"), QStringLiteral("1.2.3"));
        const QString base = m_collector.url(QStringLiteral("/")).toString();
        config.setValue(QStringLiteral("telemetry/tracking_url"), base.chopped(1));
        config.setValue(QStringLiteral("telemetry/abtest_url"), base.chopped(1));
        config.setValue(QStringLiteral("telemetry/collect_url"), QString(base + QStringLiteral("collect")));
        // Written to disk before the child starts and reads it.
        config.sync();
        return dir;
    }

    struct ChildRun {
        // -1 and CrashExit mean nothing has been recorded yet.
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QString log;
        QString home;

        // What the program wrote to its own log file, for a failure message.
        QString programLog() const
        {
            const QDir logs(home + QStringLiteral("/.cache/Kavro Photo Editor/logs"));
            // QDir::Time sorts newest first, so files.first() is the latest log.
            const QStringList files = logs.entryList({ QStringLiteral("*.log") }, QDir::Files, QDir::Time);
            if (files.isEmpty())
                return QStringLiteral("(no log file)");
            QFile file(logs.filePath(files.first()));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : file.errorString();
        }
    };

    ChildRun runWizard(const QString &name, const QString &scenario, const QString &programDir,
        const QString &installDir, const QProcessEnvironment &extra = QProcessEnvironment())
    {
        ChildRun run;
        // Each scenario gets its own home, so the entries, settings, logs and caches of one run
        // cannot be seen by another.
        run.home = m_root.filePath(name + QStringLiteral("/home"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(childVariable), scenario);
        env.insert(QLatin1String(installDirVariable), installDir);
        // HOME and the XDG variables redirect everything the child writes per user into that home.
        env.insert(QStringLiteral("HOME"), run.home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), run.home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), run.home + QStringLiteral("/.cache"));
        // Extra variables override the defaults set above.
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        // The folders desktops expect are made beforehand, since the child writes its entries into
        // them.
        for (const char *sub : { "/.config", "/.local/share/applications", "/.cache", "/Desktop" })
            QDir().mkpath(run.home + QLatin1String(sub));
        QProcess child;
        child.setProcessEnvironment(env);
        // Merged, so run.log holds stdout and stderr together, including the child's qInfo lines.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(programDir);
        child.start(programDir + QStringLiteral("/kavro-setup"), {});
        // Waits 90 s, longer than the child's own watchdog; a child still running then is killed,
        // and the test goes on with whatever it logged.
        if (!child.waitForFinished(90000)) {
            child.kill();
            child.waitForFinished(5000);
        }
        run.exitCode = child.exitCode();
        run.status = child.exitStatus();
        run.log = QString::fromUtf8(child.readAll());
        return run;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(m_collector.start());
        // Every request to the collector is answered with an empty JSON object; the tests read
        // what it received.
        m_collector.setHandler(
            [](const kavro::test::HttpRequest &) { return HttpResponse::ok("{}", "application/json"); });

        // The package: an executable script that notes its start, a folder of
        // resources and 3 MB of data, so the download runs in several segments.
        m_payload = m_root.filePath(QStringLiteral("payload"));
        QVERIFY(QDir().mkpath(m_payload + QStringLiteral("/Resources")));
        QVERIFY(QDir().mkpath(m_payload + QStringLiteral("/data")));
        {
            QFile exe(m_payload + QStringLiteral("/Kavro.exe"));
            QVERIFY(exe.open(QIODevice::WriteOnly));
            // The script writes launched.txt beside itself, which is how the tests see the
            // application was started.
            exe.write("#!/bin/sh\necho started > \"$(dirname \"$0\")/launched.txt\"\n");
            exe.close();
            QVERIFY(exe.setPermissions(exe.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
            QFile readme(m_payload + QStringLiteral("/Resources/readme.txt"));
            QVERIFY(readme.open(QIODevice::WriteOnly));
            readme.write("Kavro Photo Editor\n");
            QFile data(m_payload + QStringLiteral("/data/brushes.bin"));
            QVERIFY(data.open(QIODevice::WriteOnly));
            // A 1 MiB block written three times, refilled each time with pseudo-random bytes from
            // a linear congruential step; such bytes hardly compress, so the archive stays near 3
            // MB. The fixed seed gives the same data on every run.
            QByteArray block(1 << 20, Qt::Uninitialized);
            quint32 seed = 12345;
            for (int megabyte = 0; megabyte < 3; ++megabyte) {
                for (char &byte : block) {
                    seed = seed * 1664525u + 1013904223u;
                    // Takes the top 8 bits of the state as the byte.
                    byte = char(seed >> 24);
                }
                data.write(block);
            }
        }
        m_www = m_root.filePath(QStringLiteral("www"));
        QVERIFY(QDir().mkpath(m_www));
        QProcess sevenZip;
        sevenZip.setWorkingDirectory(m_payload);
        // "a" adds files to an archive, -bd drops the progress display and -y answers yes to any
        // question; running in the payload folder keeps the three entries at the archive's top
        // level.
        sevenZip.start(QStringLiteral("7z"),
            { QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-y"),
                m_www + QStringLiteral("/app.7z"), QStringLiteral("Kavro.exe"), QStringLiteral("Resources"),
                QStringLiteral("data") });
        QVERIFY(sevenZip.waitForFinished(60000));
        QCOMPARE(sevenZip.exitCode(), 0);

        QVERIFY2(m_nginx.start(m_www), qPrintable(m_nginx.error()));
        // Written into each config.ini unless a scenario passes its own server.
        m_packageUrl = m_nginx.url(QStringLiteral("/app.7z")).toString();
    }

    void wholeInstallation()
    {
        const QString programDir = prepareProgramDir(QStringLiteral("whole"));
        const QString installDir = m_root.filePath(QStringLiteral("whole/Kavro Photo Editor"));
        // Hashed before the run, because the installation moves this file away.
        const QByteArray programSum = sha1Of(programDir + QStringLiteral("/kavro-setup"));
        // Requests from earlier tests are dropped, so the event list below belongs to this run
        // alone.
        m_collector.clearRequests();

        const ChildRun run = runWizard(QStringLiteral("whole"), QStringLiteral("install"), programDir, installDir);
        // On failure the child's whole output is shown.
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log));

        // The files of the package.
        QCOMPARE(sha1Of(installDir + QStringLiteral("/Kavro.exe")),
            sha1Of(m_payload + QStringLiteral("/Kavro.exe")));
        QCOMPARE(sha1Of(installDir + QStringLiteral("/data/brushes.bin")),
            sha1Of(m_payload + QStringLiteral("/data/brushes.bin")));
        QCOMPARE(sha1Of(installDir + QStringLiteral("/Resources/readme.txt")),
            sha1Of(m_payload + QStringLiteral("/Resources/readme.txt")));
        QVERIFY(QFileInfo(installDir + QStringLiteral("/Kavro.exe")).isExecutable());
        // The program became the uninstaller beside the application.
        QVERIFY(!QFile::exists(programDir + QStringLiteral("/kavro-setup")));
        // The uninstaller has the same hash as the copied program: the program itself was moved
        // there.
        QCOMPARE(sha1Of(installDir + QStringLiteral("/uninstall.exe")), programSum);
        // The channels of config.ini, in the application's own settings.
        QSettings channels(installDir + QStringLiteral("/Resources/Config.ini"), QSettings::IniFormat);
        QCOMPARE(channels.value(QStringLiteral("pub_channel/name")).toString(), QStringLiteral("pub-wizard"));
        QCOMPARE(channels.value(QStringLiteral("sub_channel/name")).toString(), QStringLiteral("sub-wizard"));
        // The registration.
        QSettings entry(run.home + QStringLiteral("/.config/Kavro Photo Editor/uninstall.ini"), QSettings::IniFormat);
        // Both sides are made absolute, so a different spelling of the same folder still matches.
        QCOMPARE(QDir(entry.value(QStringLiteral("InstallLocation")).toString()).absolutePath(), QDir(installDir).absolutePath());
        // The desktop entries, which desktops can draw and file, and the
        // started application.
        const QString icon = installDir + QStringLiteral("/kavro.png");
        QCOMPARE(QImage(icon).size(), QSize(256, 256));
        const QStringList entries { run.home + QStringLiteral("/Desktop/Kavro.desktop"),
            run.home + QStringLiteral("/.local/share/applications/Kavro.desktop") };
        for (const QString &entry : entries) {
            QVERIFY2(QFile::exists(entry), qPrintable(run.log));
            const QStringList lines = textLines(entry);
            QVERIFY2(lines.contains(QStringLiteral("Icon=") + icon), qPrintable(lines.join(u'\n')));
            QVERIFY(lines.contains(QStringLiteral("Categories=Graphics;Photography;")));
            const QString problems = kavro::test::desktopFileProblems(entry);
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
        }
        // Waits up to 10 s, as the started application runs on its own after the child has
        // returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installDir + QLatin1Char('/') + QLatin1String(launchedMarker)), 10000);
        // Installed elsewhere: the proposed folder was never made.
        QVERIFY(!QFileInfo::exists(run.home + QStringLiteral("/Kavro Photo Editor")));
        // The status line said what happened at each stage.
        for (const char *said : { "child: status: Downloading\u2026", "child: status: Installing\u2026",
                 "child: status: Installation complete" })
            QVERIFY2(run.log.contains(QString::fromUtf8(said)), qPrintable(run.log));

        // What the analytics services heard, in order.
        const QString none = QStringLiteral("-");
        const QString click = QStringLiteral("kavro_desktop$click$download_installer");
        // Records still queued when the program ended wait in its staging
        // file for the next start; together they are every event, in order,
        // each once.
        const QString stagingFile = run.home + QStringLiteral("/.cache/Kavro Photo Editor/telemetry_data");
        // Printed for diagnosis only; the comparison below is on the merged list.
        qInfo().noquote() << "received:" << trackedevents::received(m_collector).join(QStringLiteral(" | "))
                          << "staged:" << trackedevents::staged(stagingFile).join(QStringLiteral(" | "));
        QCOMPARE(trackedevents::receivedOrStaged(m_collector, stagingFile),
            QStringList({ QStringLiteral("kavro_desktop$start_up$download_installer - -"),
                click + QStringLiteral(" start_page next"), click + QStringLiteral(" install_page install"),
                click + QStringLiteral(" processing_page processing"),
                QStringLiteral("kavro_desktop$callback$download_success - -"),
                QStringLiteral("kavro_desktop$callback$install_success - -"),
                click + QStringLiteral(" processing_page install") }));
        // The milestones go to the collector on their own, delivered before
        // the program ended: the last may still be on its way into the
        // collector's thread.
        QTRY_VERIFY2_WITH_TIMEOUT(
            trackedevents::milestones(m_collector).contains(QStringLiteral("start_install_qelmarin")),
            qPrintable(trackedevents::milestones(m_collector).join(u',') + u'\n' + run.programLog()), 10000);
        // No failure milestone may have been sent in a successful run.
        QVERIFY(!trackedevents::milestones(m_collector).contains(QStringLiteral("install_failed_qelmarin")));
    }

    // The finish page's box is about the desktop alone: unticked, the menu
    // entry is still made, so the application can be started.
    void uncheckedDesktopBoxStillMakesTheMenuEntry()
    {
        const QString programDir = prepareProgramDir(QStringLiteral("menu"));
        const QString installDir = m_root.filePath(QStringLiteral("menu/Kavro Photo Editor"));
        const ChildRun run = runWizard(
            QStringLiteral("menu"), QStringLiteral("no-desktop-shortcut"), programDir, installDir);
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log));
        QVERIFY(QFile::exists(installDir + QStringLiteral("/uninstall.exe")));
        QVERIFY(!QFile::exists(run.home + QStringLiteral("/Desktop/Kavro.desktop")));
        const QString menuEntry = run.home + QStringLiteral("/.local/share/applications/Kavro.desktop");
        QVERIFY2(QFile::exists(menuEntry), qPrintable(run.log));
        // The menu entry must point at the installed executable, so the application can be started
        // from it.
        QCOMPARE(Shortcut::resolveTarget(menuEntry), installDir + QStringLiteral("/Kavro.exe"));
    }

    void closeOnTheFinishPageFinishesLikeFinish()
    {
        const QString programDir = prepareProgramDir(QStringLiteral("close"));
        const QString installDir = m_root.filePath(QStringLiteral("close/Kavro Photo Editor"));
        m_collector.clearRequests();
        const ChildRun run = runWizard(QStringLiteral("close"), QStringLiteral("close-on-finish"), programDir, installDir);
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log));
        // No quit question: its close event would have been tracked.
        const QStringList events = trackedevents::received(m_collector)
            + trackedevents::staged(run.home + QStringLiteral("/.cache/Kavro Photo Editor/telemetry_data"));
        QVERIFY2(events.contains(QStringLiteral("kavro_desktop$callback$install_success - -")), qPrintable(events.join(u'\n')));
        // No event containing " close" was tracked, which the quit question's close would have
        // produced.
        QVERIFY(!events.filter(QStringLiteral(" close")).size());
        QVERIFY(QFile::exists(installDir + QStringLiteral("/uninstall.exe")));
        QVERIFY(QFile::exists(run.home + QStringLiteral("/Desktop/Kavro.desktop")));
        QVERIFY(QFile::exists(run.home + QStringLiteral("/.local/share/applications/Kavro.desktop")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installDir + QLatin1Char('/') + QLatin1String(launchedMarker)), 10000);
    }

    void retrySucceedsOnceTheServerIsMended_data()
    {
        // fault names what the first attempt gets; reason is the text the failure box must begin
        // with, %1 standing for the installation folder.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a package that cannot be unpacked")
            << QStringLiteral("junk") << QStringLiteral("the package cannot be unpacked into %1");
        QTest::newRow("package not found")
            << QStringLiteral("404") << QStringLiteral("HTTP 404 from the package server");
    }

    // The first attempt fails for a fault of the package server; the failure
    // box says why, the server is mended, and Retry installs into the same
    // folder.
    void retrySucceedsOnceTheServerIsMended()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const QString name = QStringLiteral("retry-") + fault;
        const QString mendFile = m_root.filePath(name + QStringLiteral("/mended"));
        QFile packageFile(m_www + QStringLiteral("/app.7z"));
        QVERIFY(packageFile.open(QIODevice::ReadOnly));
        const QByteArray package = packageFile.readAll();
        // The junk has the package's size, so the download completes and only unpacking fails.
        const QByteArray junk(package.size(), 'j');
        TestHttpServer server;
        // Decides on each request: before the mend file exists, the 404 row gets status 404 and
        // the other row the junk; afterwards the real package, with Range requests honoured.
        server.setHandler([package, junk, fault, mendFile](const kavro::test::HttpRequest &request) {
            const bool mended = QFileInfo::exists(mendFile);
            if (!mended && fault == QLatin1String("404"))
                return HttpResponse::withStatus(404);
            const QByteArray &content = mended ? package : junk;
            return kavro::test::RangedFileServer::respond(content,
                kavro::test::RangedFileServer::parseRange(request.header("Range"), content.size()),
                kavro::test::FaultPlan::honest());
        });
        QVERIFY(server.start());

        const QString programDir = prepareProgramDir(name, server.url(QStringLiteral("/app.7z")).toString());
        const QString installDir = m_root.filePath(name + QStringLiteral("/Kavro Photo Editor"));
        QProcessEnvironment extra;
        // A reason names the folder where it has a place for it.
        const QString expectedReason = reason.contains(QLatin1String("%1")) ? reason.arg(installDir) : reason;
        extra.insert(QLatin1String(reasonVariable), expectedReason);
        extra.insert(QLatin1String(mendVariable), mendFile);
        const ChildRun run = runWizard(name, QStringLiteral("retry"), programDir, installDir, extra);
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log));
        QVERIFY2(run.log.contains(QStringLiteral("child: server mended, retrying")), qPrintable(run.log));
        QVERIFY(QFileInfo::exists(mendFile));
        QCOMPARE(sha1Of(installDir + QStringLiteral("/data/brushes.bin")),
            sha1Of(m_payload + QStringLiteral("/data/brushes.bin")));
        QVERIFY(QFile::exists(installDir + QStringLiteral("/uninstall.exe")));
        // A package left in the program folder must be the real one, not junk from the first
        // attempt.
        QVERIFY(!QFile::exists(programDir + QStringLiteral("/app.7z"))
            || sha1Of(programDir + QStringLiteral("/app.7z")) == sha1Of(m_www + QStringLiteral("/app.7z")));
    }

    void quittingDuringTheExtractionWaitsForTheInstallation()
    {
        const QString programDir = prepareProgramDir(QStringLiteral("quit"));
        const QString installDir = m_root.filePath(QStringLiteral("quit/Kavro Photo Editor"));

        const ChildRun run = runWizard(QStringLiteral("quit"), QStringLiteral("quit-during-install"), programDir, installDir);
        QVERIFY2(run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(run.log));
        QVERIFY2(run.log.contains(QStringLiteral("child: extraction holds until the window is closed")), qPrintable(run.log));
        QVERIFY2(run.log.contains(QStringLiteral("child: window visible after quitting: no")), qPrintable(run.log));
        // The child's own log lines show the window closed mid-installation and the program
        // waiting for the installation to end.
        QVERIFY2(run.log.contains(QStringLiteral("window closed during the installation; waiting for it to finish before quitting.")),
                 qPrintable(run.log));
        QVERIFY2(run.log.contains(QStringLiteral("installation finished after the window was closed: succeeded.")), qPrintable(run.log));
        // The installation was completed, not cut off.
        QCOMPARE(sha1Of(installDir + QStringLiteral("/data/brushes.bin")),
            sha1Of(m_payload + QStringLiteral("/data/brushes.bin")));
        QVERIFY(QFile::exists(installDir + QStringLiteral("/uninstall.exe")));
        QSettings channels(installDir + QStringLiteral("/Resources/Config.ini"), QSettings::IniFormat);
        QCOMPARE(channels.value(QStringLiteral("pub_channel/name")).toString(), QStringLiteral("pub-wizard"));
        QSettings entry(run.home + QStringLiteral("/.config/Kavro Photo Editor/uninstall.ini"), QSettings::IniFormat);
        QVERIFY(entry.contains(QStringLiteral("UninstallString")));
        // The finish page was never reached.
        QVERIFY(!QFile::exists(run.home + QStringLiteral("/Desktop/Kavro.desktop")));
        // The application was never launched, since the finish page was not reached.
        QVERIFY(!QFile::exists(installDir + QLatin1Char('/') + QLatin1String(launchedMarker)));
    }
};

int main(int argc, char **argv)
{
    // One QApplication serves both roles: the wizard in the child and the test object in the
    // parent.
    QApplication app(argc, argv);
    const QString scenario = qEnvironmentVariable(childVariable);
    // Set by runWizard, the variable turns this process into the child, which returns its
    // scenario's exit code.
    if (!scenario.isEmpty())
        return runChild(scenario);
    TestWizardInstall test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wizardinstall.moc"
