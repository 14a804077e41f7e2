#include "processlauncher.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

// Started programs must be independent of us: another session, not our
// child, and running on after the call returns.
class ProcessLauncherTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Waits for a file that a started script writes; returns its content.
    static QByteArray waitForFile(const QString &path)
    {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray content = file.readAll();
                if (content.endsWith('\n'))
                    return content.trimmed();
            }
            QTest::qWait(20);
        }
        return {};
    }

    QString writeScript(const QString &name, const QString &marker, bool executable)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\necho \"$$ $PPID\" > '" + QFile::encodeName(marker) + "'\nexec sleep 3\n");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    static void checkDetached(const QByteArray &report)
    {
        const QList<QByteArray> fields = report.split(' ');
        QCOMPARE(fields.size(), 2);
        const pid_t pid = fields[0].toInt();
        const pid_t parent = fields[1].toInt();
        QVERIFY(pid > 0);
        QVERIFY(parent != ::getpid());
        // A new session, whose leader (the intermediate child) is gone, so
        // the program can never get a controlling terminal back.
        QVERIFY(::getsid(pid) > 0);
        QVERIFY(::getsid(pid) != ::getsid(0));
        QVERIFY(::getsid(pid) != pid);
        ::kill(pid, SIGTERM);
    }

private slots:
    void scriptRunsHiddenInItsOwnSession()
    {
        const QString marker = m_dir.filePath(QStringLiteral("script.out"));
        // Not executable: the script is run by the shell, as it is written.
        const QString script = writeScript(QStringLiteral("kavro-uninstall.sh"), marker, false);
        QVERIFY(ProcessLauncher::runScriptHidden(script));
        checkDetached(waitForFile(marker));
    }

    void programOpensDetached()
    {
        const QString marker = m_dir.filePath(QStringLiteral("program.out"));
        const QString program = writeScript(QStringLiteral("Kavro Photo Editor.exe"), marker, true);
        QVERIFY(ProcessLauncher::open(program));
        checkDetached(waitForFile(marker));
    }

    void missingProgramIsReported()
    {
        QVERIFY(!ProcessLauncher::open(m_dir.filePath(QStringLiteral("missing/Kavro.exe"))));
        QVERIFY(!ProcessLauncher::open(QString()));
    }
};

QTEST_GUILESS_MAIN(ProcessLauncherTest)
#include "tst_processlauncher.moc"
