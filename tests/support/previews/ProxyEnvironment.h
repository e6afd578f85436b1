#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QTcpServer>

#include <optional>

namespace vorlen::test {

// A proxy that the environment names for the life of the object (child
// processes started meanwhile inherit it), honoured the way the network layer
// honours it by default on this platform. It answers nothing: it only tells
// whether anyone connected to it.
class ProxyEnvironment final {
public:
    ProxyEnvironment()
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(m_listener.serverPort());
        for (const char* name : names) {
            m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
            qputenv(name, proxy);
        }
        m_usedSystem = QNetworkProxyFactory::usesSystemConfiguration();
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }
    ~ProxyEnvironment()
    {
        QNetworkProxyFactory::setUseSystemConfiguration(m_usedSystem);
        for (const auto& [name, value, wasSet] : m_saved) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

    bool isListening() const { return m_listener.isListening(); }
    // Whether a connection was accepted or is still queued by the kernel.
    bool wasAsked() { return m_listener.hasPendingConnections() || m_listener.waitForNewConnection(0); }

    // The network layer never hands a loopback request to a proxy, so a test
    // of proxies serves from another of this machine's own addresses (what is
    // sent there stays on the machine). Nothing when there is none.
    static std::optional<QHostAddress> ownNonLoopbackAddress()
    {
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && !address.isLinkLocal())
                return address;
        return std::nullopt;
    }

private:
    static constexpr const char* names[] = { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" };
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    QTcpServer m_listener;
    QList<Saved> m_saved;
    bool m_usedSystem = false;
};

} // namespace vorlen::test
