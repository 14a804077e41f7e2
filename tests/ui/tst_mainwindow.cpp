#include "installpagewidget.h"
#include "mainwindow.h"
#include "messageboxdialog.h"
#include "setupsettingpagewidget.h"
#include "sandboxconfig.h"
#include "trackedevents.h"

#include "appconfig.h"
#include "downloader.h"
#include "installer.h"
#include "telemetrystatistics.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <vector>

using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

using ProgressCalls = QList<QPair<int, int>>;

namespace {

const QString startUp = QStringLiteral("kavro_desktop$start_up$download_installer");
const QString click = QStringLiteral("kavro_desktop$click$download_installer");

QString line(const QString &event, const QString &location, const QString &button)
{
    return event + QLatin1Char(' ') + location + QLatin1Char(' ') + button;
}

QWidget *page(MainWindow &window, const char *name)
{
    return window.findChild<QWidget *>(QLatin1String(name));
}

QPushButton *button(QWidget *parent, const char *name)
{
    return parent->findChild<QPushButton *>(QLatin1String(name));
}

int currentPage(MainWindow &window)
{
    return window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex();
}

void clickOn(QWidget *parent, const char *name)
{
    QPushButton *target = button(parent, name);
    QVERIFY2(target, name);
    QVERIFY2(target->isVisible(), name);
    QTest::mouseClick(target, Qt::LeftButton);
}

// The one message box on screen, or null.
MessageBoxDialog *openBox(MainWindow &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (MessageBoxDialog *box : window.findChildren<MessageBoxDialog *>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QString boxText(MessageBoxDialog *box, const char *name)
{
    if (auto *label = box->findChild<QLabel *>(QLatin1String(name)))
        return label->text();
    return button(box, name)->text();
}

}

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    TestHttpServer collector;
    QTemporaryDir work;
    int seen = 0;

    // The tracked events that arrived since the last call.
    QStringList newEvents()
    {
        const QStringList all = trackedevents::received(collector);
        const QStringList fresh = all.mid(seen);
        seen = all.size();
        return fresh;
    }

    // Waits until count further events arrived, and returns them.
    QStringList waitForEvents(int count)
    {
        QDeadlineTimer deadline(10000);
        while (trackedevents::received(collector).size() < seen + count && !deadline.hasExpired())
            QTest::qWait(20);
        const QStringList fresh = newEvents();
        qInfo().noquote() << "tracked:" << fresh.join(QStringLiteral(" | "));
        return fresh;
    }

    // No event arrives for a while.
    bool stayQuiet()
    {
        QTest::qWait(300);
        return newEvents().isEmpty();
    }

    // Ticks the agreement and goes to the settings page.
    void toSettingsPage(MainWindow &window)
    {
        QWidget *license = page(window, "licensePage");
        license->findChild<QCheckBox *>(QStringLiteral("checkBox"))->setChecked(true);
        clickOn(license, "btnNext");
        QCOMPARE(currentPage(window), 1);
    }

    void setPath(MainWindow &window, const QString &dir)
    {
        page(window, "settingPage")->findChild<QLineEdit *>(QStringLiteral("lediPath"))->setText(dir);
    }

    // Accepts the licence, chooses dir and presses Install.
    void startInstallInto(MainWindow &window, const QString &dir)
    {
        toSettingsPage(window);
        setPath(window, dir);
        clickOn(page(window, "settingPage"), "btnNext");
    }

    void showWindow(MainWindow &window)
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        collector.setHandler([](const kavro::test::HttpRequest &) { return HttpResponse::ok("{}", "application/json"); });
        QVERIFY(collector.start());
        // Every analytics back end reports to the local collector.
        const QByteArray base = collector.url(QStringLiteral("/")).toEncoded();
        QVERIFY(kavro::test::useConfigFile(work.filePath(QStringLiteral("config.ini")),
                                           "[telemetry]\ntracking_url=" + base.chopped(1) + "\nabtest_url="
                                               + base.chopped(1) + "\ncollect_url=" + base + "collect\n"));
        QFile::remove(TelemetryStatistics::stagingFilePath());

        Installer::instance()->init();
        TelemetryStatistics::instance()->setDevelop(false);
        TelemetryStatistics::instance()->init();

        MainWindow::setWarmUpStepInterval(5);
        // No package server (a port nobody listens on): the size probe is
        // refused and the download stays pending; neither its retry nor its
        // stall budget may end it during the test.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closed.serverPort();
        closed.close();
        DownLoader *downloader = DownLoader::instance();
        downloader->setUrl(QStringLiteral("http://127.0.0.1:%1/file/app.7z").arg(closedPort));
        downloader->setStallSeconds(3600);
        DownloadTimings timings = downloader->timings();
        timings.startRetryMs = 600000;
        timings.restartIntervalMs = 600000;
        downloader->setTimings(timings);
    }

