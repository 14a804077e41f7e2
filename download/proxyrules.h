#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// Which proxy a request goes through, read from the environment the way the
// installer promises it for the package (Qt) and the analytics (libcurl)
// alike. Both libraries read these variables, but not in the same way (Qt
// through libproxy here: "example.com" in no_proxy spares only that name,
// not www.example.com; blanks do not separate; HTTP_PROXY counts and
// http_proxy also serves https; libcurl: "*.example.com" spares nothing,
// "*" works only alone, loopback addresses are proxied), so the installer
// decides with one set of rules and hands each library its answer:
//
// - http URLs use http_proxy; https URLs https_proxy (or HTTPS_PROXY); both
//   fall back to all_proxy (or ALL_PROXY). HTTP_PROXY is not read (a CGI
//   environment sets it from a request header). A proxy without a scheme is
//   an HTTP proxy; socks5:// and socks5h:// name a SOCKS 5 proxy; without a
//   port, 1080.
// - no_proxy (or NO_PROXY when no_proxy is not set) lists what is reached
//   directly: entries separated by commas or blanks; "*" is everything; a
//   host name covers itself and every name below it ("example.com",
//   ".example.com" and "*.example.com" alike); an IP address covers itself,
//   and ADDRESS/BITS a network.
// - localhost and loopback addresses are always reached directly.
class ProxyRules {
public:
    // The variables of this process.
    static ProxyRules fromEnvironment();
    // From explicit values (a missing entry is an unset variable).
    static ProxyRules fromVariables(const QList<QPair<QString, QString>> &variables);

    // True when no proxy variable is set: the system's settings apply.
    bool namesNoProxy() const;
    // The proxy for url, or QNetworkProxy::NoProxy.
    QNetworkProxy proxyFor(const QUrl &url) const;
    // True when host is reached directly whatever the proxy.
    bool bypasses(const QString &host) const;
    // no_proxy written so that libcurl reads the same rules from it.
    QString noProxyForCurl() const;
    // Why a proxy variable cannot be used (empty when all can).
    QStringList problems() const { return m_problems; }

    // One no_proxy entry in the form both readers understand: lower case,
    // without "*." or a leading or trailing dot; empty for an empty entry.
    static QString canonicalEntry(const QString &entry);

private:
    QNetworkProxy parseProxy(const QString &variable, const QString &value);

    QNetworkProxy m_http { QNetworkProxy::NoProxy };
    QNetworkProxy m_https { QNetworkProxy::NoProxy };
    QNetworkProxy m_all { QNetworkProxy::NoProxy };
    bool m_anyProxyVariable = false;
    bool m_bypassAll = false;
    QStringList m_names; // canonical host names
    QList<QPair<QHostAddress, int>> m_networks; // addresses (full length) and networks
    QStringList m_entries; // canonical entries, in order
    QStringList m_problems;
};
