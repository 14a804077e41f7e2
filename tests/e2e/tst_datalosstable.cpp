// The promise of the uninstaller, through the real programs: whatever the
// installation did not place survives an install and an uninstall byte for
// byte, and everything it placed is gone. Each row installs the demo (or a
// package shaped for the row) silently from nginx, adds the user's own
// files, uninstalls with the installed uninstall.exe, waits for the residual
// script, and compares the whole folder of the row with what it must hold.
#include "e2efixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {
constexpr uid_t kUnprivilegedId = 65534; // nobody / nogroup on Debian

using Snapshot = QMap<QString, QString>;

// Every item below dir, relative: type, permission bits and content (or a
// link's target). Modification times are left out: removing a file changes
// its folder's.
Snapshot snapshot(const QString &dir)
{
    Snapshot items;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(dir).relativeFilePath(info.filePath());
        const QString mode = QString::number(int(info.permissions() & 0x7777), 16);
        if (info.isSymLink()) {
            items.insert(relative, QStringLiteral("link ") + info.symLinkTarget());
        } else if (info.isDir()) {
            items.insert(relative, QStringLiteral("folder ") + mode);
        } else {
            QFile file(info.filePath());
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (file.open(QIODevice::ReadOnly))
                hash.addData(&file);
            items.insert(
                relative, QStringLiteral("file %1 %2").arg(mode, QString::fromLatin1(hash.result().toHex())));
        }
    }
    return items;
}

QString differences(const Snapshot &actual, const Snapshot &expected)
{
    QStringList lines;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            lines << QStringLiteral("missing: ") + it.key();
        else if (actual.value(it.key()) != it.value())
            lines << QStringLiteral("changed: %1 (%2 instead of %3)")
                         .arg(it.key(), actual.value(it.key()), it.value());
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            lines << QStringLiteral("left behind: ") + it.key();
    }
    return lines.join(QLatin1Char('\n'));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool chownTree(const QString &dir)
{
    return E2eFixture::run(
               QStringLiteral("chown"), { QStringLiteral("-R"), QStringLiteral("65534:65534"), dir }, 30000)
               .exitCode
        == 0;
}
} // namespace

class TestDataLossTable : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nothingTheInstallationDidNotPlaceIsLost_data();
    void nothingTheInstallationDidNotPlaceIsLost();

private:
    // Runs program as the row's user: this one, or an unprivileged one with
    // a home of its own under home.
    ProcessOutcome runAs(
        bool unprivileged, const QString &home, const QString &program, const QStringList &arguments);
    ProcessOutcome installAs(
        bool unprivileged, const QString &home, const QString &installDir, const QString &package);

    E2eFixture m_fixture;
    QMap<QString, QString> m_trees; // package name -> its tree
};

void TestDataLossTable::initTestCase()
{
    QVERIFY2(m_fixture.setUp(), qPrintable(m_fixture.error()));
    m_trees.insert(QString(), m_fixture.packageTree());
    // An older version shipped files the current one has dropped.
    m_trees.insert(
        QStringLiteral("older"), m_fixture.buildPackage(QStringLiteral("older"), [](const QString &tree) {
            return writeFile(tree + QStringLiteral("/plugins/legacy.dll"), "old plugin")
                && writeFile(tree + QStringLiteral("/old stuff/cache.dat"), "old cache");
        }));
    // The executable in a subfolder: bin/Kavro.exe, bin/uninstall.exe.
    m_trees.insert(
        QStringLiteral("bin"), m_fixture.buildPackage(QStringLiteral("bin"), [](const QString &tree) {
            return QDir().mkpath(tree + QStringLiteral("/bin"))
                && QFile::rename(
                    tree + QStringLiteral("/Kavro.exe"), tree + QStringLiteral("/bin/Kavro.exe"));
        }));
    // Read-only folders (and files) that a normal user must still remove.
    m_trees.insert(QStringLiteral("readonly"),
        m_fixture.buildPackage(QStringLiteral("readonly"), [](const QString &tree) {
            const QString locked = tree + QStringLiteral("/locked");
            const QFile::Permissions readOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
            const QFile::Permissions readOnlyFile = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
            return writeFile(locked + QStringLiteral("/inner/deep.dat"), "deep")
                && writeFile(locked + QStringLiteral("/top.dat"), "top")
                && QFile::setPermissions(locked + QStringLiteral("/inner/deep.dat"), readOnlyFile)
                && QFile::setPermissions(locked + QStringLiteral("/top.dat"), readOnlyFile)
                && QFile::setPermissions(locked + QStringLiteral("/inner"), readOnlyFolder)
                && QFile::setPermissions(locked, readOnlyFolder);
        }));
    for (auto it = m_trees.cbegin(); it != m_trees.cend(); ++it)
        QVERIFY2(!it.value().isEmpty(), qPrintable(m_fixture.error()));
}

