#pragma once

#include "proxyrules.h"

#include <QNetworkProxyFactory>

// The installer reaches the web through the proxy the system names. Where
// the environment names one (http_proxy and the others of ProxyRules), the
// package requests follow ProxyRules, and no_proxy is rewritten into the
// form in which libcurl (the analytics) reads the same rules. Where it
// names none, Qt's system proxy configuration applies (on Windows the
// system's proxy settings, on Linux libproxy's sources).
class SystemProxy : public QNetworkProxyFactory {
public:
    explicit SystemProxy(const ProxyRules &rules);

    // Once at the start of the program, before any other thread runs and
    // before any request (it may set no_proxy in the environment).
    static void apply();

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

private:
    const ProxyRules m_rules;
};
