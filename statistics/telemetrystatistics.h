#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QThread;

// The one way the installer reports usage events to the event-tracking
// service. init() starts the analytics SDK with this machine's identity,
// registers the properties every event carries, starts the A/B-testing
// client and a thread that uploads the queued records, backing off from
// 20 ms to 60 s while the service fails. At exit (shutdown(), run by the
// destructor) the threads stop and unsent records are staged on disk for the
// next start.
class TelemetryStatistics : public QObject {
public:
    static TelemetryStatistics *instance();
    ~TelemetryStatistics() override;

    // Chooses the develop or the production project of the collection
    // server. Called during argument parsing, before init().
    void setDevelop(bool develop);
    // Starts everything; a second call starts nothing new.
    void init();
    // Records one event with the caller's properties, the common properties
    // and "app_id". Never fails towards the caller.
    void track(const QString &event, const QJsonObject &properties = QJsonObject());
    // Stops the A/B client and the flush thread (an upload in flight is
    // abandoned, so this takes at most about a second), then shuts the SDK
    // down, which stages unsent records. init() may start again afterwards.
    void shutdown();

    // The event-tracking URL chosen by setDevelop(); empty before.
    QString serverUrl() const { return m_serverUrl; }
    // The A/B-testing experiments URL (the same in both environments).
    static QString experimentsUrl();
    // Where the SDK stages unsent records between runs.
    static QString stagingFilePath();

    // The waits of the flush thread, in milliseconds.
    static const QList<int> &flushDelays();

    // Lets tests run the flush thread on a virtual clock and watch its
    // attempts; the program uses the real clock. Set before init().
    struct FlushLoopHooks {
        std::function<qint64()> nowMs;          // a monotonic clock
        std::function<void(int ms)> sleepMs;    // called with 20
        std::function<void(bool ok)> flushed;   // after every Flush
    };
    static void setFlushLoopHooksForTesting(const FlushLoopHooks &hooks);

private:
    TelemetryStatistics();

    void registerCommonProperties();
    void flushLoop();
    // Waits delayMs in steps of 20 ms; false when interrupted meanwhile.
    bool waitBeforeFlush(int delayMs) const;

    QThread *m_flushThread = nullptr;
    QString m_serverUrl;
    // Turns true when shutdown() begins: the flush thread's upload in
    // flight is abandoned and no further batch starts.
    std::atomic<bool> m_stopping {false};
};
