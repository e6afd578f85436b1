/*
 * Runs HttpClient against small HTTP servers on this machine and checks what it sends, what it
 * reports and when it gives up. A test scripts responses by path, sends a request through the
 * blocking get() helper, then compares both the result and what the server recorded. The server's
 * record matters most for refusals: an error code alone would not show that no connection was
 * opened. Name lookups are replaced by resolvers that return chosen addresses, so a test decides
 * where a host name leads. The limits on size, idle time and total time are set per request.
 */
#include "previews/HttpClient.h"

#include "support/FakeHttpServer.h"
#include "support/previews/LoopbackWeb.h"
#include "support/previews/ProxyEnvironment.h"

#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace std::chrono_literals;
using test::FakeHttpServer;
using Response = FakeHttpServer::Response;

namespace {

// Blocks until the coroutine finishes, running a nested event loop meanwhile, so timers and
// sockets of this thread keep working during the call.
Expected<HttpResponse> get(HttpClient& client, HttpRequest request)
{
    return QCoro::waitFor(client.get(std::move(request)));
}

// The header list is ordered, and the first test relies on this order. Size and time limits keep
// their defaults unless a test sets them.
HttpRequest requestFor(const QUrl& url)
{
    HttpRequest request;
    request.url = url;
    request.headers = { { "User-Agent", "Agent/1" }, { "Accept", "text/html" }, { "Accept-Language", "en" } };
    return request;
}

// An empty answer with a Location header. A relative target such as /hop/4 is sent as it stands,
// leaving the client to resolve it.
Response redirectTo(const QUrl& target, int status = 302)
{
    return Response { status, {}, "text/plain", { { "Location", target.toEncoded() } } };
}

// The largest resident size of this process while `work` runs, in bytes.
template <class Work>
qint64 peakResidentGrowth(Work work)
{
    // The second field of statm is the resident size in pages, counted here as 4096 bytes each:
    // 25000 pages give 102,400,000 bytes. If the file cannot be opened the result is 0.
    const auto resident = [] {
        QFile status(QStringLiteral("/proc/self/statm"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(0);
        return status.readAll().split(' ').value(1).toLongLong() * 4096;
    };
    // The return value is growth over this baseline, not the absolute size. It cannot be negative,
    // since the peak starts out at the baseline.
    const qint64 before = resident();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, resident()); });
    // Samples every 5 ms, but only while the work runs an event loop, as get() does. The extra
    // reading at the end covers the time after the last tick.
    sampler.start(5);
    work();
    return std::max(peak, resident()) - before;
}

} // namespace

TEST(HttpClient, SendsItsHeadersInOrderAndReportsTypeFinalURLAndStatus)
{
    test::LoopbackWeb web;
    web.server.setResponse(QStringLiteral("/missing"), { 404, "<html>gone</html>", "Text/HTML; charset=UTF-8" });
    const auto response = get(web.client, requestFor(web.url(QStringLiteral("/missing"))));
    ASSERT_TRUE(response) << response.error().message.toStdString();
    // The status is reported, not judged: an error page is an answer too.
    EXPECT_EQ(response->statusCode, 404);
    EXPECT_EQ(response->body, "<html>gone</html>");
    // The charset parameter is cut off while the server's spelling keeps its case.
    EXPECT_EQ(response->mimeType, QStringLiteral("Text/HTML"));
    EXPECT_EQ(response->url, web.url(QStringLiteral("/missing")));
    EXPECT_FALSE(response->truncated);

    ASSERT_EQ(web.server.requests().size(), 1);
    const auto& headers = web.server.requests().first().headers;
    QList<QByteArray> names;
    // Header names are case-insensitive, but indexOf() compares exactly, so they are lowered
    // first.
    for (const auto& [name, value] : headers)
        names.append(name.toLower());
    const qsizetype agent = names.indexOf("user-agent");
    // A missing header has index -1, which would pass as "before accept". With this one known to
    // be present, the comparisons below fail by themselves if either of the other two is missing.
    ASSERT_GE(agent, 0);
    EXPECT_LT(agent, names.indexOf("accept"));
    EXPECT_LT(names.indexOf("accept"), names.indexOf("accept-language"));
    EXPECT_EQ(web.server.requests().first().header("Accept-Language"), "en");
}

TEST(HttpClient, NeitherKeepsNorSendsCookies)
{
    test::LoopbackWeb web;
    web.server.setResponse(QStringLiteral("/login"), { 200, "ok", "text/plain", { { "Set-Cookie", "session=abc; Path=/" } } });
    web.server.setResponse(QStringLiteral("/again"), { 200, "ok", "text/plain" });
    // Both requests go through the same client, and Path=/ covers /again, so a stored cookie would
    // have to show up in the second request.
    ASSERT_TRUE(get(web.client, requestFor(web.url(QStringLiteral("/login")))));
    ASSERT_TRUE(get(web.client, requestFor(web.url(QStringLiteral("/again")))));
    ASSERT_EQ(web.server.requests().size(), 2);
    EXPECT_TRUE(web.server.requests().at(1).header("Cookie").isEmpty());
}

