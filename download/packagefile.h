#pragma once

#include "nativefile.h"

#include <QString>
#include <QtGlobal>

// The package file being downloaded: created anew, pre-sized, written at
// offsets, and removed again when the download fails. Every failure keeps
// the system's reason as a readable line ("no space left on the device").
// Not thread-safe: the downloader serialises the calls under its file lock.
class PackageFile {
public:
    explicit PackageFile(const QString &path = QString());
    ~PackageFile();
    PackageFile(const PackageFile &) = delete;
    PackageFile &operator=(const PackageFile &) = delete;

    void setPath(const QString &path);
    QString path() const { return m_path; }
    bool isOpen() const { return m_handle != kavro::platform::kInvalidFileHandle; }

    // Removes what is at the path, then creates the file with size bytes.
    // On failure nothing is left at the path.
    bool create(qint64 size);
    // Opens the file at the path, keeping its content, for a download that
    // goes on where an earlier run stopped; false unless it has size bytes.
    bool openExisting(qint64 size);
    // Writes all of data at offset; false at the first failing call.
    bool writeAt(qint64 offset, const char *data, qint64 size);
    // Waits until what was written is on the disk. May run on another
    // thread while writeAt() runs, never while the file is created, opened,
    // closed or removed.
    bool flush(QString *why) const;
    // Closes the file; false when the system reports that data was lost.
    bool close();
    // Closes and deletes the file; true when nothing is left at the path.
    bool remove();

    // Why the last call failed, for example "permission denied".
    QString errorReason() const { return m_errorReason; }

private:
    bool failWith(int code);

    QString m_path;
    kavro::platform::NativeFileHandle m_handle = kavro::platform::kInvalidFileHandle;
    QString m_errorReason;
};
