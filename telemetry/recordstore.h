#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace telemetry_analytics {

class FlushDeadlines;
class RecordSender;

// The bounded queue of serialized records, its staging file, and the batch
// uploads. Records may be added from any thread while another thread
// flushes; uploads never overlap (flush lock, then records lock).
//
// The staging file may be shared by several processes (a second instance of
// the program that was refused, an installer and its uninstaller): every read
// and write of it happens under an advisory lock on the file, a store only
// ever empties the file when it takes its records, and it adds its own
// records to what is there instead of writing over it. So records staged by
// one process are never lost or repeated by another.
class RecordStore {
public:
    static constexpr int kBatchSize = 30;
    // A staged line longer than this is taken for damage, not for a record,
    // and dropped when the file is loaded (this program's records are a few
    // kilobytes).
    static constexpr size_t kMaxStagedRecordBytes = 1024 * 1024;

    RecordStore(const std::string &server_url, const std::string &staging_file_path,
                int record_limit);
    // Waits for an upload in flight, then adds every queued record to the
    // staging file.
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    // Queues one record; beyond the limit the oldest record is dropped.
    void AddRecord(const std::string &json);
    // Uploads everything queued in batches of 30; false at the first failed
    // batch. With deadlines: no batch starts once they say so, which makes
    // the flush fail when records are left, and the batch in flight is given
    // up at its deadline (it goes back to the queue).
    bool Flush(const FlushDeadlines *deadlines = nullptr);
    // Uploads one batch of at most part_size records. A failed batch goes back
    // to the front of the queue (as far as the limit allows) unless
    // drop_failed_records is set.
    bool FlushPart(int part_size, bool drop_failed_records, const FlushDeadlines *deadlines = nullptr);

    void EnableLog(bool enable);
    bool IsEnableLog() const;

    // Takes the staging file's records into the queue once (the newest lines
    // that fit) and empties the file. Lines that are not records are dropped
    // with a message.
    void LoadStagedRecords();
    // Adds every queued record to the staging file, one per line, and takes
    // them out of the queue; on failure they stay queued and the file keeps
    // what it had.
    bool StageAllRecords();
    // For a program that ends while a thread may still be uploading: adds the
    // records queued and those of the upload in flight to the staging file,
    // taking only the records lock, and never writes the file again.
    bool StageWithoutWaiting();

    void SetCookie(const std::string &cookie);
    std::string GetCookie() const;

    // A copy of the queue, oldest first (for diagnostics and tests).
    std::vector<std::string> QueuedRecords() const;
    size_t QueuedCount() const;

private:
    std::filesystem::path StagingPath() const;
    void LoadStagedRecordsLocked();
    bool AppendToStagingFileLocked(const std::vector<std::string> &records);
    void PutBackLocked(const std::vector<std::string> &batch);

    std::string m_cookie;
    std::atomic<bool> m_logEnabled{false};
    mutable std::mutex m_recordsLock;
    std::mutex m_flushLock;
    std::deque<std::string> m_records;
    // The batch on the wire, until its upload ends; under the records lock.
    std::vector<std::string> m_inFlight;
    std::string m_stagingFilePath; // UTF-8
    int m_recordLimit;
    bool m_stagedRecordsPending = true;
    // Set once the records were staged without waiting for the flush.
    bool m_stagingClosed = false;
    std::unique_ptr<RecordSender> m_sender;
};

} // namespace telemetry_analytics
