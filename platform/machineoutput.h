#pragma once

#include <QByteArray>

// Standard output reserved for machine-readable lines. Scripts that run the
// installer unattended parse its standard output, so once separate() has run,
// whatever else the process prints there (libraries' own chatter included)
// goes to standard error instead, and only writeLine() reaches the original
// standard output.
class MachineOutput {
public:
    // Moves every other writer of standard output to standard error. False
    // when the system refused; writeLine() then still prints to stdout.
    static bool separate();
    // Writes one line (a newline is added) and flushes it; thread-safe.
    static void writeLine(const QByteArray &line);
};
