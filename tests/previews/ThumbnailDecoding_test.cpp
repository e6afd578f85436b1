#include "platform/RegularFile.h"
#include "previews/ThumbnailDecoding.h"
#include "support/SampleDocuments.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

const QString eogCopy = QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/eog-copy-image/");
const QString videos = QStringLiteral(VORLEN_SOURCE_DIR "/tests/previews/fixtures/");

std::optional<QImage> offGuiThread(const std::function<std::optional<QImage>()>& decode)
{
    std::optional<QImage> image;
    runOffGuiThread([&] { image = decode(); });
    return image;
}

std::optional<QImage> decodedOffGuiThread(const QByteArray& bytes)
{
    return offGuiThread([&] { return decodeThumbnail(bytes, 448); });
}

std::optional<QImage> offGuiThread(std::optional<QImage> (*decoder)(const QString&, int), const QString& path)
{
    return offGuiThread([&] { return decoder(path, 448); });
}

QRgb centre(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

TEST(ThumbnailDecoding, ImagesFromRealCopiesAndLargeEncodings)
{
    struct Case {
        const char* label;
        QByteArray bytes;
        QSize expected;
    };
    const Case cases[] = {
        // Copies from an image viewer: small images keep their size.
        { "eog PNG", readFileBytes(eogCopy + "image__png.bin"), QSize(96, 64) },
        { "eog JPEG", readFileBytes(eogCopy + "image__jpeg.bin"), QSize(96, 64) },
        { "eog TIFF", readFileBytes(eogCopy + "image__tiff.bin"), QSize(96, 64) },
        { "eog BMP", readFileBytes(eogCopy + "image__bmp.bin"), QSize(96, 64) },
        { "eog WebP", readFileBytes(eogCopy + "image__webp.bin"), QSize(96, 64) },
        { "browser PNG", readFileBytes(QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/chromium-copy-image/image__png.bin")),
            QSize(96, 64) },
        // Large ones come back at most 448 pixels on the longer side.
        { "2000 x 2000 PNG", encodedImage(samplePicture(2000, 2000), "png"), QSize(448, 448) },
        { "4000 x 3000 JPEG", encodedImage(samplePicture(4000, 3000), "jpeg", 85), QSize(448, 336) },
        { "1000 x 500 TIFF", encodedImage(samplePicture(1000, 500), "tiff"), QSize(448, 224) },
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.label;
        const std::optional<QImage> image = decodedOffGuiThread(c.bytes);
        ASSERT_TRUE(image) << c.label;
        EXPECT_EQ(image->size(), c.expected) << c.label;
        EXPECT_EQ(image->depth(), 32) << c.label;
    }
    // The scaled picture is the picture: its dark quarter is still top left.
    const std::optional<QImage> large = decodedOffGuiThread(encodedImage(samplePicture(4000, 3000), "jpeg", 85));
    EXPECT_TRUE(isNear(large->pixel(40, 40), QColor(0x20, 0x20, 0x20)));
    EXPECT_FALSE(isNear(large->pixel(400, 300), QColor(0x20, 0x20, 0x20)));
}

TEST(ThumbnailDecoding, PdfFirstPageFitsTheSquare)
{
    const QByteArray letter = samplePdf(QSizeF(612, 792), QColor(0xd0, 0x20, 0x20));
    for (const std::optional<QImage>& image :
        { decodedOffGuiThread(letter), offGuiThread([&] { return pdfThumbnail(letter, 448); }) }) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(346, 448)); // floor(612 * 448 / 792)
        EXPECT_TRUE(isNear(centre(*image), QColor(0xd0, 0x20, 0x20), 8));
    }

    // From a file too, whatever the case of its extension; fileThumbnail hands PDFs on.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Report.PDF"));
    ASSERT_TRUE(writeFileBytes(path, samplePdf(QSizeF(800, 400), Qt::blue)));
    const std::optional<QImage> page = offGuiThread(&fileThumbnail, path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), QSize(448, 224));
    EXPECT_EQ(offGuiThread(&pdfFileThumbnail, path)->size(), QSize(448, 224));
}

