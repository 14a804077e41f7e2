/*
 * Tests InstallPathGuard::isSafeFileTarget, which decides whether a path may be written as one of
 * the installation's own files and gives a reason when it may not. The data-driven test builds a
 * fresh sandbox for each row, adds that row's links, then checks the answer, the exact reason
 * text, and that leaving out the reason pointer changes nothing. Two smaller tests cover relative
 * arguments taken from the current folder and empty arguments.
 */
#include "installpathguard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Where the installation may write its own files, on real folders and links.
// The sandbox holds "install" (with "Resources" and "shared" in it), a folder
// "outside" with a user's file, and whatever links a row asks for.
class TestInstallPathGuard : public QObject {
    Q_OBJECT
private slots:
    void isSafeFileTarget_data()
    {
        // Each entry is split at its first '='; the part before is where the link is made, the
        // part after is what it points to.
        QTest::addColumn<QStringList>("links"); // "where=target", relative to the sandbox
        QTest::addColumn<QString>("installDir"); // relative to the sandbox
        QTest::addColumn<QString>("path"); // relative to the sandbox, or absolute
        QTest::addColumn<bool>("safe");
        QTest::addColumn<QString>("reason"); // %1: the sandbox

        // Passing "%1" through arg keeps a placeholder for the sandbox, filled in later by
        // reason.arg(root). For the "install2" row, for example, this yields
        // "<root>/install2/uninstall.exe is not inside the installation folder <root>/install".
        const QString notInside = QStringLiteral("%1/%2 is not inside the installation folder %1/install");
        QTest::newRow("a file at the top") << QStringList() << QStringLiteral("install")
                                           << QStringLiteral("install/uninstall.exe") << true << QString();
        QTest::newRow("a file in an existing folder")
            << QStringList() << QStringLiteral("install") << QStringLiteral("install/Resources/Config.ini")
            << true << QString();
        QTest::newRow("folders still to be made")
            << QStringList() << QStringLiteral("install") << QStringLiteral("install/new/deeper/Config.ini")
            << true << QString();
        // A parent step that ends inside the installation is accepted, while the "climbing out"
        // row shows that the reason quotes the path as given, with its "..".
        QTest::newRow("a parent step that stays inside")
            << QStringList() << QStringLiteral("install")
            << QStringLiteral("install/Resources/../uninstall.exe") << true << QString();
        // A link that is the chosen installation folder itself is accepted; the rows below show
        // that links beneath it are not.
        QTest::newRow("the installation folder chosen through a link")
            << QStringList { QStringLiteral("chosen=install") } << QStringLiteral("chosen")
            << QStringLiteral("chosen/Resources/Config.ini") << true << QString();

        // The installation folder is not a file target of itself.
        QTest::newRow("the installation folder itself")
            << QStringList() << QStringLiteral("install") << QStringLiteral("install") << false
            << notInside.arg(QStringLiteral("%1"), QStringLiteral("install"));
        QTest::newRow("climbing out")
            << QStringList() << QStringLiteral("install") << QStringLiteral("install/../outside/notes.txt")
            << false << notInside.arg(QStringLiteral("%1"), QStringLiteral("install/../outside/notes.txt"));
        // Containment must go by whole path components, since "install2" starts with the text
        // "install".
        QTest::newRow("a sibling whose name starts the same")
            << QStringList() << QStringLiteral("install") << QStringLiteral("install2/uninstall.exe") << false
            << notInside.arg(QStringLiteral("%1"), QStringLiteral("install2/uninstall.exe"));
        QTest::newRow("an absolute path elsewhere")
            << QStringList() << QStringLiteral("install") << QStringLiteral("/etc/passwd") << false
            << QStringLiteral("/etc/passwd is not inside the installation folder %1/install");

        // Any link on the way is refused, even one pointing back inside the installation, and the
        // reason names the first linked component.
        QTest::newRow("a folder on the way links to the user's folder")
            << QStringList { QStringLiteral("install/Resources=outside") } << QStringLiteral("install")
            << QStringLiteral("install/Resources/Config.ini") << false
            << QStringLiteral("%1/install/Resources is a link");
        QTest::newRow("a folder on the way links inside the installation")
            << QStringList { QStringLiteral("install/Resources=install/shared") } << QStringLiteral("install")
            << QStringLiteral("install/Resources/Config.ini") << false
            << QStringLiteral("%1/install/Resources is a link");
        QTest::newRow("a deeper folder on the way is a link")
            << QStringList { QStringLiteral("install/Resources/lang=outside") } << QStringLiteral("install")
            << QStringLiteral("install/Resources/lang/de/Config.ini") << false
            << QStringLiteral("%1/install/Resources/lang is a link");
        QTest::newRow("the file itself links to a user's file")
            << QStringList { QStringLiteral("install/uninstall.exe=outside/notes.txt") }
            << QStringLiteral("install") << QStringLiteral("install/uninstall.exe") << false
            << QStringLiteral("%1/install/uninstall.exe is a link");
        // A dangling link is refused as well, so the check does not depend on the link's target
        // existing.
        QTest::newRow("the file itself is a dangling link")
            << QStringList { QStringLiteral("install/uninstall.exe=outside/gone.txt") }
            << QStringLiteral("install") << QStringLiteral("install/uninstall.exe") << false
            << QStringLiteral("%1/install/uninstall.exe is a link");
    }

