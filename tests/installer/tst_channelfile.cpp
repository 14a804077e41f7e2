#include "channelfile.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestChannelFile : public QObject {
    Q_OBJECT
private slots:
    void pathIsBesideTheExecutable()
    {
        QCOMPARE(channelFilePath(QStringLiteral("/opt/Kavro Photo Editor/Kavro.exe")),
            QStringLiteral("/opt/Kavro Photo Editor/Resources/Config.ini"));
        QCOMPARE(channelFilePath(QStringLiteral("/opt/kavro/bin/Kavro.exe")),
            QStringLiteral("/opt/kavro/bin/Resources/Config.ini"));
    }

    void createsFileAndFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString exe = QDir::toNativeSeparators(dir.filePath(QStringLiteral("Kavro.exe")));
        QVERIFY(writeChannelFile(exe, QStringLiteral("pub-1"), QStringLiteral("sub-2")));
        QSettings file(dir.filePath(QStringLiteral("Resources/Config.ini")), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("pub_channel/name")).toString(), QStringLiteral("pub-1"));
        QCOMPARE(file.value(QStringLiteral("sub_channel/name")).toString(), QStringLiteral("sub-2"));
    }

    void keepsTheApplicationsOtherKeys()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Resources"))));
        {
            QSettings existing(dir.filePath(QStringLiteral("Resources/Config.ini")), QSettings::IniFormat);
            existing.setValue(QStringLiteral("general/language"), QStringLiteral("en"));
            existing.setValue(QStringLiteral("pub_channel/name"), QStringLiteral("old"));
        }
        QVERIFY(writeChannelFile(
            dir.filePath(QStringLiteral("Kavro.exe")), QStringLiteral("new-pub"), QString()));
        QSettings file(dir.filePath(QStringLiteral("Resources/Config.ini")), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("general/language")).toString(), QStringLiteral("en"));
        QCOMPARE(file.value(QStringLiteral("pub_channel/name")).toString(), QStringLiteral("new-pub"));
        QVERIFY(file.contains(QStringLiteral("sub_channel/name")));
        QCOMPARE(file.value(QStringLiteral("sub_channel/name")).toString(), QString());
    }

    void unknownExecutableWritesNothing()
    {
        QTemporaryDir dir;
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QTest::ignoreMessage(QtWarningMsg, "channel file not written: the installed executable is unknown.");
        QVERIFY(!writeChannelFile(QString(), QStringLiteral("p"), QStringLiteral("s")));
        QDir::setCurrent(before);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Resources/Config.ini"))));
        QVERIFY(
            !QFile::exists(QFileInfo(dir.path()).absolutePath() + QStringLiteral("/Resources/Config.ini")));
    }

    void unwritableFileIsReported()
    {
        QTemporaryDir dir;
        // A folder where the file should be: the settings cannot be stored.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Resources/Config.ini"))));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^channel file not written: ")));
        QVERIFY(!writeChannelFile(
            dir.filePath(QStringLiteral("Kavro.exe")), QStringLiteral("p"), QStringLiteral("s")));
    }
};

QTEST_GUILESS_MAIN(TestChannelFile)
#include "tst_channelfile.moc"
