#include "cgastatistics.h"

#include "appconfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcMeasurement, "kavro.statistics.measurement")

const char CGAStatistics::kDefaultEndpoint[] = "http://collect.kavrophoto.com/collect";

QString CGAStatistics::tid;
QString CGAStatistics::cid;

namespace {
// A collector that accepts the connection but never answers must not hold
// back the milestones queued behind it for ever.
constexpr int kPostTimeoutMs = 10000;

QString &collectionUrl()
{
    static QString url;
    return url;
}
} // namespace

CGAStatistics *CGAStatistics::instance()
{
    static CGAStatistics statistics;
    // The first report may come from the install worker, a thread that ends
    // long before the process: the reporter belongs to the main thread, so
    // that its queued posts are sent whoever reported first.
    static const bool onMainThread = [] {
        if (const QCoreApplication *application = QCoreApplication::instance())
            statistics.moveToThread(application->thread());
        return true;
    }();
    Q_UNUSED(onMainThread);
    return &statistics;
}

CGAStatistics::CGAStatistics()
{
    collectionUrl() = AppConfig::telemetryUrl(QStringLiteral("collect_url"), QLatin1String(kDefaultEndpoint));
    connect(this, &CGAStatistics::sigStatisticsEvent, this, &CGAStatistics::onStatisticsEvent,
        Qt::QueuedConnection);
    connect(this, &CGAStatistics::sigStatisticsPage, this, &CGAStatistics::onStatisticsPage,
        Qt::QueuedConnection);
}

void CGAStatistics::setTrackingId(const QString &id)
{
    tid = id;
}

void CGAStatistics::setClientId(const QString &id)
{
    cid = id;
}

QString CGAStatistics::endpoint()
{
    instance(); // the URL is settled when the reporter is created
    return collectionUrl();
}

QString CGAStatistics::documentHostName()
{
    return QHostInfo::localHostName() + QLatin1Char('.') + QHostInfo::localDomainName();
}

QByteArray CGAStatistics::pageViewBody(const QString &page, const QString &title)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("tid"), tid);
    query.addQueryItem(QStringLiteral("cid"), cid);
    query.addQueryItem(QStringLiteral("t"), QStringLiteral("pageview"));
    query.addQueryItem(QStringLiteral("dh"), documentHostName());
    query.addQueryItem(QStringLiteral("dp"), page);
    query.addQueryItem(QStringLiteral("dt"), title);
    return query.query(QUrl::PrettyDecoded).toLocal8Bit();
}

QByteArray CGAStatistics::eventBody(
    const QString &category, const QString &action, const QString &label, int value)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("tid"), tid);
    query.addQueryItem(QStringLiteral("cid"), cid);
    query.addQueryItem(QStringLiteral("t"), QStringLiteral("event"));
    query.addQueryItem(QStringLiteral("ec"), category);
    query.addQueryItem(QStringLiteral("ea"), action);
    query.addQueryItem(QStringLiteral("el"), label);
    query.addQueryItem(QStringLiteral("ev"), QString::number(value, 10));
    return query.query(QUrl::PrettyDecoded).toLocal8Bit();
}

void CGAStatistics::sendPageView(const QString &page, const QString &title)
{
    emit sigStatisticsPage(page, title);
}

void CGAStatistics::sendEvent(const QString &category, const QString &action, const QString &label, int value)
{
    emit sigStatisticsEvent(category, action, label, value);
}

void CGAStatistics::onStatisticsPage(QString page, QString title)
{
    const QByteArray body = pageViewBody(page, title);
    qCDebug(lcMeasurement).noquote() << QStringLiteral("GA pageview: ") + QString::fromLocal8Bit(body);
    post(body);
}

void CGAStatistics::onStatisticsEvent(QString category, QString action, QString label, int value)
{
    const QByteArray body = eventBody(category, action, label, value);
    qCDebug(lcMeasurement).noquote() << QStringLiteral("send GA event: ") + QString::fromLocal8Bit(body);
    post(body);
}

void CGAStatistics::post(const QByteArray &body)
{
    m_waiting.enqueue(body);
    if (!m_inFlight)
        postNext();
}

void CGAStatistics::postNext()
{
    if (m_waiting.isEmpty()) {
        emit drained();
        return;
    }
    if (!networkManager)
        networkManager = new QNetworkAccessManager(this);
    QNetworkRequest request { QUrl(collectionUrl()) };
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(kPostTimeoutMs);
    m_inFlight = networkManager->post(request, m_waiting.dequeue());
    if (!m_inFlight) {
        postNext();
        return;
    }
    connect(m_inFlight, &QNetworkReply::finished, m_inFlight, &QObject::deleteLater);
    connect(m_inFlight, &QNetworkReply::finished, this, &CGAStatistics::onReplyFinished);
}

void CGAStatistics::onReplyFinished()
{
    // The answer itself does not matter: a lost report is not retried.
    m_inFlight = nullptr;
    postNext();
}

bool CGAStatistics::flush(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Reports sent from this thread are still queued calls; turn them into
    // posts now, then let the event loop carry them (and any that other
    // threads send meanwhile) out.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    while (!isIdle() && !deadline.hasExpired()) {
        QEventLoop loop;
        connect(this, &CGAStatistics::drained, &loop, &QEventLoop::quit);
        QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    return isIdle();
}