TEST(HttpClient, FollowsFiveRedirectsAndRefusesTheSixth)
{
    test::LoopbackWeb web;
    // Each hop points to the next, odd ones with 301 and even ones with 307. Hops 3 and 6 are then
    // replaced, so the chain also contains a 302 and ends at /hop/6.
    for (int hop = 1; hop <= 6; ++hop)
        web.server.setResponse(QStringLiteral("/hop/%1").arg(hop), redirectTo(web.url(QStringLiteral("/hop/%1").arg(hop + 1)), hop % 2 ? 301 : 307));
    // Relative locations resolve against the hop that answered.
    web.server.setResponse(QStringLiteral("/hop/3"), redirectTo(QUrl(QStringLiteral("/hop/4"))));
    web.server.setResponse(QStringLiteral("/hop/6"), { 200, "end", "text/plain" });

    const auto five = get(web.client, requestFor(web.url(QStringLiteral("/hop/1"))));
    ASSERT_TRUE(five) << five.error().message.toStdString();
    EXPECT_EQ(five->body, "end");
    EXPECT_EQ(five->url, web.url(QStringLiteral("/hop/6")));
    // Five redirects make six requests: the first one and one for each redirect.
    EXPECT_EQ(web.server.requestedPaths().size(), 6);

    // Turning the former end into another redirect makes it the sixth in the chain.
    web.server.setResponse(QStringLiteral("/hop/6"), redirectTo(web.url(QStringLiteral("/hop/7"))));
    web.server.setResponse(QStringLiteral("/hop/7"), { 200, "too far", "text/plain" });
    // The server's record still holds the first run, so only the paths after this position belong
    // to the second.
    const qsizetype before = web.server.requestedPaths().size();
    const auto six = get(web.client, requestFor(web.url(QStringLiteral("/hop/1"))));
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error().code, HttpClient::refused);
    // The sixth request is still sent; it is its redirect that is not followed.
    EXPECT_EQ(web.server.requestedPaths().mid(before).last(), QStringLiteral("/hop/6"));
    EXPECT_FALSE(web.server.requestedPaths().contains(QStringLiteral("/hop/7")));
}

