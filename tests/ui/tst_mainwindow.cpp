/*
 * Drives the whole installer window against local HTTP servers. One server collects the tracked
 * events, one answers 503 to every request so downloads stay pending, and one serves bytes that
 * download fine but cannot be unpacked. initTestCase points the configuration, telemetry and
 * downloader at these servers once. Before each test, init restores the busy URL and the tray
 * override, and drains events still in flight. Tests click through the wizard, answer message
 * boxes, and compare the tracked events, which are read in slices after m_seen so each check sees
 * only what arrived since the last one.
 */
#include "installpagewidget.h"
#include "mainwindow.h"
#include "messageboxdialog.h"
#include "setupsettingpagewidget.h"
#include "sandboxconfig.h"
#include "trackedevents.h"

#include "appconfig.h"
#include "downloader.h"
#include "installer.h"
#include "installsession.h"
#include "rangedfileserver.h"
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
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <tuple>
#include <vector>

using kavro::test::FaultPlan;
using kavro::test::HttpResponse;
using kavro::test::RangedFileServer;
using kavro::test::RangeFault;
using kavro::test::TestHttpServer;

namespace {

// The two event names this window tracks. Each collected event is compared as a "name location
// button" line built by line().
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

// Indexes: 0 licence, 1 settings, 2 install, 3 finish, the order startsOnTheLicencePage checks.
int currentPage(MainWindow &window)
{
    return window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentIndex();
}

// A failed QVERIFY2 here returns from this helper only. The failure is still recorded, but the
// calling test carries on.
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
    // Deletions posted with deleteLater run first, so boxes scheduled for deletion are out of the
    // child list before it is searched.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (MessageBoxDialog *box : window.findChildren<MessageBoxDialog *>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Labels are tried first, so lblContent and lblDetails yield label text, while btnBlue and btnGray
// fall through to the button's text.
QString boxText(MessageBoxDialog *box, const char *name)
{
    if (auto *label = box->findChild<QLabel *>(QLatin1String(name)))
        return label->text();
    return button(box, name)->text();
}

// The visible message box that says content, or null.
MessageBoxDialog *boxSaying(MainWindow &window, const QString &content)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (MessageBoxDialog *box : window.findChildren<MessageBoxDialog *>()) {
        if (box->isVisible() && boxText(box, "lblContent") == content)
            return box;
    }
    return nullptr;
}

// Where the downloader puts the package: beside this program.
QString packagePath()
{
    // Several tests remove this file afterwards so the next download does not start from a
    // finished package.
    return DownLoader::instance()->packagePath();
}

