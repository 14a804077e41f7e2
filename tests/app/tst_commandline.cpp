/*
 * Data-driven tests of two argument parsers. parseCommandLine yields the install-mode and develop
 * flags. SilentOptions::parse handles unattended runs and yields a mode or an error text. Each
 * *_data function builds rows of arguments and expected results, and the paired test fetches them,
 * calls the parser once and compares. The first element of every list is treated as the program
 * path and is never inspected; the last row of arguments_data proves this with a list whose first
 * element is "--mode=install".
 */
#include "runmodes.h"
#include "silentoptions.h"

#include <QTest>

// Only the exact "--mode=install" selects install mode; "--env=develop"
// switches the develop settings; everything else is ignored.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("installMode");
        QTest::addColumn<bool>("develop");
        // The program path contains spaces and is the first element of most rows. It must never
        // influence the flags.
        const QString program = QStringLiteral("/opt/Kavro Photo Editor/uninstall.exe");
        QTest::newRow("no arguments: uninstall") << QStringList { program } << false << false;
        // With no program element at all, the parser must still return both flags false.
        QTest::newRow("empty list") << QStringList {} << false << false;
        QTest::newRow("registered uninstall command")
            << QStringList { program, QStringLiteral("--mode=uninstall") } << false << false;
        QTest::newRow("install") << QStringList { program, QStringLiteral("--mode=install") } << true
                                 << false;
        QTest::newRow("install in capitals")
            << QStringList { program, QStringLiteral("--MODE=INSTALL") } << false << false;
        // Matching is exact: a blank on either side, or the option and value given as two words,
        // is ignored.
        QTest::newRow("install with trailing blank")
            << QStringList { program, QStringLiteral("--mode=install ") } << false << false;
        QTest::newRow("install with leading blank")
            << QStringList { program, QStringLiteral(" --mode=install") } << false << false;
        QTest::newRow("install as two words")
            << QStringList { program, QStringLiteral("--mode"), QStringLiteral("install") } << false << false;
        QTest::newRow("develop then install")
            << QStringList { program, QStringLiteral("--env=develop"), QStringLiteral("--mode=install") }
            << true << true;
        QTest::newRow("install then develop")
            << QStringList { program, QStringLiteral("--mode=install"), QStringLiteral("--env=develop") }
            << true << true;
        QTest::newRow("develop alone: uninstall")
            << QStringList { program, QStringLiteral("--env=develop") } << false << true;
        QTest::newRow("develop in capitals")
            << QStringList { program, QStringLiteral("--env=DEVELOP") } << false << false;
        QTest::newRow("other environment")
            << QStringList { program, QStringLiteral("--env=production") } << false << false;
        // Once any argument is exactly "--mode=install", a repeat keeps the flag set and a later
        // "--mode=uninstall" does not clear it.
        QTest::newRow("repeated install")
            << QStringList { program, QStringLiteral("--mode=install"), QStringLiteral("--mode=install") }
            << true << false;
        QTest::newRow("install among unknown arguments") << QStringList { program, QStringLiteral("-x"),
            QStringLiteral("--mode=install"), QStringLiteral("file.txt") }
                                                         << true << false;
        QTest::newRow("uninstall after install still installs")
            << QStringList { program, QStringLiteral("--mode=install"), QStringLiteral("--mode=uninstall") }
            << true << false;
        // Without a program path, index 0 holds "--mode=install" and is skipped, so only
        // "--env=develop" takes effect.
        QTest::newRow("program path itself is never read") << QStringList { QStringLiteral("--mode=install"),
            QStringLiteral("--env=develop") } << false << true;
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, installMode);
        QFETCH(bool, develop);
        // The parser logs each argument after the program path at debug level as "arg: <text>".
        // Declaring these messages expected keeps them out of the output, and QTest fails the row
        // if an expected message never arrives.
        for (qsizetype i = 1; i < arguments.size(); ++i)
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("arg: ") + arguments.at(i)));
        const CommandLine commandLine = parseCommandLine(arguments);
        QCOMPARE(commandLine.installMode, installMode);
        QCOMPARE(commandLine.develop, develop);
    }

    // Unattended, the mode is never guessed: exactly one of the two, and no
    // install option beside the uninstall.
    void silentMode_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("uninstall");
        // This one error text covers every case where the mode is missing, unknown, miscased or
        // given both ways.
        const QString nameTheMode = QStringLiteral("name --mode=install or --mode=uninstall");
        const QString silent = QStringLiteral("--silent");
        // An empty error means the options parsed; "--silent" may come before or after the mode.
        QTest::newRow("install") << QStringList { QStringLiteral("--mode=install"), silent } << QString() << false;
        QTest::newRow("install with its options")
            << QStringList { silent, QStringLiteral("--mode=install"), QStringLiteral("--dir=/opt/k"),
                   QStringLiteral("--launch"), QStringLiteral("--no-shortcut"), QStringLiteral("--timeout=60") }
            << QString() << false;
        QTest::newRow("uninstall") << QStringList { QStringLiteral("--mode=uninstall"), silent } << QString() << true;
        QTest::newRow("uninstall, mode repeated")
            << QStringList { QStringLiteral("--mode=uninstall"), silent, QStringLiteral("--mode=uninstall") }
            << QString() << true;
        QTest::newRow("no mode") << QStringList { silent } << nameTheMode << false;
        QTest::newRow("no mode, a directory") << QStringList { silent, QStringLiteral("--dir=/opt/k") } << nameTheMode
                                              << false;
        QTest::newRow("mode in capitals") << QStringList { QStringLiteral("--mode=Install"), silent } << nameTheMode
                                          << false;
        QTest::newRow("unknown mode") << QStringList { QStringLiteral("--mode=repair"), silent } << nameTheMode
                                      << false;
        // Naming both modes is an error, even though each one alone is valid.
        QTest::newRow("both modes")
            << QStringList { QStringLiteral("--mode=install"), QStringLiteral("--mode=uninstall"), silent }
            << nameTheMode << false;
        // Adds one row per install option given beside an uninstall. The option's name before any
        // '=' (for example "--dir" from "--dir=/opt/k") goes into both the row name and the
        // expected error.
        for (const char *option : { "--dir=/opt/k", "--launch", "--no-shortcut", "--timeout=60" }) {
            const QString name = QString::fromLatin1(option).section(QLatin1Char('='), 0, 0);
            QTest::newRow(qPrintable(QStringLiteral("uninstall with ") + name))
                << QStringList { QStringLiteral("--mode=uninstall"), silent, QLatin1String(option) }
                << name + QStringLiteral(" is an install option; --mode=uninstall takes none") << true;
        }
    }

    void silentMode()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(bool, uninstall);
        const SilentOptions options
            = SilentOptions::parse(QStringList { QStringLiteral("/opt/Kavro Photo Editor/uninstall.exe") } + arguments);
        // Every row carries "--silent", so silent mode must be on even when parsing fails.
        QVERIFY(options.enabled);
        QCOMPARE(options.error, error);
        // The mode is compared only where it is meaningful: on success, and in the install-option
        // rows, where the mode is still reported as uninstall beside the error.
        if (error.isEmpty() || uninstall)
            QCOMPARE(options.mode == SilentOptions::Mode::Uninstall, uninstall);
    }
};

// Neither parser needs a GUI.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
