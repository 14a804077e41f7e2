// Full-process test of an installation whose downloaded installer and
// target folder lie on different file systems (one of them a tmpfs of the
// test's own, so mounting needs root): the installer is copied rather than
// renamed into place as uninstall.exe, must keep its execute bits, and the
// installed uninstall.exe must then really uninstall.
#include "e2efixture.h"
#include "smallfilesystem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

namespace {
mode_t modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
} // namespace

class TestCrossFileSystem : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void uninstallerMovedAcrossFileSystemsUninstalls_data();
    void uninstallerMovedAcrossFileSystemsUninstalls();

private:
    E2eFixture m_fixture;
};

void TestCrossFileSystem::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error()));
}

void TestCrossFileSystem::cleanupTestCase()
{
    m_fixture.tearDown();
}

void TestCrossFileSystem::uninstallerMovedAcrossFileSystemsUninstalls_data()
{
    QTest::addColumn<bool>("setupOnTmpfs");
    QTest::newRow("from a tmpfs onto the disk") << true;
    QTest::newRow("from the disk onto a tmpfs") << false;
}

void TestCrossFileSystem::uninstallerMovedAcrossFileSystemsUninstalls()
{
    QFETCH(bool, setupOnTmpfs);
    const QString tag = setupOnTmpfs ? QStringLiteral("tmpfs-to-disk") : QStringLiteral("disk-to-tmpfs");
    const QString base = m_fixture.workDir() + QLatin1Char('/') + tag;
    kavro::test::SmallFileSystem tmpfs;
    // Room for the installer, the package and the installed tree.
    if (!tmpfs.mount(base + QStringLiteral("/tmpfs"), 256 * 1024))
        QSKIP(qPrintable(tmpfs.error()));
    const QString setupDir = (setupOnTmpfs ? tmpfs.path() : base) + QStringLiteral("/download");
    const QString installDir
        = (setupOnTmpfs ? QDir::homePath() + QLatin1Char('/') + tag : tmpfs.path()) + QStringLiteral("/Kavro Photo Editor");
    const QString setup = m_fixture.prepareSetup(setupDir, m_fixture.packageUrl());
    QVERIFY(!setup.isEmpty());
    const mode_t setupMode = modeOf(setup);
    QVERIFY(setupMode & S_IXUSR);

    const ProcessOutcome install = E2eFixture::run(setup,
        { QStringLiteral("--mode=install"), QStringLiteral("--silent"), QStringLiteral("--dir=") + installDir },
        120000);
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.describe()));
    QCOMPARE(install.stdoutLines.last(), QStringLiteral("result ok ") + installDir + QStringLiteral("/Kavro.exe"));
    QVERIFY2(install.stderrText.contains("are on different file systems: copying."), install.stderrText.right(3000).constData());

    const QString uninstaller = installDir + QStringLiteral("/uninstall.exe");
    QCOMPARE(modeOf(uninstaller), setupMode);
    QVERIFY(QFileInfo(uninstaller).isExecutable());
    QVERIFY(!QFileInfo::exists(setup));
    const QString difference = m_fixture.compareWithPackage(installDir);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    m_fixture.pointAnalyticsHere(installDir);
    const ProcessOutcome uninstall = E2eFixture::run(
        uninstaller, { QStringLiteral("--mode=uninstall"), QStringLiteral("--silent") }, 60000);
    QVERIFY2(uninstall.finished && uninstall.exitCode == 0, qPrintable(uninstall.describe()));
    QVERIFY2(uninstall.stdoutLines.last().startsWith(QStringLiteral("result ok")), qPrintable(uninstall.describe()));
    // The removal script runs once the uninstaller has ended.
    QDeadlineTimer deadline(60000);
    while (QFileInfo::exists(installDir) && !deadline.hasExpired())
        QThread::msleep(100);
    QVERIFY2(!QFileInfo::exists(installDir), qPrintable(installDir + QStringLiteral(" is still there")));
    QVERIFY(E2eFixture::registryValue(QStringLiteral("UninstallString")).isEmpty());
}

QTEST_GUILESS_MAIN(TestCrossFileSystem)
#include "tst_crossfilesystem.moc"
