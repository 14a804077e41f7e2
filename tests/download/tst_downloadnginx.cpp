#include "downloader.h"
#include "nginxserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// End to end against Debian's nginx on 127.0.0.1: the downloaded app.7z is
// the served file.
class DownloadNginxTest : public QObject {
    Q_OBJECT

private:
    // Returns the hex digest, or an empty array when the file cannot be opened, so an absent
    // download compares unequal to the source's digest.
    static QByteArray sha256(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return hash.result().toHex();
    }

    QTemporaryDir m_root;
    QString m_packagePath;

private slots:
    void initTestCase()
    {
        // nginx is started with m_root as its root, so this file answers at /file/app.7z.
        QVERIFY(QDir(m_root.path()).mkpath(QStringLiteral("file")));
        m_packagePath = m_root.path() + QStringLiteral("/file/app.7z");
        QFile package(m_packagePath);
        QVERIFY(package.open(QIODevice::WriteOnly));
        // A fixed seed makes the package content the same on every run.
        QRandomGenerator generator(2024);
        QByteArray block(64 * 1024, Qt::Uninitialized);
        for (int i = 0; i < 80; ++i) {   // 5 MiB and a tail, so the last segment is longer
            generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            package.write(block);
        }
        package.write("tail of the package");
        package.close();
    }

    void downloadsTheServedFile_data()
    {
        QTest::addColumn<QString>("directives");
        QTest::newRow("plain") << QString();
        // limit_rate caps each connection's send rate, and sendfile_max_chunk bounds how much
        // nginx sends per sendfile call.
        QTest::newRow("rate capped per connection")
            << QStringLiteral("limit_rate 4m; sendfile_max_chunk 64k;");
    }

    void downloadsTheServedFile()
    {
        QFETCH(QString, directives);
        kavro::test::NginxServer nginx;
        QVERIFY2(nginx.start(m_root.path(), directives), qPrintable(nginx.error()));

        QTemporaryDir programDir;
        DownLoader downloader(programDir.path());
        downloader.setUrl(nginx.url(QStringLiteral("/file/app.7z")).toString());
        QSignalSpy done(&downloader, &DownLoader::downloadDone);
        double lastProgress = -1;
        connect(&downloader, &DownLoader::downloadProgress, this, [&](double p) { lastProgress = p; });
        downloader.start();
        QVERIFY(done.wait(60000));
        // A short wait after the first signal gives a late second downloadDone time to arrive,
        // which the count then catches.
        QTest::qWait(50);
        QCOMPARE(done.count(), 1);
        // Progress for the whole download ends at exactly 80, not 100.
        QCOMPARE(lastProgress, 80.0);
        QCOMPARE(QFileInfo(downloader.packagePath()).size(), QFileInfo(m_packagePath).size());
        QCOMPARE(sha256(downloader.packagePath()), sha256(m_packagePath));
    }
};

QTEST_GUILESS_MAIN(DownloadNginxTest)
#include "tst_downloadnginx.moc"
