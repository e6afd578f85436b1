#pragma once

#include "previews/HttpClient.h"
#include "previews/LinkPreviewServices.h"
#include "support/FakeHttpServer.h"

#include <QStringList>
#include <QCoro/QCoroTask>

#include <optional>

namespace vorlen::test {

// The web as link-preview tests see it: one fake server on a loopback address
// that the network policy lets through (and that the local-host test does not
// catch), a client that lets nothing else through, and a name resolver that
// answers nothing, so no test ever asks a real resolver or leaves the machine.
// The service endpoints point at the server for the fixture's lifetime.
class LoopbackWeb final {
public:
    explicit LoopbackWeb(const QHostAddress& address = QHostAddress(QStringLiteral("127.0.0.3")))
        : server(address)
        , client(policyFor(server))
    {
        client.setResolver([this](QString host, std::chrono::milliseconds) -> QCoro::Task<QList<QHostAddress>> {
            lookups.append(host);
            co_return QList<QHostAddress> {};
        });
        LinkPreviewServices services;
        services.vimeoOEmbed = server.url(QStringLiteral("/vimeo/oembed"));
        services.tikTokOEmbed = server.url(QStringLiteral("/tiktok/oembed"));
        services.spotifyOEmbed = server.url(QStringLiteral("/spotify/oembed"));
        services.soundCloudOEmbed = server.url(QStringLiteral("/soundcloud/oembed"));
        services.youTubeOEmbed = server.url(QStringLiteral("/youtube/oembed"));
        services.twitterOEmbed = server.url(QStringLiteral("/twitter/oembed"));
        services.youTubeThumbnails = server.url(QString());
        services.appleMusicLookup = server.url(QStringLiteral("/itunes/lookup"));
        LinkPreviewServices::setCurrent(services);
    }
    ~LoopbackWeb() { LinkPreviewServices::setCurrent(m_previous); }
    LoopbackWeb(const LoopbackWeb&) = delete;
    LoopbackWeb& operator=(const LoopbackWeb&) = delete;

    // A link on the fake server, e.g. http://127.0.0.3:<port>/page.
    QUrl url(const QString& path) const { return server.url(path); }
    QString host() const { return server.address().toString(); }

    // Makes the fake server one of the services' own hosts, for tests of links
    // whose host decides how they are searched.
    void serveAs(QString LinkPreviewServices::*host)
    {
        LinkPreviewServices services = LinkPreviewServices::current();
        services.*host = server.address().toString();
        LinkPreviewServices::setCurrent(services);
    }

    static NetworkPolicy policyFor(const FakeHttpServer& server)
    {
        NetworkPolicy policy;
        policy.allow(server.address(), server.port());
        return policy;
    }

    FakeHttpServer server;
    HttpClient client;
    QStringList lookups;

private:
    LinkPreviewServices m_previous = LinkPreviewServices::current();
};

} // namespace vorlen::test
