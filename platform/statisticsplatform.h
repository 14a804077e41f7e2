#pragma once

#include <QString>

// What the usage statistics need to know of the system they run on.
class StatisticsPlatform {
public:
    // The file in which the analytics SDK keeps unsent records between runs
    // (the A/B-testing cache lies in the same folder). Windows: the temporary
    // directory's path with "telemetry_data" appended, as the installer has
    // always done. Elsewhere: "telemetry_data" in "Kavro Photo Editor" of the
    // user's cache folder, because the Windows rule would name a file in a
    // folder the user cannot write to ("/tmptelemetry_data").
    static QString stagingFilePath();
    // The "os" property of every event: "win" or "linux".
    static QString osName();
};
