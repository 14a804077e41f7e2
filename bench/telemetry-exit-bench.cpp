// kavro-telemetry-exit-bench [RUNS]: how long the end of the analytics takes
// when a program ends, against local services that behave well or badly.
//
// For each case it runs telemetryexitprobe RUNS times (10 by default; the
// program ends at different moments after its start) and prints the typical
// (median) and the worst time the probe's requestShutdown() + shutdown() took,
// and the whole exit: from the probe's last line before it ends the
// analytics to the end of the process (the rest of its teardown included).
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using kavro::test::HttpRequest;
using kavro::test::HttpResponse;
using kavro::test::TestHttpServer;

namespace {

// Answer the healthy server gives to any path under /api/: a successful result with no experiments
// in it.
const QByteArray kExperiments = R"({"status":"SUCCESS","results":[]})";
// Host name handed to the preloaded resolver through KAVRO_TEST_UNANSWERED_HOST; the unresolvable
// collector and A/B URLs use it.
const QString kUnansweredHost = QStringLiteral("collector.unanswered.test");

enum class Collector { Healthy, Slow, Silent, Refusing, Unresolvable };
enum class AbService { Healthy, Unresolvable };

struct Case {
    const char *name;
    Collector collector;
    AbService abService;
};

// The QTcpServer is destroyed on return, so the port the system gave it is free again and
// connections to it are most likely refused; it serves the refusing collector and the port of the
// unresolvable URL.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Timing {
    QList<qint64> analyticsMs;
    QList<qint64> exitMs;
};

// Sorts its own copy and takes the upper middle: for {40, 10, 30, 20} index 2 gives 30. An empty
// list gives -1, which the table prints when no run of a case ended properly.
qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

qint64 worst(const QList<qint64> &values)
{
    return values.isEmpty() ? -1 : *std::max_element(values.begin(), values.end());
}

