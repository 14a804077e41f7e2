#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QThread;

// The one way the installer reports usage events to the event-tracking
// service. init() starts the analytics SDK with this machine's identity,
// registers the properties every event carries, starts the A/B-testing
// client and a thread that uploads the queued records, backing off from
// 20 ms to 60 s while the service fails. At the end of a flow
// (requestShutdown(), then shutdown(); the destructor does both) what is
// queued is sent while the collector answers in time, the threads stop, and
// whatever was not sent is staged on disk for the next start, all within
// 3 seconds whatever the network does.
class TelemetryStatistics : public QObject {
public:
    // How the end of the analytics is paced, counted from requestShutdown():
    // the final flush starts batches until kFinalFlushMs, an upload in flight
    // may finish until kAbandonUploadMs (so that a collector that is merely
    // slow does not receive the same records again at the next start), and
    // threads still running at kThreadsDeadlineMs are left behind, the
    // records staged without them.
    static constexpr int kFinalFlushMs = 1500;
    static constexpr int kAbandonUploadMs = 2500;
    static constexpr int kThreadsDeadlineMs = 2800;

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
    // The flow has ended: the flush thread sends what is queued (the final
    // flush) and then ends, keeping to the deadlines above. Returns at once,
    // so the caller may do other work of its own end meanwhile.
    void requestShutdown();
    // Ends the analytics: requestShutdown() when not done yet, then waits for
    // the A/B client and the flush thread until kThreadsDeadlineMs after the
    // request at the latest, and shuts the SDK down, which stages unsent
    // records. A thread that did not stop by then (only a libcurl that
    // cannot give up a name resolution leaves one) is left to end with the
    // process, and the records are staged without it. Waits once: a second
    // call returns at once. init() may start again afterwards.
    void shutdown();

    // The event-tracking URL chosen by setDevelop(); empty before.
    QString serverUrl() const { return m_serverUrl; }
    // The A/B-testing experiments URL (the same in both environments).
    static QString experimentsUrl();
    // Where the SDK stages unsent records between runs.
    static QString stagingFilePath();

    // The waits of the flush thread, in milliseconds.
    static QList<int> flushDelays();

    // Lets tests run the flush thread on a virtual clock and watch its
    // attempts; the program uses the real clock. Set before init().
    struct FlushLoopHooks {
        std::function<qint64()> nowMs;          // a monotonic clock
        std::function<void(int ms)> sleepMs;    // called with 20
        std::function<void(bool ok)> flushed;   // after every Flush
    };
    static void setFlushLoopHooksForTesting(const FlushLoopHooks &hooks);

private:
    // What the flush thread uses besides the SDK: its own, so that a thread
    // left behind never touches this object or a later thread's state.
    struct FlushControl;

    TelemetryStatistics();

    void registerCommonProperties();
    static void flushLoop(const std::shared_ptr<FlushControl> &control);
    // Waits delayMs in steps of 20 ms; false when a stop is requested meanwhile.
    static bool waitBeforeFlush(int delayMs, const FlushControl &control);

    QThread *m_flushThread = nullptr;
    std::shared_ptr<FlushControl> m_flushControl;
    QString m_serverUrl;
    bool m_shutdownRequested = false;
    std::chrono::steady_clock::time_point m_shutdownRequestedAt;
};
