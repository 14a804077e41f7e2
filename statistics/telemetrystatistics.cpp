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

#include <algorithm>
#include <array>
#include <atomic>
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
// A plain array, not a container with a destructor: the flush thread reads
// it, and must never find it torn down by the exit handlers.
constexpr std::array<int, 8> kFlushDelaysMs { 20, 100, 1000, 3000, 5000, 10000, 30000, 60000 };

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

struct TelemetryStatistics::FlushControl {
    std::atomic<bool> stopRequested { false };
    telemetry_analytics::FlushDeadlines deadlines;

    bool stopping() const { return stopRequested || QThread::currentThread()->isInterruptionRequested(); }
};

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
    // The flush thread logs through this category. Made here, before this
    // object is complete, it is destroyed only after this object, whose
    // destructor stops that thread.
    lcTelemetry();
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

QList<int> TelemetryStatistics::flushDelays()
{
    return QList<int>(kFlushDelaysMs.begin(), kFlushDelaysMs.end());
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
        m_shutdownRequested = false;
        m_flushControl = std::make_shared<FlushControl>();
        m_flushThread = QThread::create([control = m_flushControl] { flushLoop(control); });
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

bool TelemetryStatistics::waitBeforeFlush(int delayMs, const FlushControl &control)
{
    const FlushLoopHooks hooks = currentHooks();
    QElapsedTimer realClock;
    realClock.start();
    const auto now = [&] { return hooks.nowMs ? hooks.nowMs() : realClock.elapsed(); };
    const qint64 start = now();
    while (now() - start < delayMs) {
        if (control.stopping())
            return false;
        if (hooks.sleepMs)
            hooks.sleepMs(kWaitStepMs);
        else
            QThread::msleep(kWaitStepMs);
    }
    return true;
}

void TelemetryStatistics::flushLoop(const std::shared_ptr<FlushControl> &control)
{
    size_t step = 0;
    while (!control->stopping()) {
        if (!waitBeforeFlush(kFlushDelaysMs[step], *control))
            break;
        const bool flushed = telemetry_analytics::Flush(&control->deadlines);
        if (const FlushLoopHooks hooks = currentHooks(); hooks.flushed)
            hooks.flushed(flushed);
        if (flushed) {
            step = 0;
        } else {
            qCWarning(lcTelemetry) << "telemetry flush faile.";
            step = std::min(step + 1, kFlushDelaysMs.size() - 1);
        }
    }
    // The flow has ended: what it queued last goes out now, as far as the
    // deadlines allow, instead of waiting for the program's next start.
    telemetry_analytics::Flush(&control->deadlines);
}

void TelemetryStatistics::requestShutdown()
{
    if (m_shutdownRequested)
        return;
    m_shutdownRequested = true;
    m_shutdownRequestedAt = std::chrono::steady_clock::now();
    if (m_flushControl) {
        m_flushControl->deadlines.Set(m_shutdownRequestedAt + std::chrono::milliseconds(kFinalFlushMs),
            m_shutdownRequestedAt + std::chrono::milliseconds(kAbandonUploadMs));
        m_flushControl->stopRequested = true;
    }
}

void TelemetryStatistics::shutdown()
{
    requestShutdown();
    const auto deadline = m_shutdownRequestedAt + std::chrono::milliseconds(kThreadsDeadlineMs);
    // The A/B client gives up its request at once and no longer uses the SDK.
    const bool abClientStopped = telemetry_abtesting::shutdown(deadline);
    bool flushThreadStopped = true;
    if (m_flushThread) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        flushThreadStopped = m_flushThread->wait(QDeadlineTimer(std::max<qint64>(left.count(), 0)));
        // A thread left behind keeps its QThread object: deleting a running
        // one would abort the program.
        if (flushThreadStopped)
            delete m_flushThread;
        m_flushThread = nullptr;
        m_flushControl.reset();
    }
    if (abClientStopped && flushThreadStopped) {
        telemetry_analytics::Shutdown();
    } else {
        qCWarning(lcTelemetry)
            << "telemetry threads did not stop in time; unsent records are staged without them";
        telemetry_analytics::ShutdownWithoutWaiting();
    }
}
