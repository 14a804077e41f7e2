/*
 * Checks how the channel file beside an installed executable is located and written: its path is
 * derived from the executable's folder, writing creates the Resources folder and the file and
 * stores both channel names while keeping any other keys, and an empty executable, an unwritable
 * path or a symbolic link on the way makes writeChannelFile return false with a reason. Each
 * private slot runs as its own test case, in order, and every failure case also expects one
 * warning whose text is "channel file not written: " followed by the reason. The data function
 * feeds three rows of planted links into the last test.
 */
#include "channelfile.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestChannelFile : public QObject {
    Q_OBJECT
private slots:
    // The result depends only on the folder of the given executable path, so the spaces in the
    // first case and the deeper bin folder in the second are both kept as they stand.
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
        // The executable is given with native separators while the folder comes from dir.path()
        // with '/', and the file is still expected under that folder.
        const QString exe = QDir::toNativeSeparators(dir.filePath(QStringLiteral("Kavro.exe")));
        // The Resources folder does not exist yet, so a true result here also shows that the
        // missing folder is created.
        QVERIFY(writeChannelFile(dir.path(), exe, QStringLiteral("pub-1"), QStringLiteral("sub-2")));
        QSettings file(dir.filePath(QStringLiteral("Resources/Config.ini")), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("pub_channel/name")).toString(), QStringLiteral("pub-1"));
        QCOMPARE(file.value(QStringLiteral("sub_channel/name")).toString(), QStringLiteral("sub-2"));
    }

    void keepsTheApplicationsOtherKeys()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Resources"))));
        {
            // The inner scope destroys this QSettings object, which writes both keys out before
            // writeChannelFile opens the same file.
            QSettings existing(dir.filePath(QStringLiteral("Resources/Config.ini")), QSettings::IniFormat);
            existing.setValue(QStringLiteral("general/language"), QStringLiteral("en"));
            existing.setValue(QStringLiteral("pub_channel/name"), QStringLiteral("old"));
        }
        // An empty subscriber name is passed, and the checks below expect the key to be stored
        // with an empty value rather than left out.
        QVERIFY(writeChannelFile(
            dir.path(), dir.filePath(QStringLiteral("Kavro.exe")), QStringLiteral("new-pub"), QString()));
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
        // The current folder is moved into the sandbox so that a file placed relative to it would
        // land where the checks below look, in the sandbox or in its parent.
        QDir::setCurrent(dir.path());
        // The warning carries the same text as the reason, with the prefix and a closing full stop
        // added.
        QTest::ignoreMessage(QtWarningMsg, "channel file not written: the installed executable is unknown.");
        QString reason;
        QVERIFY(!writeChannelFile(dir.path(), QString(), QStringLiteral("p"), QStringLiteral("s"), &reason));
        QCOMPARE(reason, QStringLiteral("the installed executable is unknown"));
        // The old current folder is restored before the QTemporaryDir is destroyed and removes the
        // sandbox.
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
        // Only the prefix is matched, because the reason ends with a path that depends on the
        // temporary folder.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^channel file not written: ")));
        QString reason;
        QVERIFY(!writeChannelFile(dir.path(), dir.filePath(QStringLiteral("Kavro.exe")), QStringLiteral("p"),
            QStringLiteral("s"), &reason));
        // For a path that cannot be written, the reason names the full path of the file.
        QCOMPARE(reason,
            QStringLiteral("cannot write %1").arg(dir.filePath(QStringLiteral("Resources/Config.ini"))));
    }

    // Each row replaces one path inside the installation with a symbolic link: the Resources
    // folder pointing out to the user's documents or to another folder of the installation, or
    // Config.ini pointing to an existing file of the user.
    void neverWrittenThroughALink_data()
    {
        QTest::addColumn<QString>("link"); // inside the installation
        QTest::addColumn<QString>("target"); // relative to the sandbox
        QTest::newRow("Resources is a link to the user's documents")
            << QStringLiteral("Resources") << QStringLiteral("Documents");
        QTest::newRow("Resources is a link inside the installation")
            << QStringLiteral("Resources") << QStringLiteral("install/shared");
        QTest::newRow("Config.ini is a link to a file of the user")
            << QStringLiteral("Resources/Config.ini") << QStringLiteral("Documents/notes.ini");
    }

    void neverWrittenThroughALink()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QTemporaryDir sandbox;
        const QString install = sandbox.filePath(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(install + QStringLiteral("/Resources")));
        QVERIFY(QDir().mkpath(install + QStringLiteral("/shared")));
        QVERIFY(QDir().mkpath(sandbox.filePath(QStringLiteral("Documents"))));
        QFile notes(sandbox.filePath(QStringLiteral("Documents/notes.ini")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("[mine]\nkey=value\n");
        notes.close();
        // Removing the empty folder lets the link take its place; for the Config.ini row nothing
        // is there, so this call does nothing.
        QDir(install).rmdir(link);
        // The target comes first, so the link is created at the path inside the installation and
        // points into the sandbox.
        QVERIFY(QFile::link(sandbox.filePath(target), install + QLatin1Char('/') + link));

        QString reason;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^channel file not written: .* is a link$")));
        QVERIFY(!writeChannelFile(install, install + QStringLiteral("/Kavro.exe"), QStringLiteral("p"),
            QStringLiteral("s"), &reason));
        // The reason names the link's own path inside the installation, not the place it points
        // to.
        QCOMPARE(reason, QStringLiteral("%1/%2 is a link").arg(install, link));
        // Nothing may appear at either possible target, and the user's own file must keep its
        // exact bytes.
        QVERIFY(!QFileInfo::exists(sandbox.filePath(QStringLiteral("Documents/Config.ini"))));
        QVERIFY(!QFileInfo::exists(install + QStringLiteral("/shared/Config.ini")));
        QFile kept(sandbox.filePath(QStringLiteral("Documents/notes.ini")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("[mine]\nkey=value\n"));
    }
};

QTEST_GUILESS_MAIN(TestChannelFile)
#include "tst_channelfile.moc"
