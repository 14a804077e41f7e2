#pragma once

#include <QString>
#include <QtGlobal>

// Sizes, speeds and durations as people read them, in decimal units
// (1 MB = 1000 x 1000 bytes, as the space figures of the options page).
// Figures are cut, never rounded up, so that nothing looks further along or
// bigger than it is.
class HumanUnits {
public:
    // Free or required space: whole megabytes below 1 GB ("0 MB", "200 MB"),
    // then one decimal ("245.6 GB", "10.0 TB").
    static QString space(qint64 bytes);
    // Part of a whole, both in the unit of the whole: "12.4 of 114 MB",
    // "512 of 900 kB"; one decimal below 100 of the unit.
    static QString partOf(qint64 part, qint64 whole);
    // An amount on its own, as partOf() writes it: "3.2 MB".
    static QString amount(qint64 bytes);
    // A transfer rate: "8.1 MB/s", "640 kB/s".
    static QString rate(double bytesPerSecond);
    // A time still to wait: "12 s", "4 min", "1 h 5 min".
    static QString duration(qint64 seconds);
};