TEST(ThumbnailDecoding, SvgIsDrawnAtTheThumbnailSizeWhateverItDeclares)
{
    struct Case {
        const char* label;
        QByteArray svg;
        QSize expected;
    };
    const Case cases[] = {
        // 100000 x 100000 would be a 40 GB bitmap; only 448 x 448 is ever made.
        { "huge declared size", sampleSvg("100000", "100000", 10, 10), QSize(448, 448) },
        { "small declared size", sampleSvg("20", "10", 20, 10), QSize(448, 224) },
        { "view box only", sampleSvg("", "", 30, 60), QSize(224, 448) },
    };
    for (const Case& c : cases) {
        const std::optional<QImage> image = decodedOffGuiThread(c.svg);
        ASSERT_TRUE(image) << c.label;
        EXPECT_EQ(image->size(), c.expected) << c.label;
        EXPECT_TRUE(isNear(image->pixel(image->width() / 2, image->height() / 4), Qt::red, 8)) << c.label;
        EXPECT_TRUE(isNear(image->pixel(image->width() / 2, image->height() * 3 / 4), Qt::blue, 8)) << c.label;
    }
}

TEST(ThumbnailDecoding, VideoFramesAtTheirTimesAndTurnedUpright)
{
    struct Case {
        const char* file;
        QColor centre;
        QSize size = QSize(48, 48);
    };
    const Case cases[] = {
        // The frame at 0.5 s is the first blue one.
        { "red-then-blue.mp4", Qt::blue },
        // No frame at 0.5 s: the frame at 0 s.
        { "short-green.mp4", QColor(0, 128, 0) },
        // WebM and Matroska as well as the MPEG-4 family.
        { "blue.webm", Qt::blue },
        { "yellow.mkv", Qt::yellow },
        // Pictures narrower than the scaler's vector blocks: it writes whole
        // blocks, which once ran up to 60 bytes past a picture 1 or 2 pixels
        // wide. A scaler that wrote past the room it is given would have its
        // frame dropped, which fails here.
        { "one-pixel-wide.mkv", Qt::yellow, QSize(1, 64) },
        { "two-by-two.mp4", Qt::blue, QSize(2, 2) },
        // Stored 64 wide, each pixel 1/32 as wide as it is tall.
        { "narrow-pixels.mp4", Qt::red, QSize(2, 64) },
    };
    for (const Case& c : cases) {
        const std::optional<QImage> frame = offGuiThread(&videoThumbnail, videos + QLatin1String(c.file));
        ASSERT_TRUE(frame) << c.file;
        EXPECT_EQ(frame->size(), c.size) << c.file;
        EXPECT_TRUE(isNear(centre(*frame), c.centre)) << c.file;
    }

    // Stored 64 x 32 with red on the left, shown a quarter turn clockwise.
    QTemporaryDir dir;
    const QString upperCase = dir.filePath(QStringLiteral("Holiday.MOV"));
    ASSERT_TRUE(QFile::copy(videos + "quarter-turn.mp4", upperCase));
    const std::optional<QImage> turned = offGuiThread(&videoThumbnail, upperCase);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), QSize(32, 64));
    EXPECT_TRUE(isNear(turned->pixel(16, 12), Qt::red));
    EXPECT_TRUE(isNear(turned->pixel(16, 52), Qt::blue));

    // Only the video extensions are asked for a frame.
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(QFile::copy(videos + "red-then-blue.mp4", text));
    EXPECT_FALSE(offGuiThread(&videoThumbnail, text));
}

TEST(ThumbnailDecoding, DamagedBytesGiveNothing)
{
    const QByteArray png = encodedImage(samplePicture(300, 200), "png");
    const QByteArray pdf = samplePdf(QSizeF(200, 200), Qt::red);
    const std::pair<const char*, QByteArray> cases[] = {
        { "empty", QByteArray() },
        { "text", QByteArray("not an image at all") },
        { "PNG header only", png.left(60) },
        { "PDF signature and noise", QByteArray("%PDF-1.7\n") + QByteArray(400, '\x9c') },
        { "PDF cut in half", pdf.left(pdf.size() / 2) },
        { "page tree that contains itself",
            handmadePdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>" }) },
        { "page of zero width",
            handmadePdf({ "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 300] >>" }) },
        { "SVG that never closes", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"><rect") },
        { "PNG header claiming 60000 x 60000",
            readFileBytes(QStringLiteral(VORLEN_SOURCE_DIR "/tests/model/fixtures/huge-dimensions.png")) },
    };
    for (const auto& [label, bytes] : cases)
        EXPECT_FALSE(decodedOffGuiThread(bytes)) << label;

    // A PNG cut short decodes to at most what arrived, never to garbage sizes.
    if (const std::optional<QImage> partial = decodedOffGuiThread(png.left(png.size() / 2)))
        EXPECT_EQ(partial->size(), QSize(300, 200));
}

