#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// What the control file beside a partial package records, so that a later
// run can keep the segments that are already complete: the servers and what
// each said about the package, the checks the configuration asked for, the
// cut into segments, and the byte ranges written and flushed to disk.
struct ResumeState {
    static constexpr int kFormat = 1;

    QStringList urls; // the package URL and its mirrors, as configured
    qint64 size = 0; // the package size all servers agreed on
    QByteArray sha256; // the configured checksum, or empty
    qint64 segmentUnit = 0; // the unit the segments were cut with
    QMap<QString, QByteArray> validators; // URL -> the If-Range validator its first probe gave
    QList<QPair<qint64, qint64>> complete; // (start, length) of the complete ranges, in order

    qint64 completeBytes() const;

    QByteArray toJson() const;
    // False, with the reason, when json is not a control file of this format.
    static bool fromJson(const QByteArray &json, ResumeState *state, QString *why);

    // Why a record cannot be resumed under these settings, or empty: other
    // URLs, another checksum, another segment unit, or a size other than
    // the configured one (configuredSize -1: none configured).
    QString mismatchWith(
        const QStringList &urls, const QByteArray &sha256, qint64 configuredSize, qint64 segmentUnit) const;
};
