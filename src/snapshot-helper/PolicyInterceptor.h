#pragma once

#include "previews/network/NetworkPolicy.h"

#include <QWebEngineUrlRequestInterceptor>

namespace vorlen {

// Holds every request of the page to the network policy: the page itself, each
// redirect hop, and every subresource, frame, worker, fetch and web socket it
// asks for. What needs no network (data:, blob:, about:) passes; every other
// scheme, and every address the policy refuses, is blocked here at once. Host
// names pass on to the proxy, which looks them up and judges the addresses.
// Tells of a refused request. The address comes from a copied link, so it is
// told only when debug output of "vorlen.snapshotHelper" is asked for.
void reportRefusal(const QString& target, const QString& reason);

class PolicyInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    explicit PolicyInterceptor(NetworkPolicy policy, QObject* parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

    // Nothing when the URL may be requested, else why not.
    std::optional<QString> refusal(const QUrl& url);

private:
    NetworkPolicy m_policy;
};

} // namespace vorlen