    void init()
    {
        MainWindow::setSystemTrayAvailableOverride(-1);
        // Events of windows of earlier tests may still be on their way.
        QDeadlineTimer deadline(5000);
        int count = -1;
        while (count != trackedevents::received(collector).size() && !deadline.hasExpired()) {
            count = trackedevents::received(collector).size();
            QTest::qWait(150);
        }
        newEvents();
    }

    void formHasTheFixedLayout()
    {
        MainWindow window;
        QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Kavro Installer"));
        QCOMPARE(window.size(), QSize(677, 489));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(window.isMoveEnabled());
        QVERIFY(!window.styleSheet().isEmpty());
        auto *center = window.findChild<QWidget *>(QStringLiteral("centerWidget"));
        QCOMPARE(center->minimumSize(), QSize(594, 421));
        QCOMPARE(center->maximumSize(), QSize(594, 421));
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(center->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->blurRadius(), 20.0);
        QCOMPARE(shadow->color(), QColor(0, 0, 0, 100));
        auto *title = window.findChild<QWidget *>(QStringLiteral("titleWidget"));
        QCOMPARE(title->minimumHeight(), 24);
        QCOMPARE(title->maximumHeight(), 24);
        for (const char *name : { "btnMin", "btnClose" }) {
            QPushButton *titleButton = button(&window, name);
            QCOMPARE(titleButton->minimumSize(), QSize(16, 16));
            QCOMPARE(titleButton->maximumSize(), QSize(16, 16));
            QCOMPARE(titleButton->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(titleButton->text().isEmpty());
        }
        auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QCOMPARE(stack->count(), 4);
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("licensePage"));
        QCOMPARE(stack->widget(1)->objectName(), QStringLiteral("settingPage"));
        QCOMPARE(stack->widget(2)->objectName(), QStringLiteral("installPage"));
        QCOMPARE(stack->widget(3)->objectName(), QStringLiteral("finishPage"));
        auto *settings = qobject_cast<SetupSettingPageWidget *>(stack->widget(1));
        QCOMPARE(settings->installPath(), Installer::instance()->defaultInstallPath());

        auto *tray = window.findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), QStringLiteral("kavro installer"));
        QVERIFY(!tray->icon().isNull());
        QVERIFY(tray->contextMenu());
        const QList<QAction *> actions = tray->contextMenu()->actions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), QStringLiteral("退出"));
        QVERIFY(!actions.first()->icon().isNull());

        QCOMPARE(waitForEvents(1), QStringList { line(startUp, QStringLiteral("-"), QStringLiteral("-")) });
    }

    void nextWithoutAgreementStaysAndTracksNothing()
    {
        MainWindow window;
        showWindow(window);
        waitForEvents(1);
        QWidget *license = page(window, "licensePage");
        auto *hint = license->findChild<QLabel *>(QStringLiteral("lblErrorTips"));
        QVERIFY(!hint->isVisible());
        clickOn(license, "btnNext");
        QVERIFY(hint->isVisible());
        QCOMPARE(currentPage(window), 0);
        auto *agreement = license->findChild<QCheckBox *>(QStringLiteral("checkBox"));
        agreement->click();
        QVERIFY(!hint->isVisible());
        agreement->click();
        QVERIFY(hint->isVisible());
        QVERIFY(stayQuiet());
    }

    void backAndNextBetweenThePages()
    {
        MainWindow window;
        showWindow(window);
        waitForEvents(1);
        toSettingsPage(window);
        clickOn(page(window, "settingPage"), "btnBack");
        QCOMPARE(currentPage(window), 0);
        clickOn(page(window, "licensePage"), "btnNext");
        QCOMPARE(currentPage(window), 1);
        QCOMPARE(waitForEvents(3), QStringList({ line(click, QStringLiteral("start_page"), QStringLiteral("next")),
                                                  line(click, QStringLiteral("install_page"), QStringLiteral("back")),
                                                  line(click, QStringLiteral("start_page"), QStringLiteral("next")) }));
    }

    void minimiseButtonMinimises()
    {
        MainWindow window;
        showWindow(window);
        clickOn(&window, "btnMin");
        QVERIFY(window.isMinimized());
    }

    void closeBeforeTheDownloadAsksToQuit_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QString>("location");
        QTest::newRow("licence page") << 0 << QStringLiteral("start_page");
        QTest::newRow("settings page") << 1 << QStringLiteral("install_page");
    }

    void closeBeforeTheDownloadAsksToQuit()
    {
        QFETCH(int, pageIndex);
        QFETCH(QString, location);
        MainWindow window;
        showWindow(window);
        if (pageIndex == 1)
            toSettingsPage(window);
        waitForEvents(1 + pageIndex);
        QVERIFY(!DownLoader::instance()->isDownloading());

        clickOn(&window, "btnClose");
        MessageBoxDialog *box = openBox(window);
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(boxText(box, "lblContent"), QStringLiteral("Aure your sure want to quit setup?"));
        QCOMPARE(boxText(box, "btnBlue"), QStringLiteral("Cancel"));
        QCOMPARE(boxText(box, "btnGray"), QStringLiteral("Yes"));
        QVERIFY(!box->findChild<QLabel *>(QStringLiteral("lblIcon"))->pixmap().isNull());
        QCOMPARE(waitForEvents(1), QStringList { line(startUp, location, QStringLiteral("close")) });

        clickOn(box, "btnBlue");
        QVERIFY(!openBox(window));
        QVERIFY(window.isVisible());
        QCOMPARE(currentPage(window), pageIndex);
    }

    void overwriteQuestionNoStaysYesStartsTheDownload()
    {
        QTemporaryDir target;
        QVERIFY(target.isValid());
        QFile existing(target.filePath(QStringLiteral("Kavro.exe")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();

        MainWindow window;
        showWindow(window);
        toSettingsPage(window);
        setPath(window, QStringLiteral("  ") + QDir::toNativeSeparators(target.path()) + QStringLiteral(" "));
        waitForEvents(2);

        clickOn(page(window, "settingPage"), "btnNext");
        MessageBoxDialog *box = openBox(window);
        QVERIFY(box);
        QCOMPARE(boxText(box, "lblContent"), QStringLiteral("Kavro.exe already exists in the directory, overwrite?"));
        QCOMPARE(boxText(box, "btnBlue"), QStringLiteral("No"));
        QCOMPARE(boxText(box, "btnGray"), QStringLiteral("Yes"));
        clickOn(box, "btnBlue");
        QVERIFY(!openBox(window));
        QCOMPARE(currentPage(window), 1);
        QVERIFY(!DownLoader::instance()->isDownloading());
        QCOMPARE(waitForEvents(1), QStringList { line(click, QStringLiteral("install_page"), QStringLiteral("install")) });
        QVERIFY(stayQuiet());

        clickOn(page(window, "settingPage"), "btnNext");
        box = openBox(window);
        QVERIFY(box);
        clickOn(box, "btnGray");
        QVERIFY(!openBox(window));
        QCOMPARE(currentPage(window), 2);
        QVERIFY(DownLoader::instance()->isDownloading());
        QCOMPARE(waitForEvents(2), QStringList({ line(click, QStringLiteral("install_page"), QStringLiteral("install")),
                                                  line(click, QStringLiteral("processing_page"), QStringLiteral("processing")) }));
        // The warm-up alone moves the bar to 10 %.
        auto *bar = page(window, "installPage")->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QTRY_COMPARE(bar->value(), 10);
        QCOMPARE(page(window, "installPage")->findChild<QLabel *>(QStringLiteral("lblProgress"))->text(), QStringLiteral("10%"));
    }

    // From here on a download is pending for the rest of the process.

    void closeDuringTheDownloadHidesOrMinimises_data()
    {
        QTest::addColumn<int>("trayAvailable");
        QTest::newRow("with a tray: hidden") << 1;
        QTest::newRow("without a tray: minimised") << 0;
    }

    void closeDuringTheDownloadHidesOrMinimises()
    {
        QFETCH(int, trayAvailable);
        MainWindow::setSystemTrayAvailableOverride(trayAvailable);
        MainWindow window;
        showWindow(window);
        toSettingsPage(window);
        clickOn(page(window, "settingPage"), "btnNext");
        QCOMPARE(currentPage(window), 2);
        QVERIFY(DownLoader::instance()->isDownloading());
        waitForEvents(3);

        clickOn(&window, "btnClose");
        QVERIFY(!openBox(window));
        if (trayAvailable) {
            QVERIFY(!window.isVisible());
            window.onsystemTrayActivated(QSystemTrayIcon::DoubleClick);
            QVERIFY(!window.isVisible());
            window.onsystemTrayActivated(QSystemTrayIcon::Context);
            QVERIFY(!window.isVisible());
            window.onsystemTrayActivated(QSystemTrayIcon::Trigger);
            QVERIFY(window.isVisible());
        } else {
            QVERIFY(window.isVisible());
            QVERIFY(window.isMinimized());
            window.onsystemTrayActivated(QSystemTrayIcon::Trigger);
            QVERIFY(!window.isMinimized());
        }
        QVERIFY(stayQuiet());
    }

    void trayQuitAsksToQuit()
    {
        MainWindow window;
        showWindow(window);
        waitForEvents(1);
        QAction *quit = window.findChild<QSystemTrayIcon *>()->contextMenu()->actions().first();
        quit->trigger();
        MessageBoxDialog *box = openBox(window);
        QVERIFY(box);
        QCOMPARE(boxText(box, "lblContent"), QStringLiteral("Aure your sure want to quit setup?"));
        QCOMPARE(waitForEvents(1), QStringList { line(click, QStringLiteral("processing_page"), QStringLiteral("close")) });
        clickOn(box, "btnBlue");
        QVERIFY(window.isVisible());
    }

    void failedInstallationIsTrackedAndClosesOnOk()
    {
        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        startInstallInto(window, target.path());
        waitForEvents(4);
        const int milestonesBefore = trackedevents::milestones(collector).size();

        // The package is complete; there is no app.7z beside this program, so
        // the installation fails.
        emit DownLoader::instance()->downloadDone();
        QVERIFY(window.isInstallRunning());
        QTRY_VERIFY_WITH_TIMEOUT(openBox(window), 10000);
        QVERIFY(!window.isInstallRunning());
        MessageBoxDialog *box = openBox(window);
        QCOMPARE(boxText(box, "lblContent"), QStringLiteral("Installation failed"));
        QCOMPARE(boxText(box, "btnBlue"), QStringLiteral("Ok"));
        QVERIFY(!button(box, "btnGray")->isVisible());
        QCOMPARE(waitForEvents(2), QStringList({ line(QStringLiteral("kavro_desktop$callback$download_success"), QStringLiteral("-"), QStringLiteral("-")),
                                                  line(QStringLiteral("kavro_desktop$callback$install_success"), QStringLiteral("-"), QStringLiteral("-")) }));
        QTRY_COMPARE(trackedevents::milestones(collector).mid(milestonesBefore),
                     QStringList({ QStringLiteral("start_install_qelmarin"), QStringLiteral("install_failed_qelmarin") }));

        clickOn(box, "btnBlue");
        QVERIFY(!window.isVisible());
    }

    void progressSumsTheParts_data()
    {
        QTest::addColumn<ProgressCalls>("calls");
        QTest::addColumn<QList<int>>("emitted");
        QTest::newRow("warm-up 3, download 40, extraction 0 gives 3 and 43")
            << ProgressCalls { { 0, 3 }, { 1, 40 }, { 2, 0 } } << QList<int> { 3, 43 };
        QTest::newRow("a repeated value emits nothing") << ProgressCalls { { 1, 5 }, { 1, 5 }, { 0, 0 }, { 1, 5 } } << QList<int> { 5 };
        QTest::newRow("all three complete make 100") << ProgressCalls { { 0, 10 }, { 1, 80 }, { 2, 10 } } << QList<int> { 10, 90, 100 };
        QTest::newRow("a smaller part lowers the sum") << ProgressCalls { { 1, 50 }, { 1, 30 } } << QList<int> { 50, 30 };
        QTest::newRow("an absent part set to 0 emits nothing")
            << ProgressCalls { { 0, 4 }, { 1, 0 } } << QList<int> { 4 };
    }

    void progressSumsTheParts()
    {
        QFETCH(ProgressCalls, calls);
        QFETCH(QList<int>, emitted);
        MainWindow window;
        QSignalSpy spy(&window, &MainWindow::sigProgress);
        for (const auto &call : calls)
            window.setProgressPart(call.first, call.second);
        QList<int> values;
        for (const QList<QVariant> &arguments : spy)
            values << arguments.at(0).toInt();
        QCOMPARE(values, emitted);
    }

    void progressFromThreeThreadsLosesNothing()
    {
        MainWindow window;
        std::vector<int> sums;
        // Emitted under the window's lock, so the handler needs none.
        connect(&window, &MainWindow::sigProgress, &window, [&sums](int value) { sums.push_back(value); }, Qt::DirectConnection);
        constexpr int steps = 2000;
        QList<QThread *> threads;
        for (int part = 0; part < 3; ++part) {
            threads << QThread::create([&window, part] {
                for (int value = 1; value <= steps; ++value)
                    window.setProgressPart(part, value);
            });
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(20000));
            delete thread;
        }
        // Every call raised the sum by one, so every sum from 1 to 3 x steps
        // was emitted once, in order.
        QCOMPARE(int(sums.size()), 3 * steps);
        for (int i = 0; i < int(sums.size()); ++i)
            QCOMPARE(sums[size_t(i)], i + 1);
        auto *bar = page(window, "installPage")->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QTRY_COMPARE(bar->value(), 100); // the bar's range ends at 100
    }

    void barMovesOnlyForward()
    {
        MainWindow window;
        auto *installPage = page(window, "installPage");
        auto *bar = installPage->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        auto *label = installPage->findChild<QLabel *>(QStringLiteral("lblProgress"));
        QStringList shown;
        for (int value : { 5, 3, 7 }) {
            window.setProgressPart(1, value);
            shown << QString::number(bar->value()) + QLatin1Char(' ') + label->text();
        }
        QCOMPARE(shown, QStringList({ QStringLiteral("5 5%"), QStringLiteral("5 5%"), QStringLiteral("7 7%") }));
    }

    void closeOnTheFinishPageFinishes()
    {
        MainWindow window;
        showWindow(window);
        waitForEvents(1);
        // A successful result enables Done; the executable is unknown here,
        // so no channel file is written.
        QTest::ignoreMessage(QtWarningMsg, "channel file not written: the installed executable is unknown.");
        emit Installer::instance()->installFinished(true);
        auto *installPage = page(window, "installPage");
        QCOMPARE(button(installPage, "btnNext")->text(), QStringLiteral("Done"));
        QVERIFY(button(installPage, "btnNext")->isEnabled());
        window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentIndex(2);
        clickOn(installPage, "btnNext");
        QCOMPARE(currentPage(window), 3);
        QCOMPARE(waitForEvents(2), QStringList({ line(QStringLiteral("kavro_desktop$callback$install_success"), QStringLiteral("-"), QStringLiteral("-")),
                                                  line(click, QStringLiteral("processing_page"), QStringLiteral("install")) }));
        QWidget *finish = page(window, "finishPage");
        finish->findChild<QCheckBox *>(QStringLiteral("checkStartApp"))->setChecked(false);
        finish->findChild<QCheckBox *>(QStringLiteral("checkCreateShortcut"))->setChecked(false);
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QStringList before = QDir(desktop).entryList(QDir::Files);
        clickOn(&window, "btnClose");
        QVERIFY(!openBox(window));
        QVERIFY(!window.isVisible());
        QCOMPARE(QDir(desktop).entryList(QDir::Files), before);
        QVERIFY(stayQuiet());
    }

    void trackedEventsArriveInOrder()
    {
        MainWindow window;
        showWindow(window);
        toSettingsPage(window);
        clickOn(page(window, "settingPage"), "btnBack");
        clickOn(page(window, "licensePage"), "btnNext");
        // Browse, and cancel the directory dialog.
        auto *answer = new QTimer(this);
        connect(answer, &QTimer::timeout, answer, [answer] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                answer->deleteLater();
                dialog->reject();
            }
        });
        answer->start(20);
        clickOn(page(window, "settingPage"), "btnSelectPath");
        QTemporaryDir target;
        setPath(window, target.path());
        clickOn(page(window, "settingPage"), "btnNext");
        window.findChild<QSystemTrayIcon *>()->contextMenu()->actions().first()->trigger();
        clickOn(openBox(window), "btnBlue");
        emit DownLoader::instance()->downloadDone();
        QTRY_VERIFY_WITH_TIMEOUT(openBox(window), 10000);

        const QString none = QStringLiteral("-");
        QCOMPARE(waitForEvents(10),
                 QStringList({ line(startUp, none, none),
                               line(click, QStringLiteral("start_page"), QStringLiteral("next")),
                               line(click, QStringLiteral("install_page"), QStringLiteral("back")),
                               line(click, QStringLiteral("start_page"), QStringLiteral("next")),
                               line(click, QStringLiteral("install_page"), QStringLiteral("browser")),
                               line(click, QStringLiteral("install_page"), QStringLiteral("install")),
                               line(click, QStringLiteral("processing_page"), QStringLiteral("processing")),
                               line(click, QStringLiteral("processing_page"), QStringLiteral("close")),
                               line(QStringLiteral("kavro_desktop$callback$download_success"), none, none),
                               line(QStringLiteral("kavro_desktop$callback$install_success"), none, none) }));
        clickOn(openBox(window), "btnBlue");
        QVERIFY(!window.isVisible());
    }

    void quitDuringTheDownloadClosesThenStops()
    {
        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        startInstallInto(window, target.path());
        QVERIFY(DownLoader::instance()->isDownloading());
        bool downloadingWhenClosed = false;
        // The window closes first, and the download stops after it.
        struct CloseWatcher : QObject {
            bool *flag;
            explicit CloseWatcher(bool *f) : flag(f) { }
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Close)
                    *flag = DownLoader::instance()->isDownloading();
                return false;
            }
        } closeWatcher(&downloadingWhenClosed);
        window.installEventFilter(&closeWatcher);
        const int milestonesBefore = trackedevents::milestones(collector).size();

        window.quitApp();
        clickOn(openBox(window), "btnGray");
        QVERIFY(!window.isVisible());
        QVERIFY(downloadingWhenClosed);
        QVERIFY(!DownLoader::instance()->isDownloading());
        QVERIFY(DownLoader::instance()->isStopped());
        QTRY_COMPARE(trackedevents::milestones(collector).mid(milestonesBefore),
                     QStringList { QStringLiteral("cancel_install_qelmarin") });
    }

    // From here on the download is over.

    void closeOnTheInstallPageAfterTheDownloadAsksWithoutLocation()
    {
        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        startInstallInto(window, target.path());
        QCOMPARE(currentPage(window), 2);
        QVERIFY(!DownLoader::instance()->isDownloading());
        waitForEvents(4);
        clickOn(&window, "btnClose");
        MessageBoxDialog *box = openBox(window);
        QVERIFY(box);
        QCOMPARE(waitForEvents(1), QStringList { line(startUp, QStringLiteral("-"), QStringLiteral("close")) });
        clickOn(box, "btnGray");
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
