/*
 * Turns a URL or an HTML fragment into an image by running a separate helper program once per
 * picture. snapshot and snapshotHTML differ only in the arguments, input and size they hand to
 * render, which waits for a slot of the shared gate, starts the process, writes the input, waits
 * for the exit and decodes the PNG on a worker thread. isUsefulSnapshot then turns away pictures
 * that look blank. A failure on the way gives none instead of an image, and the slot is returned
 * when render ends.
 */
#include "previews/LinkSnapshotRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroProcess>

#include <unistd.h>

namespace vorlen {

namespace {

Q_LOGGING_CATEGORY(lcSnapshots, "vorlen.previews.snapshots", QtInfoMsg)

constexpr auto helperName = "vorlen-snapshot-helper";
// A 1280 by 960 PNG is a few megabytes at most; more is not a picture of ours.
constexpr qint64 maximumOutputBytes = 48 * 1024 * 1024;

QString endpointText(const NetworkPolicy::Exemption& exemption)
{
    // An IPv6 address has colons of its own, so it is bracketed to set the port apart: "::1" and
    // 8080 give "[::1]:8080".
    const QString address = exemption.address.contains(u':') ? u'[' + exemption.address + u']' : exemption.address;
    return address + u':' + QString::number(exemption.port);
}

} // namespace

LinkSnapshotRenderer::LinkSnapshotRenderer(QString helperPath, QList<NetworkPolicy::Exemption> exemptions, Timings timings)
    : m_helperPath(std::move(helperPath))
    , m_exemptions(std::move(exemptions))
    , m_timings(timings)
{
}

QString LinkSnapshotRenderer::defaultHelperPath()
{
    // applicationDirPath needs an application object; the empty path returned here reads as "no
    // helper" in isAvailable.
    if (!QCoreApplication::instance())
        return {};
    const QFileInfo helper(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(helperName)));
    return helper.isExecutable() ? helper.absoluteFilePath() : QString();
}

RenderingGate& LinkSnapshotRenderer::gate()
{
    static RenderingGate instance(gateSlots);
    return instance;
}

QString LinkSnapshotRenderer::embedDocument(const QString& fragment)
{
    // The page is 640 pixels wide, as embedSize is; 16 pixels of padding on both sides leave the
    // 608 that caps quotes and frames. The fragment goes in unescaped, because it is markup.
    return QLatin1String(
               "<!DOCTYPE html>\n"
               "<html>\n"
               "<head>\n"
               "<meta name=\"viewport\" content=\"width=640, initial-scale=1\">\n"
               "<style>\n"
               "html, body { margin: 0; padding: 0; width: 640px; min-height: 720px; background: white; overflow: hidden; "
               "font-family: -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", sans-serif; }\n"
               "body { display: flex; align-items: flex-start; justify-content: center; box-sizing: border-box; padding: 16px; }\n"
               "blockquote, iframe { max-width: 608px !important; min-width: 0 !important; }\n"
               "</style>\n"
               "</head>\n"
               "<body>\n  ")
        + fragment + QLatin1String("\n</body>\n</html>");
}

QCoro::Task<std::optional<QImage>> LinkSnapshotRenderer::snapshot(QUrl url)
{
    // Addresses go on standard input: any user of the machine may read a command line.
    const QStringList arguments { QLatin1String("--url"), QLatin1String("-") };
    co_return co_await render(arguments, url.toEncoded() + '\n', pageSize);
}

QCoro::Task<std::optional<QImage>> LinkSnapshotRenderer::snapshotHTML(QString html, std::optional<QUrl> baseURL)
{
    QStringList arguments { QStringLiteral("--html") };
    QByteArray input;
    if (baseURL) {
        arguments << QStringLiteral("--base-url") << QStringLiteral("-");
        // The base address takes the first input line and the document follows. Without a base
        // there is no such line, and the missing `--base-url` argument tells the helper so.
        input = baseURL->toEncoded() + '\n';
    }
    co_return co_await render(arguments, input + embedDocument(html).toUtf8(), embedSize);
}

