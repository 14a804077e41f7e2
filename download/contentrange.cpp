/*
 * Reads Content-Range header values. parse() checks the unit, range and total strictly with
 * parseOffset and keeps a value only when start ≤ end and end < total (when the total is known).
 * probedTotal() reads only the total, with a looser space-and-slash split.
 */
#include "contentrange.h"

#include <QList>

namespace {

// Strict decimal: digits only, no sign, no blanks.
bool parseOffset(const QByteArray &text, qint64 *value)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

} // namespace

ContentRange ContentRange::parse(const QByteArray &value)
{
    ContentRange range;
    const QByteArray text = value.trimmed();
    const int space = text.indexOf(' ');
    // The unit is compared case-insensitively.
    if (space < 0 || text.left(space).toLower() != "bytes")
        return range;
    const QByteArray rangeText = text.mid(space + 1).trimmed();
    const int slash = rangeText.indexOf('/');
    const int dash = rangeText.indexOf('-');
    if (slash < 0 || dash < 0 || dash > slash)
        return range;
    qint64 start = 0;
    qint64 end = 0;
    if (!parseOffset(rangeText.left(dash), &start) || !parseOffset(rangeText.mid(dash + 1, slash - dash - 1), &end))
        return range;
    const QByteArray totalText = rangeText.mid(slash + 1);
    qint64 total = -1;
    if (totalText != "*" && !parseOffset(totalText, &total))
        return range;
    // "bytes 0-499/500" is valid; "bytes 0-500/500" is rejected.
    if (end < start || (total >= 0 && end >= total))
        return range;
    range.m_valid = true;
    range.m_start = start;
    range.m_end = end;
    range.m_total = total;
    return range;
}

qint64 ContentRange::probedTotal(const QByteArray &value)
{
    // Splits on single spaces, so a doubled space gives more than two parts and -1.
    const QList<QByteArray> parts = value.split(' ');
    if (parts.size() != 2)
        return -1;
    const QList<QByteArray> pieces = parts.at(1).split('/');
    if (pieces.size() < 2)
        return -1;
    bool ok = false;
    const qint64 total = pieces.at(1).toLongLong(&ok);
    return ok ? total : 0;
}
