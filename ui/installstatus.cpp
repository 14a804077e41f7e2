/*
 * Turns an InstallStatus into the status line. Each stage has one fixed sentence, and the download
 * line joins the amount, the speed and the time left with a middle dot.
 */
#include "installstatus.h"

#include "humanunits.h"

#include <cmath>

namespace {
const QString kSeparator = QStringLiteral(" \u00b7 ");
const QString kEllipsis = QStringLiteral("\u2026");
} // namespace

QString InstallStatus::text() const
{
    using Stage = InstallSession::Stage;
    switch (stage) {
    case Stage::Idle:
        return {};
    case Stage::Downloading:
        return downloadText();
    case Stage::Installing:
        return QStringLiteral("Installing") + kEllipsis;
    case Stage::Done:
        return QStringLiteral("Installation complete");
    case Stage::Failed:
        return failureReason.isEmpty() ? QStringLiteral("Installation failed")
                                       : QStringLiteral("Installation failed: ") + failureReason;
    case Stage::Cancelled:
        return QStringLiteral("Installation cancelled");
    }
    return {};
}

QString InstallStatus::downloadText() const
{
    // With neither a size nor a single byte yet, the line is just the word and an ellipsis.
    if (total <= 0 && received <= 0)
        return QStringLiteral("Downloading") + kEllipsis;
    QString text = QStringLiteral("Downloading ")
        + (total > 0 ? HumanUnits::partOf(received, total) : HumanUnits::amount(received));
    if (bytesPerSecond < 0)
        return text; // not settled yet: no speed, no time left
    if (bytesPerSecond == 0)
        return text + kSeparator + QStringLiteral("waiting for the server");
    text += kSeparator + HumanUnits::rate(bytesPerSecond);
    const qint64 remaining = total - received;
    // The time left is skipped when the size is unknown or everything has arrived.
    if (total > 0 && remaining > 0) {
        // The time is rounded up: 100,000,000 bytes left at 8,100,000 B/s is 12.35 s, shown as
        // "about 13 s left".
        const auto seconds = qint64(std::ceil(double(remaining) / bytesPerSecond));
        text += kSeparator + QStringLiteral("about ") + HumanUnits::duration(seconds)
            + QStringLiteral(" left");
    }
    return text;
}
