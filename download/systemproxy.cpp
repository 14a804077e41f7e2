/*
 * Picks, once at start-up, how requests find their proxy: Qt's system configuration, or this
 * factory answering URL requests from the environment's rules and sending other queries direct.
 */
#include "systemproxy.h"

#include "downloadlogging.h"

SystemProxy::SystemProxy(const ProxyRules &rules)
    : m_rules(rules)
{
}

void SystemProxy::apply()
{
    const ProxyRules rules = ProxyRules::fromEnvironment();
    for (const QString &problem : rules.problems())
        qCWarning(lcDownload).noquote() << "Proxy setting ignored:" << problem;
    // On this path no_proxy is left as it was and Qt's system configuration takes over.
    if (rules.namesNoProxy()) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        qCDebug(lcDownload) << "Proxy: the system's settings";
        return;
    }
    qputenv("no_proxy", rules.noProxyForCurl().toUtf8());
    qCInfo(lcDownload).noquote() << "Proxy: the environment's; reached directly:" << rules.noProxyForCurl();
    QNetworkProxyFactory::setApplicationProxyFactory(new SystemProxy(rules));
}

QList<QNetworkProxy> SystemProxy::queryProxy(const QNetworkProxyQuery &query)
{
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    return { m_rules.proxyFor(query.url()) };
}
