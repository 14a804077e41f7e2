// The report vocabulary as the collectors receive it: each milestone helper
// posts its fixed category, action, label and value to a real collector on
// 127.0.0.1, and the tracked events carry their fixed names and properties.
#include "cgastatistics.h"
#include "installerevents.h"
#include "sandboxconfig.h"
#include "testhttpserver.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using Flow = InstallerEvents::Flow;
using Milestone = InstallerEvents::Milestone;
using Page = InstallerEvents::Page;
using Button = InstallerEvents::Button;

// Registers the enums so addColumn and QFETCH can carry them in data rows.
Q_DECLARE_METATYPE(Flow)
Q_DECLARE_METATYPE(Milestone)
Q_DECLARE_METATYPE(Page)
Q_DECLARE_METATYPE(Button)

class TestInstallerEvents : public QObject {
    Q_OBJECT
    kavro::test::TestHttpServer m_collector;
    QTemporaryDir m_dir;

private slots:
    // One collector serves every row; each row clears its recorded requests instead.
    void initTestCase()
    {
        QVERIFY(m_collector.start());
        QVERIFY(kavro::test::useConfigFile(m_dir.filePath(QStringLiteral("config.ini")),
            "[telemetry]\ncollect_url=" + m_collector.url(QStringLiteral("/collect")).toEncoded() + "\n"));
    }

    // Each row gives the expected ec, ea, el and ev joined by spaces. The action follows the flow,
    // not the milestone: Flow::Install with Milestone::StartUninstall must post "installerEvent
    // install start_uninstall_qelmarin 1".
    void milestonesArePostedWithTheirFixedTexts_data()
    {
        QTest::addColumn<Flow>("flow");
        QTest::addColumn<Milestone>("milestone");
        QTest::addColumn<QString>("posted");
        QTest::newRow("installer starts") << Flow::Install << Milestone::StartApp
                                          << QStringLiteral("installerEvent install start_app_qelmarin 1");
        QTest::newRow("uninstaller starts")
            << Flow::Uninstall << Milestone::StartApp
            << QStringLiteral("installerEvent uninstall start_app_qelmarin 1");
        QTest::newRow("install starts") << Flow::Install << Milestone::StartInstall
                                        << QStringLiteral("installerEvent install start_install_qelmarin 1");
        QTest::newRow("install finishes")
            << Flow::Install << Milestone::FinishInstall
            << QStringLiteral("installerEvent install finish_install_qelmarin 1");
        QTest::newRow("install fails") << Flow::Install << Milestone::InstallFailed
                                       << QStringLiteral("installerEvent install install_failed_qelmarin 1");
        QTest::newRow("install cancelled")
            << Flow::Install << Milestone::CancelInstall
            << QStringLiteral("installerEvent install cancel_install_qelmarin 1");
        QTest::newRow("uninstall starts, under the install action")
            << Flow::Install << Milestone::StartUninstall
            << QStringLiteral("installerEvent install start_uninstall_qelmarin 1");
        QTest::newRow("uninstall finishes, under the install action")
            << Flow::Install << Milestone::FinishUninstall
            << QStringLiteral("installerEvent install finish_uninstall_qelmarin 1");
        QTest::newRow("uninstall cancelled")
            << Flow::Uninstall << Milestone::CancelUninstall
            << QStringLiteral("installerEvent uninstall cancel_uninstall_qelmarin 1");
    }

    void milestonesArePostedWithTheirFixedTexts()
    {
        QFETCH(Flow, flow);
        QFETCH(Milestone, milestone);
        QFETCH(QString, posted);
        // The collector is shared by all rows, so earlier posts are dropped to make the count of
        // one below exact.
        m_collector.clearRequests();
        InstallerEvents::sendMilestone(flow, milestone);
        // flush waits for the post to reach the collector before the count is read; one milestone
        // must give exactly one request.
        QVERIFY(CGAStatistics::instance()->flush(10000));
        QCOMPARE(m_collector.requestCount(), 1);
        const QUrlQuery form(QString::fromUtf8(m_collector.requests().first().body));
        QStringList fields;
        // Reads the four fields in a fixed order; a missing field yields an empty string and so
        // shows as a doubled space in the joined text.
        for (const char *key : { "ec", "ea", "el", "ev" })
            fields << form.queryItemValue(QLatin1String(key));
        QCOMPARE(fields.join(QLatin1Char(' ')), posted);
    }

    // Maps a page to its location text and a button to its position text. The texts do not follow
    // the enum names: Licence gives "start_page", Settings gives "install_page", Browse gives
    // "browser".
    void trackedEventTexts_data()
    {
        QTest::addColumn<Page>("page");
        QTest::addColumn<Button>("button");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("position");
        QTest::newRow("licence next")
            << Page::Licence << Button::Next << QStringLiteral("start_page") << QStringLiteral("next");
        QTest::newRow("settings back")
            << Page::Settings << Button::Back << QStringLiteral("install_page") << QStringLiteral("back");
        QTest::newRow("settings install") << Page::Settings << Button::Install
                                          << QStringLiteral("install_page") << QStringLiteral("install");
        QTest::newRow("settings browse") << Page::Settings << Button::Browse << QStringLiteral("install_page")
                                         << QStringLiteral("browser");
        QTest::newRow("download starts") << Page::Install << Button::Processing
                                         << QStringLiteral("processing_page") << QStringLiteral("processing");
        QTest::newRow("tray quit") << Page::Install << Button::Close << QStringLiteral("processing_page")
                                   << QStringLiteral("close");
        // A tracked click with no page must give an empty location.
        QTest::newRow("no page") << Page::None << Button::Close << QString() << QStringLiteral("close");
    }

    void trackedEventTexts()
    {
        QFETCH(Page, page);
        QFETCH(Button, button);
        QFETCH(QString, location);
        QFETCH(QString, position);
        QCOMPARE(InstallerEvents::pageLocation(page), location);
        QCOMPARE(InstallerEvents::buttonPosition(button), position);
        // The event names do not depend on the row, so every row checks them again.
        QCOMPARE(InstallerEvents::clickEvent(), QStringLiteral("kavro_desktop$click$download_installer"));
        QCOMPARE(
            InstallerEvents::startUpEvent(), QStringLiteral("kavro_desktop$start_up$download_installer"));
        QCOMPARE(InstallerEvents::callbackEvent(InstallerEvents::Callback::DownloadSuccess),
            QStringLiteral("kavro_desktop$callback$download_success"));
        QCOMPARE(InstallerEvents::callbackEvent(InstallerEvents::Callback::InstallSuccess),
            QStringLiteral("kavro_desktop$callback$install_success"));
    }
};

QTEST_GUILESS_MAIN(TestInstallerEvents)
#include "tst_installerevents.moc"
