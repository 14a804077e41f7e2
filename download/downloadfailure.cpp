/*
 * Turns failed replies and unusable package URLs into one readable line each, and sorts reply
 * failures into permanent or transient ones. replyFailure looks at the HTTP status first, through
 * httpStatusReason and isPermanentHttpStatus, and falls back to networkErrorReason only when there
 * is no error status. packageUrlProblem checks a URL before any request is built from it.
 */
#include "downloadfailure.h"

#include <QNetworkRequest>
#include <QUrl>

QString httpStatusReason(int status)
{
    return QStringLiteral("HTTP %1 from the package server").arg(status);
}

bool isPermanentHttpStatus(int status)
{
    // Example: 404 and 403 give true; 408, 429 and every 5xx give false, so those are tried again.
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

QString networkErrorReason(QNetworkReply::NetworkError error, const QString &host, const QString &qtText)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the server closed the connection");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the server name %1 cannot be resolved").arg(host);
    case QNetworkReply::TimeoutError:
        return QStringLiteral("the connection timed out");
    case QNetworkReply::OperationCanceledError:
        // Our own aborts carry their own reason; what is left is the
        // transfer time-out, which cancels a request that moves no data.
        return QStringLiteral("the server sent no data in time");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("the network is not available");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the secure connection failed: %1").arg(qtText);
    default:
        // Errors not listed here pass Qt's own text through unchanged.
        return qtText;
    }
}

DownloadFailure replyFailure(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply with no HTTP status reads as 0 here, so it falls through to its network error.
    if (status >= 400) {
        const QString reason = httpStatusReason(status);
        return isPermanentHttpStatus(status) ? DownloadFailure::permanent(reason)
                                             : DownloadFailure::transient(reason);
    }
    // Without an error status the failure is always transient.
    return DownloadFailure::transient(
        networkErrorReason(reply->error(), reply->url().host(), reply->errorString()));
}

QString packageUrlProblem(const QString &text)
{
    // A string of only whitespace counts as no URL.
    if (text.trimmed().isEmpty())
        return QStringLiteral("no URL is given");
    // Parsed as the requests parse it.
    const QUrl url(text);
    if (!url.isValid())
        return QStringLiteral("\"%1\" is not a valid URL (%2)").arg(text, url.errorString());
    if (url.isRelative())
        return QStringLiteral("\"%1\" is not an absolute URL").arg(text);
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so "HTTPS" passes, while the message shows it as
    // written.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("the scheme \"%1\" is not supported, only http and https").arg(url.scheme());
    if (url.host().isEmpty())
        return QStringLiteral("\"%1\" names no server").arg(text);
    // An empty string means the URL can be used.
    return QString();
}
