#include "filesizelimit.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// A write past the file-size limit is an error the writer sees, not the end
// of the process; the programs it starts get the signal's default back.
class FileSizeLimitTest : public QObject {
    Q_OBJECT

private slots:
    void writePastTheLimitFailsWithEfbig()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("big")));
        // In a child of its own, since the limit stays with the process.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            FileSizeLimit::ignoreSignal();
            const rlimit limit { 4096, 4096 };
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(10);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                ::_exit(11);
            char block[4096] = {};
            if (::write(fd, block, sizeof block) != ssize_t(sizeof block))
                ::_exit(12);
            errno = 0;
            const ssize_t past = ::write(fd, block, sizeof block);
            ::_exit(past == -1 && errno == EFBIG ? 0 : 13);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(!WIFSIGNALED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("big"))).size(), 4096);
    }

    void startedProgramsGetTheDefaultBack()
    {
        FileSizeLimit::ignoreSignal();
        struct sigaction current {};
        QCOMPARE(::sigaction(SIGXFSZ, nullptr, &current), 0);
        QVERIFY(current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        // The shell's own mask of ignored signals (SigIgn, hexadecimal).
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status") });
        QVERIFY(shell.waitForFinished(30000));
        bool ok = false;
        const qulonglong ignored = shell.readAllStandardOutput().trimmed().toULongLong(&ok, 16);
        QVERIFY(ok);
        QVERIFY2(!(ignored & (1ull << (SIGXFSZ - 1))), "a started program inherits SIGXFSZ ignored");
    }
};

QTEST_GUILESS_MAIN(FileSizeLimitTest)
#include "tst_filesizelimit.moc"
