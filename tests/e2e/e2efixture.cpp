/*
 * Sets up and drives the full-process tests inside a sandboxed HOME. setUp refuses any HOME but
 * the sandbox, clears a stale running marker, starts the local analytics collector, builds the
 * demo package with the project script, copies app.7z into the server root and starts nginx on it;
 * tearDown stops nginx. Each installation gets its own kavro-setup copy from prepareSetup, whose
 * config.ini points at a package URL and at the collector. run and runWatching both funnel into
 * runWatched, and milestones and trackedEvents read back what the programs posted to the
 * collector.
 */
#include "e2efixture.h"

#include "runningmarker.h"
#include "uploaddecoder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrlQuery>

namespace {
// Two minutes for each helper script run by runScript.
constexpr int kScriptTimeoutMs = 120000;

// SHA-256 of the whole file, read through the QIODevice overload; an empty array when the file
// cannot be opened.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Only the nine owner/group/other rwx flags. The ReadUser/WriteUser/ExeUser flags of
// QFile::Permissions are masked out, so a comparison sees mode bits alone.
constexpr QFile::Permissions kModeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
    | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
}

// The space after the prefix keeps similar words apart: with prefix "kept", "kept /a/b" yields
// "/a/b", while "keptx /a" and a bare "kept" yield nothing.
QStringList ProcessOutcome::linesAfter(const QString &prefix) const
{
    QStringList values;
    const QString head = prefix + QLatin1Char(' ');
    for (const QString &line : stdoutLines) {
        if (line.startsWith(head))
            values << line.mid(head.size());
    }
    return values;
}

// Only the last 4000 bytes of standard error are shown, which keeps failure messages short while
// the full stdout is kept.
QString ProcessOutcome::describe() const
{
    return QStringLiteral("finished=%1 exit=%2 after %3 ms\nstdout:\n%4\nstderr (tail):\n%5")
        .arg(finished).arg(exitCode).arg(elapsedMs)
        .arg(stdoutLines.join(QLatin1Char('\n')),
             QString::fromUtf8(stderrText.right(4000)));
}

E2eFixture::~E2eFixture()
{
    tearDown();
}

QString E2eFixture::sourceDir()
{
    return QStringLiteral(KAVRO_SOURCE_DIR);
}

QString E2eFixture::buildDir()
{
    return QStringLiteral(KAVRO_BUILD_DIR);
}

// Runs the script through bash. On failure it stores the command line and the outcome in m_error.
// On success, output (when given) gets the last non-empty stdout line, trimmed, or an empty string
// if there was none.
bool E2eFixture::runScript(const QStringList &arguments, QString *output)
{
    const ProcessOutcome outcome = run(QStringLiteral("bash"), arguments, kScriptTimeoutMs);
    if (!outcome.finished || outcome.exitCode != 0) {
        m_error = arguments.join(QLatin1Char(' ')) + QStringLiteral(" failed: ") + outcome.describe();
        return false;
    }
    if (output)
        *output = outcome.stdoutLines.isEmpty() ? QString() : outcome.stdoutLines.last().trimmed();
    return true;
}

// The order matters: the sandbox check comes before anything is deleted or installed, and the
// collector and package must exist before nginx is started to serve them.
bool E2eFixture::setUp()
{
    // These tests install and uninstall for real: never in a real home.
    const QString sandbox = qEnvironmentVariable("KAVRO_TEST_HOME");
    // Both paths are canonicalised, so a symlinked sandbox still matches; an unset KAVRO_TEST_HOME
    // fails here.
    if (sandbox.isEmpty() || QDir(sandbox).canonicalPath() != QDir(QDir::homePath()).canonicalPath()) {
        m_error = QStringLiteral("run through ctest: HOME must be the test's sandbox (KAVRO_TEST_HOME)");
        return false;
    }
    discardStaleRunningMarker();
    if (!m_collector.start()) {
        m_error = QStringLiteral("the local analytics collector did not start");
        return false;
    }
    m_workDir = QDir::homePath() + QStringLiteral("/e2e");
    // Wipes whatever an earlier run left in the work folder, so the package build and the copies
    // below start from nothing.
    QDir(m_workDir).removeRecursively();
    QDir().mkpath(serverRoot());
    if (!runScript({sourceDir() + QStringLiteral("/scripts/make-demo-package.sh"), buildDir(),
                    m_workDir + QStringLiteral("/package"), QStringLiteral(KAVRO_E2E_VERSION)},
                   nullptr))
        return false;
    // QFile::copy does not overwrite, but the work folder was just emptied, so the target cannot
    // exist yet.
    if (!QFile::copy(m_workDir + QStringLiteral("/package/app.7z"), serverRoot() + QStringLiteral("/app.7z"))) {
        m_error = QStringLiteral("cannot copy app.7z to the server root");
        return false;
    }
    // nginx serves serverRoot(); its own files go under the work folder's nginx folder.
    if (!m_nginx.start(serverRoot(), {}, m_workDir + QStringLiteral("/nginx"))) {
        m_error = m_nginx.error();
        return false;
    }
    return true;
}

