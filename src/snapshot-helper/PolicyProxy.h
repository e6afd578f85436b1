#pragma once

#include "previews/network/NetworkPolicy.h"

#include <QTcpServer>

namespace vorlen {

// The web engine's only way out: an HTTP proxy on loopback that judges every
// connection the engine wants (requests, tunnels for https and web sockets, and
// the speculative preconnects that no request interceptor ever sees), looks the
// host up itself and connects to the very address it judged, so that a name
// cannot change its answer between the check and the connection.
class PolicyProxy final : public QObject {
    Q_OBJECT
public:
    explicit PolicyProxy(NetworkPolicy policy, QObject* parent = nullptr);

    // Listens on 127.0.0.1 on a free port.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    const NetworkPolicy& policy() const { return m_policy; }

private:
    QTcpServer m_server;
    NetworkPolicy m_policy;
};

} // namespace vorlen