    void isSafeFileTarget()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, installDir);
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QFETCH(QString, reason);

        QTemporaryDir sandbox;
        QVERIFY(sandbox.isValid());
        // The sandbox is taken by its canonical path, so the reasons the guard reports can be
        // compared with strings built from root.
        const QString root = QFileInfo(sandbox.path()).canonicalFilePath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("install/Resources")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("install/shared")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("outside")));
        QFile notes(root + QStringLiteral("/outside/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        // A user's file with content gives the link rows something that must stay untouched.
        notes.write("mine");
        notes.close();
        for (const QString &link : links) {
            const QString where = root + QLatin1Char('/') + link.section(QLatin1Char('='), 0, 0);
            // Removes the empty folder made above, such as install/Resources, so the link can take
            // its place; when nothing is there the call simply fails.
            QDir().rmdir(where);
            QVERIFY(QFile::link(root + QLatin1Char('/') + link.section(QLatin1Char('='), 1), where));
        }

        const QString fullPath = QDir::isAbsolutePath(path) ? path : root + QLatin1Char('/') + path;
        // The marker shows that a safe answer leaves the reason string alone.
        QString why = QStringLiteral("untouched");
        QCOMPARE(
            InstallPathGuard::isSafeFileTarget(root + QLatin1Char('/') + installDir, fullPath, &why), safe);
        QCOMPARE(why, safe ? QStringLiteral("untouched") : reason.arg(root));
        // Without a place for the reason the answer is the same.
        QCOMPARE(InstallPathGuard::isSafeFileTarget(root + QLatin1Char('/') + installDir, fullPath), safe);
    }

    // The current folder is restored before the checks, because a failing QVERIFY returns from the
    // test and would otherwise leave the process in the sandbox.
    void relativePathsAreTakenFromTheCurrentFolder()
    {
        QTemporaryDir sandbox;
        QVERIFY(QDir(sandbox.path()).mkpath(QStringLiteral("install")));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(sandbox.path()));
        const bool inside
            = InstallPathGuard::isSafeFileTarget(QStringLiteral("install"), QStringLiteral("install/a.txt"));
        const bool outside
            = InstallPathGuard::isSafeFileTarget(QStringLiteral("install"), QStringLiteral("a.txt"));
        QDir::setCurrent(before);
        QVERIFY(inside);
        QVERIFY(!outside);
    }

    // An empty installation folder or an empty file path is refused; only the first call's reason
    // text is checked.
    void emptyArgumentsAreRefused()
    {
        QString why;
        QVERIFY(!InstallPathGuard::isSafeFileTarget(QString(), QStringLiteral("/tmp/x"), &why));
        QCOMPARE(why, QStringLiteral("no installation folder or no file given"));
        QVERIFY(!InstallPathGuard::isSafeFileTarget(QStringLiteral("/tmp"), QString(), &why));
    }
};

// Builds main around a QCoreApplication without a GUI; the moc include serves the Q_OBJECT class
// declared here.
QTEST_GUILESS_MAIN(TestInstallPathGuard)
#include "tst_installpathguard.moc"
