/*
 * Turns a captured upload request body back into the batch's JSON text and records. batchText
 * checks the form layout, percent-decodes and base64-decodes the field, then gunzip inflates it.
 * records parses that text as a JSON array. Any failing step yields an empty result rather than an
 * error, so an empty array means either no records or an unreadable body.
 */
#include "uploaddecoder.h"

#include <QJsonDocument>

#include <zlib.h>

QByteArray UploadDecoder::batchText(const QByteArray &body)
{
    const QByteArray prefix = "data_list=";
    const QByteArray suffix = "&gzip=1";
    if (!body.startsWith(prefix) || !body.endsWith(suffix))
        return {};
    const QByteArray encoded = body.mid(prefix.size(), body.size() - prefix.size() - suffix.size());
    const auto base64 = QByteArray::fromBase64Encoding(QByteArray::fromPercentEncoding(encoded),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!base64)
        return {};
    return gunzip(*base64);
}

QJsonArray UploadDecoder::records(const QByteArray &body)
{
    return QJsonDocument::fromJson(batchText(body)).array();
}

QByteArray UploadDecoder::gunzip(const QByteArray &data)
{
    z_stream stream{};
    // Window bits 31 are 15 plus 16, which makes zlib expect a gzip wrapper around the deflate
    // data rather than a raw zlib stream.
    if (inflateInit2(&stream, 31) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, static_cast<int>(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // Only a fully decoded stream counts: truncated input or a bad checksum ends the loop with
    // another code, and all output gathered so far is dropped.
    return result == Z_STREAM_END ? out : QByteArray();
}
