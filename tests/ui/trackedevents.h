#pragma once

#include "testhttpserver.h"
#include "uploaddecoder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QUrlQuery>

// Reads back what the analytics services received, as short lines the
// wizard's tests compare: the batches posted to the event-tracking project
// ("/sa?project=...") and the milestones posted to "/collect".
namespace trackedevents {

inline QString describe(const QJsonObject &record)
{
    const QJsonObject properties = record.value(QStringLiteral("properties")).toObject();
    const QString location = properties.value(QStringLiteral("location")).toString(QStringLiteral("-"));
    const QString button = properties.value(QStringLiteral("button_position")).toString(QStringLiteral("-"));
    return record.value(QStringLiteral("event")).toString() + QLatin1Char(' ') + location + QLatin1Char(' ') + button;
}

// One line per tracked event, in the order received:
// "event location button_position", a missing property written as "-".
inline QStringList received(const kavro::test::TestHttpServer &collector)
{
    QStringList lines;
    for (const kavro::test::HttpRequest &request : collector.requests()) {
        if (request.method != "POST" || !request.path.startsWith("/sa"))
            continue;
        for (const QJsonValue &value : UploadDecoder::records(request.body))
            lines << describe(value.toObject());
    }
    return lines;
}

// The records a program staged on disk at exit because they were not sent
// yet (one JSON object per line), described like received().
inline QStringList staged(const QString &stagingFile)
{
    QStringList lines;
    QFile file(stagingFile);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &text : file.readAll().split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(text.trimmed());
        if (document.isObject())
            lines << describe(document.object());
    }
    return lines;
}

// Every record a run produced, once: those the collector received, then
// those staged for the next start. An upload that the collector received
// but whose answer the program abandoned at exit is staged as well, to be
// sent again; its "_track_id" tells it is the same record.
inline QStringList receivedOrStaged(const kavro::test::TestHttpServer &collector, const QString &stagingFile)
{
    QStringList lines;
    QSet<QString> ids;
    const auto add = [&lines, &ids](const QJsonObject &record) {
        const QString id = record.value(QStringLiteral("_track_id")).toVariant().toString();
        if (!id.isEmpty() && ids.contains(id))
            return;
        ids.insert(id);
        lines << describe(record);
    };
    for (const kavro::test::HttpRequest &request : collector.requests()) {
        if (request.method != "POST" || !request.path.startsWith("/sa"))
            continue;
        for (const QJsonValue &value : UploadDecoder::records(request.body))
            add(value.toObject());
    }
    QFile file(stagingFile);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &text : file.readAll().split('\n')) {
            const QJsonDocument document = QJsonDocument::fromJson(text.trimmed());
            if (document.isObject())
                add(document.object());
        }
    }
    return lines;
}

// The measurement-protocol labels ("el") posted to "/collect", in order.
inline QStringList milestones(const kavro::test::TestHttpServer &collector)
{
    QStringList labels;
    for (const kavro::test::HttpRequest &request : collector.requests()) {
        if (request.method != "POST" || !request.path.startsWith("/collect"))
            continue;
        const QUrlQuery query(QString::fromUtf8(request.body));
        labels << query.queryItemValue(QStringLiteral("el"));
    }
    return labels;
}

}
