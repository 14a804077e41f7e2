#pragma once

#include "folderproperties.h"

#include <QLibrary>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kavro::sevenzip {
struct SevenZipApi;
}

// The 7-Zip archive library behind a small Qt object: loads the library at
// run time, extracts a 7z archive into a directory or builds one from a list
// of files, and reports through signals.
//
// The progress signals are emitted on whichever thread the library calls
// back on, which may be one of its own workers, and progress may arrive
// concurrently with the item signals: a receiver connected with
// Qt::DirectConnection must be thread-safe and must never touch widgets.
// Two operations must not run at once.
class Q7Zip : public QObject {
    Q_OBJECT

public:
    enum Operation {
        Q7ZIP_COMPRESS = 0,
        Q7ZIP_EXTRACT = 1,
        Q7ZIP_SHOWLIST = 2,
    };
    Q_ENUM(Operation)

    // The process-wide object, created on first use (on any thread) and
    // never deleted; it lives on the application's main thread.
    static Q7Zip *instance();

    // An object of its own, loading the library from the given candidate
    // files in order: the first one that loads and proves to be a usable
    // 7-Zip library is used; a missing or broken one is logged and skipped.
    // The process-wide instance looks beside the executable, then in the
    // system's 7-Zip folder.
    explicit Q7Zip(const QStringList &libraryCandidates, QObject *parent = nullptr);
    ~Q7Zip() override;

    // The candidate files of the process-wide instance. The environment
    // variable KAVRO_7Z_LIBRARY, when set, replaces them (for tests and for
    // trying another build of the library).
    static QStringList defaultLibraryCandidates();

    // 0 when the library is loaded and usable, 1 when not.
    int init();
    // Extracts every item; 0 on success, 1 when the archive cannot be read
    // or the library found it damaged on opening (error flags, data after
    // its end), outputDir cannot be created (both found before anything is
    // unpacked), an item cannot be written, any item is damaged, or would
    // land or, once every item is in place, lead outside outputDir (such a
    // link is removed again).
    int extract(const QString &archivePath, const QString &outputDir);
    // Where extract() reads the archive from, and what it leaves to its
    // caller; the defaults are those of extract(archivePath, outputDir).
    struct ExtractOptions {
        // For an archive that is still being written (the package while it
        // downloads): blocks until the byte at offset is in the file and
        // returns how many bytes from there on are, without a gap; 0 when
        // they never will be (the download stopped or failed), which ends
        // the extraction at once (inputEnded()). Empty: the file is complete.
        std::function<qint64(qint64 offset)> waitForBytes;
        qint64 archiveSize = 0; // the whole size, with waitForBytes
        // The folders' modes and times are left to the caller
        // (deferredFolders()), for a tree moved elsewhere before it is final.
        bool deferFolderProperties = false;
    };
    // extract() with options. The archive is opened (and checked for
    // damage) before outputDir is created, so an archive that cannot be
    // opened writes nothing; with waitForBytes that needs only the bytes the
    // library reads to open it (for 7z the start header and the header at
    // the end).
    int extract(const QString &archivePath, const QString &outputDir, const ExtractOptions &options);
    // True when the last extract() failed because its archive stopped
    // arriving (ExtractOptions::waitForBytes gave 0), not because of what it
    // holds or where it goes.
    bool inputEnded() const { return m_inputEnded; }
    // The folder modes and times the last extract() left to its caller.
    QList<FolderProperties> deferredFolders() const { return m_deferredFolders; }
    // Every item the last extract() created in outputDir, relative to it with
    // "/" separators, in the order of creation: files (also ones that
    // replaced an existing file), links, and folders that did not exist
    // before (a folder that already existed is not listed). An item reached
    // through a link of the package is listed where it really lies. Kept
    // after a failed extraction too, so that a caller can undo what it did.
    QStringList createdItems() const { return m_createdItems; }
    // Writes a new 7z archive of the listed files and directories (not
    // recursive); names in the archive are the paths relative to workingPath.
    // 0 on success, 1 on failure.
    int compress(const QString &archiveName, const QStringList &fileList, const QString &workingPath);

    // Why the last init(), extract() or compress() failed, as one readable
    // line for a user ("cannot create the folder /opt/kavro: permission
    // denied"); empty after a success. Read it on the thread that ran the
    // operation, after it has returned.
    QString lastError() const { return m_lastError; }

signals:
    void threadStarted_signal(int result);
    void operation_signal_compress(QString archive_name, QStringList compress_filelist, QString working_path);
    void operation_signal_extract(QString archive_name, QString output_path);
    void operation_result_signal(Q7Zip::Operation operation, QString archive_filename, int result);
    void compress_filesize_signal(qulonglong filesize);
    void compress_completeValue_signal(qulonglong completeValue);
    void compressing_filename_signal(QString filename);
    void extract_filesize_signal(qulonglong filesize);
    void extract_completeValue_signal(qulonglong completeValue);
    void extracting_filename_signal(QString filename);

public slots:
    void threadStarted();
    void operation_slot_compress(QString archive_name, QStringList compress_filelist, QString working_path);
    void operation_slot_extract(QString archive_name, QString output_path);

private:
    // Loads (once) and checks the library; the resolved table, or null.
    const kavro::sevenzip::SevenZipApi *api();
    bool loadLibrary();
    bool tryLibrary(const QString &path, QString *why);
    int doExtract(const kavro::sevenzip::SevenZipApi &api, const QString &archivePath, const QString &outputDir,
        const ExtractOptions &options);
    int failWith(const QString &reason);

    QStringList m_libraryCandidates;
    std::unique_ptr<QLibrary> m_library;
    std::unique_ptr<kavro::sevenzip::SevenZipApi> m_api;
    QString m_loadFailure;
    QString m_lastError;
    QStringList m_createdItems;
    QList<FolderProperties> m_deferredFolders;
    bool m_inputEnded = false;
};
