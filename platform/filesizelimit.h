#pragma once

// The file-size limit of a process (ulimit -f) as a failure like any other:
// once ignoreSignal() has run, a write past the limit fails with "File too
// large" (EFBIG), which the writer reports with its reason, instead of the
// signal (SIGXFSZ) that would end the program silently, mid-download or
// mid-extraction. Call it at start, before any thread; programs started
// later get the signal's default again. On Windows, which has no such limit,
// it does nothing.
class FileSizeLimit {
public:
    static void ignoreSignal();
};
