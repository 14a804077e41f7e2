// Full-process tests of the installation's boundaries, with the real
// kavro-setup: packages whose links or damaged headers would reach outside
// the installation folder are refused and change nothing outside it; the
// installer's own files are never written through a link; and an installer
// moved across file systems (a tmpfs of the test's own, so mounting needs
// root) keeps its execute bits and then really uninstalls.
#include "archivefixtures.h"
#include "e2efixture.h"
#include "rangedfileserver.h"
#include "smallfilesystem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

// Registers CraftedItem with Qt's meta-type system, so that values of that type can be held in a
// QVariant.
Q_DECLARE_METATYPE(kavro::test::CraftedItem)

using kavro::test::CraftedItem;

namespace {
// Returns the permission bits together with the setuid, setgid and sticky bits (mask 07777) of
// whatever stat reaches by following links, or 0 when stat fails, so a missing path reads the same
// as mode 0000.
mode_t modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Every crafted package carries this executable script, with mode 0755; a successful install names
// this file on its result line.
CraftedItem application()
{
    return CraftedItem::file(QStringLiteral("Kavro.exe"), "#!/bin/sh\necho kavro\n", 0755);
}

// Links below root that lead out of it.
QStringList linksLeaving(const QString &root)
{
    // The trailing slash keeps the prefix test from taking a sibling as inside: for root /h/a, a
    // link to /h/ab gives "/h/ab/", which does not start with "/h/a/", so it counts as leaving.
    // Adding a slash to the resolved path as well lets a link to the root itself count as inside.
    const QString inside = QFileInfo(root).canonicalFilePath() + QLatin1Char('/');
    QStringList leaving;
    // Hidden catches dot entries and System catches broken links; the walk goes into real
    // subfolders but, without FollowSymlinks, never through a linked one.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // canonicalFilePath is empty when the target does not exist, so dangling links are never
        // reported as leaving.
        const QString resolved = info.canonicalFilePath();
        if (info.isSymLink() && !resolved.isEmpty()
            && !QString(resolved + QLatin1Char('/')).startsWith(inside))
            leaving << info.filePath();
    }
    return leaving;
}
} // namespace

// All three tests share one fixture, which is set up once before the first test and torn down
// after the last.
class TestInstallBoundary : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void uninstallerMovedAcrossFileSystemsUninstalls_data();
    void uninstallerMovedAcrossFileSystemsUninstalls();
    void packagesReachingOutsideAreRefused_data();
    void packagesReachingOutsideAreRefused();
    void channelFileIsNeverWrittenThroughALink();

private:
    E2eFixture m_fixture;
};

void TestInstallBoundary::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error()));
}

void TestInstallBoundary::cleanupTestCase()
{
    m_fixture.tearDown();
}

// Each row puts the installer's download folder on one file system and the installation on the
// other, so moving the installer cannot be a plain rename.
void TestInstallBoundary::uninstallerMovedAcrossFileSystemsUninstalls_data()
{
    QTest::addColumn<bool>("setupOnTmpfs");
    QTest::newRow("from a tmpfs onto the disk") << true;
    QTest::newRow("from the disk onto a tmpfs") << false;
}

