// A small program that reports through the statistics facade the way
// kavro-setup does and then ends: tst_telemetryexit runs it many times
// against a service that never answers and checks that it ends promptly.
//
//   telemetryexitprobe CONFIG_INI LINGER_MS
#include "appconfig.h"
#include "telemetrystatistics.h"

#include <QGuiApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return 2;
    AppConfig::setFilePath(QString::fromLocal8Bit(argv[1]));
    const int lingerMs = QByteArray(argv[2]).toInt();

    TelemetryStatistics::instance()->setDevelop(false);
    TelemetryStatistics::instance()->init();
    TelemetryStatistics::instance()->track(QStringLiteral("kavro_desktop$start_up$download_installer"));
    QThread::msleep(static_cast<unsigned long>(lingerMs));
    std::printf("leaving\n");
    std::fflush(stdout);
    // The facade is a function-local static: it stops its threads and
    // stages the record as the process ends.
    return 0;
}
