/*
 * Tests where the downloader's package url, channels, version and stall budget come from. Most
 * tests write a config.ini into a temporary directory and build a DownLoader on that directory as
 * its program folder. Other tests call DownloadConfig::read on the file directly. One test uses
 * DownLoader::instance(), which takes the executable's directory instead. They also show that the
 * development switch replaces only the url, and that the file is read once, at construction.
 */
#include "downloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// Where the package comes from: config.ini beside the program, and the
// development switch that replaces the URL.
class DownloadConfigTest : public QObject {
    Q_OBJECT

private:
    // Every key goes under the app group, that is the [app] section; sync writes the file now, so
    // a DownLoader built right after sees these values.
    static void writeConfig(const QString &dir, const QString &url)
    {
        QSettings settings(dir + QStringLiteral("/config.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("app/url"), url);
        settings.setValue(QStringLiteral("app/sub_channel"), QStringLiteral("sub-7"));
        settings.setValue(QStringLiteral("app/pub_channel"), QStringLiteral("pub-3"));
        settings.setValue(QStringLiteral("app/version"), QStringLiteral("2.4.1"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }

private slots:
    // instance() reads the executable's directory and nothing else: a
    // config.ini in the working directory is not seen.
    void configInWorkingDirectoryIsNotRead()
    {
        // Precondition: nothing sits beside the executable, or the empty values checked below
        // would not show that the working directory was ignored.
        const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/config.ini");
        QVERIFY2(!QFile::exists(besideProgram), qPrintable(besideProgram));
        QTemporaryDir cwd;
        QVERIFY(cwd.isValid());
        writeConfig(cwd.path(), QStringLiteral("http://127.0.0.1:1/file/app.7z"));
        const QString previous = QDir::currentPath();
        // The working directory is changed only around the first instance() call and restored at
        // once, so later tests run where they started.
        QVERIFY(QDir::setCurrent(cwd.path()));

        DownLoader *downloader = DownLoader::instance();
        QDir::setCurrent(previous);

        QVERIFY(downloader);
        // A second call gives the same object.
        QCOMPARE(DownLoader::instance(), downloader);
        QCOMPARE(downloader->url(), QString());
        QCOMPARE(downloader->subChannel(), QString());
        QCOMPARE(downloader->pubChannel(), QString());
        QCOMPARE(downloader->version(), QString());
        // The package path is built from the executable's directory, not from the working
        // directory where config.ini was.
        QCOMPARE(downloader->packagePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/app.7z"));
    }

    void missingConfigGivesEmptyValues()
    {
        QTemporaryDir dir;
        DownLoader downloader(dir.path());
        QCOMPARE(downloader.url(), QString());
        QCOMPARE(downloader.subChannel(), QString());
        QCOMPARE(downloader.pubChannel(), QString());
        QCOMPARE(downloader.version(), QString());
    }

    void readsEveryKeyBesideTheProgram()
    {
        QTemporaryDir dir;
        writeConfig(dir.path(), QStringLiteral("http://packages.example/file/app.7z"));
        DownLoader downloader(dir.path());
        QCOMPARE(downloader.url(), QStringLiteral("http://packages.example/file/app.7z"));
        QCOMPARE(downloader.subChannel(), QStringLiteral("sub-7"));
        QCOMPARE(downloader.pubChannel(), QStringLiteral("pub-3"));
        QCOMPARE(downloader.version(), QStringLiteral("2.4.1"));
        QCOMPARE(downloader.packagePath(), dir.path() + QStringLiteral("/app.7z"));
    }

    void missingKeysAreEmpty()
    {
        QTemporaryDir dir;
        QFile file(dir.path() + QStringLiteral("/config.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written raw, so [app] holds only version and every other key is missing.
        file.write("[app]\nversion=9\n");
        file.close();
        DownLoader downloader(dir.path());
        QCOMPARE(downloader.version(), QStringLiteral("9"));
        QCOMPARE(downloader.url(), QString());
        QCOMPARE(downloader.pubChannel(), QString());
    }

    void developSwitchWinsOverConfiguredUrl()
    {
        QTemporaryDir dir;
        writeConfig(dir.path(), QStringLiteral("http://packages.example/file/app.7z"));
        DownLoader downloader(dir.path());
        // Off, the configured url stands; on, only the url changes, while the channels and version
        // still come from the file.
        downloader.setDevelopEnvironment(false);
        QCOMPARE(downloader.url(), QStringLiteral("http://packages.example/file/app.7z"));

        downloader.setDevelopEnvironment(true);
        QCOMPARE(downloader.url(), DownloadConfig::developmentUrl());
        QCOMPARE(downloader.subChannel(), QStringLiteral("sub-7"));
        QCOMPARE(downloader.pubChannel(), QStringLiteral("pub-3"));
        QCOMPARE(downloader.version(), QStringLiteral("2.4.1"));
    }

    void developmentUrlIsAnHttpPackageUrl()
    {
        const QUrl url(DownloadConfig::developmentUrl());
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.path(), QStringLiteral("/file/app.7z"));
    }

    // How long a download may go without a new byte before it fails.
    void stallSecondsComeFromTheDownloadSection_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("seconds");
        // The default is 60 when the key is missing, not positive, not a number, or in another
        // section; blanks are trimmed, so " 300 " gives 300.
        QTest::newRow("not given") << QByteArray("[app]\nurl=http://packages.example/app.7z\n") << 60;
        QTest::newRow("given") << QByteArray("[download]\nstall_seconds=15\n") << 15;
        QTest::newRow("blanks around it") << QByteArray("[download]\nstall_seconds= 300 \n") << 300;
        QTest::newRow("zero keeps the default") << QByteArray("[download]\nstall_seconds=0\n") << 60;
        QTest::newRow("negative keeps the default") << QByteArray("[download]\nstall_seconds=-5\n") << 60;
        QTest::newRow("not a number keeps the default")
            << QByteArray("[download]\nstall_seconds=soon\n") << 60;
        QTest::newRow("in another section it does not count") << QByteArray("[app]\nstall_seconds=5\n") << 60;
    }

    void stallSecondsComeFromTheDownloadSection()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, seconds);
        QTemporaryDir dir;
        QFile file(dir.path() + QStringLiteral("/config.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(config);
        file.close();
        // The static reader and the constructor give the same value, and setStallSeconds then
        // overrides it.
        QCOMPARE(DownloadConfig::read(file.fileName()).stallSeconds, seconds);
        DownLoader downloader(dir.path());
        QCOMPARE(downloader.stallSeconds(), seconds);
        downloader.setStallSeconds(7);
        QCOMPARE(downloader.stallSeconds(), 7);
    }

    void appSectionIsNoticed()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/config.ini");
        // The file does not exist yet, so no [app] section is reported; an [app] section after
        // [download] is still found.
        QVERIFY(!DownloadConfig::read(path).hasAppSection);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[download]\nstall_seconds=5\n[app]\nversion=1\n");
        file.close();
        QVERIFY(DownloadConfig::read(path).hasAppSection);
    }

    // The file is read once; later edits are not seen.
    void configIsReadOnceAtConstruction()
    {
        QTemporaryDir dir;
        writeConfig(dir.path(), QStringLiteral("http://first.example/file/app.7z"));
        DownLoader downloader(dir.path());
        // The second write happens after construction, so the downloader keeps the first url.
        writeConfig(dir.path(), QStringLiteral("http://second.example/file/app.7z"));
        QCOMPARE(downloader.url(), QStringLiteral("http://first.example/file/app.7z"));
    }
};

QTEST_GUILESS_MAIN(DownloadConfigTest)
#include "tst_downloadconfig.moc"
