/*
 * Wraps a test HTTP server whose handler logs each request and builds its answer from the current
 * content, fault policy and validator. handle() reads the shared state and appends to the request
 * log under one mutex. It then runs the fault policy and the pure respond() outside that lock.
 * respond() turns a parsed range and a FaultPlan into a status, headers and body. validatorFor()
 * derives an ETag or a Last-Modified date from a SHA-1 of the content.
 */
#include "rangedfileserver.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>

namespace kavro::test {

RangedFileServer::RangedFileServer(const QByteArray &content) : m_content(content)
{
    // The handler captures this and runs on the server's thread, so every member it reads is
    // guarded by m_mutex.
    m_http.setHandler([this](const HttpRequest &request) { return handle(request); });
}

RangedFileServer::~RangedFileServer()
{
    stop();
}

bool RangedFileServer::start()
{
    return m_http.start();
}

void RangedFileServer::stop()
{
    m_http.stop();
}

void RangedFileServer::setContent(const QByteArray &content)
{
    QMutexLocker lock(&m_mutex);
    m_content = content;
}

void RangedFileServer::setFaultPolicy(FaultPolicy policy)
{
    QMutexLocker lock(&m_mutex);
    m_policy = std::move(policy);
}

void RangedFileServer::setContentPolicy(ContentPolicy policy)
{
    QMutexLocker lock(&m_mutex);
    m_contentPolicy = std::move(policy);
}

void RangedFileServer::setValidator(Validator validator)
{
    QMutexLocker lock(&m_mutex);
    m_validator = validator;
}

static QByteArray validatorFor(Validator kind, const QByteArray &content)
{
    // Every validator comes from leading bytes of the digest, so equal contents give equal
    // validators and changed contents almost always give different ones.
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha1);
    switch (kind) {
    case Validator::None:
        return {};
    case Validator::StrongETag:
        return '"' + digest.left(4).toHex() + '"';
    case Validator::WeakETag:
        return "W/\"" + digest.left(4).toHex() + '"';
    case Validator::LastModified: {
        // A date that moves with the content.
        const quint32 seconds = quint32(quint8(digest.at(0))) << 16 | quint32(quint8(digest.at(1))) << 8
            | quint8(digest.at(2));
        // The first three digest bytes form a number below 2^24 seconds, about 194 days, so the
        // date falls in the first half of 2020; bytes 00 01 00, for example, give 256 seconds,
        // which is 00:04:16 on 1 January.
        const QDateTime when = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
        // The C locale keeps day and month names in English, whatever the system locale is.
        return QLocale::c().toString(when, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " GMT";
    }
    }
    return {};
}

QByteArray RangedFileServer::validatorOf(const QByteArray &content) const
{
    QMutexLocker lock(&m_mutex);
    return validatorFor(m_validator, content);
}

QList<RangeRequest> RangedFileServer::rangeRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int RangedFileServer::requestsFor(qint64 start, qint64 end) const
{
    QMutexLocker lock(&m_mutex);
    // A range that was never asked for gives 0.
    return m_attempts.value({start, end});
}

RangeRequest RangedFileServer::parseRange(const QByteArray &header, qint64 size)
{
    RangeRequest range;
    range.rangeHeader = header;
    const QByteArray value = header.trimmed();
    // Anything else leaves ranged false, so the file is served whole, but the raw header is still
    // kept.
    if (!value.startsWith("bytes="))
        return range;
    const QByteArray spanText = value.mid(6);
    const int dash = spanText.indexOf('-');
    // This rejects a suffix range such as "bytes=-500" and a value with no dash at all.
    if (dash <= 0)
        return range;
    bool startOk = false;
    const qint64 start = spanText.left(dash).toLongLong(&startOk);
    const QByteArray endText = spanText.mid(dash + 1);
    bool endOk = true;
    // "bytes=100-" on 1000 bytes gives start 100 and end 999. On an empty file, end is -1 and is
    // rejected below, and a list such as "0-1,5-6" fails to parse as a number.
    qint64 end = endText.isEmpty() ? size - 1 : endText.toLongLong(&endOk);
    if (!startOk || !endOk || start < 0 || end < start)
        return range;
    range.ranged = true;
    range.start = start;
    range.end = end;   // as asked; the answer stops at the last byte
    return range;
}

static QByteArray contentRange(qint64 start, qint64 end, const QByteArray &total)
{
    return "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' + total;
}

HttpResponse RangedFileServer::respond(const QByteArray &content, const RangeRequest &request, const FaultPlan &plan)
{
    HttpResponse response;
    response.delayBeforeHeadersMs = plan.delayMs;
    response.bytesPerSecond = plan.bytesPerSecond;
    response.headers.append({QByteArray("Content-Type"), QByteArray("application/x-7z-compressed")});
    response.headers.append({QByteArray("Accept-Ranges"), QByteArray("bytes")});
    const qint64 size = content.size();
    const QByteArray total = QByteArray::number(size);

    // These faults return a fresh response from withStatus, without the headers, delay or throttle
    // set above.
    if (plan.fault == RangeFault::NotFound)
        return HttpResponse::withStatus(404, "not found");
    if (plan.fault == RangeFault::ServerError)
        return HttpResponse::withStatus(500, "server error");
    if (plan.fault == RangeFault::Status)
        return HttpResponse::withStatus(plan.status);
    if (plan.fault == RangeFault::NeverAnswer) {
        response.neverAnswer = true;
        return response;
    }
    // Unranged requests and IgnoreRange get 200 with the whole file; of the other faults, only
    // ClaimedTotal, StallAfterBytes and CloseMidBody change this answer.
    if (!request.ranged || plan.fault == RangeFault::IgnoreRange) {
        response.status = 200;
        response.body = content;
        if (plan.fault == RangeFault::ClaimedTotal) {
            // The automatic length is switched off and replaced by plan.bytes, so the header can
            // claim more or less than the body holds.
            response.sendContentLength = false;
            response.headers.append({ "Content-Length", QByteArray::number(plan.bytes) });
        }
        if (plan.fault == RangeFault::StallAfterBytes)
            response.stallAfterBytes = plan.bytes;
        if (plan.fault == RangeFault::CloseMidBody)
            response.closeAfterBytes = plan.bytes;
        return response;
    }
    // A start at or past the end, such as 1000 on a 1000-byte file, gets 416 with the real total.
    if (request.start >= size) {
        response.status = 416;
        response.headers.append({"Content-Range", "bytes */" + total});
        return response;
    }

    qint64 start = request.start;
    // "bytes=900-1999" on 1000 bytes is answered as 900-999.
    qint64 end = qMin(request.end, size - 1);
    if (plan.fault == RangeFault::WrongRange) {
        // A zero shift counts as 1, and both ends are clamped to the file; range 0-99 shifted by
        // 10 becomes 10-109, while 950-999 shifted by 100 becomes 999-999.
        const qint64 shift = plan.bytes ? plan.bytes : 1;
        start = qBound<qint64>(0, start + shift, size - 1);
        end = qBound<qint64>(start, end + shift, size - 1);
    }
    response.status = 206;
    response.body = content.mid(start, end - start + 1);
    // Content-Range uses the possibly shifted start and end, so it describes the range before
    // ShortBody or LongBody change the body.
    switch (plan.fault) {
    case RangeFault::OmitContentRange:
        break;
    case RangeFault::UnknownTotal:
        response.headers.append({"Content-Range", contentRange(start, end, "*")});
        break;
    case RangeFault::ClaimedTotal:
        response.headers.append(
            { "Content-Range", contentRange(start, end, QByteArray::number(plan.bytes)) });
        break;
    default:
        response.headers.append({"Content-Range", contentRange(start, end, total)});
        break;
    }
    switch (plan.fault) {
    case RangeFault::StallAfterBytes:
        response.stallAfterBytes = plan.bytes;
        break;
    case RangeFault::CloseMidBody:
        response.closeAfterBytes = plan.bytes;
        break;
    case RangeFault::ShortBody:
        // Without a count, ShortBody keeps half the range, rounded down, so 101 bytes become 50.
        response.body.truncate(plan.bytes > 0 ? plan.bytes : response.body.size() / 2);
        break;
    case RangeFault::LongBody:
        // Without a count, LongBody appends a single byte.
        response.body += QByteArray(plan.bytes > 0 ? plan.bytes : 1, 'X');
        break;
    default:
        break;
    }
    return response;
}

HttpResponse RangedFileServer::handle(const HttpRequest &request)
{
    FaultPolicy policy;
    QByteArray content;
    RangeRequest range;
    Validator validator = Validator::None;
    {
        QMutexLocker lock(&m_mutex);
        policy = m_policy;
        validator = m_validator;
        range = parseRange(request.header("Range"), m_content.size());
        range.ifRange = request.header("If-Range");
        range.number = m_requests.size();
        if (range.ranged)
            range.attempt = m_attempts[{range.start, range.end}]++;
        m_requests.append(range);
        content = m_contentPolicy ? m_contentPolicy(range) : m_content;
    }
    // The policy runs outside the lock, so it may call members that take the lock, such as
    // rangeRequests().
    const FaultPlan plan = policy ? policy(range) : FaultPlan::honest();
    if (validator == Validator::None)
        return respond(content, range, plan);
    const QByteArray current = validatorFor(validator, content);
    // The logged entry keeps ranged as it was asked; only the copy given to respond() can lose it.
    RangeRequest asAnswered = range;
    // A weak validator never matches If-Range; another one means another file.
    if (!range.ifRange.isEmpty() && (validator == Validator::WeakETag || range.ifRange != current))
        asAnswered.ranged = false;
    // If-Range is compared with the validator of the content served in this request, so a content
    // policy that changes the bytes turns a range answer into a 200.
    HttpResponse response = respond(content, asAnswered, plan);
    // The validator header is added to every answer, including 404 and the other status faults.
    response.headers.append(
        { validator == Validator::LastModified ? QByteArray("Last-Modified") : QByteArray("ETag"), current });
    return response;
}

} // namespace kavro::test