// Bytes that are no 7z archive: they download fine and cannot be unpacked.
QByteArray junkPackage()
{
    // Each byte is computed from its index, so every run and every server instance serves the same
    // bytes.
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) ^ (i >> 7));
    return bytes;
}
}

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    // Receives every tracked event; initTestCase sets its handler to answer each request with an
    // empty JSON object.
    TestHttpServer m_collector;
    // A package server that is busy (503) for every request: downloads from
    // it stay pending for the whole test, since neither a retry nor the
    // stall budget ends them meanwhile.
    TestHttpServer m_busyServer;
    // Serves a package that downloads fine but is no archive.
    RangedFileServer m_junkServer { junkPackage() };
    // Holds the config.ini that initTestCase writes and hands to the program.
    QTemporaryDir m_work;
    // m_seen counts the collected events already handed out by newEvents. m_markers numbers the
    // markers so each one differs from the earlier ones.
    int m_seen = 0;
    int m_markers = 0;

    // The tracked events that arrived since the last call.
    QStringList newEvents()
    {
        // The collector's list only grows, so the slice after m_seen is exactly the events not yet
        // returned. Moving m_seen to the end marks them as seen.
        const QStringList all = trackedevents::received(m_collector);
        const QStringList fresh = all.mid(m_seen);
        m_seen = all.size();
        return fresh;
    }

    // Waits until count further events arrived, and returns them.
    QStringList waitForEvents(int count)
    {
        // The wait's result is dropped. On a timeout, whatever did arrive is returned, and the
        // caller's comparison shows the difference.
        static_cast<void>(QTest::qWaitFor(
            [&] { return trackedevents::received(m_collector).size() >= m_seen + count; }, 10000));
        const QStringList fresh = newEvents();
        qInfo().noquote() << "tracked:" << fresh.join(QStringLiteral(" | "));
        return fresh;
    }

    // Tracks a marker and waits for it. The events travel in the order they
    // were tracked, so everything tracked before the marker has arrived by
    // then; returns those events, the marker left out.
    QStringList eventsBeforeMarker()
    {
        // A fresh number per call, so a marker from an earlier call still in flight cannot end
        // this wait.
        const QString marker = QStringLiteral("kavro_test_marker_%1").arg(++m_markers);
        TelemetryStatistics::instance()->track(marker);
        // A marker carries no location or button, so it arrives with "-" in both places.
        const QString markerLine = marker + QStringLiteral(" - -");
        static_cast<void>(QTest::qWaitFor(
            [&] { return trackedevents::received(m_collector).mid(m_seen).contains(markerLine); }, 10000));
        QStringList fresh = newEvents();
        // If the marker never came, an entry saying so makes the list non-empty. stayQuiet then
        // fails, and the log shows why.
        if (!fresh.removeOne(markerLine))
            fresh << QStringLiteral("(the marker did not arrive)");
        return fresh;
    }

    // Nothing was tracked since the last look.
    bool stayQuiet()
    {
        const QStringList late = eventsBeforeMarker();
        qInfo().noquote() << "late:" << late.join(QStringLiteral(" | "));
        return late.isEmpty();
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
        // m_work must exist because config.ini is written into it.
        QVERIFY(m_work.isValid());
        m_collector.setHandler(
            [](const kavro::test::HttpRequest &) { return HttpResponse::ok("{}", "application/json"); });
        QVERIFY(m_collector.start());
        // Every analytics back end reports to the local collector.
        const QByteArray base = m_collector.url(QStringLiteral("/")).toEncoded();
        // Tracking and abtest URLs get the collector's base without its trailing slash, while
        // collect_url keeps the slash and adds "collect". A stall budget of 3600 s keeps pending
        // downloads from being cut during a test.
        QVERIFY(kavro::test::useConfigFile(m_work.filePath(QStringLiteral("config.ini")),
            "[telemetry]\ntracking_url=" + base.chopped(1) + "\nabtest_url=" + base.chopped(1)
                + "\ncollect_url=" + base + "collect\n" + "[download]\nstall_seconds=3600\n"));
        // Removed before telemetry is initialised, so the counts here start from this run's
        // events.
        QFile::remove(TelemetryStatistics::stagingFilePath());

        Installer::instance()->init();
        TelemetryStatistics::instance()->setDevelop(false);
        TelemetryStatistics::instance()->init();

        // A short warm-up step lets the bar's warm-up reach 10 % quickly in
        // overwriteQuestionNoStaysYesStartsTheDownload.
        InstallSession::setWarmUpStepInterval(5);
        m_busyServer.setHandler(
            [](const kavro::test::HttpRequest &) { return HttpResponse::withStatus(503); });
        QVERIFY(m_busyServer.start());
        QVERIFY(m_junkServer.start());
        DownLoader *downloader = DownLoader::instance();
        // The busy server is the default target. Tests that switch to the junk server rely on init
        // to restore this URL.
        downloader->setUrl(m_busyServer.url(QStringLiteral("/app.7z")).toString());
        downloader->setStallSeconds(3600);
        DownloadTimings timings = downloader->timings();
        // Start retries and restarts are pushed to 600,000 ms, so nothing retries against the 503
        // server within a test.
        timings.startRetryMs = 600000;
        timings.restartIntervalMs = 600000;
        downloader->setTimings(timings);
    }

    void cleanupTestCase() { QFile::remove(packagePath()); }

    void init()
    {
        // Clears the tray override that some tests set explicitly to 1 or 0.
        MainWindow::setSystemTrayAvailableOverride(-1);
        DownLoader::instance()->setUrl(m_busyServer.url(QStringLiteral("/app.7z")).toString());
        // Events of windows of earlier tests may still be on their way.
        eventsBeforeMarker();
    }

    void startsOnTheLicencePage()
    {
        MainWindow window;
        // The window draws its own frame: frameless, translucent around the shadowed centre
        // widget, and movable by dragging.
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(window.isMoveEnabled());
        QVERIFY(!window.styleSheet().isEmpty());
        auto *center = window.findChild<QWidget *>(QStringLiteral("centerWidget"));
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect *>(center->graphicsEffect()));
        // The title buttons: 32 x 32 targets over the strip's right end, named
        // for screen readers since they show only a glyph.
        const QRect closeArea(594 - 32, 0, 32, 32);
        // Both targets are measured back from x 594, the strip's right end: Close takes the last
        // 32 px and Minimise the 32 px before them.
        const QRect minArea(594 - 64, 0, 32, 32);
        // For each title button the test checks its parent, fixed size, place, cursor, lack of
        // text, and spoken name.
        for (const auto &[name, area, spoken] :
            { std::tuple { "btnMin", minArea, "Minimise" }, std::tuple { "btnClose", closeArea, "Close" } }) {
            QPushButton *titleButton = button(&window, name);
            QCOMPARE(titleButton->parentWidget(), center);
            QCOMPARE(titleButton->minimumSize(), QSize(32, 32));
            QCOMPARE(titleButton->maximumSize(), QSize(32, 32));
            QCOMPARE(titleButton->geometry(), area);
            QCOMPARE(titleButton->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(titleButton->text().isEmpty());
            QCOMPARE(titleButton->accessibleName(), QLatin1String(spoken));
            // Above the pages, whose top corner they overlap.
            QCOMPARE(center->childAt(area.center()), titleButton);
        }
        auto *stack = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        // Exactly four pages, starting on the licence page.
        QCOMPARE(stack->count(), 4);
        QCOMPARE(stack->currentIndex(), 0);
        // The pages in the order the wizard walks them.
        QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("licensePage"));
        QCOMPARE(stack->widget(1)->objectName(), QStringLiteral("settingPage"));
        QCOMPARE(stack->widget(2)->objectName(), QStringLiteral("installPage"));
        QCOMPARE(stack->widget(3)->objectName(), QStringLiteral("finishPage"));
        // The proposal is only proposed: checking it leaves nothing behind.
        auto *settings = qobject_cast<SetupSettingPageWidget *>(stack->widget(1));
        // The proposal is a folder under the home directory in native separators. The final exists
        // check shows that validating it did not create the folder.
        const QString proposed = Installer::instance()->proposedInstallPath();
        QCOMPARE(
            proposed, QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Kavro Photo Editor")));
        QCOMPARE(settings->installPath(), proposed);
        // The path check runs asynchronously, so the test waits for it to finish before reading
        // pathProblem.
        QTRY_VERIFY(!settings->isPathCheckPending());
        QVERIFY(settings->pathProblem().isEmpty());
        QVERIFY(!QFileInfo::exists(proposed));

        auto *tray = window.findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), QStringLiteral("kavro installer"));
        QVERIFY(!tray->icon().isNull());
        QVERIFY(tray->contextMenu());
        const QList<QAction *> actions = tray->contextMenu()->actions();
        // The tray menu holds a single action, and that action has an icon.
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), QStringLiteral("退出"));
        QVERIFY(!actions.first()->icon().isNull());

        // Building the window tracks exactly one start-up event with no location and no button.
        QCOMPARE(waitForEvents(1), QStringList { line(startUp, QStringLiteral("-"), QStringLiteral("-")) });
    }

    void nextWithoutAgreementStaysAndTracksNothing()
    {
        MainWindow window;
        showWindow(window);
        // The start-up event is consumed first, so later checks see only what the steps below
        // track.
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
        // A refused Next and ticking the box back and forth track nothing.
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
        // The licence page reports itself as start_page and the settings page as install_page.
        QCOMPARE(waitForEvents(3), QStringList({ line(click, QStringLiteral("start_page"), QStringLiteral("next")),
                                                  line(click, QStringLiteral("install_page"), QStringLiteral("back")),
                                                  line(click, QStringLiteral("start_page"), QStringLiteral("next")) }));
    }

    // Tab reaches the controls, Enter presses the focused button or else the
    // page's forward button, Esc asks whether to quit.
    void keyboardDrivesTheWizard()
    {
        MainWindow window;
        showWindow(window);
        // The window must be active for key clicks to reach the focused widget.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        waitForEvents(1);
        QWidget *license = page(window, "licensePage");
        auto *agreement = license->findChild<QCheckBox *>(QStringLiteral("checkBox"));
        QTRY_COMPARE(QApplication::focusWidget(), agreement);

        // Enter without the agreement: Next refuses and says why.
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(license->findChild<QLabel *>(QStringLiteral("lblErrorTips"))->isVisible());
        QCOMPARE(currentPage(window), 0);
        // Space ticks the focused box, and keypad Enter then counts like Return for pressing Next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(agreement->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(currentPage(window), 1);

        // On the options page the folder field has the focus; Tab goes on
        // to Browse, and Enter on a focused Back goes back, not forward.
        QWidget *settings = page(window, "settingPage");
        QTRY_COMPARE(
            QApplication::focusWidget(), settings->findChild<QLineEdit *>(QStringLiteral("lediPath")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button(settings, "btnSelectPath"));
        // Focus is moved by code onto Back, so Return presses Back rather than the page's forward
        // button.
        button(settings, "btnBack")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(currentPage(window), 0);
        // Back on the licence page with the box still ticked, Return goes forward again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(currentPage(window), 1);
        // Drains the next, back and next events before the Esc checks.
        waitForEvents(3);

        // Esc asks, as the close button does; Esc in the question cancels it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        MessageBoxDialog *box = boxSaying(window, QStringLiteral("Aure your sure want to quit setup?"));
        QVERIFY(box);
        // Esc is tracked under the start-up name with the current page's location and "close",
        // unlike the click events.
        QCOMPARE(waitForEvents(1),
            QStringList { line(startUp, QStringLiteral("install_page"), QStringLiteral("close")) });
        QTRY_VERIFY(box->isActiveWindow());
        QTest::keyClick(box, Qt::Key_Escape);
        // Esc in the question closes it without quitting, so the window and the page stay.
        QVERIFY(!openBox(window));
        QVERIFY(window.isVisible());
        QCOMPARE(currentPage(window), 1);

        // Enter in the field starts the installation. (Offscreen, no window
        // manager hands the activation back after the question.)
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTemporaryDir target;
        setPath(window, target.path());
        auto *field = settings->findChild<QLineEdit *>(QStringLiteral("lediPath"));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        // The install page appears and the download starts, pending against the busy server.
        QCOMPARE(currentPage(window), 2);
        QVERIFY(window.session()->isDownloading());

        // During the download Esc asks too (the close button would hide the
        // window); Enter in the question presses its blue button, Cancel.
        QTest::keyClick(&window, Qt::Key_Escape);
        box = boxSaying(window, QStringLiteral("Aure your sure want to quit setup?"));
        QVERIFY(box);
        QVERIFY(window.isVisible());
        QTRY_VERIFY(box->isActiveWindow());
        // Return presses the blue button, which answers Cancel here, so the download goes on.
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(!openBox(window));
        QVERIFY(window.session()->isDownloading());
        // quitApp opens the same question; the gray Yes quits and hides the window.
        window.quitApp();
        clickOn(openBox(window), "btnGray");
        QVERIFY(!window.isVisible());
    }

    // The whole 32 x 32 target counts, its part below the strip too.
    void minimiseButtonMinimises()
    {
        MainWindow window;
        showWindow(window);
        QPushButton *minimise = button(&window, "btnMin");
        // The click lands at (2, 30), near the bottom-left of the 32 x 32 target.
        QTest::mouseClick(minimise, Qt::LeftButton, Qt::NoModifier, QPoint(2, 30));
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
        // One start-up event, plus one next click when the test moved to the settings page.
        waitForEvents(1 + pageIndex);
        QVERIFY(!window.session()->isDownloading());

        clickOn(&window, "btnClose");
        MessageBoxDialog *box = openBox(window);
        QVERIFY(box);
        // The question is window-modal, blocking only this window.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QCOMPARE(boxText(box, "lblContent"), QStringLiteral("Aure your sure want to quit setup?"));
        QCOMPARE(boxText(box, "btnBlue"), QStringLiteral("Cancel"));
        QCOMPARE(boxText(box, "btnGray"), QStringLiteral("Yes"));
        QVERIFY(!box->findChild<QLabel *>(QStringLiteral("lblIcon"))->pixmap().isNull());
        // The close is tracked under the start-up name with this page's location.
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
        // Spaces around the path and native separators still lead to the existing file's question.
        // The path used is therefore the trimmed, normalised one.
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
        QVERIFY(!window.session()->isDownloading());
        // The install click is tracked even when the answer is No. stayQuiet confirms that No adds
        // nothing more.
        QCOMPARE(waitForEvents(1), QStringList { line(click, QStringLiteral("install_page"), QStringLiteral("install")) });
        QVERIFY(stayQuiet());

        clickOn(page(window, "settingPage"), "btnNext");
        box = openBox(window);
        QVERIFY(box);
        clickOn(box, "btnGray");
        QVERIFY(!openBox(window));
        QCOMPARE(currentPage(window), 2);
        QVERIFY(window.session()->isDownloading());
        // Yes tracks install again, followed by processing as the install page opens.
        QCOMPARE(waitForEvents(2), QStringList({ line(click, QStringLiteral("install_page"), QStringLiteral("install")),
                                                  line(click, QStringLiteral("processing_page"), QStringLiteral("processing")) }));
        // The warm-up alone moves the bar to 10 %.
        auto *bar = page(window, "installPage")->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        // QTRY is needed because the warm-up advances in timed steps.
        QTRY_COMPARE(bar->value(), 10);
        QCOMPARE(page(window, "installPage")->findChild<QLabel *>(QStringLiteral("lblProgress"))->text(), QStringLiteral("10%"));
    }

    void closeDuringTheDownloadHidesOrMinimises_data()
    {
        QTest::addColumn<int>("trayAvailable");
        QTest::newRow("with a tray: hidden") << 1;
        QTest::newRow("without a tray: minimised") << 0;
    }

    void closeDuringTheDownloadHidesOrMinimises()
    {
        QFETCH(int, trayAvailable);
        // 1 forces a tray to be treated as available; 0 forces it to be treated as absent.
        MainWindow::setSystemTrayAvailableOverride(trayAvailable);
        MainWindow window;
        showWindow(window);
        toSettingsPage(window);
        clickOn(page(window, "settingPage"), "btnNext");
        QCOMPARE(currentPage(window), 2);
        QVERIFY(window.session()->isDownloading());
        waitForEvents(3);

        clickOn(&window, "btnClose");
        QVERIFY(!openBox(window));
        if (trayAvailable) {
            QVERIFY(!window.isVisible());
            // With a tray, only a Trigger activation shows the hidden window; double click and
            // context leave it hidden.
            window.onsystemTrayActivated(QSystemTrayIcon::DoubleClick);
            QVERIFY(!window.isVisible());
            window.onsystemTrayActivated(QSystemTrayIcon::Context);
            QVERIFY(!window.isVisible());
            window.onsystemTrayActivated(QSystemTrayIcon::Trigger);
            QVERIFY(window.isVisible());
        } else {
            QVERIFY(window.isVisible());
            QVERIFY(window.isMinimized());
            // Without a tray, Trigger still restores the minimised window.
            window.onsystemTrayActivated(QSystemTrayIcon::Trigger);
            QVERIFY(!window.isMinimized());
        }
        // Closing during the download, and bringing the window back, track nothing.
        QVERIFY(stayQuiet());
    }

    void trayQuitAsksToQuit()
    {
        MainWindow window;
        showWindow(window);
        waitForEvents(1);
        // The tray's single quit action is triggered directly.
        QAction *quit = window.findChild<QSystemTrayIcon *>()->contextMenu()->actions().first();
        quit->trigger();
        MessageBoxDialog *box = openBox(window);
        QVERIFY(box);
        QCOMPARE(boxText(box, "lblContent"), QStringLiteral("Aure your sure want to quit setup?"));
        // Quitting from the tray is tracked with processing_page as location, even though the
        // licence page is showing.
        QCOMPARE(waitForEvents(1), QStringList { line(click, QStringLiteral("processing_page"), QStringLiteral("close")) });
        clickOn(box, "btnBlue");
        QVERIFY(window.isVisible());
    }

    void failedInstallationShowsItsReasonAndQuits()
    {
        // The junk server delivers a full package that fails to unpack, so the installation fails.
        DownLoader::instance()->setUrl(m_junkServer.url().toString());
        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        // Records every progress value the session emits, to check after the failure that none
        // reached 100.
        QSignalSpy progress(window.session(), &InstallSession::progressChanged);
        startInstallInto(window, target.path());
        // Start-up, next, install and processing.
        waitForEvents(4);
        // Milestones are counted first, so only this attempt's milestones are compared later.
        const int milestonesBefore = trackedevents::milestones(m_collector).size();

        // The package arrives, but it is no archive: the installation fails.
        QTRY_VERIFY_WITH_TIMEOUT(openBox(window), 30000);
        QVERIFY(!window.isInstallRunning());
        MessageBoxDialog *box = openBox(window);
        QCOMPARE(boxText(box, "lblContent"), QStringLiteral("Installation failed"));
        // The first detail names the target folder the unpacking was meant for.
        QVERIFY2(box->details().value(0).startsWith(
                     QStringLiteral("the package cannot be unpacked into ") + QDir::toNativeSeparators(target.path())),
            qPrintable(box->details().value(0)));
        QVERIFY2(boxText(box, "lblDetails").startsWith(QStringLiteral("the package cannot be unpacked")),
            qPrintable(boxText(box, "lblDetails")));
        QCOMPARE(boxText(box, "btnBlue"), QStringLiteral("Retry"));
        QCOMPARE(boxText(box, "btnGray"), QStringLiteral("Quit"));
        // The status line under the box says the same.
        const QString status
            = page(window, "installPage")->findChild<QLabel *>(QStringLiteral("lblStatus"))->text();
        QVERIFY2(status.startsWith(QStringLiteral("Installation failed: the package cannot be unpacked")),
            qPrintable(status));
        // The two callback events that follow the processing click, in this order.
        QCOMPARE(waitForEvents(2), QStringList({ line(QStringLiteral("kavro_desktop$callback$download_success"), QStringLiteral("-"), QStringLiteral("-")),
                                                  line(QStringLiteral("kavro_desktop$callback$install_success"), QStringLiteral("-"), QStringLiteral("-")) }));
        QTRY_COMPARE(trackedevents::milestones(m_collector).mid(milestonesBefore),
            QStringList(
                { QStringLiteral("start_install_qelmarin"), QStringLiteral("install_failed_qelmarin") }));
        // The bar got far, but never to the end.
        auto *bar = page(window, "installPage")->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        // The bar stops somewhere from 80 to 99, and the spy shows that 100 was never emitted.
        QVERIFY2(bar->value() >= 80 && bar->value() < 100, qPrintable(QString::number(bar->value())));
        for (const QList<QVariant> &arguments : progress)
            QVERIFY(arguments.at(0).toInt() < 100);

        // The gray Quit hides the window. The package is removed so the next test downloads
        // afresh.
        clickOn(box, "btnGray");
        QVERIFY(!window.isVisible());
        QFile::remove(packagePath());
    }

    void failureBringsAHiddenWindowBack()
    {
        // With a tray, Close during the download hides the window; the failure then has to bring
        // it back.
        MainWindow::setSystemTrayAvailableOverride(1);
        DownLoader::instance()->setUrl(m_junkServer.url().toString());
        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        startInstallInto(window, target.path());
        QVERIFY(window.session()->isDownloading());
        clickOn(&window, "btnClose");
        QVERIFY(!window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(openBox(window), 30000);
        QVERIFY(window.isVisible());
        clickOn(openBox(window), "btnGray");
        QFile::remove(packagePath());
    }

    void retryDownloadsAgainIntoTheSameFolder()
    {
        DownLoader::instance()->setUrl(m_junkServer.url().toString());
        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        startInstallInto(window, target.path());
        QTRY_VERIFY_WITH_TIMEOUT(openBox(window), 30000);
        // Range requests are counted before Retry, so a larger count afterwards proves the package
        // was requested again.
        const int probesBefore = m_junkServer.rangeRequests().size();
        auto *bar = page(window, "installPage")->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QVERIFY(bar->value() > 0);

        QSignalSpy stages(window.session(), &InstallSession::stageChanged);
        // The blue button answers Retry here.
        clickOn(openBox(window), "btnBlue");
        // A new attempt into the same folder, from the start of the bar.
        QCOMPARE(currentPage(window), 2);
        // The first stage emitted after Retry is Downloading, and the session keeps the same
        // install folder.
        QCOMPARE(stages.value(0).value(0).value<InstallSession::Stage>(), InstallSession::Stage::Downloading);
        QCOMPARE(window.session()->installDir(), target.path());
        QTRY_VERIFY_WITH_TIMEOUT(openBox(window), 30000);
        QVERIFY(m_junkServer.rangeRequests().size() > probesBefore);
        QCOMPARE(boxText(openBox(window), "lblContent"), QStringLiteral("Installation failed"));
        clickOn(openBox(window), "btnGray");
        QFile::remove(packagePath());
    }

    // No show is needed: the window's sigProgress reaches the page's bar directly. resetProgress
    // lets the bar start from 0 again.
    void barMovesOnlyForwardWithinAnAttempt()
    {
        MainWindow window;
        auto *installPage = qobject_cast<InstallPageWidget *>(page(window, "installPage"));
        auto *bar = installPage->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        auto *label = installPage->findChild<QLabel *>(QStringLiteral("lblProgress"));
        QStringList shown;
        for (int value : { 5, 3, 7 }) {
            emit window.sigProgress(value);
            shown << QString::number(bar->value()) + QLatin1Char(' ') + label->text();
        }
        installPage->resetProgress();
        shown << QString::number(bar->value()) + QLatin1Char(' ') + label->text();
        QCOMPARE(shown,
            QStringList({ QStringLiteral("5 5%"), QStringLiteral("5 5%"), QStringLiteral("7 7%"),
                QStringLiteral("0 0%") }));
    }

    // The finish page is selected directly. Both options are unticked so that closing starts
    // nothing and creates no shortcut.
    void closeOnTheFinishPageFinishes()
    {
        MainWindow window;
        showWindow(window);
        waitForEvents(1);
        window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentIndex(3);
        QWidget *finish = page(window, "finishPage");
        finish->findChild<QCheckBox *>(QStringLiteral("checkStartApp"))->setChecked(false);
        finish->findChild<QCheckBox *>(QStringLiteral("checkCreateShortcut"))->setChecked(false);
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        const QStringList before = QDir(desktop).entryList(QDir::Files);
        clickOn(&window, "btnClose");
        QVERIFY(!openBox(window));
        QVERIFY(!window.isVisible());
        // An unchanged list of desktop files shows no shortcut was created.
        QCOMPARE(QDir(desktop).entryList(QDir::Files), before);
        QVERIFY(stayQuiet());
    }

    void trackedEventsArriveInOrder()
    {
        DownLoader::instance()->setUrl(m_junkServer.url().toString());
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
        // A tray quit, answered with Cancel, sits between the browse and install clicks in the
        // expected order.
        window.findChild<QSystemTrayIcon *>()->contextMenu()->actions().first()->trigger();
        clickOn(openBox(window), "btnBlue");
        QTemporaryDir target;
        setPath(window, target.path());
        clickOn(page(window, "settingPage"), "btnNext");
        QTRY_VERIFY_WITH_TIMEOUT(openBox(window), 30000);

        const QString none = QStringLiteral("-");
        // All ten events, in the order the steps took, confirm that the collector receives them in
        // tracking order.
        QCOMPARE(waitForEvents(10),
            QStringList({ line(startUp, none, none),
                line(click, QStringLiteral("start_page"), QStringLiteral("next")),
                line(click, QStringLiteral("install_page"), QStringLiteral("back")),
                line(click, QStringLiteral("start_page"), QStringLiteral("next")),
                line(click, QStringLiteral("install_page"), QStringLiteral("browser")),
                line(click, QStringLiteral("processing_page"), QStringLiteral("close")),
                line(click, QStringLiteral("install_page"), QStringLiteral("install")),
                line(click, QStringLiteral("processing_page"), QStringLiteral("processing")),
                line(QStringLiteral("kavro_desktop$callback$download_success"), none, none),
                line(QStringLiteral("kavro_desktop$callback$install_success"), none, none) }));
        clickOn(openBox(window), "btnGray");
        QVERIFY(!window.isVisible());
        QFile::remove(packagePath());
    }

    void quitDuringTheDownloadClosesThenStops()
    {
        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        startInstallInto(window, target.path());
        QVERIFY(window.session()->isDownloading());
        bool downloadingWhenClosed = false;
        // The window closes first, and the download stops after it.
        struct CloseWatcher : QObject {
            // Set once the Close event reaches the window, to whether the download was still
            // running at that moment.
            bool *flag;
            InstallSession *session;
            CloseWatcher(bool *f, InstallSession *s)
                : flag(f)
                , session(s)
            {
            }
            // Returning false lets the Close event go on to the window unchanged.
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Close)
                    *flag = session->isDownloading();
                return false;
            }
        } closeWatcher(&downloadingWhenClosed, window.session());
        window.installEventFilter(&closeWatcher);
        const int milestonesBefore = trackedevents::milestones(m_collector).size();

        window.quitApp();
        clickOn(openBox(window), "btnGray");
        QVERIFY(!window.isVisible());
        // The download was still running when the window closed, so closing came before stopping.
        QVERIFY(downloadingWhenClosed);
        QVERIFY(!window.session()->isDownloading());
        // Quitting leaves the session Cancelled and tracks a single cancel milestone.
        QCOMPARE(window.session()->stage(), InstallSession::Stage::Cancelled);
        QTRY_COMPARE(trackedevents::milestones(m_collector).mid(milestonesBefore),
            QStringList { QStringLiteral("cancel_install_qelmarin") });
    }

    // The window manager's close (Alt+F4) during the download asks first;
    // Yes stops the download and leaves what arrived, with its control
    // file, for the next run.
    void windowManagerCloseDuringTheDownloadAsksAndKeepsThePackage()
    {
        // Data requests are throttled to 64 KiB/s while probes are not, so the download is still
        // running when the close is sent.
        RangedFileServer slowServer(junkPackage());
        slowServer.setFaultPolicy([](const kavro::test::RangeRequest &request) {
            FaultPlan plan;
            if (!request.isProbe())
                plan.bytesPerSecond = 64 * 1024;
            return plan;
        });
        QVERIFY(slowServer.start());
        DownLoader::instance()->setUrl(slowServer.url().toString());
        QFile::remove(packagePath());

        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        startInstallInto(window, target.path());
        // The package file is there and filling.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(packagePath()), 20000);
        // More than one range request means data requests have started after the first.
        QTRY_VERIFY_WITH_TIMEOUT(slowServer.rangeRequests().size() > 1, 20000);
        const int milestonesBefore = trackedevents::milestones(m_collector).size();

        // A close event sent from outside stands for the window manager's close.
        QCloseEvent byWindowManager;
        QApplication::sendEvent(&window, &byWindowManager);
        // The event is ignored: the window stays open and the download goes on while the question
        // is asked.
        QVERIFY(!byWindowManager.isAccepted());
        QVERIFY(window.isVisible());
        QVERIFY(window.session()->isDownloading());
        MessageBoxDialog *box = openBox(window);
        QVERIFY(box);
        QCOMPARE(boxText(box, "lblContent"), QStringLiteral("Aure your sure want to quit setup?"));
        // A second close while the question is open asks only once.
        QCloseEvent again;
        QApplication::sendEvent(&window, &again);
        // Only one visible box counts, because a second close must not stack another question.
        const QList<MessageBoxDialog *> boxes = window.findChildren<MessageBoxDialog *>();
        QCOMPARE(
            std::count_if(boxes.cbegin(), boxes.cend(), [](MessageBoxDialog *b) { return b->isVisible(); }),
            1);

        clickOn(box, "btnGray");
        QVERIFY(!window.isVisible());
        QCOMPARE(window.session()->stage(), InstallSession::Stage::Cancelled);
        // Both the partial package and its resume file remain. They are removed here so later
        // tests start clean.
        QVERIFY2(QFileInfo::exists(packagePath()), qPrintable(packagePath()));
        QVERIFY(QFileInfo::exists(DownLoader::instance()->resumePath()));
        QFile::remove(packagePath());
        QFile::remove(DownLoader::instance()->resumePath());
        QTRY_COMPARE(trackedevents::milestones(m_collector).mid(milestonesBefore),
            QStringList { QStringLiteral("cancel_install_qelmarin") });
    }

    // Once the download has finished, Close on the install page still asks, but tracks no
    // location.
    void closeOnTheInstallPageAfterTheDownloadAsksWithoutLocation()
    {
        DownLoader::instance()->setUrl(m_junkServer.url().toString());
        MainWindow window;
        showWindow(window);
        QTemporaryDir target;
        startInstallInto(window, target.path());
        QCOMPARE(currentPage(window), 2);
        QTRY_VERIFY_WITH_TIMEOUT(boxSaying(window, QStringLiteral("Installation failed")), 30000);
        QVERIFY(!window.session()->isDownloading());
        // Start-up, next, install, processing and the two callback events.
        waitForEvents(6);
        clickOn(&window, "btnClose");
        MessageBoxDialog *box = boxSaying(window, QStringLiteral("Aure your sure want to quit setup?"));
        QVERIFY(box);
        QCOMPARE(waitForEvents(1), QStringList { line(startUp, QStringLiteral("-"), QStringLiteral("close")) });
        clickOn(box, "btnGray");
        QVERIFY(!window.isVisible());
        QFile::remove(packagePath());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
