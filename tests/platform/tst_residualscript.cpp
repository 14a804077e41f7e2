/*
 * These tests check the lines that ResidualScript writes, in sh and batch form, and how paths are
 * encoded for a script. The sh quoting is run through a real /bin/sh, and the output must match
 * the path exactly. The other tests compare finished lines to exact strings, including their line
 * endings and spacing. One test runs the lines that remove a single folder or change its mode in a
 * shell against real files. The last tests cover encoding to UTF-8, including text that has no
 * exact form, with BatchScript working on std::wstring directly.
 */
#include "batchscript.h"
#include "residualscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>

// Needed so that std::wstring can be used as a QTest data column.
Q_DECLARE_METATYPE(std::wstring)

// The text forms of the residual-removal script. The sh quoting is checked by
// a real shell: what the shell reads must be exactly the path we meant.
class ResidualScriptTest : public QObject {
    Q_OBJECT

    static QString shellEcho(const QString &word)
    {
        QProcess sh;
        // The quoted word is appended after printf '%s', so the shell itself parses it. printf
        // prints it with no newline and no escape handling, and the word cannot be taken as an
        // option, since it comes after the format.
        sh.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("printf '%s' ") + word });
        if (!sh.waitForFinished(5000))
            return QStringLiteral("<timeout>");
        return QString::fromUtf8(sh.readAllStandardOutput());
    }

