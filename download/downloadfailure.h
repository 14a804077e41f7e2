#pragma once

#include <QNetworkReply>
#include <QString>

// What a failed step of the download means for the download as a whole.
enum class FailureKind {
    None,            // no failure
    Transient,       // worth trying again while the stall budget lasts
    Permanent,       // trying again cannot help: the download ends now
    PackageChanged,  // the package on the server is not the one planned for
};

// A failure with the one readable line that tells a user what happened.
struct DownloadFailure {
    FailureKind kind = FailureKind::None;
    QString reason;

    bool isFailure() const { return kind != FailureKind::None; }

    static DownloadFailure transient(const QString &reason) { return {FailureKind::Transient, reason}; }
    static DownloadFailure permanent(const QString &reason) { return {FailureKind::Permanent, reason}; }
    static DownloadFailure packageChanged(const QString &reason) { return {FailureKind::PackageChanged, reason}; }
};

// "HTTP 404 from the package server".
QString httpStatusReason(int status);

// Client errors say that this request will never succeed; 408 (request
// time-out) and 429 (too many requests) only ask the client to come back.
bool isPermanentHttpStatus(int status);

// A readable line for a network error that came without an HTTP status.
QString networkErrorReason(QNetworkReply::NetworkError error, const QString &host, const QString &qtText);

// The failure of a reply that finished with an error: by its HTTP status
// when there is one, else by its network error (always transient).
DownloadFailure replyFailure(const QNetworkReply *reply);

// Why url cannot be used for the package (empty, not a URL, relative, a
// scheme other than http or https, no server), or an empty string.
QString packageUrlProblem(const QString &url);
