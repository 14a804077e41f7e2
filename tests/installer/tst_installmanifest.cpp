/*
 * Tests InstallManifest, the record of what an installation put on disk. The tests cover its
 * line-based text form and the line-numbered errors for bad lines, the recording of existing items
 * by their type, and the merging of an earlier manifest's entries that still exist. They also
 * cover writing the manifest inside the installation without going through links, and finding the
 * manifest beside a registered executable. Tests that touch the disk each build their own
 * QTemporaryDir, so no state carries from one test to the next.
 */
#include "installmanifest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The record of an installation: its text form, the paths it refuses, the
// atomic write beside the uninstaller, and what an upgrade keeps.
class InstallManifestTest : public QObject {
    Q_OBJECT

    static bool touch(const QString &path)
    {
        // Creates an empty file, or truncates one that exists, and reports whether the open
        // worked; QFile closes the file when it goes out of scope.
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }

private slots:
    // Each row is a name holding something a line format could mistake for structure: a backslash,
    // a raw line feed or carriage return, text that already looks escaped, a leading hash that
    // could read as a comment, non-ASCII characters, or a leading blank.
    void textRoundTripsEveryName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("Kavro.exe");
        QTest::newRow("nested with blanks") << QStringLiteral("plug ins/deep one/a b.dll");
        QTest::newRow("backslash") << QStringLiteral("odd\\name");
        QTest::newRow("line feed") << QStringLiteral("two\nlines");
        QTest::newRow("carriage return") << QStringLiteral("cr\rname");
        QTest::newRow("escape-like text") << QStringLiteral("a\\nb\\\\");
        QTest::newRow("hash first") << QStringLiteral("#not a comment");
        QTest::newRow("non-ASCII") << QStringLiteral("r\u00e9sum\u00e9/\u56fe.dll");
        QTest::newRow("leading blank") << QStringLiteral(" x");
    }

    // The same name goes in under all four kinds, with suffixes so the entries differ, and must
    // come back unchanged after toText and fromText. The count of five line feeds for four entries
    // holds only if a line feed or carriage return inside a name is written escaped, never raw.
    void textRoundTripsEveryName()
    {
        QFETCH(QString, path);
        InstallManifest manifest;
        QVERIFY(manifest.addFile(path));
        QVERIFY(manifest.addFolder(path + QStringLiteral("-dir")));
        QVERIFY(manifest.addLink(path + QStringLiteral("-link")));
        // Shortcuts are given an absolute path, since a relative shortcut line is refused by the
        // next test.
        QVERIFY(manifest.addShortcut(QStringLiteral("/home/u/Desktop/") + path));
        QString error;
        const std::optional<InstallManifest> read = InstallManifest::fromText(manifest.toText(), &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(read->entries(), manifest.entries());
        // One line per entry, whatever the name holds.
        QCOMPARE(manifest.toText().count('\n'), 5);
    }

    // Each row is one bad line: an absolute path, a parent step anywhere, a dot or empty
    // component, a drive prefix, a relative shortcut, an unknown or missing kind, an undefined
    // escape, or bytes that are not UTF-8.
    void pathsOutsideTheInstallationAreRefused_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("absolute") << QByteArray("file /etc/passwd");
        QTest::newRow("parent") << QByteArray("file ../thesis.odt");
        QTest::newRow("parent inside") << QByteArray("folder a/../../b");
        // In the manifest text this reads a\\..\\..\\b, which the escape rules decode to
        // backslash-separated parent steps, and that must be refused like forward-slash ones.
        QTest::newRow("parent behind a backslash") << QByteArray("file a\\\\..\\\\..\\\\b");
        QTest::newRow("dot") << QByteArray("folder ./a");
        QTest::newRow("empty component") << QByteArray("file a//b");
        QTest::newRow("empty") << QByteArray("file ");
        QTest::newRow("drive") << QByteArray("file C:Users");
        QTest::newRow("relative shortcut") << QByteArray("shortcut Desktop/Kavro.desktop");
        QTest::newRow("unknown kind") << QByteArray("tree a");
        QTest::newRow("no kind") << QByteArray("a.dll");
        // The literal yields a backslash followed by t, an escape the format does not define.
        QTest::newRow("unknown escape") << QByteArray("file a\\tb");
        QTest::newRow("not UTF-8") << QByteArray("file a\xff");
    }

    void pathsOutsideTheInstallationAreRefused()
    {
        QFETCH(QByteArray, line);
        QString error;
        QVERIFY(!InstallManifest::fromText("# comment\nfile Kavro.exe\n" + line + "\n", &error));
        QVERIFY2(error.startsWith(QStringLiteral("line 3 ")), qPrintable(error));
    }

    // A real folder, a file, a link to a file and a dangling link must be recorded as Folder,
    // File, Link and Link, in the order added. A dangling link still counts as existing, while a
    // name with nothing on disk is refused and not recorded.
    void existingItemsAreRecordedByWhatTheyAre()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
        QVERIFY(touch(dir.filePath(QStringLiteral("bin/Kavro.exe"))));
        // The relative target resolves beside the link, inside bin.
        QVERIFY(QFile::link(QStringLiteral("Kavro.exe"), dir.filePath(QStringLiteral("bin/kavro"))));
        QVERIFY(QFile::link(QStringLiteral("/nonexistent"), dir.filePath(QStringLiteral("dangling"))));
        InstallManifest manifest;
        for (const char *item : { "bin", "bin/Kavro.exe", "bin/kavro", "dangling" })
            QVERIFY2(manifest.addExistingItem(dir.path(), QLatin1String(item)), item);
        QVERIFY(!manifest.addExistingItem(dir.path(), QStringLiteral("missing")));
        QCOMPARE(manifest.entries(),
            (QList<InstallManifest::Entry> { { InstallManifest::Kind::Folder, QStringLiteral("bin") },
                { InstallManifest::Kind::File, QStringLiteral("bin/Kavro.exe") },
                { InstallManifest::Kind::Link, QStringLiteral("bin/kavro") },
                { InstallManifest::Kind::Link, QStringLiteral("dangling") } }));
    }

    // Of the six earlier entries, keepExisting must skip the one already in current (Kavro.exe
    // appears once) and those no longer on disk (the removed text file and gone.desktop). The
    // others are appended after current's own entries, in the earlier order. Shortcuts are checked
    // at their absolute path, the others under dir.
    void upgradeKeepsTheEarlierEntriesThatStillExist()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("old plugins"))));
        QVERIFY(touch(dir.filePath(QStringLiteral("old plugins/dropped.dll"))));
        QVERIFY(touch(dir.filePath(QStringLiteral("Kavro.exe"))));
        const QString shortcut = dir.filePath(QStringLiteral("Kavro.desktop"));
        QVERIFY(touch(shortcut));
        InstallManifest earlier;
        earlier.addFolder(QStringLiteral("old plugins"));
        earlier.addFile(QStringLiteral("old plugins/dropped.dll"));
        earlier.addFile(QStringLiteral("removed by the user.txt"));
        earlier.addFile(QStringLiteral("Kavro.exe"));
        earlier.addShortcut(shortcut);
        earlier.addShortcut(dir.filePath(QStringLiteral("gone.desktop")));
        InstallManifest current;
        current.addFile(QStringLiteral("Kavro.exe"));
        current.keepExisting(earlier, dir.path());
        QCOMPARE(current.entries(),
            (QList<InstallManifest::Entry> { { InstallManifest::Kind::File, QStringLiteral("Kavro.exe") },
                { InstallManifest::Kind::Folder, QStringLiteral("old plugins") },
                { InstallManifest::Kind::File, QStringLiteral("old plugins/dropped.dll") },
                { InstallManifest::Kind::Shortcut, shortcut } }));
    }

    void writeIsAtomicAndNeverThroughALink()
    {
        QTemporaryDir dir;
        const QString install = dir.filePath(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(install + QStringLiteral("/bin")));
        InstallManifest manifest;
        manifest.addFile(QStringLiteral("bin/Kavro.exe"));
        const QString path = install + QStringLiteral("/bin/install.manifest");
        QString error;
        QVERIFY2(manifest.write(install, path, &error), qPrintable(error));
        // The manifest may list itself; the second write replaces the first.
        manifest.addFile(QStringLiteral("bin/install.manifest"));
        QVERIFY2(manifest.write(install, path, &error), qPrintable(error));
        QCOMPARE(InstallManifest::read(path)->entries(), manifest.entries());
        // Only the manifest remains in bin, hidden entries included, so neither write leaves a
        // temporary or spare file behind.
        QCOMPARE(QDir(install + QStringLiteral("/bin"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { QStringLiteral("install.manifest") });

        // A folder of the installation that is a link to a user's folder.
        const QString documents = dir.filePath(QStringLiteral("Documents"));
        QVERIFY(QDir().mkpath(documents));
        QVERIFY(QFile::link(documents, install + QStringLiteral("/Resources")));
        QVERIFY(!manifest.write(install, install + QStringLiteral("/Resources/install.manifest"), &error));
        QVERIFY(error.contains(QStringLiteral("is a link")));
        QVERIFY(QDir(documents).isEmpty());
        // The file itself a link: the target is never written.
        const QString victim = documents + QStringLiteral("/thesis.odt");
        QVERIFY(touch(victim));
        // The manifest is removed first because QFile::link does not replace an existing file.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(victim, path));
        QVERIFY(!manifest.write(install, path, &error));
        QCOMPARE(QFileInfo(victim).size(), 0);
        // A target outside the installation folder is refused too.
        QVERIFY(!manifest.write(install, dir.filePath(QStringLiteral("outside.manifest")), &error));
    }

    // With no manifest present, locate returns an empty string. Otherwise it prefers the one in
    // the registered executable's folder when that folder lies inside the installation, and falls
    // back to the top of the installation when the executable is registered elsewhere.
    void locateFindsTheManifestBesideTheRegisteredApplication()
    {
        QTemporaryDir dir;
        const QString install = dir.filePath(QStringLiteral("install"));
        QVERIFY(QDir().mkpath(install + QStringLiteral("/bin")));
        QCOMPARE(InstallManifest::locate(install), QString());
        QVERIFY(touch(install + QStringLiteral("/install.manifest")));
        QCOMPARE(InstallManifest::locate(install), install + QStringLiteral("/install.manifest"));
        QVERIFY(touch(install + QStringLiteral("/bin/install.manifest")));
        QCOMPARE(InstallManifest::locate(install, install + QStringLiteral("/bin/Kavro.exe")),
            install + QStringLiteral("/bin/install.manifest"));
        // An executable registered elsewhere says nothing about this folder.
        QCOMPARE(InstallManifest::locate(install, dir.filePath(QStringLiteral("other/bin/Kavro.exe"))),
            install + QStringLiteral("/install.manifest"));
    }
};

// Builds main around a QCoreApplication, with no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(InstallManifestTest)
#include "tst_installmanifest.moc"
