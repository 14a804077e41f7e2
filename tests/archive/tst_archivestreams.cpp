/*
 * Tests the file streams the archive library reads and writes through, the platform file helpers
 * beneath them and the extraction path guard, all on real files in one temporary folder. Each slot
 * builds its own named files there, so slots share nothing but the folder. The tests pin down how
 * reads are split into calls, seek origins and failures, resizing, errno values wrapped as
 * HRESULTs, reference counts and interface queries, how Unix modes are packed into the attribute
 * word and read back, and which item paths are accepted.
 */
#include "archivefixtures.h"

#include "cinfilestream.h"
#include "coutfilestream.h"
#include "extractionpathguard.h"
#include "nativefile.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kavro::sevenzip;
using namespace kavro::test;
namespace platform = kavro::platform;

// The file streams the library reads and writes through, and the file-system
// helpers beneath them, on real files.
class ArchiveStreamsTest : public QObject {
    Q_OBJECT

private:
    // Shared by every slot; initTestCase stops the run if it could not be created, and each slot
    // picks distinct file names so they never collide.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Origin 1 with offset 0 reports the current position without moving it, so tests can check
    // where a failed seek left the stream.
    static UInt64 position(IInStream *stream)
    {
        UInt64 pos = 0;
        stream->Seek(0, 1, &pos);
        return pos;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A 10 MiB request is answered in calls of at most 4 MiB, so the loop sees 4, 4 and 2 MiB. A
    // read at the end then returns S_OK with zero bytes rather than an error; atEnd starts at 99
    // to prove the stream writes the 0.
    void largeReadIsServedInCappedCalls()
    {
        const QByteArray data = randomBytes(10 << 20, 7);
        QVERIFY(writeFile(path(QStringLiteral("ten.bin")), data));
        ComPtr<CInFileStream> stream(new CInFileStream);
        QVERIFY(stream->open(path(QStringLiteral("ten.bin"))));
        QByteArray read(data.size(), Qt::Uninitialized);
        UInt32 done = 0;
        QList<UInt32> calls;
        while (done < static_cast<UInt32>(read.size())) {
            UInt32 n = 0;
            QCOMPARE(stream->Read(read.data() + done, static_cast<UInt32>(read.size()) - done, &n), S_OK);
            QVERIFY(n > 0);
            calls << n;
            done += n;
        }
        QCOMPARE(calls, (QList<UInt32> { 4u << 20, 4u << 20, 2u << 20 }));
        QVERIFY(read == data);
        UInt32 atEnd = 99;
        QCOMPARE(stream->Read(read.data(), 100, &atEnd), S_OK);
        QCOMPARE(atEnd, 0u);
    }

    void seek_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<uint>("origin");
        QTest::addColumn<int>("expectedResult");
        QTest::addColumn<quint64>("expectedPosition");
        // The stream stands at 100 of 1000 bytes before each seek.
        QTest::newRow("from the start") << qint64(10) << 0u << int(S_OK) << quint64(10);
        // 100 − 30 gives 70.
        QTest::newRow("from the current position") << qint64(-30) << 1u << int(S_OK) << quint64(70);
        // 1000 − 1 gives 999.
        QTest::newRow("from the end") << qint64(-1) << 2u << int(S_OK) << quint64(999);
        // Origins 0, 1 and 2 are start, current and end; 3 is rejected and the position stays at
        // 100.
        QTest::newRow("invalid origin leaves the position")
            << qint64(5) << 3u << int(STG_E_INVALIDFUNCTION) << quint64(100);
        // A target of −1 fails with EINVAL turned into an HRESULT, and the position again stays at
        // 100.
        QTest::newRow("before the start fails")
            << qint64(-1) << 0u << int(hresultFromSystemError(EINVAL)) << quint64(100);
    }

