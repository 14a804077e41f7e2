// The check of the installation directory made before anything is
// downloaded: what it refuses, with which reason, and that it leaves the
// file system as it found it.
#include "installtarget.h"

#include "sandboxconfig.h"
#include "smallfilesystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using kavro::test::SmallFileSystem;

namespace {
// Every size in the rows is a multiple of this, so one megabyte here is whatever InstallTarget
// itself counts as one megabyte.
constexpr qint64 kMegabyte = InstallTarget::kBytesPerMegabyte;

// Every path below root, for comparing trees before and after a check.
QStringList treeOf(const QString &root)
{
    QStringList entries;
    // Hidden and System are included so that a dot file or special entry left behind by the check
    // still shows up as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    // Sorted so that two snapshots compare equal whatever order the iterator walked the tree in.
    entries.sort();
    return entries;
}
} // namespace

class TestInstallTarget : public QObject {
    Q_OBJECT
private:
    // Holds every fixture of this test; QTemporaryDir deletes it with its contents when the test
    // object goes away.
    QTemporaryDir m_root;
    // When mounting fails this stays unmounted, and the tests read an empty path() as "no small
    // disk here" and skip.
    SmallFileSystem m_small;

    QString path(const QString &name) const { return m_root.filePath(name); }

private slots:
    // QtTest runs this before any data function, so a-file and existing are already on disk when
    // the rows below are built and run.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QFile file(path(QStringLiteral("a-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Content is written so that a-file is a real, non-empty regular file where a folder is
        // expected.
        file.write("not a folder");
        file.close();
        QVERIFY(QDir().mkpath(path(QStringLiteral("existing"))));
        // A small disk where 200 MB never fit; only where the test may mount.
        if (!m_small.mount(path(QStringLiteral("small")), 512))
            qInfo("no small file system: %s", qPrintable(m_small.error()));
    }

    // An empty reason is not an expected result. It marks the one row whose message depends on the
    // volume and is checked by its fixed parts only.
    void refusesUnusableDirectories_data()
    {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<qint64>("required");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QString() << kMegabyte << QStringLiteral("no installation directory given");
        QTest::newRow("only blanks") << QStringLiteral("   ") << kMegabyte
                                     << QStringLiteral("no installation directory given");
        QTest::newRow("relative") << QStringLiteral("Programs/Kavro") << kMegabyte
                                  << QStringLiteral("Programs/Kavro is not an absolute path");
        QTest::newRow("a file itself")
            << path(QStringLiteral("a-file")) << kMegabyte
            << path(QStringLiteral("a-file")) + QStringLiteral(" is a file, not a folder");
        // The expected reason names a-file, the first part of the path that exists, not the folder
        // that was asked for. The deeper row below expects the same.
        QTest::newRow("under a regular file")
            << path(QStringLiteral("a-file/Kavro Photo Editor")) << kMegabyte
            << path(QStringLiteral("a-file")) + QStringLiteral(" is a file, not a folder");
        QTest::newRow("deep under a regular file")
            << path(QStringLiteral("a-file/x/y")) << kMegabyte
            << path(QStringLiteral("a-file")) + QStringLiteral(" is a file, not a folder");
        // 1 << 62 bytes is 4 EiB, more than any volume offers, so only the free-space refusal can
        // come back.
        QTest::newRow("more space than any disk has")
            << path(QStringLiteral("existing")) << (qint64(1) << 62) << QString();
    }

    void refusesUnusableDirectories()
    {
        QFETCH(QString, dir);
        QFETCH(qint64, required);
        QFETCH(QString, reason);
        // Taken before the check so that anything the check creates on the way, such as folders
        // under a-file, must have been removed again by the time it returns.
        const QStringList before = treeOf(m_root.path());
        if (reason.isEmpty()) {
            // The space row: a requirement far beyond the volume.
            const QString problem = InstallTarget::problem(dir, required);
            QVERIFY2(
                problem.startsWith(QStringLiteral("not enough free space in ") + dir + QStringLiteral(": ")),
                qPrintable(problem));
            // The available figure varies from machine to machine, so only the wording around the
            // numbers is compared.
            QVERIFY2(problem.contains(QStringLiteral(" MB needed, ")), qPrintable(problem));
        } else {
            QCOMPARE(InstallTarget::problem(dir, required), reason);
        }
        // Compared for refused rows too. A refusal must not leave half-made folders behind.
        QCOMPARE(treeOf(m_root.path()), before);
    }

    void nearlyFullFileSystemIsRefused()
    {
        if (m_small.path().isEmpty())
            QSKIP(qPrintable(m_small.error()));
        // Fill the disk but for a few KiB.
        QFile filler(m_small.path() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        // Writes 64 KiB blocks until a write comes up short or a flush fails, which is how a full
        // disk shows itself here.
        while (filler.write(block) == block.size() && filler.flush()) { }
        filler.close();
        const QString target = m_small.path() + QStringLiteral("/Kavro Photo Editor");
        const QString problem
            = InstallTarget::problem(target, InstallTarget::kDefaultRequiredMegabytes * kMegabyte);
        // On a full disk the check may stop either at writing in the mount folder or at the
        // free-space figure. Either reason is a refusal, so both are accepted.
        QVERIFY2(problem.startsWith(QStringLiteral("cannot write in ") + m_small.path())
                || problem.startsWith(QStringLiteral("not enough free space in ") + target),
            qPrintable(problem));
        // The target folder must not exist afterwards, even though the check failed part way.
        QVERIFY(!QFileInfo::exists(target));
        QFile::remove(filler.fileName());
        // With room again, the same small disk is refused only for its size.
        QCOMPARE(InstallTarget::problem(target, InstallTarget::kDefaultRequiredMegabytes * kMegabyte),
            QStringLiteral("not enough free space in %1: 200 MB needed, 0 MB available").arg(target));
        // 100 * 1024 bytes is 100 KiB, which fits on the emptied small disk, so an empty string
        // means the target is accepted.
        QCOMPARE(InstallTarget::problem(target, 100 * 1024), QString());
    }

    void acceptsAMissingFolderAndRemovesWhatItMade()
    {
        // Three levels that do not exist yet (new, deeper and the target itself) must all be made
        // for the check and removed again afterwards.
        const QString target = path(QStringLiteral("new/deeper/Kavro Photo Editor"));
        const QStringList before = treeOf(m_root.path());
        QCOMPARE(InstallTarget::problem(target, kMegabyte), QString());
        QCOMPARE(treeOf(m_root.path()), before);
        // The outermost created folder is gone too, not only the innermost one.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("new"))));
    }

    void leavesAnExistingFolderAsItWas()
    {
        const QString target = path(QStringLiteral("existing"));
        // An existing file makes the folder non-empty, so that both a wiped folder and a recreated
        // one would change the tree.
        QFile keep(target + QStringLiteral("/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        const QStringList before = treeOf(target);
        QCOMPARE(InstallTarget::problem(target, kMegabyte), QString());
        QCOMPARE(treeOf(target), before);
    }

    // Each row gives its config text and the megabytes expected back. A missing key, text that is
    // not a number and zero all give 200.
    void requiredSpaceComesFromTheConfiguration_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("megabytes");
        QTest::newRow("no key: the options page's figure") << QByteArray("[app]\nurl=x\n") << 200;
        QTest::newRow("a figure of its own") << QByteArray("[app]\nrequired_mb=1500\n") << 1500;
        QTest::newRow("not a number") << QByteArray("[app]\nrequired_mb=lots\n") << 200;
        QTest::newRow("zero") << QByteArray("[app]\nrequired_mb=0\n") << 200;
    }

    void requiredSpaceComesFromTheConfiguration()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, megabytes);
        // A file per row: QSettings keeps what it read of a path for a while.
        static int row = 0;
        const QString file = path(QStringLiteral("config-%1.ini").arg(++row));
        // useConfigFile comes from sandboxconfig.h. Its boolean result is checked here before the
        // value is read.
        QVERIFY(kavro::test::useConfigFile(file, config));
        QCOMPARE(InstallTarget::requiredMegabytes(), megabytes);
        // Afterwards an empty none.ini is selected, so that no later test reads this row's
        // settings. The result of this call is not checked.
        kavro::test::useConfigFile(path(QStringLiteral("none.ini")), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestInstallTarget)
#include "tst_installtarget.moc"