TEST(HttpClient, AnAddressOutsideThePolicySeesNoConnectionDirectlyNorThroughARedirect)
{
    test::LoopbackWeb web;
    // A second server on another loopback address, which the client's policy does not allow. It
    // really listens, so a connection made by mistake would succeed and be counted.
    FakeHttpServer inside(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(inside.isListening());
    inside.setResponse(QStringLiteral("/secret"), { 200, "secret", "text/plain" });
    const QUrl secret = inside.url(QStringLiteral("/secret"));
    web.server.setResponse(QStringLiteral("/jump"), redirectTo(secret));
    // A name that leads there is refused after its lookup, as is a mapped spelling.
    web.client.setResolver([](QString, std::chrono::milliseconds) {
        // One address outside the policy is enough to refuse the name, even when another address
        // stands before it in the answer.
        return test::LoopbackWeb::answer({ QHostAddress(QStringLiteral("93.184.216.34")), QHostAddress(QStringLiteral("127.0.0.2")) });
    });
    QUrl byName = secret;
    byName.setHost(QStringLiteral("intranet.example"));
    QUrl mapped = secret;
    mapped.setHost(QStringLiteral("::ffff:127.0.0.2"));

    for (const QUrl& url : { secret, web.url(QStringLiteral("/jump")), byName, mapped }) {
        const auto response = get(web.client, requestFor(url));
        ASSERT_FALSE(response) << url.toString().toStdString();
        EXPECT_EQ(response.error().code, HttpClient::refused) << url.toString().toStdString();
    }
    // Counts connections rather than requests, so even one opened and dropped without sending
    // anything would fail.
    EXPECT_EQ(inside.connectionCount(), 0);
    // Only the redirecting page itself was fetched; the other three URLs were refused without a
    // request here.
    EXPECT_EQ(web.server.requestedPaths(), QStringList { QStringLiteral("/jump") });
}

TEST(HttpClient, AnEndlessBodyStopsAtTheCap)
{
    test::LoopbackWeb web;
    web.server.setResponse(QStringLiteral("/endless"), { 200, QByteArray(64 * 1024, 'a'), "text/html", {}, Response::Delivery::endless });

    HttpRequest page = requestFor(web.url(QStringLiteral("/endless")));
    // Not a multiple of the 64 KiB block (300,000 / 65,536 is about 4.6), so the exact size below
    // shows that the body is cut within a block.
    page.maximumBytes = 300'000;
    // With truncate, reaching the cap is a success with a flag; with refuse, below, it is an
    // error.
    page.overflow = HttpRequest::Overflow::truncate;
    const auto head = get(web.client, page);
    ASSERT_TRUE(head) << head.error().message.toStdString();
    EXPECT_TRUE(head->truncated);
    EXPECT_EQ(head->body.size(), 300'000);

    // Refused at the cap, long before the deadline would end it.
    HttpRequest image = requestFor(web.url(QStringLiteral("/endless")));
    image.maximumBytes = 4 * 1024 * 1024;
    image.overflow = HttpRequest::Overflow::refuse;
    image.deadline = 60s;
    // Filled inside the measured call and inspected after it.
    std::optional<Expected<HttpResponse>> refused;
    const qint64 growth = peakResidentGrowth([&] { refused = get(web.client, image); });
    // The star matters: without it this would test whether the optional is filled, not whether the
    // request failed.
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().code, HttpClient::tooLarge);
    // Held: the cap and a few buffers (more under the address sanitizer, which
    // keeps freed blocks aside), not whatever kept flowing.
    EXPECT_LT(growth, 128 * 1024 * 1024);
}

TEST(HttpClient, ADeclaredLengthOverTheCapIsRefusedBeforeTheBody)
{
    test::LoopbackWeb web;
    // Declares 17 MiB but carries only 1000 bytes. Counting received bytes would never reach the
    // 16 MiB cap, so tooLarge can only come from the declared length.
    web.server.setResponse(QStringLiteral("/huge.png"), { 200, QByteArray(1000, 'x'), "image/png", {}, Response::Delivery::whole, 100, 17 * 1024 * 1024 });
    HttpRequest request = requestFor(web.url(QStringLiteral("/huge.png")));
    request.maximumBytes = 16 * 1024 * 1024;
    const auto response = get(web.client, request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, HttpClient::tooLarge);
}

TEST(HttpClient, ASlowDripEndsAtTheDeadlineAndSilenceAtTheIdleLimit)
{
    test::LoopbackWeb web;
    web.server.setResponse(QStringLiteral("/drip"), { 200, "x", "text/html", {}, Response::Delivery::drip, 20 });
    web.server.setResponse(QStringLiteral("/silent"), { 200, "x", "text/html", {}, Response::Delivery::drip, 60'000 });

    HttpRequest drip = requestFor(web.url(QStringLiteral("/drip")));
    // Both limits report timedOut, so each request sets them far apart. Here the idle limit of 5
    // seconds cannot expire within the 400 ms deadline.
    drip.idleTimeout = 5s;
    drip.deadline = 400ms;
    const auto dripped = get(web.client, drip);
    ASSERT_FALSE(dripped);
    EXPECT_EQ(dripped.error().code, HttpClient::timedOut);

    HttpRequest silent = requestFor(web.url(QStringLiteral("/silent")));
    // The reverse case: the 200 ms idle limit is due long before the 30 second deadline.
    silent.idleTimeout = 200ms;
    silent.deadline = 30s;
    const auto quiet = get(web.client, silent);
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error().code, HttpClient::timedOut);
}

TEST(HttpClient, AClosedPortIsUnreachable)
{
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the server afterwards leaves a known port
    // on which nothing listens.
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.3")), 0));
    const quint16 port = closed.serverPort();
    closed.close();
    NetworkPolicy policy;
    // The address and port must be allowed, or the request would end as refused before any
    // connection was tried.
    policy.allow(QHostAddress(QStringLiteral("127.0.0.3")), port);
    HttpClient client(policy);
    const auto response = get(client, requestFor(QUrl(QStringLiteral("http://127.0.0.3:%1/").arg(port))));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, HttpClient::unreachable);
}

// A proxy would be handed the URL and connect wherever its name leads, past
// every address the policy judged.
TEST(HttpClient, AProxyInTheEnvironmentIsNeverUsed)
{
    const std::optional<QHostAddress> own = test::ProxyEnvironment::ownNonLoopbackAddress();
    if (!own)
        GTEST_SKIP() << "this machine has no address but loopback";
    // Created before LoopbackWeb, so the proxy settings are already in place when the client is
    // constructed.
    test::ProxyEnvironment proxy;
    ASSERT_TRUE(proxy.isListening());
    test::LoopbackWeb web(*own);
    ASSERT_TRUE(web.server.isListening());
    web.server.setResponse(QStringLiteral("/page"), { 200, "direct", "text/plain" });
    // Every name leads to the fake server, so preview.example needs no real lookup.
    web.client.setResolver([&web](QString, std::chrono::milliseconds) { return test::LoopbackWeb::answer({ web.server.address() }); });
    QUrl byName = web.url(QStringLiteral("/page"));
    byName.setHost(QStringLiteral("preview.example"));

    // Once by address and once by name, since the client has to look up only the second.
    for (const QUrl& url : { web.url(QStringLiteral("/page")), byName }) {
        HttpRequest request = requestFor(url);
        request.deadline = 2s;
        const auto response = get(web.client, request);
        EXPECT_TRUE(response && response->body == "direct")
            << url.toString().toStdString() << ": " << (response ? response->body : response.error().message.toUtf8()).toStdString();
    }
    // Over TLS too (the fake server speaks none, so the answer is an error).
    HttpRequest secure = requestFor(byName);
    secure.url.setScheme(QStringLiteral("https"));
    secure.deadline = 500ms;
    // The failure itself is expected. The attempt is made for the check below, that the proxy was
    // not asked for TLS either.
    EXPECT_FALSE(get(web.client, secure));

    EXPECT_FALSE(proxy.wasAsked());
    // The two plain requests; the TLS attempt does not count as one.
    EXPECT_EQ(web.server.requests().size(), 2);
}

// The network layer would look the name up again when it connects, and a name
// can answer differently the second time: the connection goes to the address
// that was judged, with the name as the Host header.
TEST(HttpClient, ANameIsConnectedToAtTheAddressThatWasJudged)
{
    test::LoopbackWeb web;
    web.server.setResponse(QStringLiteral("/page"), { 200, "judged", "text/plain" });
    // An address that refuses connections first: the next one judged is tried.
    QTcpServer closed;
    // A URL has a single port for all addresses of its name, so the closed one must use the web
    // server's port.
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.4")), web.server.port()));
    closed.close();
    NetworkPolicy policy = test::LoopbackWeb::policyFor(web.server);
    // Allowed on purpose: the address has to pass the policy and then fail at the connection, or
    // falling back to the next one would not be tested.
    policy.allow(QHostAddress(QStringLiteral("127.0.0.4")), web.server.port());
    HttpClient client(policy);
    QStringList lookups;
    client.setResolver([&](QString host, std::chrono::milliseconds) {
        // Records each lookup, so a second one for the same request would show in the list
        // compared below.
        lookups.append(host);
        return test::LoopbackWeb::answer({ QHostAddress(QStringLiteral("127.0.0.4")), web.server.address() });
    });
    QUrl url = web.url(QStringLiteral("/page"));
    // A name no real resolver knows: only the judged address can lead anywhere.
    url.setHost(QStringLiteral("rebinding.invalid"));

    const auto response = get(client, requestFor(url));
    ASSERT_TRUE(response) << response.error().message.toStdString();
    EXPECT_EQ(response->body, "judged");
    // The reported URL keeps the name; the address used for the connection does not leak into it.
    EXPECT_EQ(response->url, url);
    EXPECT_EQ(lookups, QStringList { QStringLiteral("rebinding.invalid") });
    ASSERT_EQ(web.server.requests().size(), 1);
    // The Host header carries the name with the port, as in rebinding.invalid:8080 for port 8080.
    EXPECT_EQ(web.server.requests().first().header("Host"), "rebinding.invalid:" + QByteArray::number(web.server.port()));
    int hostHeaders = 0;
    // Counts Host headers in any spelling, each match adding 1, to show that the name replaced the
    // address's own header instead of being sent beside it.
    for (const auto& [name, value] : web.server.requests().first().headers)
        hostHeaders += name.compare("host", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(hostHeaders, 1);

    // An IPv6 answer is connected to as well.
    test::FakeHttpServer six(QHostAddress::LocalHostIPv6);
    // Leaves out only the IPv6 part; the checks above have already run.
    if (!six.isListening())
        GTEST_SKIP() << "no IPv6 loopback";
    six.setResponse(QStringLiteral("/page"), { 200, "six", "text/plain" });
    // Needs a client of its own, because the policy of the first one was built for other
    // addresses.
    HttpClient sixClient(test::LoopbackWeb::policyFor(six));
    sixClient.setResolver([&six](QString, std::chrono::milliseconds) { return test::LoopbackWeb::answer({ six.address() }); });
    const auto overSix = get(sixClient, requestFor(QUrl(QStringLiteral("http://six.invalid:%1/page").arg(six.port()))));
    ASSERT_TRUE(overSix) << overSix.error().message.toStdString();
    EXPECT_EQ(overSix->body, "six");
}