    void seek()
    {
        QFETCH(qint64, offset);
        QFETCH(uint, origin);
        QFETCH(int, expectedResult);
        QFETCH(quint64, expectedPosition);
        QVERIFY(writeFile(path(QStringLiteral("seek.bin")), randomBytes(1000, 1)));
        ComPtr<CInFileStream> stream(new CInFileStream);
        QVERIFY(stream->open(path(QStringLiteral("seek.bin"))));
        QCOMPARE(stream->Seek(100, 0, nullptr), S_OK);
        // Preset so a successful seek must overwrite it; on failure its value is not checked.
        UInt64 newPosition = 12345;
        QCOMPARE(stream->Seek(offset, origin, &newPosition), expectedResult);
        if (expectedResult == S_OK)
            QCOMPARE(newPosition, expectedPosition);
        QCOMPARE(position(stream.get()), expectedPosition);

        // The output stream rejects an unknown origin the same way.
        ComPtr<COutFileStream> out(new COutFileStream);
        QVERIFY(out->create(path(QStringLiteral("seek-out.bin")), true));
        QCOMPARE(out->Seek(0, 3, nullptr), STG_E_INVALIDFUNCTION);
    }

    // Shrinking to 40 bytes leaves the position at 100, and growing to 300 extends the file while
    // the first 40 bytes survive.
    void setSizeKeepsThePosition()
    {
        ComPtr<COutFileStream> out(new COutFileStream);
        const QString file = path(QStringLiteral("setsize.bin"));
        QVERIFY(out->create(file, true));
        const QByteArray data = randomBytes(100, 3);
        UInt32 written = 0;
        QCOMPARE(out->Write(data.constData(), 100, &written), S_OK);
        QCOMPARE(written, 100u);
        QCOMPARE(out->SetSize(40), S_OK);
        QCOMPARE(QFileInfo(file).size(), 40);
        UInt64 pos = 0;
        QCOMPARE(out->Seek(0, 1, &pos), S_OK);
        QCOMPARE(pos, 100u);
        QCOMPARE(out->SetSize(300), S_OK);
        QCOMPARE(QFileInfo(file).size(), 300);
        QCOMPARE(out->close(), S_OK);
        QCOMPARE(readFile(file).left(40), data.left(40));
    }

    // Unlike reads, one 9 MiB Write call must report every byte written, and processedSize must
    // match that count.
    void largeWriteIsComplete()
    {
        ComPtr<COutFileStream> out(new COutFileStream);
        const QString file = path(QStringLiteral("large-out.bin"));
        QVERIFY(out->create(file, true));
        const QByteArray data = randomBytes(9 << 20, 4);
        UInt32 written = 0;
        QCOMPARE(out->Write(data.constData(), static_cast<UInt32>(data.size()), &written), S_OK);
        QCOMPARE(written, static_cast<UInt32>(data.size()));
        QCOMPARE(out->processedSize(), static_cast<UInt64>(data.size()));
        QCOMPARE(out->close(), S_OK);
        QVERIFY(readFile(file) == data);
    }

    // written starts at 77 to prove a failed write resets it to 0; the error is ENOSPC wrapped by
    // hresultFromSystemError.
    void failingWriteReportsTheSystemError()
    {
        // /dev/full refuses every write with "no space left on device".
        ComPtr<COutFileStream> out(new COutFileStream);
        QVERIFY(out->open(QStringLiteral("/dev/full"), platform::CreateDisposition::CreateAlways));
        const QByteArray data(4096, 'x');
        UInt32 written = 77;
        QCOMPARE(out->Write(data.constData(), 4096, &written), hresultFromSystemError(ENOSPC));
        QCOMPARE(written, 0u);
    }

    // With false, create refuses an existing file, reports EEXIST and leaves its contents alone;
    // with true it truncates the file to empty.
    void createNewDoesNotReplace()
    {
        const QString file = path(QStringLiteral("exists.bin"));
        QVERIFY(writeFile(file, "keep"));
        ComPtr<COutFileStream> out(new COutFileStream);
        QVERIFY(!out->create(file, false));
        QCOMPARE(out->lastError(), EEXIST);
        QCOMPARE(readFile(file), QByteArray("keep"));
        QVERIFY(out->create(file, true));
        QCOMPARE(out->close(), S_OK);
        QCOMPARE(readFile(file), QByteArray());
    }

    void openMissingFileFails()
    {
        ComPtr<CInFileStream> stream(new CInFileStream);
        QVERIFY(!stream->open(path(QStringLiteral("missing.bin"))));
        QCOMPARE(stream->lastError(), ENOENT);
    }

