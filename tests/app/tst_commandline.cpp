#include "runmodes.h"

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
        const QString program = QStringLiteral("/opt/Kavro Photo Editor/uninstall.exe");
        QTest::newRow("no arguments: uninstall") << QStringList { program } << false << false;
        QTest::newRow("empty list") << QStringList {} << false << false;
        QTest::newRow("registered uninstall command")
            << QStringList { program, QStringLiteral("--mode=uninstall") } << false << false;
        QTest::newRow("install") << QStringList { program, QStringLiteral("--mode=install") } << true
                                 << false;
        QTest::newRow("install in capitals")
            << QStringList { program, QStringLiteral("--MODE=INSTALL") } << false << false;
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
        QTest::newRow("repeated install")
            << QStringList { program, QStringLiteral("--mode=install"), QStringLiteral("--mode=install") }
            << true << false;
        QTest::newRow("install among unknown arguments") << QStringList { program, QStringLiteral("-x"),
            QStringLiteral("--mode=install"), QStringLiteral("file.txt") }
                                                         << true << false;
        QTest::newRow("uninstall after install still installs")
            << QStringList { program, QStringLiteral("--mode=install"), QStringLiteral("--mode=uninstall") }
            << true << false;
        QTest::newRow("program path itself is never read") << QStringList { QStringLiteral("--mode=install"),
            QStringLiteral("--env=develop") } << false << true;
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, installMode);
        QFETCH(bool, develop);
        for (qsizetype i = 1; i < arguments.size(); ++i)
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("arg: ") + arguments.at(i)));
        const CommandLine commandLine = parseCommandLine(arguments);
        QCOMPARE(commandLine.installMode, installMode);
        QCOMPARE(commandLine.develop, develop);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
