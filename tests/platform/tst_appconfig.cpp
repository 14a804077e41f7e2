/*
 * These tests check how AppConfig reads config.ini. By default the file lies beside the
 * executable. Values are read as "group/key" with a fallback. An optional telemetry URL overrides
 * the built-in one only when it is an http or https address with a host. A missing file gives the
 * defaults. Each test writes its own file through writeConfig, and cleanup clears the path that a
 * test has set.
 */
#include "appconfig.h"
#include "sandboxconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class AppConfigTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // QVERIFY in a helper returns from the helper only. A failed write is recorded as a failure,
    // but the calling test goes on.
    void writeConfig(const QByteArray &content)
    {
        QVERIFY(kavro::test::useConfigFile(m_dir.filePath(QStringLiteral("config.ini")), content));
    }

private slots:
    void cleanup() { AppConfig::setFilePath(QString()); }

    void fileLivesBesideTheExecutable()
    {
        QCOMPARE(AppConfig::filePath(),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("config.ini")));
    }

    void readsGroupedValues()
    {
        writeConfig("[app]\nurl=http://pkg.example/app.7z\nsub_channel=abc\n");
        // Keys are written as group/key, so "app/url" is url under [app].
        QCOMPARE(AppConfig::value(QStringLiteral("app/url")), QStringLiteral("http://pkg.example/app.7z"));
        QCOMPARE(AppConfig::value(QStringLiteral("app/sub_channel")), QStringLiteral("abc"));
        // A key that is absent gives the second argument back.
        QCOMPARE(AppConfig::value(QStringLiteral("app/missing"), QStringLiteral("fallback")),
            QStringLiteral("fallback"));
    }

    // Each row pairs a file's text with the URL expected back. Every row that does not have a
    // usable http or https address with a host falls back to builtIn.
    void telemetryOverride_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        const QString builtIn = QStringLiteral("http://builtin.example/collect");
        QTest::newRow("no file section") << QByteArray("[app]\nurl=x\n") << builtIn;
        QTest::newRow("empty value") << QByteArray("[telemetry]\ncollect_url=\n") << builtIn;
        QTest::newRow("http override")
            << QByteArray("[telemetry]\ncollect_url=http://127.0.0.1:8080/collect\n")
            << QStringLiteral("http://127.0.0.1:8080/collect");
        QTest::newRow("https override") << QByteArray("[telemetry]\ncollect_url = https://stats.example/c \n")
                                        << QStringLiteral("https://stats.example/c");
        QTest::newRow("other key only")
            << QByteArray("[telemetry]\ntracking_url=http://a.example/\n") << builtIn;
        QTest::newRow("not a url") << QByteArray("[telemetry]\ncollect_url=not a url\n") << builtIn;
        // A well-formed URL with a scheme other than http or https still falls back.
        QTest::newRow("file scheme") << QByteArray("[telemetry]\ncollect_url=file:///etc/passwd\n")
                                     << builtIn;
        QTest::newRow("no host") << QByteArray("[telemetry]\ncollect_url=http:///collect\n") << builtIn;
    }

    void telemetryOverride()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        writeConfig(content);
        QCOMPARE(AppConfig::telemetryUrl(
                     QStringLiteral("collect_url"), QStringLiteral("http://builtin.example/collect")),
            expected);
    }

    void missingFileGivesDefaults()
    {
        // Points at a file that was never written, so every lookup must come from the defaults
        // passed in.
        AppConfig::setFilePath(m_dir.filePath(QStringLiteral("absent.ini")));
        QCOMPARE(AppConfig::value(QStringLiteral("app/url"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(AppConfig::telemetryUrl(QStringLiteral("collect_url"), QStringLiteral("http://b/")),
            QStringLiteral("http://b/"));
    }
};

QTEST_GUILESS_MAIN(AppConfigTest)
#include "tst_appconfig.moc"
