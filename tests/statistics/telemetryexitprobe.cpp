// A small program that reports through the statistics facade the way
// kavro-setup does and then ends, so that tests can watch the end of the
// analytics from outside: how long it takes, what reaches the collector and
// what is staged, whatever the network does.
//
//   telemetryexitprobe CONFIG_INI [--linger MS] [--until FILE] [--events N]
//                      [--tag TEXT] [--by-destructor]
//
// It tracks N events (1 by default) carrying "probe_tag" = TEXT, waits MS
// milliseconds (or until FILE exists, at most a minute), prints "leaving",
// and ends the analytics as kavro-setup does (requestShutdown(), then
// shutdown()), printing "analytics ended after N ms". With --by-destructor it
// returns from main instead and leaves the end to the facade's destructor
// among the exit handlers.
#include "appconfig.h"
#include "telemetrystatistics.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QThread>

#include <cstdio>

namespace {

void waitForFile(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(path) && clock.elapsed() < 60000)
        QThread::msleep(10);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    AppConfig::setFilePath(arguments.at(1));
    int lingerMs = 0;
    int events = 1;
    QString untilFile;
    QString tag;
    bool byDestructor = false;
    for (int i = 2; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--by-destructor")) {
            byDestructor = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return 2;
        const QString value = arguments.at(++i);
        if (argument == QLatin1String("--linger"))
            lingerMs = value.toInt();
        else if (argument == QLatin1String("--until"))
            untilFile = value;
        else if (argument == QLatin1String("--events"))
            events = value.toInt();
        else if (argument == QLatin1String("--tag"))
            tag = value;
        else
            return 2;
    }

    TelemetryStatistics *statistics = TelemetryStatistics::instance();
    statistics->setDevelop(false);
    statistics->init();
    for (int n = 0; n < events; ++n) {
        statistics->track(QStringLiteral("kavro_desktop$click$download_installer"),
            QJsonObject { { QStringLiteral("probe_tag"), tag }, { QStringLiteral("probe_event"), n } });
    }
    if (!untilFile.isEmpty())
        waitForFile(untilFile);
    else
        QThread::msleep(static_cast<unsigned long>(lingerMs));
    std::printf("leaving\n");
    std::fflush(stdout);
    if (byDestructor)
        return 0; // the facade is a function-local static: its destructor ends the analytics

    QElapsedTimer clock;
    clock.start();
    statistics->requestShutdown();
    statistics->shutdown();
    std::printf("analytics ended after %lld ms\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    return 0;
}
