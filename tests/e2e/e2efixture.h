#pragma once

#include "nginxserver.h"
#include "testhttpserver.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// What a finished child process left behind.
struct ProcessOutcome {
    bool finished = false;   // false: killed at the time limit, or never started
    int exitCode = -1;
    QStringList stdoutLines;
    QByteArray stderrText;
    qint64 elapsedMs = 0;

    // Lines of standard output that start with prefix + " ", prefix removed.
    QStringList linesAfter(const QString &prefix) const;
    QString describe() const;
};

// Shared set-up of the full-process tests: the demo package built with the
// project's own tools, served by a real nginx on 127.0.0.1, and a fresh copy
// of kavro-setup with its config.ini for every installation. Everything lives
// under the test's sandboxed HOME.
class E2eFixture {
public:
    E2eFixture() = default;
    ~E2eFixture();
    E2eFixture(const E2eFixture &) = delete;
    E2eFixture &operator=(const E2eFixture &) = delete;

    // Builds the package and starts nginx; false (with error()) on failure.
    bool setUp();
    void tearDown();
    QString error() const { return m_error; }

    QString workDir() const { return m_workDir; }
    // The folder nginx serves (app.7z and the packages of buildPackage).
    QString serverRoot() const { return m_workDir + QStringLiteral("/www"); }
    QString packageTree() const { return m_workDir + QStringLiteral("/package/package"); }
    QUrl packageUrl() const;

    // A package of its own: the demo tree copied (modes kept), changed by
    // shape (given the tree's folder; false fails), packed with kavro-pack and
    // served as NAME.7z. Returns the tree's folder, empty on failure.
    QString buildPackage(const QString &name, const std::function<bool(const QString &tree)> &shape);
    QUrl packageUrl(const QString &name) const;

    // Copies kavro-setup into dir with a config.ini pointing at url (and the
    // analytics at the local collector); returns the path of the copy.
    QString prepareSetup(const QString &dir, const QUrl &url);

    // A config.ini in dir that sends every analytics report to the local
    // collector (the installed uninstaller reads the one beside itself).
    void pointAnalyticsHere(const QString &dir);

    // Milestone events the programs posted to the local collector, as
    // "action label" in the order received; clearMilestones() forgets them.
    QStringList milestones() const;
    void clearMilestones();
    // Names of the tracking events the programs uploaded to the local
    // collector (cleared with the milestones), in the order received.
    QStringList trackedEvents() const;
    // The analytics staging file the programs of these tests share.
    static QString stagingFile();

    static ProcessOutcome run(const QString &program, const QStringList &arguments, int timeoutMs,
                              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    // The same, calling whileRunning every few milliseconds until the
    // program exits or the time is up (to break something on the way).
    static ProcessOutcome runWatching(const QString &program, const QStringList &arguments, int timeoutMs,
                                      const std::function<void()> &whileRunning);
    // Installs the demo silently into installDir with a fresh setup copy.
    ProcessOutcome installSilently(const QString &installDir, const QStringList &extraArguments = {});
    // The same from another package URL.
    ProcessOutcome installSilently(
        const QString &installDir, const QUrl &url, const QStringList &extraArguments);

    static QString registryFile();
    static QString registryValue(const QString &name);
    static QString desktopEntry();
    static QString menuEntry();

    // Compares the installed tree with the package tree: every file and
    // folder present, same content, same permission bits. Empty when equal,
    // else the first difference.
    QString compareWithPackage(const QString &installDir) const;
    static QString compareWithTree(const QString &tree, const QString &installDir);

    static QString sourceDir();
    static QString buildDir();

private:
    static ProcessOutcome runWatched(const QString &program, const QStringList &arguments, int timeoutMs,
                                     const QProcessEnvironment &environment,
                                     const std::function<void()> &whileRunning);
    static void discardStaleRunningMarker();
    bool runScript(const QStringList &arguments, QString *output);

    kavro::test::TestHttpServer m_collector;
    kavro::test::NginxServer m_nginx;
    QString m_workDir;
    QString m_error;
};