private slots:
    void nativeFormIsTheShellScript()
    {
        // On this platform the native form is the shell script. A default-built ResidualScript
        // uses it, as the next line's .sh name shows.
        QCOMPARE(ResidualScript::nativeForm(), ResidualScript::Form::Shell);
        QCOMPARE(ResidualScript().fileName(), QStringLiteral("kavro-uninstall.sh"));
        QCOMPARE(
            ResidualScript(ResidualScript::Form::Batch).fileName(), QStringLiteral("kavro-uninstall.bat"));
    }

    void shellQuotingIsLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("blanks") << QStringLiteral("/tmp/a b  c");
        QTest::newRow("single quotes") << QStringLiteral("/tmp/it's 'quoted'");
        QTest::newRow("double quotes") << QStringLiteral("/tmp/\"x\"");
        QTest::newRow("dollar") << QStringLiteral("/tmp/$HOME/${PATH}");
        QTest::newRow("backtick and subshell") << QStringLiteral("/tmp/`id`/$(id)");
        QTest::newRow("ampersand semicolon pipe") << QStringLiteral("/tmp/a&b;c|d");
        QTest::newRow("percent") << QStringLiteral("/tmp/100%");
        QTest::newRow("glob") << QStringLiteral("/tmp/*?[a]");
        QTest::newRow("backslash") << QStringLiteral("/tmp/a\\nb");
        QTest::newRow("newline") << QStringLiteral("/tmp/a\nb");
        // A path that looks like an option must still come back as plain text.
        QTest::newRow("leading dash") << QStringLiteral("-rf");
    }

    void shellQuotingIsLiteral()
    {
        QFETCH(QString, text);
        QCOMPARE(shellEcho(ResidualScript::shellQuote(text)), text);
    }

    void shellLines()
    {
        const ResidualScript sh(ResidualScript::Form::Shell);
        QCOMPARE(sh.header(), QStringLiteral("#!/bin/sh\nsleep 1\n"));
        QCOMPARE(
            sh.removeFileLine(QStringLiteral("/a b/it's")), QStringLiteral("rm -f -- '/a b/it'\\''s'\n"));
        QCOMPARE(sh.removeSubdirLine(QStringLiteral("/a/sub")), QStringLiteral("rm -rf -- '/a/sub'\n"));
        QCOMPARE(sh.removeInstallDirLine(QStringLiteral("/a")), QStringLiteral("rm -rf -- '/a'\n"));
        QCOMPARE(sh.removeSelfLine(QStringLiteral("/tmp/kavro-uninstall.sh")),
            QStringLiteral("rm -f -- '/tmp/kavro-uninstall.sh'\n"));
    }

    void batchLines()
    {
        const ResidualScript bat(ResidualScript::Form::Batch);
        // Every batch line ends in a space followed by CR LF.
        QCOMPARE(bat.header(), QStringLiteral("TIMEOUT /T 1 \r\n"));
        QCOMPARE(bat.removeFileLine(QStringLiteral("C:\\a b\\x.dll")),
            QStringLiteral("del \"C:\\a b\\x.dll\" /q /f \r\n"));
        QCOMPARE(bat.removeSubdirLine(QStringLiteral("C:\\a\\sub")),
            QStringLiteral("rmdir \"C:\\a\\sub\"  /s /q \r\n"));
        QCOMPARE(
            bat.removeInstallDirLine(QStringLiteral("C:\\a")), QStringLiteral("rmdir \"C:\\a\" /s /q \r\n"));
    }

    void singleItemLines()
    {
        const ResidualScript sh(ResidualScript::Form::Shell);
        QCOMPARE(sh.removeAnyFileLine(QStringLiteral("/a/x")), QStringLiteral("rm -f -- '/a/x'\n"));
        QCOMPARE(sh.removeEmptyFolderLine(QStringLiteral("/a/it's")),
            QStringLiteral("rmdir -- '/a/it'\\''s' 2>/dev/null\n"));
        QCOMPARE(sh.makeWritableLine(QStringLiteral("/a/d")),
            QStringLiteral("[ -L '/a/d' ] || chmod u+w -- '/a/d' 2>/dev/null\n"));
        const ResidualScript bat(ResidualScript::Form::Batch);
        QCOMPARE(bat.removeAnyFileLine(QStringLiteral("C:\\a\\x")),
            QStringLiteral("del \"C:\\a\\x\" /a /q /f \r\n"));
        QCOMPARE(bat.removeEmptyFolderLine(QStringLiteral("C:\\a\\100%")),
            QStringLiteral("rmdir \"C:\\a\\100%%\" \r\n"));
        QCOMPARE(
            bat.makeWritableLine(QStringLiteral("C:\\a\\d")), QStringLiteral("attrib -r \"C:\\a\\d\" \r\n"));
    }

    void shellSingleItemLinesTouchOnlyTheirItem()
    {
        // Run by a real shell: a folder that is not empty stays, silently,
        // with what it holds; a read-only one becomes writable; a link is
        // never followed to change the mode of its target.
        QTemporaryDir dir;
        const QString full = dir.filePath(QStringLiteral("full"));
        const QString empty = dir.filePath(QStringLiteral("empty"));
        const QString locked = dir.filePath(QStringLiteral("locked"));
        const QString target = dir.filePath(QStringLiteral("target"));
        const QString link = dir.filePath(QStringLiteral("link"));
        for (const QString &folder : { full, empty, locked, target })
            QVERIFY(QDir().mkpath(folder));
        QFile mine(full + QStringLiteral("/mine.txt"));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.close();
        const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(locked, readOnly));
        QVERIFY(QFile::setPermissions(target, readOnly));
        QVERIFY(QFile::link(target, link));
        const ResidualScript sh(ResidualScript::Form::Shell);
        // The lines are joined into one script: remove full and empty, then make locked and link
        // writable. The link line comes last.
        const QString text = sh.removeEmptyFolderLine(full) + sh.removeEmptyFolderLine(empty)
            + sh.makeWritableLine(locked) + sh.makeWritableLine(link);
        QProcess run;
        run.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), text });
        QVERIFY(run.waitForFinished(10000));
        // sh -c exits with the status of its last command. [ -L ] succeeds for the link, so the
        // status is 0 even though rmdir failed on full.
        QCOMPARE(run.exitCode(), 0);
        // Empty because each line sends its own errors to /dev/null.
        QCOMPARE(run.readAllStandardError(), QByteArray());
        QVERIFY(QFileInfo::exists(full + QStringLiteral("/mine.txt")));
        QVERIFY(!QFileInfo::exists(empty));
        QVERIFY(QFileInfo(locked).permissions() & QFile::WriteOwner);
        // Only the owner bits are compared: the target must still be read-only, so the link was
        // not followed.
        QCOMPARE(QFileInfo(target).permissions() & (QFile::WriteOwner | QFile::ReadOwner | QFile::ExeOwner),
            readOnly);
        // Gives the target its write bit back before the temporary folder is removed.
        QFile::setPermissions(target, readOnly | QFile::WriteOwner);
    }

    void batchDoublesPercentSigns()
    {
        const ResidualScript bat(ResidualScript::Form::Batch);
        // Without doubling, %TEMP% and %1 would be expanded by cmd and name a different file.
        QCOMPARE(bat.removeFileLine(QStringLiteral("C:\\100%\\%TEMP%\\%1.dll")),
            QStringLiteral("del \"C:\\100%%\\%%TEMP%%\\%%1.dll\" /q /f \r\n"));
    }

    void encodings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("del \"/tmp/a b\" /q /f \r\n");
        QTest::newRow("two-byte") << QStringLiteral("rm -f -- '/tmp/Фото'\n");
        QTest::newRow("three-byte") << QStringLiteral("/tmp/照片/€");
        QTest::newRow("four-byte") << QStringLiteral("/tmp/\U0001F4F7.jpg");
    }

    void encodings()
    {
        // Here the batch file is UTF-8 too, as every text of this system.
        QFETCH(QString, text);
        QCOMPARE(ResidualScript(ResidualScript::Form::Shell).encode(text).value_or("<none>"), text.toUtf8());
        QCOMPARE(ResidualScript(ResidualScript::Form::Batch).encode(text).value_or("<none>"), text.toUtf8());
    }

    void batchTextWithoutAnExactForm_data()
    {
        // wchar_t holds code points here; these have no UTF-8 form.
        QTest::addColumn<std::wstring>("path");
        QTest::newRow("lone high surrogate") << std::wstring(L"/tmp/a") + wchar_t(0xD83D) + L".dll";
        QTest::newRow("lone low surrogate") << std::wstring(L"/tmp/") + wchar_t(0xDCF7);
        QTest::newRow("beyond Unicode") << std::wstring(L"/tmp/") + wchar_t(0x110000) + L"x";
    }

    void batchTextWithoutAnExactForm()
    {
        // Refused whole, never written with a substitute that would name
        // another file; such a path gets no line.
        QFETCH(std::wstring, path);
        // encode returns an optional; an empty one means the line has no exact form and is refused
        // whole.
        QVERIFY(!BatchScript::encode(BatchScript::removeFileLine(path)));
        // An empty path from scriptablePath means no line is written for that file.
        QVERIFY(BatchScript::scriptablePath(path).empty());
    }

    void batchPathsWithAnExactFormStayAsTheyAre_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("ascii") << QStringLiteral("/tmp/Kavro Photo Editor/a.dll");
        QTest::newRow("latin") << QStringLiteral("/home/Zoë/José/résumé.txt");
        QTest::newRow("greek and chinese") << QStringLiteral("/home/Ζωή/图.dll");
        QTest::newRow("outside the basic plane") << QStringLiteral("/tmp/\U0001F4F7.jpg");
    }

    void batchPathsWithAnExactFormStayAsTheyAre()
    {
        QFETCH(QString, path);
        // A path that has an exact form comes back unchanged from either form.
        QCOMPARE(ResidualScript(ResidualScript::Form::Batch).scriptablePath(path), path);
        QCOMPARE(ResidualScript(ResidualScript::Form::Shell).scriptablePath(path), path);
    }
};

QTEST_GUILESS_MAIN(ResidualScriptTest)
#include "tst_residualscript.moc"
