/*
 * Converts ResumeState to and from JSON and compares a loaded state with the configured download.
 * Size, offsets and segment unit are written as decimal strings and read back through readNumber.
 * fromJson builds a local copy and assigns *state only when every check passes, so a rejected file
 * leaves the caller's state unchanged. mismatchWith returns the first difference as text, or an
 * empty string when the state fits.
 */
#include "resumestate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

qint64 ResumeState::completeBytes() const
{
    qint64 sum = 0;
    // Ranges loaded by fromJson cannot overlap, so for them each byte is counted once.
    for (const auto &range : complete)
        sum += range.second;
    return sum;
}

QByteArray ResumeState::toJson() const
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("urls"), QJsonArray::fromStringList(urls));
    root.insert(QStringLiteral("size"), QString::number(size));
    root.insert(QStringLiteral("sha256"), QString::fromLatin1(sha256));
    root.insert(QStringLiteral("segment_unit"), QString::number(segmentUnit));
    QJsonObject validatorObject;
    for (auto it = validators.cbegin(); it != validators.cend(); ++it)
        validatorObject.insert(it.key(), QString::fromLatin1(it.value()));
    root.insert(QStringLiteral("validators"), validatorObject);
    QJsonArray ranges;
    for (const auto &range : complete)
        ranges.append(QJsonArray { QString::number(range.first), QString::number(range.second) });
    root.insert(QStringLiteral("complete"), ranges);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

// 64-bit numbers travel as decimal text: a JSON double cannot hold every one.
bool readNumber(const QJsonValue &value, qint64 *number)
{
    bool ok = false;
    *number = value.toString().toLongLong(&ok);
    return ok;
}

} // namespace

bool ResumeState::fromJson(const QByteArray &json, ResumeState *state, QString *why)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        *why = QStringLiteral("the control file is not readable (%1)").arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = document.object();
    // A missing or non-numeric format gives 0 from toInt and is rejected the same way.
    if (root.value(QStringLiteral("format")).toInt() != kFormat) {
        *why = QStringLiteral("the control file has another format");
        return false;
    }
    ResumeState read;
    for (const QJsonValue &url : root.value(QStringLiteral("urls")).toArray())
        read.urls.append(url.toString());
    read.sha256 = root.value(QStringLiteral("sha256")).toString().toLatin1();
    const QJsonObject validatorObject = root.value(QStringLiteral("validators")).toObject();
    for (auto it = validatorObject.constBegin(); it != validatorObject.constEnd(); ++it)
        read.validators.insert(it.key(), it.value().toString().toLatin1());
    // When size or segment unit is invalid, ok stays false and the range loop breaks on its first
    // entry.
    bool ok = readNumber(root.value(QStringLiteral("size")), &read.size) && read.size > 0
        && readNumber(root.value(QStringLiteral("segment_unit")), &read.segmentUnit) && read.segmentUnit > 0;
    qint64 previousEnd = 0;
    for (const QJsonValue &value : root.value(QStringLiteral("complete")).toArray()) {
        const QJsonArray pair = value.toArray();
        qint64 start = -1;
        qint64 length = -1;
        // Ranges must be ascending and may touch but not overlap. Example: with size 100,
        // [[0,40],[40,10]] passes, while [[0,40],[30,10]] fails because 30 is below the previous
        // end of 40.
        ok = ok && pair.size() == 2 && readNumber(pair.at(0), &start) && readNumber(pair.at(1), &length)
            && start >= previousEnd && length > 0 && start + length <= read.size;
        if (!ok)
            break;
        read.complete.append({ start, length });
        previousEnd = start + length;
    }
    // An empty complete array is accepted, but a record with no URLs is not; the checksum and
    // validators are not checked here.
    if (!ok || read.urls.isEmpty()) {
        *why = QStringLiteral("the control file is damaged");
        return false;
    }
    *state = read;
    return true;
}

QString ResumeState::mismatchWith(const QStringList &configuredUrls, const QByteArray &configuredSha256,
    qint64 configuredSize, qint64 unit) const
{
    QStringList mine = urls;
    QStringList theirs = configuredUrls;
    // Sorting makes the comparison ignore order while still counting duplicate URLs.
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    if (mine != theirs)
        return QStringLiteral("it was made for other package URLs");
    if (sha256 != configuredSha256)
        return QStringLiteral("it was made for another package checksum");
    // A configured size of 0 or less skips this check.
    if (configuredSize > 0 && size != configuredSize)
        return QStringLiteral("it was made for a package of %1 bytes, not %2").arg(size).arg(configuredSize);
    if (segmentUnit != unit)
        return QStringLiteral("it was made with other segments");
    return QString();
}