QCoro::Task<std::optional<QImage>> LinkSnapshotRenderer::render(QStringList arguments, QByteArray input, QSize size)
{
    if (!isAvailable())
        co_return std::nullopt;
    // The slot must be a named variable: it is held until the coroutine ends, decoding included,
    // and every return below releases it.
    const RenderingGate::Slot slot = co_await gate().acquire();

    arguments << QStringLiteral("--width") << QString::number(size.width())
              << QStringLiteral("--height") << QString::number(size.height())
              << QStringLiteral("--request-timeout") << QString::number(m_timings.requestTimeoutMs)
              << QStringLiteral("--watchdog") << QString::number(m_timings.watchdogMs)
              << QStringLiteral("--settle-delay") << QString::number(m_timings.settleDelayMs);
    for (const NetworkPolicy::Exemption& exemption : m_exemptions)
        arguments << QStringLiteral("--allow") << endpointText(exemption);
    // The web engine refuses to run its sandbox as root; nothing else turns it off.
    if (geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");

    QProcess process;
    // Starts from this program's own environment, so the helper keeps settings such as the locale
    // and the search path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    // Output is read only after the exit, so the bytes available are all that has arrived so far.
    // A killed helper does not exit normally, and the exit check below turns that into none.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&process] {
        if (process.bytesAvailable() > maximumOutputBytes)
            process.kill();
    });
    process.start(m_helperPath, arguments);
    const bool started = co_await qCoro(process).waitForStarted(std::chrono::milliseconds(m_timings.startAllowanceMs));
    if (!started) {
        qCWarning(lcSnapshots) << "The snapshot helper did not start:" << process.errorString();
        co_return std::nullopt;
    }
    process.write(input);
    // Marks the end of the input; a helper that reads to the end would otherwise wait until the
    // time limit.
    process.closeWriteChannel();
    // With the default timings this is 8000 + 10000 ms, 18 seconds, which leaves the helper's own
    // watchdog time to act first.
    const auto limit = std::chrono::milliseconds(m_timings.watchdogMs + m_timings.startAllowanceMs);
    const bool finished = co_await qCoro(process).waitForFinished(limit);
    if (!finished) {
        qCWarning(lcSnapshots) << "The snapshot helper overran its time and was stopped";
        process.kill();
        // Waits for the killed process here without blocking the thread, since the destructor of a
        // QProcess still running blocks until it has ended.
        co_await qCoro(process).waitForFinished(std::chrono::milliseconds(2000));
        co_return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    const QByteArray png = process.readAllStandardOutput();
    // The lambda holds its own reference to the bytes. Data that is not a PNG leaves the image
    // null, which is checked after the wait.
    QFuture<QImage> decoding = QtConcurrent::run([png] {
        QImage decoded;
        decoded.loadFromData(png, "PNG");
        return decoded;
    });
    QImage image = co_await decoding;
    if (image.isNull() || !isUsefulSnapshot(image))
        co_return std::nullopt;
    co_return image;
}

bool isUsefulSnapshot(const QImage& snapshot)
{
    if (snapshot.isNull())
        return false;
    constexpr int width = 48;
    constexpr int height = 36;
    QImage sample(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (sample.isNull())
        return false;
    // A new QImage has undefined pixels, and transparent parts of the snapshot would let them show
    // through.
    sample.fill(Qt::transparent);
    {
        QPainter painter(&sample);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(0, 0, width, height), snapshot);
    }

    int counted = 0, dark = 0, bright = 0, colourful = 0;
    double sum = 0, sumOfSquares = 0;
    for (int y = 0; y < height; ++y) {
        const uchar* row = sample.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const uchar* pixel = row + x * 4;
            // Alpha 63 (0.247) is skipped and 64 (0.251) counts.
            if (pixel[3] / 255.0 <= 0.25)
                continue;
            const double r = pixel[0] / 255.0, g = pixel[1] / 255.0, b = pixel[2] / 255.0;
            const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            ++counted;
            dark += luminance < 0.045;
            bright += luminance > 0.965;
            colourful += std::max({ r, g, b }) - std::min({ r, g, b }) > 0.16;
            sum += luminance;
            sumOfSquares += luminance * luminance;
        }
    }
    const double n = counted;
    // Of 1728 sample pixels at least 865 must count. This also keeps the divisions by n below away
    // from zero.
    if (counted <= width * height / 2)
        return false;
    const double mean = sum / n;
    // Rounding can push the difference slightly below zero for a flat picture.
    const double variance = std::max(0.0, sumOfSquares / n - mean * mean);
    // Both tests are needed to keep sparse text: 97% white with 3% black has a variance near 0.97
    // * 0.03 = 0.029 and passes, while plain white has 0 and fails.
    if (bright > 0.96 * n && variance < 0.006)
        return false;
    // With all 1728 pixels counted, this takes at least 1521 dark ones and at most 51 colourful
    // ones.
    if (dark > 0.88 * n && colourful < 0.03 * n)
        return false;
    if (variance < 0.0015)
        return colourful >= 0.02 * n;
    return true;
}

} // namespace vorlen