    // A new stream starts with no references, so the first AddRef returns 1. An unsupported
    // interface yields E_NOINTERFACE and sets out to null. Each successful query adds a reference
    // that its Release gives back, and the final Release returns 0 and deletes the object.
    void interfacesAndReferenceCount()
    {
        QVERIFY(writeFile(path(QStringLiteral("iface.bin")), "abc"));
        auto *stream = new CInFileStream;
        QCOMPARE(stream->AddRef(), 1u);
        QVERIFY(stream->open(path(QStringLiteral("iface.bin"))));
        void *out = reinterpret_cast<void *>(1);
        QCOMPARE(stream->QueryInterface(IID_IOutStream, &out), E_NOINTERFACE);
        QCOMPARE(out, nullptr);
        QCOMPARE(stream->QueryInterface(IID_IStreamGetSize, &out), S_OK);
        auto *getSize = static_cast<IStreamGetSize *>(out);
        UInt64 size = 0;
        QCOMPARE(getSize->GetSize(&size), S_OK);
        QCOMPARE(size, 3u);
        QCOMPARE(getSize->Release(), 1u);
        QCOMPARE(stream->QueryInterface(IID_IStreamGetProps2, &out), S_OK);
        StreamFileInfo info {};
        QCOMPARE(static_cast<IStreamGetProps2 *>(out)->GetProps2(&info), S_OK);
        QCOMPARE(info.size, 3u);
        QCOMPARE(info.numLinks, 1u);
        QCOMPARE(static_cast<IStreamGetProps2 *>(out)->Release(), 1u);
        QCOMPARE(stream->Release(), 0u); // deleted here
    }

