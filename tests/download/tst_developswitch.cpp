/*
 * Checks that the development switch on the command line replaces the configured package url
 * whatever the run mode. For each data row the test starts its own executable again with a marker
 * as first argument and the row's arguments after it. That child points the configuration at a
 * temporary config.ini, parses its command line, and prints three lines: the downloader's url, its
 * pub channel, and the run mode. A fresh process is needed per row, since DownLoader::instance()
 * gives one downloader per process and would keep the first row's url.
 */
#include "appconfig.h"
#include "downloader.h"
#include "runmodes.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

namespace {
// Run as a child with this first argument, the program parses its real
// command line exactly as kavro-setup does and prints what the downloader
// then holds: a fresh process per command line, since the downloader is
// one per process.
const char kChildMarker[] = "--as-parsing-child";
} // namespace

// "--env=develop" on the command line reaches the downloader in both run
// modes and wins over the url of config.ini.
class DevelopSwitchTest : public QObject {
    Q_OBJECT

private slots:
    // The rows show that the order of the switch and the mode argument does not matter, and that
    // the switch is matched exactly: capitals or a trailing blank leave the configured url.
    void commandLineSetsThePackageUrl_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("develop");
        QTest::addColumn<bool>("installMode");
        QTest::newRow("nothing") << QStringList{} << false << false;
        QTest::newRow("develop, uninstall mode") << QStringList{"--env=develop"} << true << false;
        QTest::newRow("develop, then install mode") << QStringList{"--env=develop", "--mode=install"} << true << true;
        QTest::newRow("install mode, then develop") << QStringList{"--mode=install", "--env=develop"} << true << true;
        QTest::newRow("install mode alone") << QStringList{"--mode=install"} << false << true;
        QTest::newRow("develop in capitals is not the switch") << QStringList{"--ENV=develop"} << false << false;
        QTest::newRow("develop with a trailing blank is not") << QStringList{"--env=develop "} << false << false;
    }

    void commandLineSetsThePackageUrl()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, develop);
        QFETCH(bool, installMode);
        QTemporaryDir dir;
        const QString configPath = dir.filePath(QStringLiteral("config.ini"));
        {
            QSettings config(configPath, QSettings::IniFormat);
            config.setValue(QStringLiteral("app/url"), QStringLiteral("http://packages.example/file/app.7z"));
            config.setValue(QStringLiteral("app/pub_channel"), QStringLiteral("store"));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child reads this variable to find the config file, so every row uses the file made
        // here and not one beside the program.
        env.insert(QStringLiteral("KAVRO_TEST_CONFIG"), configPath);
        child.setProcessEnvironment(env);
        // The marker must come first, since main checks only argv[1]; the row's arguments follow
        // it and are what the child parses.
        child.start(QCoreApplication::applicationFilePath(), QStringList{QLatin1String(kChildMarker)} + arguments);
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        // trimmed drops the last newline, so the three printed lines split into exactly three
        // entries, for example "url\nstore\nuninstall\n" gives three.
        const QStringList printed = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split('\n');
        QCOMPARE(printed.size(), 3);
        QCOMPARE(printed.at(0), develop ? DownloadConfig::developmentUrl()
                                        : QStringLiteral("http://packages.example/file/app.7z"));
        QCOMPARE(printed.at(1), QStringLiteral("store"));   // the channels still come from config.ini
        QCOMPARE(printed.at(2), installMode ? QStringLiteral("install") : QStringLiteral("uninstall"));
    }
};

int main(int argc, char *argv[])
{
    // Any other first argument, or none, runs the tests instead.
    if (argc >= 2 && std::strcmp(argv[1], kChildMarker) == 0) {
        QCoreApplication app(argc, argv);
        // Set before parsing and before the first instance() call, so the printed url and channel
        // come from the parent's file.
        AppConfig::setFilePath(qEnvironmentVariable("KAVRO_TEST_CONFIG"));
        const bool installMode = parseArguments(app);
        std::printf("%s\n%s\n%s\n", qPrintable(DownLoader::instance()->url()),
                    qPrintable(DownLoader::instance()->pubChannel()), installMode ? "install" : "uninstall");
        return 0;
    }
    QCoreApplication app(argc, argv);
    DevelopSwitchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_developswitch.moc"