void TestInstallBoundary::uninstallerMovedAcrossFileSystemsUninstalls()
{
    QFETCH(bool, setupOnTmpfs);
    const QString tag = setupOnTmpfs ? QStringLiteral("tmpfs-to-disk") : QStringLiteral("disk-to-tmpfs");
    const QString base = m_fixture.workDir() + QLatin1Char('/') + tag;
    // Only the tmpfs row installs under home, so only that row has a folder left there by an
    // earlier run.
    if (setupOnTmpfs)
        QDir(QDir::homePath() + QLatin1Char('/') + tag).removeRecursively(); // from an earlier run
    // Mounting a tmpfs can fail, for example without root; the test is then skipped rather than
    // failed.
    kavro::test::SmallFileSystem tmpfs;
    // Room for the installer, the package and the installed tree.
    if (!tmpfs.mount(base + QStringLiteral("/tmpfs"), 256 * 1024))
        QSKIP(qPrintable(tmpfs.error()));
    const QString setupDir = (setupOnTmpfs ? tmpfs.path() : base) + QStringLiteral("/download");
    const QString installDir = (setupOnTmpfs ? QDir::homePath() + QLatin1Char('/') + tag : tmpfs.path())
        + QStringLiteral("/Kavro Photo Editor");
    const QString setup = m_fixture.prepareSetup(setupDir, m_fixture.packageUrl());
    QVERIFY(!setup.isEmpty());
    // The installer's mode is recorded so that the uninstaller, a copy made across file systems,
    // can be shown to have the same bits.
    const mode_t setupMode = modeOf(setup);
    QVERIFY(setupMode & S_IXUSR);

    const ProcessOutcome install = E2eFixture::run(setup,
        { QStringLiteral("--mode=install"), QStringLiteral("--silent"),
            QStringLiteral("--dir=") + installDir },
        120000);
    QVERIFY2(install.finished && install.exitCode == 0, qPrintable(install.describe()));
    QCOMPARE(
        install.stdoutLines.last(), QStringLiteral("result ok ") + installDir + QStringLiteral("/Kavro.exe"));
    // The message proves that the copy path was taken rather than a rename; on failure only the
    // last 3000 bytes of stderr are printed.
    QVERIFY2(install.stderrText.contains("are on different file systems: copying."),
        install.stderrText.right(3000).constData());

    const QString uninstaller = installDir + QStringLiteral("/uninstall.exe");
    QCOMPARE(modeOf(uninstaller), setupMode);
    QVERIFY(QFileInfo(uninstaller).isExecutable());
    // The installer is gone from the download folder because it became uninstall.exe inside the
    // installation.
    QVERIFY(!QFileInfo::exists(setup));
    const QString difference = m_fixture.compareWithPackage(installDir);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    m_fixture.pointAnalyticsHere(installDir);
    const ProcessOutcome uninstall = E2eFixture::run(
        uninstaller, { QStringLiteral("--mode=uninstall"), QStringLiteral("--silent") }, 60000);
    QVERIFY2(uninstall.finished && uninstall.exitCode == 0, qPrintable(uninstall.describe()));
    QVERIFY2(uninstall.stdoutLines.last().startsWith(QStringLiteral("result ok")),
        qPrintable(uninstall.describe()));
    // The config.ini put beside the uninstaller above was not placed by the
    // installation: it stays, with its folder, and is reported.
    QCOMPARE(uninstall.linesAfter(QStringLiteral("kept")), QStringList { installDir + QStringLiteral("/config.ini") });
    // The removal script runs once the uninstaller has ended.
    const auto remainder = [&installDir] {
        return QDir(installDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    // Polls every 100 ms for up to 60 s until only config.ini is left. On a timeout the QCOMPARE
    // below reports what stayed behind.
    QDeadlineTimer deadline(60000);
    while (remainder() != QStringList { QStringLiteral("config.ini") } && !deadline.hasExpired())
        QThread::msleep(100);
    QCOMPARE(remainder(), QStringList { QStringLiteral("config.ini") });
    // The kept folder is removed here so that the next run starts without it.
    QVERIFY(QDir(installDir).removeRecursively());
    // An empty UninstallString shows that uninstalling also removed the registration.
    QVERIFY(E2eFixture::registryValue(QStringLiteral("UninstallString")).isEmpty());
}

void TestInstallBoundary::packagesReachingOutsideAreRefused_data()
{
    // The package column holds the raw archive bytes that the ranged server serves.
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("reason"); // a part of the result line

    // Installed into HOME/<row>/Kavro Photo Editor: "../../Documents" is
    // the user's documents folder.
    QTest::newRow("Resources links to the user's documents")
        << kavro::test::craftArchive(
               { application(), CraftedItem::link(QStringLiteral("Resources"), "../../Documents"),
                   CraftedItem::file(QStringLiteral("Resources/Config.ini"), "[pub_channel]\nname=\n") })
        << QStringLiteral("was refused: it points outside the target folder");
    // Once x resolves to the installation folder, x/.. is its parent, so p would lead out of the
    // installation.
    QTest::newRow("p -> x/.. then x -> .") << kavro::test::craftArchive({ application(),
        CraftedItem::link(QStringLiteral("p"), "x/.."), CraftedItem::link(QStringLiteral("x"), ".") })
                                           << QStringLiteral("the package item p was refused");
    // p/n resolves to p, so n/.. is the installation folder and n/../.. its parent, which puts p/L
    // at the parent's x, outside the installation.
    QTest::newRow("p/L -> n/../../x then p/n -> .") << kavro::test::craftArchive({ application(),
        CraftedItem::directory(QStringLiteral("p")), CraftedItem::link(QStringLiteral("p/L"), "n/../../x"),
        CraftedItem::link(QStringLiteral("p/n"), ".") })
                                                    << QStringLiteral("the package item p/L was refused");
    QTest::newRow("a folder's mode through a link made anew") << kavro::test::craftArchive(
        { CraftedItem::link(QStringLiteral("x"), "."),
            CraftedItem::directory(QStringLiteral("x/."), 0777, 978307200),
            CraftedItem::link(QStringLiteral("x"), "y/.."), CraftedItem::link(QStringLiteral("y"), "."),
            application() }) << QStringLiteral("the package item x was refused");

    // The archive is built from real files with -mhc=off, so its header is stored uncompressed and
    // a single byte of it can be changed.
    const QString tree = m_fixture.workDir() + QStringLiteral("/plain-header-package");
    QVERIFY(kavro::test::writeFile(tree + QStringLiteral("/Kavro.exe"), "#!/bin/sh\necho kavro\n"));
    QVERIFY(kavro::test::writeFile(tree + QStringLiteral("/Resources/Config.ini"), "[pub_channel]\nname=\n"));
    const QString plain = m_fixture.workDir() + QStringLiteral("/plain-header.7z");
    // 7z "a" adds to an archive that already exists, so a file left by an earlier run is deleted
    // first.
    QFile::remove(plain);
    QCOMPARE(kavro::test::run7z(
                 { QStringLiteral("a"), QStringLiteral("-mhc=off"), plain, QStringLiteral(".") }, tree),
        0);
    QTest::newRow("a header damaged with its CRCs intact") << kavro::test::withHeaderByteChanged(
        kavro::test::readFile(plain), 1, '\0') << QStringLiteral("is damaged: headers error");
}

void TestInstallBoundary::packagesReachingOutsideAreRefused()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, reason);
    kavro::test::RangedFileServer server(package);
    QVERIFY(server.start());
    // Runs of characters other than letters and digits become "-", giving each row its own setup
    // folder and its own parent folder under home.
    const QString tag
        = QString::fromLatin1(QTest::currentDataTag())
              .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    const QString setup
        = m_fixture.prepareSetup(m_fixture.workDir() + QStringLiteral("/setup-") + tag, server.url());
    QVERIFY(!setup.isEmpty());

    // The folders around the installation, with modes and times to keep.
    const QString parent = QDir::homePath() + QLatin1Char('/') + tag;
    const QString installDir = parent + QStringLiteral("/Kavro Photo Editor");
    const QString documents = QDir::homePath() + QStringLiteral("/Documents");
    QDir(parent).removeRecursively(); // from an earlier run in this sandbox
    // Documents is emptied so that thesis.txt is its only entry and can be compared exactly
    // afterwards.
    QDir(documents).removeRecursively();
    // Made beforehand: making it is the one change its parent may see.
    QVERIFY(QDir().mkpath(installDir));
    QVERIFY(kavro::test::setMode(installDir, 0700));
    QVERIFY(kavro::test::writeFile(documents + QStringLiteral("/thesis.txt"), "chapter one"));
    QVERIFY(kavro::test::setMode(parent, 0750));
    // Fixed folder times let folderState notice an entry being created or removed in either
    // folder, since that would move the time.
    QVERIFY(kavro::test::setFolderTime(parent, 1104537600));
    QVERIFY(kavro::test::setFolderTime(documents, 1104537600));
    const kavro::test::FolderState parentBefore = kavro::test::folderState(parent);
    const kavro::test::FolderState documentsBefore = kavro::test::folderState(documents);
    // The mode of home is recorded too, because a link leading outside could reach it.
    const mode_t homeMode = modeOf(QDir::homePath());

    const ProcessOutcome install = E2eFixture::run(setup,
        { QStringLiteral("--mode=install"), QStringLiteral("--silent"), QStringLiteral("--dir=") + installDir,
            QStringLiteral("--no-shortcut") },
        120000);
    // A refused package ends with exit code 4, unlike the download failures, which end with 3.
    QVERIFY2(install.finished && install.exitCode == 4, qPrintable(install.describe()));
    QVERIFY2(install.stdoutLines.last().startsWith(QStringLiteral("result failed ")),
        qPrintable(install.describe()));
    QVERIFY2(install.stdoutLines.last().contains(reason), qPrintable(install.describe()));

    // Even after a failed install, no link left inside the installation may lead out of it.
    QCOMPARE(linksLeaving(installDir), QStringList());
    QVERIFY(kavro::test::folderState(parent) == parentBefore);
    QVERIFY(kavro::test::folderState(documents) == documentsBefore);
    QCOMPARE(modeOf(QDir::homePath()), homeMode);
    QCOMPARE(modeOf(installDir), mode_t(0700));
    QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("thesis.txt") });
    QCOMPARE(kavro::test::readFile(documents + QStringLiteral("/thesis.txt")), QByteArray("chapter one"));
    // The parent holds only the installation folder: nothing was unpacked beside it.
    QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { QStringLiteral("Kavro Photo Editor") });
    // Nothing registered as installed, and the installer stayed where it was.
    QVERIFY(E2eFixture::registryValue(QStringLiteral("UninstallString")).isEmpty());
    QVERIFY(QFileInfo::exists(setup));
}

