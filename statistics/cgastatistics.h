#pragma once

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Reports installer and uninstaller milestones to a measurement-protocol
// (version 1) collector: each report is one HTTP POST of URL-encoded form
// fields. Callers on any thread emit a request; the object posts it from its
// own thread (the thread that first called instance()), fire and forget.
//
// Posts leave one at a time in the order they were sent, so the collector
// sees a flow's milestones in the order they happened; a post that gets no
// answer gives way after a transfer time-out. flush() lets the program wait,
// briefly, for the last milestones before it exits.
//
// The collection URL is built in; "collect_url" in the [telemetry] section
// of config.ini overrides it (see AppConfig).
class CGAStatistics : public QObject {
    Q_OBJECT
public:
    static CGAStatistics *instance();

    // Class-wide ids that every later report carries; set once at start-up.
    static void setTrackingId(const QString &id);
    static void setClientId(const QString &id);
    // The collection URL in use.
    static QString endpoint();
    // "<host name>.<domain name>" (ends in "." when the domain is empty).
    static QString documentHostName();

    // Form bodies exactly as posted.
    static QByteArray pageViewBody(const QString &page, const QString &title);
    static QByteArray eventBody(
        const QString &category, const QString &action, const QString &label, int value);

    void sendPageView(const QString &page, const QString &title);
    void sendEvent(const QString &category, const QString &action, const QString &label, int value);

    // Runs this thread's events until everything sent so far (from any
    // thread) has been posted and answered, or timeoutMs has passed. Call it
    // on the object's thread. True when nothing is left.
    bool flush(int timeoutMs);

    // Built-in collection URL, used when config.ini names none.
    static const char kDefaultEndpoint[];

signals:
    void sigStatisticsPage(QString page, QString title);
    void sigStatisticsEvent(QString category, QString action, QString label, int value);
    // Everything queued so far has been answered (or given up).
    void drained();

public slots:
    void onStatisticsPage(QString page, QString title);
    void onStatisticsEvent(QString category, QString action, QString label, int value);

private:
    CGAStatistics();
    void post(const QByteArray &body);
    void postNext();
    void onReplyFinished();
    bool isIdle() const { return !m_inFlight && m_waiting.isEmpty(); }

    QNetworkAccessManager *networkManager = nullptr;
    QNetworkReply *m_inFlight = nullptr;
    QQueue<QByteArray> m_waiting;

    static QString tid;
    static QString cid;
};
