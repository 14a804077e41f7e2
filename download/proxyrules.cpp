/*
 * Turns the proxy environment variables into a single decision used for both Qt requests and
 * libcurl. fromVariables chooses one proxy variable per scheme, parses each with parseProxy
 * (recording unusable values in m_problems), and splits no_proxy into canonical entries, each
 * sorted into host names or address networks. bypasses and proxyFor answer per host or URL from
 * those lists. noProxyForCurl writes the same entries back as a libcurl no_proxy value, with
 * loopback added.
 */
#include "proxyrules.h"

#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

constexpr quint16 kDefaultProxyPort = 1080; // libcurl's, for a proxy named without a port

// The first pair with that name wins; set reports whether the name is present at all, even with an
// empty value.
QString valueOf(const QList<QPair<QString, QString>> &variables, const QString &name, bool *set = nullptr)
{
    for (const auto &variable : variables) {
        if (variable.first == name) {
            if (set)
                *set = true;
            return variable.second;
        }
    }
    if (set)
        *set = false;
    return QString();
}

// The first of the names that is set and not empty.
QPair<QString, QString> firstSet(const QList<QPair<QString, QString>> &variables, const QStringList &names)
{
    // Values are trimmed, so a variable holding only blanks counts as unset; when none is set,
    // both parts of the pair are empty.
    for (const QString &name : names) {
        const QString value = valueOf(variables, name).trimmed();
        if (!value.isEmpty())
            return { name, value };
    }
    return {};
}

bool isLoopback(const QString &host)
{
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

ProxyRules ProxyRules::fromEnvironment()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QList<QPair<QString, QString>> variables;
    for (const QString &name : { QStringLiteral("http_proxy"), QStringLiteral("https_proxy"),
             QStringLiteral("HTTPS_PROXY"), QStringLiteral("all_proxy"), QStringLiteral("ALL_PROXY"),
             QStringLiteral("no_proxy"), QStringLiteral("NO_PROXY") }) {
        // Only variables that are present are copied, so fromVariables can tell an unset no_proxy
        // from an empty one.
        if (environment.contains(name))
            variables.append({ name, environment.value(name) });
    }
    return fromVariables(variables);
}

ProxyRules ProxyRules::fromVariables(const QList<QPair<QString, QString>> &variables)
{
    ProxyRules rules;
    const auto http = firstSet(variables, { QStringLiteral("http_proxy") });
    const auto https = firstSet(variables, { QStringLiteral("https_proxy"), QStringLiteral("HTTPS_PROXY") });
    const auto all = firstSet(variables, { QStringLiteral("all_proxy"), QStringLiteral("ALL_PROXY") });
    rules.m_anyProxyVariable = !http.second.isEmpty() || !https.second.isEmpty() || !all.second.isEmpty();
    rules.m_http = rules.parseProxy(http.first, http.second);
    rules.m_https = rules.parseProxy(https.first, https.second);
    rules.m_all = rules.parseProxy(all.first, all.second);

    // no_proxy when it is set at all, even empty; else NO_PROXY.
    bool lowerSet = false;
    QString noProxy = valueOf(variables, QStringLiteral("no_proxy"), &lowerSet);
    if (!lowerSet)
        noProxy = valueOf(variables, QStringLiteral("NO_PROXY"));
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString &raw : noProxy.split(separators, Qt::SkipEmptyParts)) {
        if (raw.trimmed() == QLatin1String("*")) {
            rules.m_bypassAll = true;
            continue;
        }
        const QString entry = canonicalEntry(raw);
        // Duplicates are found after canonicalisation, so "example.com" and ".example.com" give a
        // single entry.
        if (entry.isEmpty() || rules.m_entries.contains(entry))
            continue;
        rules.m_entries.append(entry);
        const QPair<QHostAddress, int> network = QHostAddress::parseSubnet(entry);
        const QHostAddress address(entry);
        // A plain address is tested first so that it gets its full prefix length and is not read
        // as a subnet.
        if (!address.isNull())
            rules.m_networks.append(
                { address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32 });
        else if (!network.first.isNull())
            rules.m_networks.append(network);
        else
            rules.m_names.append(entry);
    }
    return rules;
}

QString ProxyRules::canonicalEntry(const QString &entry)
{
    // Example: "*.Example.COM." becomes "example.com"; "[::1]:8080" keeps only what lies between
    // the brackets, "::1".
    QString text = entry.trimmed().toLower();
    if (text.startsWith(QLatin1Char('[')) && text.contains(QLatin1Char(']')))
        text = text.mid(1, text.indexOf(QLatin1Char(']')) - 1); // [::1]
    if (text.startsWith(QLatin1String("*.")))
        text = text.mid(2);
    while (text.startsWith(QLatin1Char('.')))
        text = text.mid(1);
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QNetworkProxy ProxyRules::parseProxy(const QString &variable, const QString &value)
{
    if (value.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    // A value without a scheme is read as http, so "proxy:3128" becomes an HTTP proxy on port
    // 3128.
    const QUrl url(value.contains(QLatin1String("://")) ? value : QStringLiteral("http://") + value);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else if (scheme != QLatin1String("http")) {
        m_problems.append(
            QStringLiteral("%1: the proxy scheme \"%2\" is not supported").arg(variable, scheme));
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    // An empty value returned NoProxy earlier and records no problem; this only reports a value
    // that was set.
    if (!url.isValid() || url.host().isEmpty()) {
        m_problems.append(QStringLiteral("%1: \"%2\" names no proxy").arg(variable, value));
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    QNetworkProxy proxy(
        type, url.host(), quint16(url.port(kDefaultProxyPort)), url.userName(), url.password());
    return proxy;
}

bool ProxyRules::namesNoProxy() const
{
    return !m_anyProxyVariable;
}

bool ProxyRules::bypasses(const QString &hostName) const
{
    const QString host = canonicalEntry(hostName);
    if (m_bypassAll || isLoopback(host))
        return true;
    for (const QString &name : m_names) {
        if (host == name || host.endsWith(QLatin1Char('.') + name))
            return true;
    }
    const QHostAddress address(host);
    // Network entries apply only when the host is itself an address; host names are never resolved
    // here.
    if (address.isNull())
        return false;
    for (const auto &network : m_networks) {
        if (address.isInSubnet(network.first, network.second))
            return true;
    }
    return false;
}

QNetworkProxy ProxyRules::proxyFor(const QUrl &url) const
{
    if (bypasses(url.host()))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString scheme = url.scheme().toLower();
    const QNetworkProxy &specific = scheme == QLatin1String("http") ? m_http
        : scheme == QLatin1String("https")                          ? m_https
                                                                    : m_all;
    // Schemes other than http and https use m_all directly, and so does a scheme whose own proxy
    // is NoProxy.
    return specific.type() != QNetworkProxy::NoProxy ? specific : m_all;
}

QString ProxyRules::noProxyForCurl() const
{
    if (m_bypassAll)
        return QStringLiteral("*"); // libcurl honours "*" only as the whole value
    QStringList entries = m_entries;
    // Loopback is added explicitly so that libcurl reaches it directly, matching bypasses();
    // entries already listed are not repeated.
    for (const QString &loopback :
        { QStringLiteral("localhost"), QStringLiteral("127.0.0.0/8"), QStringLiteral("::1") }) {
        if (!entries.contains(loopback))
            entries.append(loopback);
    }
    return entries.join(QLatin1Char(','));
}
