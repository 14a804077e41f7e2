// The log file of a run: what lands in it, where it lives, and that only
// the last ten runs are kept.
#include "logfolder.h"
#include "runlog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Collects each message handed to the handler that was installed before RunLog started, to show
// that RunLog passes every line on.
QStringList g_forwarded;

// The type and context are ignored; only the text is kept.
void recordingHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_forwarded << message;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // Gives an empty array when the file cannot be opened, so a missing log never equals the
    // expected text.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestRunLog : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test, so no log started in one test keeps capturing in the next. It also
    // runs after a test that has already stopped its log itself.
    void cleanup() { RunLog::stop(); }

    void folderIsInTheUsersCache()
    {
        QCOMPARE(LogFolder::path(),
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                + QStringLiteral("/Kavro Photo Editor/logs"));
    }

    void everyLineGoesToTheFileAndOnAsBefore()
    {
        QTemporaryDir dir;
        // Installed before start so that RunLog takes it as the previous handler to forward to. It
        // is reinstalled at the end of the test.
        const QtMessageHandler before = qInstallMessageHandler(recordingHandler);
        g_forwarded.clear();
        // Reduces each line to the bare message, so the file content can be compared byte for
        // byte.
        qSetMessagePattern(QStringLiteral("%{message}"));
        const QString path = RunLog::start(dir.filePath(QStringLiteral("logs")));
        QVERIFY(!path.isEmpty());
        QCOMPARE(RunLog::filePath(), path);
        QCOMPARE(QFileInfo(path).absolutePath(), dir.filePath(QStringLiteral("logs")));
        QVERIFY(QDir::match(RunLog::fileNamePattern(), QFileInfo(path).fileName()));
        qWarning() << "first line";
        qInfo().noquote() << "second line, 中文 included";
        // Written at once, not at exit: a crash keeps what came before.
        QCOMPARE(readAll(path), QByteArray("first line\nsecond line, 中文 included\n"));
        QCOMPARE(g_forwarded,
            (QStringList { QStringLiteral("first line"), QStringLiteral("second line, 中文 included") }));

        RunLog::stop();
        QVERIFY(RunLog::filePath().isEmpty());
        qWarning() << "after the end";
        QVERIFY(!readAll(path).contains("after the end"));
        QCOMPARE(g_forwarded.last(), QStringLiteral("after the end"));
        qInstallMessageHandler(before);
    }

    void keepsTheLastTenRuns()
    {
        QTemporaryDir dir;
        // Twelve old logs whose names differ only in the seconds, 00 to 11, so sorting by name
        // puts the oldest first.
        for (int i = 0; i < 12; ++i) {
            QFile old(dir.filePath(
                QStringLiteral("setup-20240101-0000%1-000-1.log").arg(i, 2, 10, QLatin1Char('0'))));
            QVERIFY(old.open(QIODevice::WriteOnly));
        }
        // Does not match the log pattern, so cleaning up the old logs must leave it alone.
        QFile other(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();

        const QString path = RunLog::start(dir.path());
        QVERIFY(!path.isEmpty());
        const QStringList logs
            = QDir(dir.path()).entryList(QStringList { RunLog::fileNamePattern() }, QDir::Files, QDir::Name);
        // Twelve old logs plus this run's make 13. Keeping kKeptFiles of them removes the three
        // oldest (00, 01 and 02), so 03 comes first.
        QCOMPARE(logs.size(), RunLog::kKeptFiles);
        // The oldest went; the nine newest and this run's stay.
        QCOMPARE(logs.first(), QStringLiteral("setup-20240101-000003-000-1.log"));
        QCOMPARE(logs.last(), QFileInfo(path).fileName());
        QVERIFY(other.exists());
    }

    void unwritableFolderMeansNoLogFile()
    {
        QTemporaryDir dir;
        // A regular file named logs stands where the log folder should go, so the folder cannot be
        // created.
        QFile blocker(dir.filePath(QStringLiteral("logs")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // QTest::ignoreMessage also fails the test if this warning is never emitted.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^no log file: cannot create ")));
        QVERIFY(RunLog::start(blocker.fileName()).isEmpty());
        QVERIFY(RunLog::filePath().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