void TestDataLossTable::cleanupTestCase()
{
    m_fixture.tearDown();
}

ProcessOutcome TestDataLossTable::runAs(
    bool unprivileged, const QString &home, const QString &program, const QStringList &arguments)
{
    if (!unprivileged)
        return E2eFixture::run(program, arguments, 120000);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    environment.insert(QStringLiteral("KAVRO_TEST_HOME"), home);
    if (::geteuid() != 0)
        return E2eFixture::run(program, arguments, 120000, environment);
    const QString id = QString::number(kUnprivilegedId);
    return E2eFixture::run(QStringLiteral("setpriv"),
        QStringList { QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
            QStringLiteral("--clear-groups"), program }
            + arguments,
        120000, environment);
}

ProcessOutcome TestDataLossTable::installAs(
    bool unprivileged, const QString &home, const QString &installDir, const QString &package)
{
    const QUrl url = package.isEmpty() ? m_fixture.packageUrl() : m_fixture.packageUrl(package);
    if (!unprivileged)
        return m_fixture.installSilently(installDir, url, {});
    // The installer moves itself into the installation: its copy must lie
    // where that user may move it from.
    static int counter = 0;
    const QString setup = m_fixture.prepareSetup(home + QStringLiteral("/setup-%1").arg(++counter), url);
    if (setup.isEmpty() || (::geteuid() == 0 && !chownTree(home)))
        return {};
    return runAs(true, home, setup,
        { QStringLiteral("--mode=install"), QStringLiteral("--silent"),
            QStringLiteral("--dir=") + installDir });
}

void TestDataLossTable::nothingTheInstallationDidNotPlaceIsLost_data()
{
    QTest::addColumn<QString>("package"); // "" for the demo
    QTest::addColumn<QString>("olderPackage"); // installed first, when set
    QTest::addColumn<QStringList>("before"); // the user's files in the target before the install
    QTest::addColumn<QStringList>("added"); // the user's files added inside the installation
    QTest::addColumn<QStringList>("kept"); // the "kept" lines, relative to the installation
    QTest::addColumn<bool>("unprivileged");

    QTest::newRow("a file of the user inside the installation and in one of its folders")
        << QString() << QString() << QStringList {}
        << QStringList { QStringLiteral("my notes.txt"), QStringLiteral("Resources/presets/mine.preset"),
               QStringLiteral("my exports/one.jpg") }
        << QStringList { QStringLiteral("my notes.txt"), QStringLiteral("my exports"),
               QStringLiteral("Resources/presets/mine.preset") }
        << false;
    QTest::newRow("a folder that already held work chosen as the target")
        << QString() << QString()
        << QStringList { QStringLiteral("thesis.odt"), QStringLiteral("chapters/one.txt"),
               QStringLiteral("Resources/my settings.ini"), QStringLiteral(".hidden config") }
        << QStringList {}
        << QStringList { QStringLiteral("thesis.odt"), QStringLiteral("chapters"),
               QStringLiteral("Resources/my settings.ini"), QStringLiteral(".hidden config") }
        << false;
    QTest::newRow("a reinstall over an older version with a file the new one dropped")
        << QString() << QStringLiteral("older") << QStringList {}
        << QStringList { QStringLiteral("plugins/mine.dll") }
        << QStringList { QStringLiteral("plugins/mine.dll") } << false;
    QTest::newRow("a package with bin/Kavro.exe")
        << QStringLiteral("bin") << QString() << QStringList {} << QStringList {} << QStringList {} << false;
    QTest::newRow("a package with read-only folders, removed by a normal user")
        << QStringLiteral("readonly") << QString() << QStringList {}
        << QStringList { QStringLiteral("my notes.txt") } << QStringList { QStringLiteral("my notes.txt") }
        << true;
    QTest::newRow("a reinstall of a package with read-only folders by a normal user")
        << QStringLiteral("readonly") << QStringLiteral("readonly") << QStringList {} << QStringList {}
        << QStringList {} << true;
}

