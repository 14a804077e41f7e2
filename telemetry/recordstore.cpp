#include "recordstore.h"

#include "batchencoder.h"
#include "flushdeadlines.h"
#include "recordsender.h"
#include "sharedfilelock.h"
#include "telemetryjson.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <system_error>

namespace telemetry_analytics {

namespace {

// Another process holds the staging file's lock only while it reads or
// writes a few hundred lines; one that holds it longer is stuck, and the
// file is used without the lock rather than not at all.
constexpr std::chrono::milliseconds kStagingLockTimeout { 500 };

void ReportStagingFailure(const std::string &what, const std::string &path)
{
    std::cerr << "TelemetryAnalytics SDK couldn't " << what << " the staging file: " << path
              << std::endl;
}

// Takes the staging file's lock; the failure to get it is reported, except
// where the file cannot be opened at all, which the file operations report.
std::unique_ptr<SharedFileLock> LockStagingFile(
    const std::filesystem::path &path, const std::string &displayPath)
{
    auto lock = std::make_unique<SharedFileLock>(path, kStagingLockTimeout);
    if (lock->timedOut())
        ReportStagingFailure("lock", displayPath);
    return lock;
}

// Why a staged line is not taken as a record; empty when it is one.
std::string RejectionOf(const std::string &line)
{
    if (line.size() > RecordStore::kMaxStagedRecordBytes)
        return "longer than " + std::to_string(RecordStore::kMaxStagedRecordBytes) + " bytes";
    // The JSON parser takes a NUL byte for the end of its input.
    if (line.find('\0') != std::string::npos)
        return "not a JSON object";
    const telemetry_json::json document = telemetry_json::json::parse(line, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return "not a JSON object";
    return std::string();
}

void ReportDroppedLine(size_t lineNumber, const std::string &reason, const std::string &line)
{
    constexpr size_t kShown = 80;
    std::cerr << "TelemetryAnalytics SDK dropped line " << lineNumber << " of the staging file, " << reason
              << ": " << line.substr(0, kShown) << (line.size() > kShown ? "..." : "") << std::endl;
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
        if (!m_stagingClosed)
            AppendToStagingFileLocked(std::vector<std::string>(m_records.begin(), m_records.end()));
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't stage records: " << error.what() << std::endl;
    } catch (...) {
    }
}

std::filesystem::path RecordStore::StagingPath() const
{
    // UTF-8 in, the system's own form out (UTF-16 on Windows), so that a
    // profile folder such as C:\Users\Jörg works.
    return std::filesystem::u8path(m_stagingFilePath);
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

bool RecordStore::Flush(const FlushDeadlines *deadlines)
{
    LoadStagedRecords();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_recordsLock);
            if (m_records.empty())
                return true;
        }
        if (deadlines && deadlines->NoNewBatch())
            return false;
        if (!FlushPart(kBatchSize, false, deadlines))
            return false;
    }
}

bool RecordStore::FlushPart(int part_size, bool drop_failed_records, const FlushDeadlines *deadlines)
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
        std::vector<std::string> inFlight(batch);
        cookie = m_cookie;
        m_records.erase(m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(n));
        m_inFlight.swap(inFlight);
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't take a batch: " << error.what() << std::endl;
        return false;
    }

    bool sent = false;
    try {
        if (m_logEnabled)
            std::cout << "flush record : " << BatchEncoder::BatchText(batch) << std::endl;
        std::function<bool()> shouldAbort;
        if (deadlines)
            shouldAbort = [deadlines] { return deadlines->AbandonInFlight(); };
        sent = m_sender->Send(batch, cookie, shouldAbort);
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK send failed: " << error.what() << std::endl;
        sent = false;
    }

    try {
        std::lock_guard<std::mutex> guard(m_recordsLock);
        m_inFlight.clear();
        if (!sent && !drop_failed_records)
            PutBackLocked(batch);
    } catch (const std::exception &error) {
        std::cerr << "Exception when flush failed: (" << error.what() << ") " << std::endl;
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
    if (room != 0 && !m_stagingClosed) {
        const std::filesystem::path path = StagingPath();
        const auto fileLock = LockStagingFile(path, m_stagingFilePath);
        std::deque<std::string> survivors;
        bool fileExisted = false;
        {
            std::ifstream file(path, std::ios::in | std::ios::binary);
            fileExisted = file.is_open();
            std::string line;
            size_t lineNumber = 0;
            while (fileExisted && std::getline(file, line)) {
                ++lineNumber;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();   // a file staged by a Windows text stream
                if (line.empty())
                    continue;
                // One line that is not a record, sent with every batch, would
                // make a strict collector refuse all of them.
                const std::string rejection = RejectionOf(line);
                if (!rejection.empty()) {
                    ReportDroppedLine(lineNumber, rejection, line);
                    continue;
                }
                survivors.push_back(line);
                if (survivors.size() > room)
                    survivors.pop_front();
            }
        }
        // Empty the file before taking its records, so that a file we cannot
        // empty never has its records sent twice (now and at the next start).
        std::ofstream truncate(path, std::ios::out | std::ios::trunc | std::ios::binary);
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
        if (m_stagingClosed)
            return false;
        if (!AppendToStagingFileLocked(std::vector<std::string>(m_records.begin(), m_records.end())))
            return false;
        m_records.clear();
        return true;
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't stage records: " << error.what() << std::endl;
        return false;
    }
}

bool RecordStore::StageWithoutWaiting()
{
    try {
        std::lock_guard<std::mutex> guard(m_recordsLock);
        if (m_stagingClosed)
            return false;
        // The batch in flight is older than the queue. It may yet reach the
        // collector; staging it risks sending it twice, but dropping it would
        // lose it for good, and the collector can recognise a repeated
        // "_track_id".
        std::vector<std::string> records(m_inFlight);
        records.insert(records.end(), m_records.begin(), m_records.end());
        m_stagingClosed = true;
        const bool staged = AppendToStagingFileLocked(records);
        m_records.clear();
        m_inFlight.clear();
        return staged;
    } catch (const std::exception &error) {
        std::cerr << "TelemetryAnalytics SDK couldn't stage records: " << error.what() << std::endl;
        return false;
    }
}

bool RecordStore::AppendToStagingFileLocked(const std::vector<std::string> &records)
{
    const std::filesystem::path path = StagingPath();
    const auto fileLock = LockStagingFile(path, m_stagingFilePath);
    std::error_code sizeError;
    const auto sizeBefore = std::filesystem::file_size(path, sizeError);

    std::ofstream file(path, std::ios::out | std::ios::app | std::ios::binary);
    if (!file.is_open()) {
        ReportStagingFailure("open", m_stagingFilePath);
        return false;
    }
    for (const auto &record : records)
        file << record << '\n';
    file.flush();
    if (!file.good()) {
        file.close();
        // A half-written list would be taken again at the next try.
        std::error_code ignored;
        if (!sizeError && std::filesystem::is_regular_file(path, ignored))
            std::filesystem::resize_file(path, sizeBefore, ignored);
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
