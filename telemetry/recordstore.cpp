#include "recordstore.h"

#include "batchencoder.h"
#include "recordsender.h"

#include <algorithm>
#include <fstream>
#include <iostream>

namespace telemetry_analytics {

namespace {

bool IsStagedRecordLine(const std::string &line)
{
    return !line.empty() && line.front() == '{' && line.back() == '}';
}

void ReportStagingFailure(const std::string &what, const std::string &path)
{
    std::cerr << "TelemetryAnalytics SDK couldn't " << what << " the staging file: " << path
              << std::endl;
}

} // namespace

RecordStore::RecordStore(const std::string &server_url, const std::string &staging_file_path,
                         int record_limit)
    : m_stagingFilePath(staging_file_path)
    , m_recordLimit(std::max(record_limit, 0))
    , m_sender(new RecordSender(server_url))
{
}

RecordStore::~RecordStore()
{
    try {
        // An upload still in flight finishes (and puts its batch back) first.
        std::lock_guard<std::mutex> flushGuard(m_flushLock);
        std::lock_guard<std::mutex> guard(m_recordsLock);
        LoadStagedRecordsLocked();
        StageAllRecordsLocked();
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't stage records: " << error.what() << std::endl;
    } catch (...) {
    }
}

void RecordStore::AddRecord(const std::string &json)
{
    try {
        if (m_logEnabled)
            std::cout << "add record:" << json << std::endl;
        bool dropped = false;
        {
            std::lock_guard<std::mutex> guard(m_recordsLock);
            m_records.push_back(json);
            if (m_records.size() > static_cast<size_t>(m_recordLimit)) {
                m_records.pop_front();
                dropped = true;
            }
        }
        if (dropped && m_logEnabled)
            std::cout << "record is full, delete record" << std::endl;
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't queue a record: " << error.what() << std::endl;
    }
}

bool RecordStore::Flush(const std::atomic<bool> *abort)
{
    LoadStagedRecords();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_recordsLock);
            if (m_records.empty())
                return true;
        }
        if (abort && abort->load())
            return false;
        if (!FlushPart(kBatchSize, false, abort))
            return false;
    }
}

bool RecordStore::FlushPart(int part_size, bool drop_failed_records, const std::atomic<bool> *abort)
{
    LoadStagedRecords();
    std::lock_guard<std::mutex> flushGuard(m_flushLock);

    std::vector<std::string> batch;
    std::string cookie;
    try {
        std::lock_guard<std::mutex> guard(m_recordsLock);
        const size_t n = std::min(static_cast<size_t>(std::max(part_size, 0)), m_records.size());
        if (n == 0)
            return true;
        // Copy first, erase after: a failed copy leaves the queue untouched.
        batch.assign(m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(n));
        cookie = m_cookie;
        m_records.erase(m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(n));
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't take a batch: " << error.what() << std::endl;
        return false;
    }

    bool sent = false;
    try {
        if (m_logEnabled)
            std::cout << "flush record : " << BatchEncoder::BatchText(batch) << std::endl;
        sent = m_sender->Send(batch, cookie, abort);
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK send failed: " << error.what() << std::endl;
        sent = false;
    }

    if (!sent && !drop_failed_records) {
        try {
            std::lock_guard<std::mutex> guard(m_recordsLock);
            PutBackLocked(batch);
        } catch (const std::exception &error) {
            std::cerr << "Exception when flush failed: (" << error.what() << ") " << std::endl;
        }
    }
    return sent;
}

void RecordStore::PutBackLocked(const std::vector<std::string> &batch)
{
    // Records queued during the upload are newer than the batch; within the
    // limit the batch's newest records return, the oldest give way.
    const size_t queued = m_records.size();
    const size_t limit = static_cast<size_t>(m_recordLimit);
    const size_t room = queued < limit ? limit - queued : 0;
    if (room == 0)
        return;
    const size_t skip = batch.size() > room ? batch.size() - room : 0;
    m_records.insert(m_records.begin(), batch.begin() + static_cast<std::ptrdiff_t>(skip), batch.end());
}

void RecordStore::EnableLog(bool enable)
{
    m_logEnabled = enable;
}

bool RecordStore::IsEnableLog() const
{
    return m_logEnabled;
}

void RecordStore::LoadStagedRecords()
{
    try {
        std::lock_guard<std::mutex> guard(m_recordsLock);
        LoadStagedRecordsLocked();
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't load staged records: " << error.what()
                  << std::endl;
    }
}

void RecordStore::LoadStagedRecordsLocked()
{
    if (!m_stagedRecordsPending)
        return;
    const size_t queued = m_records.size();
    const size_t limit = static_cast<size_t>(m_recordLimit);
    const size_t room = queued < limit ? limit - queued : 0;
    if (room != 0) {
        std::deque<std::string> survivors;
        bool fileExisted = false;
        {
            std::ifstream file(m_stagingFilePath, std::ios::in | std::ios::binary);
            fileExisted = file.is_open();
            std::string line;
            while (fileExisted && std::getline(file, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();   // a file staged by a Windows text stream
                if (!IsStagedRecordLine(line))
                    continue;
                survivors.push_back(line);
                if (survivors.size() > room)
                    survivors.pop_front();
            }
        }
        // Empty the file before taking its records, so that a file we cannot
        // empty never has its records sent twice (now and at the next start).
        std::ofstream truncate(m_stagingFilePath, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!truncate.is_open()) {
            if (fileExisted)
                ReportStagingFailure("empty", m_stagingFilePath);
        } else {
            m_records.insert(m_records.begin(), survivors.begin(), survivors.end());
        }
    }
    m_stagedRecordsPending = false;
}

bool RecordStore::StageAllRecords()
{
    try {
        std::lock_guard<std::mutex> guard(m_recordsLock);
        return StageAllRecordsLocked();
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't stage records: " << error.what() << std::endl;
        return false;
    }
}

bool RecordStore::StageAllRecordsLocked()
{
    std::ofstream file(m_stagingFilePath, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open()) {
        ReportStagingFailure("open", m_stagingFilePath);
        return false;
    }
    for (const auto &record : m_records)
        file << record << '\n';
    file.flush();
    if (!file.good()) {
        ReportStagingFailure("write", m_stagingFilePath);
        return false;
    }
    return true;
}

void RecordStore::SetCookie(const std::string &cookie)
{
    try {
        std::lock_guard<std::mutex> guard(m_recordsLock);
        m_cookie = cookie;
    } catch (...) {
    }
}

std::string RecordStore::GetCookie() const
{
    std::lock_guard<std::mutex> guard(m_recordsLock);
    return m_cookie;
}

std::vector<std::string> RecordStore::QueuedRecords() const
{
    std::lock_guard<std::mutex> guard(m_recordsLock);
    return std::vector<std::string>(m_records.begin(), m_records.end());
}

size_t RecordStore::QueuedCount() const
{
    std::lock_guard<std::mutex> guard(m_recordsLock);
    return m_records.size();
}

} // namespace telemetry_analytics
