/*
 * These tests check moveProgramFile(source, destination, &reason). Each test writes a
 * pseudo-random program with a script header and sets a chosen mode on it with chmod. It then
 * checks the moved file's bytes, its mode, that the source is gone and that nothing else appears
 * in the destination folder. Two SmallFileSystem mounts carry the cases that cross file systems:
 * m_small is the second file system for the move rows, and m_full is too small for the program.
 * The failure cases check the reason text and that the source keeps its size and mode.
 */
#include "programfilemove.h"
#include "smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using kavro::test::SmallFileSystem;

namespace {

QByteArray programBytes(int size)
{
    // Qt::Uninitialized skips zero-filling, since every byte is overwritten in the loop just
    // below.
    QByteArray data(size, Qt::Uninitialized);
    // A fixed seed of 7 gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char &byte : data)
        byte = static_cast<char>(generator.bounded(256));
    // The header goes in front of the random bytes, so the file is size bytes plus the header's
    // length and starts like a shell script.
    return data.prepend("#!/bin/sh\necho uninstaller\n");
}

bool writeProgram(const QString &path, const QByteArray &data, mode_t mode)
{
    QFile file(path);
    // The comma operator closes the file, which flushes it, before chmod runs. A short write or a
    // failed chmod makes the result false.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && (file.close(), true)
        && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t modeOf(const QString &path)
{
    struct stat st { };
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. A failed stat gives 0, which matches none of the modes under test.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// The installer's own file turning into uninstall.exe: renamed on one file
// system, copied with its permissions across two (a tmpfs of its own, so
// mounting needs root), and a failed copy leaves nothing half-written.
class TestProgramFileMove : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    SmallFileSystem m_small;
    // Mounted only after m_small has succeeded, so the test that needs it skips with m_small's
    // error when the tmpfs could not be mounted.
    SmallFileSystem m_full;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (!m_small.mount(m_dir.filePath(QStringLiteral("tmpfs")), 8192))
            qInfo("%s: the moves across file systems are skipped", qPrintable(m_small.error()));
        else
            QVERIFY(m_full.mount(m_dir.filePath(QStringLiteral("full")), 64));
    }

    void moves_data()
    {
        QTest::addColumn<QString>("from"); // folder below the sandbox
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("mode");
        // Each row uses a different mode, so a copy across file systems that loses or resets
        // permissions fails the mode comparison.
        QTest::newRow("one file system") << QStringLiteral("download") << QStringLiteral("install") << 0755;
        QTest::newRow("from a tmpfs onto the disk")
            << QStringLiteral("tmpfs/download") << QStringLiteral("install") << 0750;
        QTest::newRow("from the disk onto a tmpfs")
            << QStringLiteral("download") << QStringLiteral("tmpfs/install") << 0711;
    }

    void moves()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, mode);
        // Rows that involve a tmpfs are skipped when the mount failed. The row on a single file
        // system always runs.
        if (QString(from + to).contains(QStringLiteral("tmpfs")) && m_small.path().isEmpty())
            QSKIP(qPrintable(m_small.error()));
        const QString source = m_dir.filePath(from + QStringLiteral("/kavro-setup"));
        const QString destination = m_dir.filePath(to + QStringLiteral("/uninstall.exe"));
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        QVERIFY(QDir().mkpath(QFileInfo(destination).absolutePath()));
        // The program is 3 << 20 random bytes, 3 MiB, plus the header.
        const QByteArray program = programBytes(3 << 20);
        QVERIFY(writeProgram(source, program, static_cast<mode_t>(mode)));

        // Preset to a marker so that the test can show a successful move leaves the reason
        // untouched.
        QString reason = QStringLiteral("untouched");
        QVERIFY2(moveProgramFile(source, destination, &reason), qPrintable(reason));
        QCOMPARE(reason, QStringLiteral("untouched"));
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(modeOf(destination), static_cast<mode_t>(mode));
        QFile moved(destination);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), program);
        // Hidden files are listed too, so a temporary or partial file left beside uninstall.exe
        // makes the list differ.
        QCOMPARE(QDir(QFileInfo(destination).absolutePath()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("uninstall.exe") });
    }

    // No room for the copy: the move fails with the reason, the program
    // stays where it was and no part of a copy is left behind.
    void aCopyThatDoesNotFitLeavesNothing()
    {
        if (m_full.path().isEmpty())
            QSKIP(qPrintable(m_small.error()));
        const QString source = m_dir.filePath(QStringLiteral("download-big/kavro-setup"));
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        // A 1 MiB program, which the test expects not to fit on the small m_full.
        const QByteArray program = programBytes(1 << 20);
        QVERIFY(writeProgram(source, program, 0755));
        const QString destination = m_full.path() + QStringLiteral("/uninstall.exe");

        QString reason;
        QVERIFY(!moveProgramFile(source, destination, &reason));
        QVERIFY2(reason.startsWith(QStringLiteral("cannot write %1: ").arg(destination)), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("space"), Qt::CaseInsensitive), qPrintable(reason));
        QCOMPARE(QFileInfo(source).size(), program.size());
        QCOMPARE(modeOf(source), mode_t(0755));
        // Nothing at all may remain on m_full after the failed copy, hidden entries included.
        QCOMPARE(QDir(m_full.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    void aMissingFolderIsTheReason()
    {
        const QString source = m_dir.filePath(QStringLiteral("download-missing/kavro-setup"));
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        QVERIFY(writeProgram(source, programBytes(1000), 0755));
        QString reason;
        // The destination's folder does not exist. The reason must carry the system's text for a
        // missing path, and the source must stay in place.
        QVERIFY(!moveProgramFile(
            source, m_dir.filePath(QStringLiteral("no-such-folder/uninstall.exe")), &reason));
        QVERIFY2(reason.contains(QStringLiteral("No such file or directory")), qPrintable(reason));
        QVERIFY(QFileInfo::exists(source));
    }
};

QTEST_GUILESS_MAIN(TestProgramFileMove)
#include "tst_programfilemove.moc"
