#pragma once

#include <QByteArray>
#include <QJsonArray>

// Undoes what the analytics SDK does to a batch before posting it: the form
// field "data_list" is percent-decoded, base64-decoded and gunzipped back into
// the JSON array text. Shared by every test that reads what a collector received.
class UploadDecoder {
public:
    // The gunzipped batch text of a request body, or empty when any step fails.
    static QByteArray batchText(const QByteArray &body);
    // The records of a request body as JSON objects, in the order sent.
    static QJsonArray records(const QByteArray &body);
    static QByteArray gunzip(const QByteArray &data);
};