// One run of the probe; false when it did not end properly.
bool runProbe(const QString &config, const QString &cacheDir, int lingerMs, bool unresolvable, Timing *timing)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each run gets the cache directory main passes, a distinct one per case and run.
    environment.insert("XDG_CACHE_HOME", cacheDir);
    // Offscreen is chosen only when the caller has not picked a platform, so the probe can start
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The resolver library is preloaded only for cases whose URLs use kUnansweredHost.
    if (unresolvable) {
        environment.insert("LD_PRELOAD", KAVRO_UNANSWERED_RESOLVER);
        environment.insert("KAVRO_TEST_UNANSWERED_HOST", kUnansweredHost);
    }
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error is discarded; only standard output is parsed.
    probe.setStandardErrorFile(QProcess::nullDevice());
    probe.start(KAVRO_EXIT_PROBE, { config, "--events", "3", "--linger", QString::number(lingerMs) });
    if (!probe.waitForStarted(10000))
        return false;
    QByteArray output;
    QElapsedTimer sinceLeaving;
    QElapsedTimer limit;
    limit.start();
    // Polls in steps of up to 5 ms for at most 60 s. sinceLeaving starts at the first poll whose
    // gathered output holds "leaving", so the exit time is measured from then to the end of the
    // process.
    while (probe.state() != QProcess::NotRunning && limit.elapsed() < 60000) {
        probe.waitForReadyRead(5);
        output += probe.readAllStandardOutput();
        if (!sinceLeaving.isValid() && output.contains("leaving"))
            sinceLeaving.start();
    }
    // A probe still running after 60 s is killed and counts as not ended.
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
        return false;
    }
    // Picks up what the probe wrote between the last poll and its end.
    output += probe.readAllStandardOutput();
    const QRegularExpressionMatch match
        = QRegularExpression("analytics ended after (\\d+) ms").match(QString::fromUtf8(output));
    // A run counts only with the reported time, the "leaving" line and exit code 0. Otherwise
    // neither list grows, so both lists always have the same length.
    if (!match.hasMatch() || !sinceLeaving.isValid() || probe.exitCode() != 0)
        return false;
    timing->analyticsMs << match.captured(1).toLongLong();
    timing->exitMs << sinceLeaving.elapsed();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument reads as 0, which qMax lifts to 1.
    const int runs = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 10;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    TestHttpServer healthy;
    TestHttpServer slow;
    TestHttpServer silent;
    if (!healthy.start() || !slow.start() || !silent.start())
        return 1;
    healthy.setHandler([](const HttpRequest &request) {
        return request.path.startsWith("/api/") ? HttpResponse::ok(kExperiments) : HttpResponse::ok("ok");
    });
    slow.setHandler([](const HttpRequest &) {
        HttpResponse response = HttpResponse::ok("ok");
        // Every answer from this server waits 1.8 s before its headers.
        response.delayBeforeHeadersMs = 1800;
        return response;
    });
    silent.setHandler([](const HttpRequest &) {
        HttpResponse response;
        // This server accepts the request but never sends anything back.
        response.neverAnswer = true;
        return response;
    });
    // Built once and shared by the unresolvable collector case and the unresolvable A/B case.
    const QString unresolvable = QStringLiteral("http://%1:%2").arg(kUnansweredHost).arg(closedPort());

    const Case cases[] = {
        { "collector answers at once", Collector::Healthy, AbService::Healthy },
        { "collector answers after 1.8 s", Collector::Slow, AbService::Healthy },
        { "collector never answers", Collector::Silent, AbService::Healthy },
        { "collector refuses connections", Collector::Refusing, AbService::Healthy },
        { "collector's name never resolves", Collector::Unresolvable, AbService::Healthy },
        { "A/B service's name never resolves", Collector::Healthy, AbService::Unresolvable },
    };
    std::printf("%-36s %5s %22s %22s\n", "case", "runs", "analytics end (ms)", "whole exit (ms)");
    std::printf("%-36s %5s %10s %11s %10s %11s\n", "", "", "typical", "worst", "typical", "worst");
    bool allEnded = true;
    int caseNumber = 0;
    for (const Case &benchCase : cases) {
        QString tracking;
        switch (benchCase.collector) {
        case Collector::Healthy:
            tracking = healthy.url().toString();
            break;
        case Collector::Slow:
            tracking = slow.url().toString();
            break;
        case Collector::Silent:
            tracking = silent.url().toString();
            break;
        case Collector::Refusing:
            // Each refusing case asks for a fresh port that was just closed.
            tracking = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
            break;
        case Collector::Unresolvable:
            tracking = unresolvable;
            break;
        }
        const QString ab
            = benchCase.abService == AbService::Healthy ? healthy.url().toString() : unresolvable;
        // One config file per case, numbered by caseNumber, inside the temporary directory.
        const QString config = dir.filePath(QStringLiteral("config-%1.ini").arg(caseNumber));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("[telemetry]\ntracking_url=" + tracking.toUtf8() + "\nabtest_url=" + ab.toUtf8() + "\n");
        file.close();

        Timing timing;
        // The resolver is needed when either URL uses the unanswered host.
        const bool unresolvableName = benchCase.collector == Collector::Unresolvable
            || benchCase.abService == AbService::Unresolvable;
        for (int run = 0; run < runs; ++run) {
            const QString cache = dir.filePath(QStringLiteral("cache-%1-%2").arg(caseNumber).arg(run));
            // The linger spreads the moment of exit: run 0 gets 0 ms, run 1 gets 137, run 4 gets
            // 548, run 5 gets 685 % 600 = 85.
            if (!runProbe(config, cache, (run * 137) % 600, unresolvableName, &timing))
                allEnded = false;
        }
        // The runs column counts only the runs that ended properly, so it can be below runs.
        std::printf("%-36s %5lld %10lld %11lld %10lld %11lld\n", benchCase.name,
            static_cast<long long>(timing.analyticsMs.size()), median(timing.analyticsMs),
            worst(timing.analyticsMs), median(timing.exitMs), worst(timing.exitMs));
        // The flush lets each row appear as soon as its case is done.
        std::fflush(stdout);
        ++caseNumber;
    }
    if (!allEnded)
        std::printf("some runs did not end properly\n");
    // Exits with 1 when any run of any case failed.
    return allEnded ? 0 : 1;
}
