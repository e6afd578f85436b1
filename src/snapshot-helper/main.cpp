// vorlen-snapshot-helper: renders one web page, or one HTML document read from
// standard input, off-screen and writes its picture as PNG to standard output.
// Exit status 0 with a picture, 1 without one, 2 for wrong arguments. Vorlen
// runs it once per render, so that the web engine never lives in Vorlen itself.

#include "PolicyInterceptor.h"
#include "PolicyProxy.h"
#include "SnapshotSession.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QWebEngineProfile>

#include <cstdio>

using namespace vorlen;

#if defined(__SANITIZE_ADDRESS__)
// In sanitizer builds this program is instrumented but the web engine is not,
// and the engine frees some of its own objects through a base type of another
// size when a page goes away. That one check would stop every render there;
// the rest stay on for our own code.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif

namespace {

constexpr int exitWithPicture = 0;
constexpr int exitWithoutPicture = 1;
constexpr int exitUsage = 2;

std::optional<NetworkPolicy::Exemption> parseEndpoint(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    const auto address = NetworkPolicy::literalAddress(text.left(colon));
    if (!ok || port == 0 || port > 65535 || !address)
        return std::nullopt;
    return NetworkPolicy::Exemption { address->toString(), quint16(port) };
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vorlen-snapshot-helper"));

    QCommandLineParser parser;
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("The page to render; - reads it from standard input."), QStringLiteral("url"));
    const QCommandLineOption html(QStringLiteral("html"), QStringLiteral("Render the HTML document on standard input."));
    const QCommandLineOption baseURL(QStringLiteral("base-url"), QStringLiteral("Base URL of the HTML document; - reads it from standard input, before the document."), QStringLiteral("url"));
    const QCommandLineOption width(QStringLiteral("width"), QStringLiteral("Width in pixels."), QStringLiteral("pixels"), QStringLiteral("1280"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("Height in pixels."), QStringLiteral("pixels"), QStringLiteral("960"));
    const QCommandLineOption requestTimeout(QStringLiteral("request-timeout"), QStringLiteral("Page request time-out."), QStringLiteral("ms"), QStringLiteral("6000"));
    const QCommandLineOption watchdog(QStringLiteral("watchdog"), QStringLiteral("Time from the start of loading to giving up."), QStringLiteral("ms"), QStringLiteral("8000"));
    const QCommandLineOption settleDelay(QStringLiteral("settle-delay"), QStringLiteral("Pause after loading."), QStringLiteral("ms"), QStringLiteral("900"));
    const QCommandLineOption allow(QStringLiteral("allow"), QStringLiteral("An address:port reachable although not global."), QStringLiteral("endpoint"));
    const QCommandLineOption noSandbox(QStringLiteral("no-sandbox"), QStringLiteral("Run the web engine without its sandbox (as root)."));
    parser.addOptions({ url, html, baseURL, width, height, requestTimeout, watchdog, settleDelay, allow, noSandbox });
    parser.addHelpOption();
    parser.process(app);

    // An address given as "-" is the first line of standard input: a command
    // line is there for every user of the machine to read, and a copied
    // link may carry a token.
    QByteArray input;
    const bool readsInput = parser.isSet(html) || parser.value(url) == u"-" || parser.value(baseURL) == u"-";
    if (readsInput) {
        QFile standardInput;
        if (!standardInput.open(stdin, QIODevice::ReadOnly))
            return exitUsage;
        input = standardInput.readAll();
    }
    const auto address = [&input](const QString& value) {
        if (value != u"-")
            return QUrl(value, QUrl::StrictMode);
        const qsizetype end = input.indexOf('\n');
        const QByteArray line = end < 0 ? input : input.left(end);
        input.remove(0, end < 0 ? input.size() : end + 1);
        return QUrl(QString::fromUtf8(line), QUrl::StrictMode);
    };

    SnapshotSession::Options options;
    if (parser.isSet(html)) {
        if (parser.isSet(baseURL))
            options.baseURL = address(parser.value(baseURL));
        options.html = QString::fromUtf8(input);
    } else if (parser.isSet(url)) {
        options.url = address(parser.value(url));
        if (!options.url->isValid())
            return exitUsage;
    } else {
        std::fputs("give --url or --html\n", stderr);
        return exitUsage;
    }
    options.size = QSize(parser.value(width).toInt(), parser.value(height).toInt());
    options.requestTimeoutMs = parser.value(requestTimeout).toInt();
    options.watchdogMs = parser.value(watchdog).toInt();
    options.settleDelayMs = parser.value(settleDelay).toInt();
    if (options.size.isEmpty() || options.size.width() > 4096 || options.size.height() > 4096)
        return exitUsage;

    NetworkPolicy policy;
    for (const QString& endpoint : parser.values(allow)) {
        const auto exemption = parseEndpoint(endpoint);
        if (!exemption)
            return exitUsage;
        policy.allow(QHostAddress(exemption->address), exemption->port);
    }
    PolicyProxy proxy(policy);
    if (!proxy.listen())
        return exitWithoutPicture;

    // The engine reads its switches when the first profile starts it. Every
    // connection goes through the proxy, loopback included (the engine would
    // otherwise bypass a proxy for loopback), and WebRTC gets no UDP of its own.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --proxy-server=http://127.0.0.1:" + QByteArray::number(proxy.port())
        + " --proxy-bypass-list=<-loopback> --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    if (parser.isSet(noSandbox))
        flags += " --no-sandbox";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    // Off the record: no cookies, cache or storage outlive the render or meet the user's.
    QWebEngineProfile profile;
    profile.setHttpUserAgent(QStringLiteral(
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15"));
    profile.setHttpAcceptLanguage(QStringLiteral("en-US,en;q=0.9"));
    profile.setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile.setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    PolicyInterceptor interceptor(policy);
    profile.setUrlRequestInterceptor(&interceptor);

    int status = exitWithoutPicture;
    {
        SnapshotSession session(profile, options);
        QObject::connect(&session, &SnapshotSession::finished, &app, [&](const QImage& image) {
            if (!image.isNull()) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                QFile output;
                if (image.save(&buffer, "PNG") && output.open(stdout, QIODevice::WriteOnly) && output.write(png) == png.size() && output.flush())
                    status = exitWithPicture;
            }
            app.quit();
        });
        session.start();
        app.exec();
    }
    return status;
}