    // The low 16 bits hold Windows attributes, and 0x8000 there marks the high 16 bits as the Unix
    // st_mode. For example, a 0644 file gives high 0x81A4 (0100644) and low 0x8020 (marker plus
    // archive 0x20). Read-only adds 0x01, a directory has 0x41ED (040755) with 0x10, and a link
    // has 0xA1FF (0120777).
    void attributeWordOfFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<uint>("expected");
        QTest::newRow("0644 file") << QStringLiteral("file") << 0644u << 0x81A48020u;
        QTest::newRow("0755 file") << QStringLiteral("file") << 0755u << 0x81ED8020u;
        QTest::newRow("0444 file is read-only") << QStringLiteral("file") << 0444u << 0x81248021u;
        QTest::newRow("0755 directory") << QStringLiteral("dir") << 0755u << 0x41ED8010u;
        QTest::newRow("symbolic link") << QStringLiteral("link") << 0777u << 0xA1FF8020u;
    }

    void attributeWordOfFiles()
    {
        QFETCH(QString, kind);
        QFETCH(uint, mode);
        QFETCH(uint, expected);
        const QString entry = path(QStringLiteral("attr-%1-%2").arg(kind).arg(mode, 0, 8));
        if (kind == QLatin1String("file"))
            QVERIFY(writeFile(entry, "x"));
        else if (kind == QLatin1String("dir"))
            QVERIFY(QDir().mkpath(entry));
        else
            QVERIFY(QFile::link(QStringLiteral("somewhere"), entry));
        // A link's mode is left unset because chmod follows the link, and its target "somewhere"
        // does not exist.
        if (kind != QLatin1String("link"))
            QVERIFY(setMode(entry, mode));
        platform::NativeFileInfo info;
        QVERIFY(platform::findFile(toNativePath(entry), &info));
        QCOMPARE(info.attributes, expected);

        // Applying the word back must restore exactly the permission bits it was read from.
        if (kind == QLatin1String("file")) {
            // And the word applied to another file gives the same mode.
            const QString other = entry + QStringLiteral(".applied");
            QVERIFY(writeFile(other, "y"));
            QVERIFY(platform::setFileAttributes(toNativePath(other), expected));
            QCOMPARE(modeOf(other) & 07777, static_cast<mode_t>(mode));
        }
    }

    // Without the 0x8000 marker only the Windows bits count: read-only 0x01 clears the write bits
    // (0664 becomes 0444), and a word lacking it leaves the mode unchanged.
    void windowsAttributesWithoutMode()
    {
        const QString file = path(QStringLiteral("windows-ro.txt"));
        QVERIFY(writeFile(file, "x"));
        QVERIFY(setMode(file, 0664));
        QVERIFY(platform::setFileAttributes(toNativePath(file), 0x21)); // archive | read-only
        QCOMPARE(modeOf(file) & 07777, mode_t(0444));
        QVERIFY(platform::setFileAttributes(toNativePath(file), 0x20)); // no read-only bit: unchanged
        QCOMPARE(modeOf(file) & 07777, mode_t(0444));
    }

    // The mode 0104755 carries setuid 04000; only 0755 may reach the file.
    void setIdBitsAreNeverApplied()
    {
        const QString file = path(QStringLiteral("setuid.bin"));
        QVERIFY(writeFile(file, "x"));
        QVERIFY(platform::setFileAttributes(toNativePath(file), 0x8000u | (0104755u << 16) | 0x20));
        QCOMPARE(modeOf(file) & 07777, mode_t(0755));
    }

    // A read-only file is still removed, but a directory is refused and stays in place.
    void deleteFileAlways()
    {
        const QString readOnly = path(QStringLiteral("ro-delete.txt"));
        QVERIFY(writeFile(readOnly, "x"));
        QVERIFY(setMode(readOnly, 0444));
        QVERIFY(platform::deleteFileAlways(toNativePath(readOnly)));
        QVERIFY(!QFileInfo::exists(readOnly));
        const QString dir = path(QStringLiteral("dir-delete"));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(!platform::deleteFileAlways(toNativePath(dir)));
        QVERIFY(QFileInfo(dir).isDir());
    }

    // Missing parents are created, an existing path counts as success, and a plain file standing
    // where a folder should be makes the call fail.
    void createComplexDirectory()
    {
        const QString deep = path(QStringLiteral("a/b/c/d"));
        QVERIFY(platform::createComplexDirectory(toNativePath(deep)));
        QVERIFY(QFileInfo(deep).isDir());
        QVERIFY(platform::createComplexDirectory(toNativePath(deep))); // already there
        QVERIFY(writeFile(path(QStringLiteral("plain")), "x"));
        QVERIFY(!platform::createComplexDirectory(toNativePath(path(QStringLiteral("plain/sub")))));
    }

    void modificationTimeOfAnOpenFile()
    {
        const QString file = path(QStringLiteral("mtime.bin"));
        ComPtr<COutFileStream> out(new COutFileStream);
        QVERIFY(out->create(file, true));
        // 2020-09-13T12:26:40.1234567Z in FILETIME ticks.
        const platform::NativeFileTime ticks = (1600000000ULL + 11644473600ULL) * 10000000ULL + 1234567;
        QVERIFY(out->setModificationTime(toFileTime(ticks)));
        QCOMPARE(out->close(), S_OK);
        platform::NativeFileInfo info;
        QVERIFY(platform::findFile(toNativePath(file), &info));
        QCOMPARE(info.modificationTime, ticks);
    }

    // Rejected are any ".." component with either separator, a leading slash or backslash, and a
    // drive letter. Dots inside a name and a "./" prefix are accepted.
    void safeItemPaths_data()
    {
        QTest::addColumn<QString>("itemPath");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << QStringLiteral("Kavro.exe") << true;
        QTest::newRow("nested") << QStringLiteral("bin/lib/x.so") << true;
        QTest::newRow("dots in a name") << QStringLiteral("a..b/..c") << true;
        QTest::newRow("current folder") << QStringLiteral("./a") << true;
        QTest::newRow("parent") << QStringLiteral("../a") << false;
        QTest::newRow("parent inside") << QStringLiteral("a/../../b") << false;
        QTest::newRow("parent with backslash") << QStringLiteral("a\\..\\b") << false;
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("absolute with backslash") << QStringLiteral("\\x") << false;
        QTest::newRow("drive letter") << QStringLiteral("C:/Windows") << false;
    }

    void safeItemPaths()
    {
        QFETCH(QString, itemPath);
        QFETCH(bool, safe);
        QCOMPARE(ExtractionPathGuard::isSafeItemPath(itemPath), safe);
    }
};

// Runs the tests without a GUI application; the moc include is required because the Q_OBJECT class
// is defined in this .cpp file.
QTEST_GUILESS_MAIN(ArchiveStreamsTest)
#include "tst_archivestreams.moc"