void TestDataLossTable::nothingTheInstallationDidNotPlaceIsLost()
{
    QFETCH(QString, package);
    QFETCH(QString, olderPackage);
    QFETCH(QStringList, before);
    QFETCH(QStringList, added);
    QFETCH(QStringList, kept);
    QFETCH(bool, unprivileged);
    if (unprivileged && ::geteuid() == 0
        && E2eFixture::run(QStringLiteral("setpriv"), { QStringLiteral("--help") }, 10000).exitCode != 0)
        QSKIP("running as root without setpriv: no way to run as a normal user");

    static int rowNumber = 0;
    const QString row = QDir::homePath() + QStringLiteral("/dataloss/row %1").arg(++rowNumber);
    QDir(row).removeRecursively();
    const QString home = row + QStringLiteral("/home");
    for (const char *folder : { "", "/.config", "/.cache", "/.local/share", "/tmp", "/Desktop" })
        QVERIFY(QDir().mkpath(home + QLatin1String(folder)));
    QVERIFY(QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/runtime")));
    QVERIFY(QFile::setPermissions(
        home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString work = row + QStringLiteral("/work");
    const QString installDir
        = work + (before.isEmpty() ? QStringLiteral("/Kavro Photo Editor") : QStringLiteral("/Projects"));
    QVERIFY(writeFile(work + QStringLiteral("/beside the installation.txt"), "keep me\n"));
    for (const QString &file : before)
        QVERIFY(writeFile(installDir + QLatin1Char('/') + file, "the user's " + file.toUtf8()));
    if (unprivileged && ::geteuid() == 0)
        QVERIFY(chownTree(row));
    // Everything that exists before the installation, the home of the
    // unprivileged user aside (the run's log and analytics files land there).
    const auto userSnapshot = [&] {
        Snapshot items = snapshot(work);
        return items;
    };
    const Snapshot beforeInstall = userSnapshot();

    if (!olderPackage.isEmpty()) {
        const ProcessOutcome older = installAs(unprivileged, home, installDir, olderPackage);
        QVERIFY2(older.finished && older.exitCode == 0, qPrintable(older.describe()));
        if (olderPackage == QLatin1String("older"))
            QVERIFY(QFileInfo::exists(installDir + QStringLiteral("/plugins/legacy.dll")));
    }
    const ProcessOutcome installed = installAs(unprivileged, home, installDir, package);
    QVERIFY2(installed.finished && installed.exitCode == 0, qPrintable(installed.describe()));
    const QString difference = E2eFixture::compareWithTree(m_trees.value(package), installDir);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Installed again over itself, the read-only folders get their mode
    // back once their files are in place.
    if (package == QLatin1String("readonly")) {
        for (const char *folder : { "/locked", "/locked/inner" })
            QCOMPARE(QFileInfo(installDir + QLatin1String(folder)).permissions() & 0x7777,
                QFileInfo(m_trees.value(package) + QLatin1String(folder)).permissions() & 0x7777);
    }
    if (olderPackage == QLatin1String("older")) // the dropped file is still there until the uninstall
        QVERIFY(QFileInfo::exists(installDir + QStringLiteral("/plugins/legacy.dll")));

    for (const QString &file : added)
        QVERIFY(writeFile(installDir + QLatin1Char('/') + file, "the user's " + file.toUtf8()));
    if (unprivileged && ::geteuid() == 0)
        QVERIFY(chownTree(installDir));
    // What must remain: everything from before, the user's additions, and the
    // folders that hold them.
    const Snapshot now = userSnapshot();
    Snapshot expected = beforeInstall;
    const QString prefix = QDir(work).relativeFilePath(installDir) + QLatin1Char('/');
    for (const QString &file : added) {
        QString path = prefix + file;
        expected.insert(path, now.value(path));
        while (path.contains(QLatin1Char('/'))) {
            path = path.section(QLatin1Char('/'), 0, -2);
            expected.insert(path, now.value(path));
        }
    }

    const QString exe = E2eFixture::registryValue(QStringLiteral("DisplayIcon"));
    const QString appDir = unprivileged
        ? QFileInfo(installDir + QLatin1Char('/') + QStringLiteral("Kavro.exe")).absolutePath()
        : QFileInfo(exe).absolutePath();
    const ProcessOutcome removed = runAs(unprivileged, home, appDir + QStringLiteral("/uninstall.exe"),
        { QStringLiteral("--mode=uninstall"), QStringLiteral("--silent") });
    QVERIFY2(removed.finished && removed.exitCode == 0, qPrintable(removed.describe()));
    // The residual script runs once the uninstaller has ended; waited for
    // before anything else, so that no row's script outlives its row.
    const QString script = (unprivileged ? home + QStringLiteral("/tmp") : QDir::tempPath())
        + QStringLiteral("/kavro-uninstall.sh");
    QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(script), "the residual script did not finish", 20000);
    QCOMPARE(removed.stdoutLines.last(), QStringLiteral("result ok ") + installDir);
    QStringList keptLines = removed.linesAfter(QStringLiteral("kept"));
    QStringList expectedKept;
    for (const QString &item : kept)
        expectedKept << installDir + QLatin1Char('/') + item;
    keptLines.sort();
    expectedKept.sort();
    QCOMPARE(keptLines, expectedKept);

    const QString lost = differences(userSnapshot(), expected);
    QVERIFY2(lost.isEmpty(), qPrintable(lost));
}

QTEST_GUILESS_MAIN(TestDataLossTable)
#include "tst_datalosstable.moc"
