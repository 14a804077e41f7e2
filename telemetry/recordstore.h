#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace telemetry_analytics {

class RecordSender;

// The bounded queue of serialized records, its staging file, and the batch
// uploads. Records may be added from any thread while another thread
// flushes; uploads never overlap (flush lock, then records lock).
class RecordStore {
public:
    static constexpr int kBatchSize = 30;

    RecordStore(const std::string &server_url, const std::string &staging_file_path,
                int record_limit);
    // Merges a still pending staging file and stages every queued record.
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    // Queues one record; beyond the limit the oldest record is dropped.
    void AddRecord(const std::string &json);
    // Uploads everything queued in batches of 30; false at the first failed batch.
    // With an abort flag: stops before the next batch once *abort is true,
    // and abandons the batch in flight (it goes back to the queue).
    bool Flush(const std::atomic<bool> *abort = nullptr);
    // Uploads one batch of at most part_size records. A failed batch goes back
    // to the front of the queue (as far as the limit allows) unless
    // drop_failed_records is set.
    bool FlushPart(int part_size, bool drop_failed_records, const std::atomic<bool> *abort = nullptr);

    void EnableLog(bool enable);
    bool IsEnableLog() const;

    // Merges the staging file into the queue once (the newest lines that fit).
    void LoadStagedRecords();
    // Writes every queued record to the staging file, one per line.
    bool StageAllRecords();

    void SetCookie(const std::string &cookie);
    std::string GetCookie() const;

    // A copy of the queue, oldest first (for diagnostics and tests).
    std::vector<std::string> QueuedRecords() const;
    size_t QueuedCount() const;

private:
    void LoadStagedRecordsLocked();
    bool StageAllRecordsLocked();
    void PutBackLocked(const std::vector<std::string> &batch);

    std::string m_cookie;
    std::atomic<bool> m_logEnabled{false};
    mutable std::mutex m_recordsLock;
    std::mutex m_flushLock;
    std::deque<std::string> m_records;
    std::string m_stagingFilePath;
    int m_recordLimit;
    bool m_stagedRecordsPending = true;
    std::unique_ptr<RecordSender> m_sender;
};

} // namespace telemetry_analytics
