/*
 * Tests Shortcut, which writes a desktop entry with create, reads the program path back with
 * resolveTarget and deletes the entry with remove. Every test works inside one temporary directory
 * through linkPath, so fileName decides the name on disk. The round trips pair create with
 * resolveTarget over paths full of quoting, shell and field-code characters, and
 * desktopFileProblems checks each entry written. Hand-written entries test how resolveTarget reads
 * the Exec key of files it did not write.
 */
#include "desktopfileproblems.h"
#include "shortcut.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

// Shortcuts here are desktop entries; the program path must come back out of
// the entry exactly as it went in, whatever characters it holds.
class ShortcutTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Most tests use the default name, so create and resolveTarget meet on the same file; the
    // foreign-entry test passes its own name to write a separate file.
    QString linkPath(const QString &name = QStringLiteral("Kavro")) const
    {
        return m_dir.filePath(Shortcut::fileName(name));
    }

private slots:
    void namesFollowTheSystem()
    {
        QCOMPARE(Shortcut::fileName(QStringLiteral("Kavro")), QStringLiteral("Kavro.desktop"));
        QCOMPARE(Shortcut::fileNamePattern(), QStringLiteral("*.desktop"));
    }

    void targetSurvivesTheRoundTrip_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("plain") << QStringLiteral("/opt/kavro/Kavro.exe");
        QTest::newRow("blanks") << QStringLiteral("/home/u/Kavro Photo Editor/Kavro.exe");
        QTest::newRow("double quote") << QStringLiteral("/tmp/a\"b/Kavro.exe");
        QTest::newRow("single quote") << QStringLiteral("/tmp/it's/Kavro.exe");
        QTest::newRow("dollar and backtick") << QStringLiteral("/tmp/$HOME/`id`/Kavro.exe");
        QTest::newRow("backslash") << QStringLiteral("/tmp/a\\b\\\\c/Kavro.exe");
        // Percent signs must come back literally, even though desktop entries treat %f, %u and
        // similar as field codes that a launcher expands.
        QTest::newRow("percent field codes") << QStringLiteral("/tmp/100%/%f %u %%/Kavro.exe");
        QTest::newRow("ampersand semicolon") << QStringLiteral("/tmp/a&b;c|d/Kavro.exe");
        // The leading blank must survive, even though blanks around the equals sign are dropped
        // when an entry is read.
        QTest::newRow("leading blank") << QStringLiteral(" /tmp/x/Kavro.exe");
        QTest::newRow("non-ascii") << QStringLiteral("/tmp/Фото 写真/Kavro.exe");
    }

    // Whatever the path holds, the entry comes back with it and is one that
    // desktop-file-validate (what desktops follow) accepts.
    void targetSurvivesTheRoundTrip()
    {
        QFETCH(QString, target);
        // The icon sits beside the target, so the Icon value carries the same awkward characters
        // as Exec.
        const QString icon = QFileInfo(target).absolutePath() + QStringLiteral("/kavro.png");
        QVERIFY(Shortcut::create(linkPath(), target, QStringLiteral("Kavro Photo Editor"), icon,
            QStringLiteral("Graphics;Photography;")));
        QCOMPARE(Shortcut::resolveTarget(linkPath()), target);
        const QString problems = kavro::test::desktopFileProblems(linkPath());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void entryIsALaunchableApplication()
    {
        const QString target = QStringLiteral("/opt/Kavro Photo Editor/Kavro.exe");
        QVERIFY(Shortcut::create(linkPath(), target, QStringLiteral("Kavro Photo Editor"),
            QStringLiteral("/opt/Kavro Photo Editor/icon.png"), QStringLiteral("Graphics;Photography;")));
        QFile file(linkPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Splitting on newlines lets contains match whole lines, not substrings.
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("[Desktop Entry]"));
        QVERIFY(lines.contains("Type=Application"));
        QVERIFY(lines.contains("Name=Kavro Photo Editor"));
        QVERIFY(lines.contains("Exec=\"/opt/Kavro Photo Editor/Kavro.exe\""));
        QVERIFY(lines.contains("Icon=/opt/Kavro Photo Editor/icon.png"));
        QVERIFY(lines.contains("Terminal=false"));
        QVERIFY(lines.contains("Categories=Graphics;Photography;"));
        QVERIFY(QFileInfo(linkPath()).permissions() & QFileDevice::ExeOwner);
    }

    void noCategoriesNoCategoriesKey()
    {
        // Only the path and target are given here, and the entry must still pass validation
        // without a Categories key.
        QVERIFY(Shortcut::create(linkPath(), QStringLiteral("/opt/k/Kavro.exe")));
        QFile file(linkPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("Categories="));
        const QString problems = kavro::test::desktopFileProblems(linkPath());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    void createReplacesAnOldEntry()
    {
        QVERIFY(Shortcut::create(linkPath(), QStringLiteral("/old/Kavro.exe")));
        // A second create on the same path replaces the entry rather than failing or adding to it,
        // so resolveTarget sees only the new target.
        QVERIFY(Shortcut::create(linkPath(), QStringLiteral("/new/Kavro.exe")));
        QCOMPARE(Shortcut::resolveTarget(linkPath()), QStringLiteral("/new/Kavro.exe"));
    }

    void createFailsWhereNoFileCanBeWritten()
    {
        // The parent folder is absent, and create reports false instead of making it.
        QVERIFY(
            !Shortcut::create(m_dir.filePath(QStringLiteral("missing/Kavro.desktop")), QStringLiteral("/x")));
    }

    void foreignEntriesResolveToTheirFirstArgument_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("target");
        // For entries from other programs, resolveTarget returns the first word of Exec in the
        // [Desktop Entry] group, with its quotes removed, or an empty string where it finds none.
        QTest::newRow("unquoted with arguments")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/gimp %U\n")
            << QStringLiteral("/usr/bin/gimp");
        QTest::newRow("spaces around equals")
            << QByteArray("[Desktop Entry]\nExec = \"/a b/c\" --x\n") << QStringLiteral("/a b/c");
        // An Exec in a desktop action group does not count; only the main group's key is read.
        QTest::newRow("exec in another group only")
            << QByteArray("[Desktop Entry]\nName=x\n[Desktop Action new]\nExec=/usr/bin/other\n")
            << QString();
        QTest::newRow("no exec") << QByteArray("[Desktop Entry]\nType=Application\n") << QString();
        // An opening quote that is never closed yields nothing rather than the rest of the line.
        QTest::newRow("unterminated quote") << QByteArray("[Desktop Entry]\nExec=\"/a b\n") << QString();
        // The literal is split in two so that the \x7f escape does not take the following E as
        // another hex digit.
        QTest::newRow("not an entry") << QByteArray("\x7f"
                                                    "ELF binary")
                                      << QString();
    }

    void foreignEntriesResolveToTheirFirstArgument()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, target);
        // Truncate clears whatever the previous data row wrote into this file.
        QFile file(linkPath(QStringLiteral("foreign")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QCOMPARE(Shortcut::resolveTarget(file.fileName()), target);
    }

    void missingFileResolvesToNothing()
    {
        QCOMPARE(Shortcut::resolveTarget(m_dir.filePath(QStringLiteral("none.desktop"))), QString());
    }

    void removeReportsTheSystemError()
    {
        QVERIFY(Shortcut::create(linkPath(), QStringLiteral("/x")));
        // Starting at -1 shows that a successful remove writes 0 into the error instead of leaving
        // it untouched.
        int error = -1;
        QVERIFY(Shortcut::remove(linkPath(), &error));
        QCOMPARE(error, 0);
        QVERIFY(!QFile::exists(linkPath()));
        QVERIFY(!Shortcut::remove(linkPath(), &error));
        // The second remove fails because the file is gone, and it passes ENOENT out through the
        // error.
        QCOMPARE(error, ENOENT);
    }
};

QTEST_GUILESS_MAIN(ShortcutTest)
#include "tst_shortcut.moc"
