#pragma once

#include <QByteArray>
#include <QtGlobal>

// The value of a Content-Range response header, "bytes START-END/TOTAL".
class ContentRange {
public:
    // Parses a complete range; anything else (missing parts, "*" instead of
    // the range, a non-number, end before start) gives an invalid value.
    // A total of "*" is allowed and leaves total() at -1.
    static ContentRange parse(const QByteArray &value);

    // The package size as the two-byte size probe reads it: the text after
    // "/" in the second of exactly two space-separated parts. -1 when the
    // value has no such part, 0 when that part is not a number ("*").
    static qint64 probedTotal(const QByteArray &value);

    bool isValid() const { return m_valid; }
    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }
    qint64 total() const { return m_total; }   // -1 when the server did not say

private:
    bool m_valid = false;
    qint64 m_start = -1;
    qint64 m_end = -1;
    qint64 m_total = -1;
};
