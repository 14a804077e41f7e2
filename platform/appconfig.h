#pragma once

#include <QString>

// The program's configuration file: "config.ini" beside the executable,
// read with QSettings in INI format (keys are "group/key", e.g. "app/url").
// Every subsystem reads it through here, so the file's place is decided once.
//
// The optional [telemetry] section lets a release engineer (or a test) point
// the analytics back ends at other servers without rebuilding:
//
//   [telemetry]
//   collect_url = http://127.0.0.1:8080/collect    ; measurement-protocol endpoint
//
// Each back end keeps its built-in address and asks telemetryUrl() with its
// key; a missing, empty or non-http(s) value leaves the built-in one.
// (Further keys of that section are added by the back ends that use them.)
class AppConfig {
public:
    // Full path of the file read: "<application dir>/config.ini" unless
    // setFilePath() chose another.
    static QString filePath();
    // Reads another file instead, for tests; an empty path restores the
    // default. Affects only reads made afterwards.
    static void setFilePath(const QString &path);

    // The value of "group/key" as a string; defaultValue when absent.
    static QString value(const QString &key, const QString &defaultValue = QString());

    // The override "telemetry/<key>" when it is an absolute http or https URL,
    // else builtIn. An unusable override is logged and ignored.
    static QString telemetryUrl(const QString &key, const QString &builtIn);
};
