#pragma once

// The waits of the downloader. The program always runs with the defaults;
// tests shorten them through DownLoader::setTimings so that none waits 20 s.
struct DownloadTimings {
    int stallLimitMs = 20000;          // a segment silent for longer than this is closed
    int stallCheckIntervalMs = 20000;  // how often a running task looks for that
    int transferTimeoutMs = 20000;     // per request: no data for this long ends it
    int restartIntervalMs = 10000;     // the restart pass over failed segments
    int probeTimeoutMs = 10000;        // the two-byte size probe
    int startRetryMs = 10000;          // start() again after a failed probe
};