void E2eFixture::discardStaleRunningMarker()
{
    // A demo application that was killed outright (a crashed earlier run)
    // leaves its segment behind with nobody attached; the check removes such
    // a segment, while one a running application holds stays.
    RunningMarker::check();
}

// Only the three telemetry keys are set; other keys of an existing config.ini stay. sync() writes
// them out before a process started afterwards reads the file.
void E2eFixture::pointAnalyticsHere(const QString &dir)
{
    QSettings config(QDir(dir).filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
    config.setValue(QStringLiteral("telemetry/collect_url"), m_collector.url(QStringLiteral("/collect")).toString());
    config.setValue(QStringLiteral("telemetry/tracking_url"), m_collector.url(QStringLiteral("/track")).toString());
    config.setValue(QStringLiteral("telemetry/abtest_url"), m_collector.url(QStringLiteral("/abtest")).toString());
    config.sync();
}

void E2eFixture::tearDown()
{
    m_nginx.stop();
}

// cp -a keeps modes, which compareWithTree checks later. Because of the short-circuit, shape is
// not called when the copy failed. Any old archive of that name is removed first, and every
// failure leaves its reason in m_error and returns an empty string.
QString E2eFixture::buildPackage(const QString &name, const std::function<bool(const QString &tree)> &shape)
{
    const QString tree = m_workDir + QStringLiteral("/packages/") + name;
    QDir(tree).removeRecursively();
    QDir().mkpath(QFileInfo(tree).absolutePath());
    const ProcessOutcome copied
        = run(QStringLiteral("cp"), { QStringLiteral("-a"), packageTree(), tree }, 60000);
    if (!copied.finished || copied.exitCode != 0 || !shape(tree)) {
        m_error = QStringLiteral("cannot lay out the package ") + name + QLatin1Char(' ') + copied.describe();
        return {};
    }
    const QString archive = serverRoot() + QLatin1Char('/') + name + QStringLiteral(".7z");
    QFile::remove(archive);
    const ProcessOutcome packed
        = run(QStringLiteral(KAVRO_BUILD_DIR "/demo/kavro-pack"), { tree, archive }, 120000);
    if (!packed.finished || packed.exitCode != 0) {
        m_error = QStringLiteral("kavro-pack failed: ") + packed.describe();
        return {};
    }
    return tree;
}

QUrl E2eFixture::packageUrl(const QString &name) const
{
    return m_nginx.url(QLatin1Char('/') + name + QStringLiteral(".7z"));
}

QUrl E2eFixture::packageUrl() const
{
    return m_nginx.url(QStringLiteral("/app.7z"));
}

// Only /collect requests whose form body has t=event count. For example, a body
// "t=event&ea=install&el=ok" gives "install ok".
QStringList E2eFixture::milestones() const
{
    QStringList events;
    for (const kavro::test::HttpRequest &request : m_collector.requests()) {
        if (!request.path.startsWith("/collect"))
            continue;
        const QUrlQuery form(QString::fromUtf8(request.body));
        if (form.queryItemValue(QStringLiteral("t")) == QLatin1String("event"))
            events << form.queryItemValue(QStringLiteral("ea")) + QLatin1Char(' ') + form.queryItemValue(QStringLiteral("el"));
    }
    return events;
}

// Each /track/sa body may hold several records; every record adds its "event" string, in upload
// order.
QStringList E2eFixture::trackedEvents() const
{
    QStringList events;
    for (const kavro::test::HttpRequest &request : m_collector.requests()) {
        if (!request.path.startsWith("/track/sa"))
            continue;
        for (const QJsonValue &record : UploadDecoder::records(request.body))
            events << record.toObject().value(QStringLiteral("event")).toString();
    }
    return events;
}

QString E2eFixture::stagingFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Kavro Photo Editor/telemetry_data");
}

void E2eFixture::clearMilestones()
{
    m_collector.clearRequests();
}

