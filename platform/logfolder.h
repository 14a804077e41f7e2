#pragma once

#include <QString>

// Where the program keeps the log file of each run. Windows: "Kavro Photo
// Editor\logs" in the temporary folder, since a windowed program there has
// no console to print to. Elsewhere: "Kavro Photo Editor/logs" in the
// user's cache folder, beside the staged analytics records.
class LogFolder {
public:
    static QString path();
};
