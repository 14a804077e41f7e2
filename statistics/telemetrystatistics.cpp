#include "telemetrystatistics.h"

#include "abtesting.h"
#include "analytics.h"
#include "appconfig.h"
#include "downloader.h"
#include "httpconnection.h"
#include "statisticsplatform.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QOperatingSystemVersion>
#include <QScreen>
#include <QSysInfo>
#include <QThread>
#include <QVersionNumber>

#include <limits>

Q_LOGGING_CATEGORY(lcTelemetry, "kavro.statistics")

namespace {

// Built-in servers; the optional [telemetry] keys "tracking_url" and
// "abtest_url" of config.ini replace them (scheme, host, port, and a path
// prefix if any), and the program adds the path and query below.
const QString kTrackingServer = QStringLiteral("https://tracking.kavrophoto.com");
const QString kAbTestServer = QStringLiteral("https://abtest.kavrophoto.com");
const QString kDevelopProject = QStringLiteral("/sa?project=kavroglobaldefault");
const QString kProductionProject = QStringLiteral("/sa?project=kavroglobalproduct");
const QString kExperimentsPath = QStringLiteral(
    "/api/v2/abtest/online/results?project-key=5A0E3C9B7D21F4686C0B9E2A47D5F13E8B6C0A94");

constexpr int kStagedRecordLimit = 100;
constexpr int kWaitStepMs = 20;
constexpr int kFlushStopDeadlineMs = 4000;

QMutex g_hooksLock;
TelemetryStatistics::FlushLoopHooks g_hooks;

TelemetryStatistics::FlushLoopHooks currentHooks()
{
    QMutexLocker lock(&g_hooksLock);
    return g_hooks;
}

QString serverAddress(const QString &key, const QString &builtIn)
{
    QString address = AppConfig::telemetryUrl(key, builtIn);
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

// "major.minor.micro" of the running system. Where Qt knows no version of
// the system (Linux), the distribution's release number stands in, with the
// parts it lacks written as 0.
QString operatingSystemVersion()
{
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    if (current.majorVersion() >= 0) {
        return QStringLiteral("%1.%2.%3")
            .arg(current.majorVersion())
            .arg(qMax(current.minorVersion(), 0))
            .arg(qMax(current.microVersion(), 0));
    }
    const QVersionNumber release = QVersionNumber::fromString(QSysInfo::productVersion());
    return QStringLiteral("%1.%2.%3")
        .arg(release.majorVersion())
        .arg(release.minorVersion())
        .arg(release.microVersion());
}

// Checked string setter: a value the SDK rejects is simply left out.
void setString(telemetry_analytics::PropertiesNode &node, const char *key, const QString &value)
{
    node.SetString(key, value.toStdString());
}

} // namespace

TelemetryStatistics *TelemetryStatistics::instance()
{
    static TelemetryStatistics statistics;
    return &statistics;
}

TelemetryStatistics::TelemetryStatistics()
{
    // libcurl and OpenSSL are prepared here, on the main thread and before
    // this object's own exit handler is registered, so that at exit they are
    // torn down only after shutdown() has stopped the threads that use them.
    telemetry_analytics::HttpConnection::GlobalInit();
}

TelemetryStatistics::~TelemetryStatistics()
{
    shutdown();
}

void TelemetryStatistics::setDevelop(bool develop)
{
    m_serverUrl = serverAddress(QStringLiteral("tracking_url"), kTrackingServer)
        + (develop ? kDevelopProject : kProductionProject);
}

QString TelemetryStatistics::experimentsUrl()
{
    return serverAddress(QStringLiteral("abtest_url"), kAbTestServer) + kExperimentsPath;
}

QString TelemetryStatistics::stagingFilePath()
{
    return StatisticsPlatform::stagingFilePath();
}

const QList<int> &TelemetryStatistics::flushDelays()
{
    static const QList<int> delays {20, 100, 1000, 3000, 5000, 10000, 30000, 60000};
    return delays;
}

void TelemetryStatistics::setFlushLoopHooksForTesting(const FlushLoopHooks &hooks)
{
    QMutexLocker lock(&g_hooksLock);
    g_hooks = hooks;
}

void TelemetryStatistics::init()
{
    const QString stagingPath = stagingFilePath();
    // The SDK writes the staging file (and the A/B client its cache) with
    // plain file streams, which do not create folders.
    QDir().mkpath(QFileInfo(stagingPath).absolutePath());

    const std::string distinctId = QSysInfo::machineUniqueId().toStdString();
    telemetry_analytics::Init(stagingPath.toStdString(), m_serverUrl.toStdString(), distinctId, false,
                              kStagedRecordLimit);
    telemetry_analytics::EnableLog(true);
    registerCommonProperties();
    telemetry_abtesting::init(experimentsUrl().toStdString());

    if (!m_flushThread) {
        m_stopping = false;
        m_flushThread = QThread::create([this] { flushLoop(); });
        m_flushThread->start();
    }
}

void TelemetryStatistics::registerCommonProperties()
{
    const QString machineId = QString::fromLatin1(QSysInfo::machineUniqueId());
    QSize screenSize;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        screenSize = screen->size();
    const DownLoader *downloader = DownLoader::instance();

    telemetry_analytics::PropertiesNode properties;
    properties.SetBool("is_login", false);
    properties.SetNumber("is_visitor", 2);
    properties.SetNumber("vip_status", 0);
    setString(properties, "distinct_id", machineId);
    properties.SetUncheckedString(
        "time", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString());
    setString(properties, "city", QString());
    setString(properties, "province", QString());
    setString(properties, "os", StatisticsPlatform::osName());
    setString(properties, "os_version", operatingSystemVersion());
    properties.SetNumber("screen_height", screenSize.isValid() ? screenSize.height() : 0);
    properties.SetNumber("screen_width", screenSize.isValid() ? screenSize.width() : 0);
    setString(properties, "device_id", machineId);
    setString(properties, "pub_channel", downloader->pubChannel());
    setString(properties, "sub_channel", downloader->subChannel());
    setString(properties, "app_version", downloader->version());
    telemetry_analytics::RegisterSuperProperties(properties);
}

void TelemetryStatistics::track(const QString &event, const QJsonObject &properties)
{
    qCDebug(lcTelemetry).noquote() << "TelemetryStatistics::track:" << event
                                   << QString::fromUtf8(QJsonDocument(properties).toJson(QJsonDocument::Compact));

    telemetry_analytics::PropertiesNode node;
    const QVariantMap values = properties.toVariantMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::string key = it.key().toStdString();
        const QVariant &value = it.value();
        switch (value.typeId()) {
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            std::vector<std::string> list;
            for (const QString &element : value.toStringList())
                list.push_back(element.toStdString());
            node.SetList(key, list);
            break;
        }
        case QMetaType::Bool:
            node.SetBool(key, value.toBool());
            break;
        case QMetaType::QString:
            node.SetString(key, value.toString().toStdString());
            break;
        case QMetaType::Double:
            node.SetNumber(key, value.toDouble());
            break;
        case QMetaType::Int:
            node.SetNumber(key, value.toInt());
            break;
        case QMetaType::LongLong: {
            // Qt 6 hands every JSON integer over as a 64-bit value; one that
            // fits an int is an int property, a larger one is dropped.
            const qlonglong number = value.toLongLong();
            if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
                node.SetNumber(key, static_cast<int>(number));
            break;
        }
        default:
            break;   // nested objects and other types are not event properties
        }
    }
    node.SetString("app_id", "kavro");
    telemetry_analytics::Track(event.toStdString(), node);
}

