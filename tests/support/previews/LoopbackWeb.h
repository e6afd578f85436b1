#pragma once

#include "previews/HttpClient.h"
#include "previews/LinkPreviewServices.h"
#include "support/FakeHttpServer.h"

#include <QBuffer>
#include <QImage>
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
        client.setResolver([this](QString host, std::chrono::milliseconds) {
            lookups.append(host);
            return answer({});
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
    // The paths asked so far, in order, without their queries.
    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const QString& path : server.requestedPaths())
            paths.append(path.section(u'?', 0, 0));
        return paths;
    }

    // Makes the fake server one of the services' own hosts, for tests of links
    // whose host decides how they are searched.
    void serveAs(QString LinkPreviewServices::*host)
    {
        LinkPreviewServices services = LinkPreviewServices::current();
        services.*host = server.address().toString();
        LinkPreviewServices::setCurrent(services);
    }

    // A name lookup that answers at once.
    static QCoro::Task<QList<QHostAddress>> answer(QList<QHostAddress> addresses) { co_return addresses; }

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

// An encoded picture of the given size: a colour gradient, so that it is
// neither blank nor flat.
inline QByteArray encodedImage(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1), 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline FakeHttpServer::Response imageResponse(int width, int height, QByteArray contentType = "image/png")
{
    return FakeHttpServer::Response { 200, encodedImage(width, height), std::move(contentType) };
}

inline FakeHttpServer::Response htmlResponse(const QString& html)
{
    return FakeHttpServer::Response { 200, html.toUtf8(), "text/html; charset=utf-8" };
}

inline FakeHttpServer::Response jsonResponse(const QByteArray& json)
{
    return FakeHttpServer::Response { 200, json, "application/json" };
}

} // namespace vorlen::test