// A manifest or playlist is a container to libav too, found by its content
// whatever the file is called, and it would fetch the URLs it lists (libav 5.1
// still probes DASH so; it already refuses HLS without a playlist's name).
TEST(ThumbnailDecoding, AManifestUnderAVideoNameConnectsNowhereAndGivesNothing)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(listener.serverPort());
    const QByteArray dash = R"(<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT2S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <BaseURL>)" + origin + R"(/</BaseURL>
  <Period start="PT0S">
    <AdaptationSet mimeType="video/mp4" contentType="video">
      <Representation id="1" bandwidth="100000" codecs="avc1.42c00d" width="48" height="48">
        <SegmentTemplate initialization="init.mp4" media="segment-$Number$.m4s" startNumber="1" duration="1" timescale="1"/>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)";
    const QByteArray hls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + origin
        + "/segment-1.ts\n#EXT-X-ENDLIST\n";
    const std::pair<const char*, QByteArray> cases[] = {
        { "dash.mp4", dash },
        { "dash.webm", dash },
        { "playlist.mkv", hls },
        { "playlist.mov", hls },
    };
    QTemporaryDir dir;
    for (const auto& [name, bytes] : cases) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(writeFileBytes(path, bytes));
        EXPECT_FALSE(offGuiThread(&videoThumbnail, path)) << name;
        // Accepted or still queued by the kernel.
        EXPECT_FALSE(listener.hasPendingConnections() || listener.waitForNewConnection(0)) << name << " reached the listener";
        while (QTcpSocket* socket = listener.nextPendingConnection())
            delete socket;
    }
}

TEST(ThumbnailDecoding, FilesThatAreNotRegularFilesAreNeverOpened)
{
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    // Reading a FIFO with no writer would block the worker for good.
    for (const char* name : { "pipe.png", "pipe.pdf", "pipe.mp4", "pipe.svg" })
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path("zero.png")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
    ASSERT_TRUE(writeFileBytes(path("broken.mp4"), readFileBytes(videos + "red-then-blue.mp4").left(600)));
    ASSERT_TRUE(writeFileBytes(path("noise.mp4"), QByteArray(5000, '\x47')));

    for (const char* name : { "pipe.png", "zero.png", "folder.png", "missing.png" })
        EXPECT_FALSE(offGuiThread(&fileThumbnail, path(name))) << name;
    EXPECT_FALSE(offGuiThread(&pdfFileThumbnail, path("pipe.pdf")));
    for (const char* name : { "pipe.mp4", "broken.mp4", "noise.mp4", "missing.mp4" })
        EXPECT_FALSE(offGuiThread(&videoThumbnail, path(name))) << name;
    EXPECT_FALSE(readRegularFile(path("pipe.svg"), 1024));
    EXPECT_FALSE(readRegularFile(path("zero.png"), 1024));

    // A regular file over the cap is not read at all.
    ASSERT_TRUE(writeFileBytes(path("big.svg"), QByteArray(2048, ' ')));
    EXPECT_FALSE(readRegularFile(path("big.svg"), 1024));
    EXPECT_EQ(readRegularFile(path("big.svg"), 4096)->size(), 2048);
}

TEST(ThumbnailDecoding, IconSizedImages)
{
    const std::pair<QSize, bool> cases[] = {
        { QSize(179, 179), true },
        { QSize(180, 180), false },
        { QSize(100, 200), false }, // aspect 0.5
        { QSize(200, 150), true },
        { QSize(16, 16), true },
        { QSize(600, 315), false },
        { QSize(150, 150), true },
    };
    for (const auto& [size, expected] : cases)
        EXPECT_EQ(isIconSizedImage(QImage(size, QImage::Format_RGB32)), expected) << size.width() << "x" << size.height();
}

#ifndef QT_NO_DEBUG
TEST(ThumbnailDecodingDeathTest, DecodersStopOnTheGuiThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QByteArray png = encodedImage(samplePicture(20, 20), "png");
    EXPECT_DEATH(decodeThumbnail(png, 448), "GUI thread");
    EXPECT_DEATH(videoThumbnail(videos + "red-then-blue.mp4", 448), "GUI thread");
}
#endif

} // namespace