// A package whose "Resources" links elsewhere inside the installation
// unpacks, but the channel file does not go through the link: the
// installation fails with that reason and the link's target stays empty.
void TestInstallBoundary::channelFileIsNeverWrittenThroughALink()
{
    // The link from Resources to data stays inside the installation, so unpacking accepts it; the
    // refusal comes only when the channel file is written.
    kavro::test::RangedFileServer server(
        kavro::test::craftArchive({ CraftedItem::directory(QStringLiteral("data")),
            CraftedItem::link(QStringLiteral("Resources"), "data"), application() }));
    QVERIFY(server.start());
    const QString setup
        = m_fixture.prepareSetup(m_fixture.workDir() + QStringLiteral("/setup-channel"), server.url());
    QVERIFY(!setup.isEmpty());
    const QString installDir = QDir::homePath() + QStringLiteral("/channel/Kavro Photo Editor");
    QDir(installDir).removeRecursively(); // from an earlier run in this sandbox
    const ProcessOutcome install = E2eFixture::run(setup,
        { QStringLiteral("--mode=install"), QStringLiteral("--silent"), QStringLiteral("--dir=") + installDir,
            QStringLiteral("--no-shortcut") },
        120000);
    QVERIFY2(install.finished && install.exitCode == 4, qPrintable(install.describe()));
    // The whole result line is compared, including the link's full path.
    QCOMPARE(install.stdoutLines.last(),
        QStringLiteral("result failed the channel file cannot be written: %1/Resources is a link")
            .arg(installDir));
    // An empty data folder shows that the channel file was not written through Resources.
    QCOMPARE(QDir(installDir + QStringLiteral("/data"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

// Runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestInstallBoundary)
#include "tst_installboundary.moc"