bool TelemetryStatistics::waitBeforeFlush(int delayMs) const
{
    const FlushLoopHooks hooks = currentHooks();
    QElapsedTimer realClock;
    realClock.start();
    const auto now = [&] { return hooks.nowMs ? hooks.nowMs() : realClock.elapsed(); };
    const qint64 start = now();
    while (now() - start < delayMs) {
        if (QThread::currentThread()->isInterruptionRequested() || m_stopping)
            return false;
        if (hooks.sleepMs)
            hooks.sleepMs(kWaitStepMs);
        else
            QThread::msleep(kWaitStepMs);
    }
    return true;
}

void TelemetryStatistics::flushLoop()
{
    QList<int> delays = flushDelays();
    while (!QThread::currentThread()->isInterruptionRequested() && !m_stopping) {
        if (!waitBeforeFlush(delays.first()))
            return;
        const bool flushed = telemetry_analytics::Flush(&m_stopping);
        if (const FlushLoopHooks hooks = currentHooks(); hooks.flushed)
            hooks.flushed(flushed);
        if (flushed) {
            delays = flushDelays();
        } else {
            qCWarning(lcTelemetry) << "telemetry flush faile.";
            if (delays.size() > 1)
                delays.removeFirst();
        }
    }
}

void TelemetryStatistics::shutdown()
{
    m_stopping = true;
    if (m_flushThread)
        m_flushThread->requestInterruption();
    // The A/B client stops first: its request in flight is abandoned and it
    // no longer uses the SDK.
    telemetry_abtesting::shutdown();
    if (m_flushThread) {
        // The upload in flight is abandoned within about a second; the
        // deadline only guards against a libcurl that does not return.
        if (!m_flushThread->wait(QDeadlineTimer(kFlushStopDeadlineMs))) {
            qCWarning(lcTelemetry) << "telemetry flush thread did not stop; unsent records are not staged";
            return;   // the SDK stays up under the thread that still uses it
        }
        delete m_flushThread;
        m_flushThread = nullptr;
    }
    telemetry_analytics::Shutdown();
}