// Any earlier copy is removed because QFile::copy will not overwrite. It returns empty if the copy
// fails, and only then is no config.ini written.
QString E2eFixture::prepareSetup(const QString &dir, const QUrl &url)
{
    QDir().mkpath(dir);
    const QString setup = QDir(dir).filePath(QStringLiteral("kavro-setup"));
    QFile::remove(setup);
    if (!QFile::copy(QStringLiteral(KAVRO_SETUP_EXE), setup))
        return {};
    QSettings config(QDir(dir).filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
    config.setValue(QStringLiteral("app/url"), url.toString());
    config.setValue(QStringLiteral("app/sub_channel"), QStringLiteral(KAVRO_E2E_SUB_CHANNEL));
    config.setValue(QStringLiteral("app/pub_channel"), QStringLiteral(KAVRO_E2E_PUB_CHANNEL));
    config.setValue(QStringLiteral("app/version"), QStringLiteral(KAVRO_E2E_VERSION));
    config.sync();
    pointAnalyticsHere(dir);
    return setup;
}

ProcessOutcome E2eFixture::run(const QString &program, const QStringList &arguments, int timeoutMs,
                               const QProcessEnvironment &environment)
{
    return runWatched(program, arguments, timeoutMs, environment, {});
}

ProcessOutcome E2eFixture::runWatching(const QString &program, const QStringList &arguments, int timeoutMs,
                                       const std::function<void()> &whileRunning)
{
    return runWatched(program, arguments, timeoutMs, QProcessEnvironment::systemEnvironment(), whileRunning);
}

// With an absolute program path the child starts in the program's own folder, otherwise in the
// test's current folder.
ProcessOutcome E2eFixture::runWatched(const QString &program, const QStringList &arguments, int timeoutMs,
                                      const QProcessEnvironment &environment,
                                      const std::function<void()> &whileRunning)
{
    ProcessOutcome outcome;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFileInfo(program).isAbsolute() ? QFileInfo(program).absolutePath()
                                                                  : QDir::currentPath());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    // Not started within 10 s: finished stays false, exitCode stays -1, and stderrText carries
    // QProcess's error string.
    if (!process.waitForStarted(10000)) {
        outcome.stderrText = process.errorString().toUtf8();
        return outcome;
    }
    if (whileRunning) {
        QDeadlineTimer deadline(timeoutMs);
        // Waits in 20 ms steps and calls whileRunning between them, until the process exits or
        // timeoutMs runs out.
        while (!process.waitForFinished(20) && process.state() == QProcess::Running && !deadline.hasExpired())
            whileRunning();
        outcome.finished = process.state() == QProcess::NotRunning;
    } else {
        outcome.finished = process.waitForFinished(timeoutMs);
    }
    // A process past its time is killed and waited for up to 5 s, so that no child outlives the
    // call and its output can still be read.
    if (!outcome.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    outcome.elapsedMs = clock.elapsed();
    // A crash or kill reports -1 rather than QProcess's meaningless exit code.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.stdoutLines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    outcome.stderrText = process.readAllStandardError();
    return outcome;
}

ProcessOutcome E2eFixture::installSilently(const QString &installDir, const QStringList &extraArguments)
{
    return installSilently(installDir, packageUrl(), extraArguments);
}

ProcessOutcome E2eFixture::installSilently(
    const QString &installDir, const QUrl &url, const QStringList &extraArguments)
{
    // The static counter gives every installation its own setup-N folder across the whole test
    // run, so one setup copy that moved itself away never clashes with the next.
    static int counter = 0;
    const QString setup = prepareSetup(m_workDir + QStringLiteral("/setup-%1").arg(++counter), url);
    if (setup.isEmpty()) {
        ProcessOutcome failed;
        failed.stderrText = "cannot copy kavro-setup";
        return failed;
    }
    return run(setup, QStringList{QStringLiteral("--mode=install"), QStringLiteral("--silent"),
                                  QStringLiteral("--dir=") + installDir} + extraArguments,
               120000);
}

QString E2eFixture::registryFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Kavro Photo Editor/uninstall.ini");
}

QString E2eFixture::registryValue(const QString &name)
{
    const QSettings registry(registryFile(), QSettings::IniFormat);
    return registry.value(name).toString();
}

QString E2eFixture::desktopEntry()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/Kavro.desktop");
}

QString E2eFixture::menuEntry()
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + QStringLiteral("/Kavro.desktop");
}

QString E2eFixture::compareWithPackage(const QString &installDir) const
{
    return compareWithTree(packageTree(), installDir);
}

// Walks every entry of the package tree, hidden ones included, and checks the same relative path
// under installDir for existence, type, mode bits and content. It returns at the first difference.
QString E2eFixture::compareWithTree(const QString &tree, const QString &installDir)
{
    const QDir package(tree);
    QDirIterator it(package.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    int entries = 0;
    while (it.hasNext()) {
        const QFileInfo source(it.next());
        const QString relative = package.relativeFilePath(source.filePath());
        const QFileInfo installed(QDir(installDir).filePath(relative));
        ++entries;
        if (!installed.exists())
            return relative + QStringLiteral(" is missing");
        if (source.isDir() != installed.isDir())
            return relative + QStringLiteral(" has the wrong type");
        if (source.isDir())
            continue;
        // The installer adds the channels to the application's own settings;
        // the tests check that file by its values.
        const bool settingsFile = relative == QLatin1String("Resources/Config.ini");
        // Modes are shown in hex Qt flags. For example, rwxr-xr-x is 0x7000|0x50|0x5, shown as
        // "7055".
        if ((source.permissions() & kModeBits) != (installed.permissions() & kModeBits))
            return QStringLiteral("%1 has mode %2 instead of %3")
                .arg(relative)
                .arg(int(installed.permissions() & kModeBits), 0, 16)
                .arg(int(source.permissions() & kModeBits), 0, 16);
        if (!settingsFile && fileDigest(source.filePath()) != fileDigest(installed.filePath()))
            return relative + QStringLiteral(" differs from the package");
    }
    // A tree with fewer than 10 entries is reported too, so a missing or empty package tree cannot
    // pass as equal.
    if (entries < 10)
        return QStringLiteral("the package tree holds only %1 entries").arg(entries);
    return {};
}
