#pragma once

#include "testhttpserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>

#include <zlib.h>

// Reads back what the analytics service received: every batch posted to the
// event-tracking project ("/sa?project=...") is the form field data_list,
// percent-encoded base64 of a gzip stream of a JSON array of records.
namespace trackedevents {

inline QByteArray gunzip(const QByteArray &data)
{
    z_stream stream {};
    if (inflateInit2(&stream, 31) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char buffer[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, int(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

inline QJsonArray records(const QByteArray &body)
{
    const QByteArray prefix = "data_list=";
    const QByteArray suffix = "&gzip=1";
    if (!body.startsWith(prefix) || !body.endsWith(suffix))
        return {};
    const QByteArray encoded = body.mid(prefix.size(), body.size() - prefix.size() - suffix.size());
    const QByteArray zipped = QByteArray::fromBase64(QByteArray::fromPercentEncoding(encoded));
    return QJsonDocument::fromJson(gunzip(zipped)).array();
}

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
        for (const QJsonValue &value : records(request.body))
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
