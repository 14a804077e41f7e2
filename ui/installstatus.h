#pragma once

#include "installsession.h"

#include <QString>

// What the install page's status line says about an installation: the
// stage, the bytes received of the package's size, and the speed as a
// moving average (below 0 while it has not settled; 0 when nothing came in
// for the whole window, a stall).
//
//   Downloading 12.4 of 114 MB · 8.1 MB/s · about 12 s left
//   Installing…
//   Installation complete
struct InstallStatus {
    InstallSession::Stage stage = InstallSession::Stage::Idle;
    qint64 received = 0;
    qint64 total = 0; // 0 while the package size is not known
    double bytesPerSecond = -1;
    QString failureReason;

    QString text() const;

private:
    QString downloadText() const;
};
