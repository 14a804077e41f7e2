#pragma once

#include <QString>

// The log file of one run. Once started, every line the program prints
// through Qt's message handler also goes, formatted the same way, to a
// fresh file in the log folder (LogFolder), so a user can hand it to
// support, also where a windowed program has no console. The last
// kKeptFiles files are kept; older ones are removed when a run starts.
class RunLog {
public:
    static constexpr int kKeptFiles = 10;

    // Opens this run's file in folder (created when missing), removes the
    // oldest ones beyond the kept number and installs the handler. Returns
    // the file's path, or empty (and logs why) when it cannot be written;
    // the program then runs without a log file.
    static QString start(const QString &folder);
    // The same in the platform's log folder.
    static QString start();
    // This run's file; empty before start() or when there is none.
    static QString filePath();
    // Closes the file and restores the previous handler.
    static void stop();

    // The file name pattern of the run logs, for listing them.
    static QString fileNamePattern();
};
