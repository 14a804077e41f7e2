#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class CompletedRanges;
class QThread;

// The SHA-256 of the package, computed in order on a thread of its own while
// the segments land, so that at the end of the download only what arrived
// last is left to hash. It follows the package through CompletedRanges, as
// any reader of a package that is still downloading does. The bytes come
// from the segment bodies handed to it (so nothing is read twice) while they
// are at hand, and from the file when they are not (a segment that landed
// far ahead of the hashed prefix, or a segment of an earlier run).
class PackageHasher {
public:
    // Called once on the hasher's thread: the digest, or an empty digest and
    // the reason the file could not be read. Not called after cancel().
    using Finished = std::function<void(const QByteArray &digest, const QString &error)>;

    // At most this many bytes of bodies wait for their turn in memory.
    static constexpr qint64 kDefaultHeldBytes = 32 * 1024 * 1024;

    PackageHasher(const QString &path, std::shared_ptr<CompletedRanges> ranges, Finished finished,
        qint64 heldBytesLimit = kDefaultHeldBytes);
    ~PackageHasher(); // cancel()
    PackageHasher(const PackageHasher &) = delete;
    PackageHasher &operator=(const PackageHasher &) = delete;

    void start();
    // The bytes written at start; kept until hashed when they fit the limit.
    void offer(qint64 start, const QByteArray &body);
    // Ends the work and waits for the thread (within a tenth of a second).
    void cancel();

    // How many bytes were hashed from bodies in memory and read from the file.
    qint64 bytesFromMemory() const { return m_fromMemory; }
    qint64 bytesFromFile() const { return m_fromFile; }

private:
    void run();
    QByteArray takeHeld(qint64 start);
    qint64 nextHeldStart(qint64 offset);
    void dropHeldBefore(qint64 offset);

    const QString m_path;
    const std::shared_ptr<CompletedRanges> m_ranges;
    const Finished m_finished;
    const qint64 m_heldLimit;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_cancelled { false };
    std::atomic<qint64> m_fromMemory { 0 };
    std::atomic<qint64> m_fromFile { 0 };

    QMutex m_heldLock;
    QMap<qint64, QByteArray> m_held; // by start offset
    qint64 m_heldBytes = 0;
    qint64 m_hashedUpTo = 0;
};
