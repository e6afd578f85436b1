/*
 * Checks what a drag of one clip offers: the MIME data made from a payload, the image files
 * written to the runtime folder, and how those files go away again. Four tests call the static
 * functions of ClipDragModifier with one fixed clip ID; the other two build a modifier object from
 * callbacks and check their order and a whole drag run. Tests that write files set up a TempHome
 * first and keep it alive while they look into AppPaths::runtimeDirectory(). The helper functions
 * find drag files by a name pattern that holds the clip ID, so leftovers of an earlier step would
 * be counted unless they are removed first.
 */
#include "capture/ClipDragModifier.h"

#include "platform/AppPaths.h"
#include "platform/Uuid.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>

#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::LogCapture;

namespace {

// Spelled in capitals, the same spelling the tests below expect back as bytes under the clip-id
// format.
const QUuid clipID = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

// Gives a 40 x 30 image in one colour. It must return the same bytes on each call with the same
// format, because a test below compares a drag's TIFF data with a second call. A format for which
// Qt has no writer gives an empty array, so the TIFF cases need Qt's TIFF plugin.
QByteArray encoded(const char* format)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pdfBytes()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("page"));
    // Ending the painter makes QPdfWriter finish the document; a copy of the bytes taken earlier
    // would lack the end of the PDF.
    painter.end();
    return bytes;
}

// The files this clip's drags left in the runtime folder.
QStringList dragFiles()
{
    // Folders and the files of other clips do not match. The names come back without their folder,
    // so callers join them to runtimeDirectory() before they open or remove one.
    return QDir(AppPaths::runtimeDirectory())
        .entryList({ QStringLiteral("vorlen-") + uuidString(clipID) + QStringLiteral("-*") }, QDir::Files, QDir::Name);
}

// The list is complete before the first removal, so deleting files does not disturb the loop. A
// file that cannot be removed is passed over.
void removeDragFiles()
{
    for (const QString& name : dragFiles())
        QFile::remove(QDir(AppPaths::runtimeDirectory()).filePath(name));
}

} // namespace

TEST(ClipDragModifierTest, EveryDragCarriesTheClipIdentifierAndTheFormsOfItsPayload)
{
    struct Case {
        const char* what;
        ClipDragPayload payload;
        QStringList formats;
        QList<QUrl> urls;
        QString text;
    };
    const QUrl web(QStringLiteral("https://example.org/a?b=c"));
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/home/u/report.pdf"));
    // A web link offers its address as plain text too, while a file URL is offered as a URL list
    // alone, whether it came through file() or url().
    const std::vector<Case> cases {
        { "text", ClipDragPayload::text(QStringLiteral("Grüße")),
            { QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8") }, {}, QStringLiteral("Grüße") },
        { "a web link", ClipDragPayload::url(web), { QStringLiteral("text/uri-list"), QStringLiteral("text/plain") }, { web },
            QStringLiteral("https://example.org/a?b=c") },
        { "a file", ClipDragPayload::file(file), { QStringLiteral("text/uri-list") }, { file }, QString() },
        { "several files", ClipDragPayload::files({ file, QUrl::fromLocalFile(QStringLiteral("/home/u/b c.txt")) }),
            { QStringLiteral("text/uri-list") }, { file, QUrl::fromLocalFile(QStringLiteral("/home/u/b c.txt")) }, QString() },
        { "a file URL in the link case is still a file", ClipDragPayload::url(file), { QStringLiteral("text/uri-list") }, { file }, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto data = ClipDragModifier::mimeData(clipID, c.payload);
        QStringList expected = c.formats;
        // Added here and not in the table, because the drag must carry it whatever the payload is.
        expected.append(QStringLiteral("com.kelmora.Tamrix.clip-id"));
        QStringList formats = data->formats();
        // The order of the formats does not matter, so both lists are sorted. Comparing whole
        // lists also catches a format that should not be there.
        formats.sort();
        expected.sort();
        EXPECT_EQ(formats, expected);
        EXPECT_EQ(data->data(QStringLiteral("com.kelmora.Tamrix.clip-id")), QByteArray("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        EXPECT_EQ(data->urls(), c.urls);
        // An empty text in the table means there is nothing to compare, not that text() must be
        // empty: QMimeData can make text out of the URLs when no plain text is set.
        if (!c.text.isEmpty())
            EXPECT_EQ(data->text(), c.text);
        if (c.formats.contains(QStringLiteral("text/plain;charset=utf-8")))
            EXPECT_EQ(data->data(QStringLiteral("text/plain;charset=utf-8")), c.text.toUtf8());
    }
}

TEST(ClipDragModifierTest, ADraggedImageIsAPngFileBesideAFileOfItsOwnFormatNamedForItsBytes)
{
    const test::TempHome home;
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList extensions; // of the files written, sorted
        QString originalType; // the payload's own MIME data, when not PNG
    };
    // PNG bytes give one file, since the original is already the PNG. TIFF and SVG give two, the
    // original and a PNG made from it. The PDF gives just its own file, because no PNG is made
    // from it.
    const std::vector<Case> cases {
        { "PNG", encoded("PNG"), { QStringLiteral("png") }, QString() },
        { "TIFF", encoded("TIFF"), { QStringLiteral("png"), QStringLiteral("tiff") }, QStringLiteral("image/tiff") },
        { "PDF, which is no image Qt reads", pdfBytes(), { QStringLiteral("pdf") }, QStringLiteral("application/pdf") },
        { "SVG", QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></svg>"),
            { QStringLiteral("png"), QStringLiteral("svg") }, QStringLiteral("image/svg+xml") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one folder and one clip ID, so the files of the case before would
        // otherwise be counted here.
        removeDragFiles();
        const auto data = ClipDragModifier::mimeData(clipID, ClipDragPayload::image(c.bytes));
        EXPECT_EQ(data->data(QStringLiteral("com.kelmora.Tamrix.clip-id")), QByteArray("0F8FAD5B-D9CB-469F-A165-70867728950E"));

        const QStringList files = dragFiles();
        QStringList extensions;
        QSet<QString> stems;
        for (const QString& name : files) {
            const QFileInfo info(name);
            extensions.append(info.suffix());
            // completeBaseName() cuts at the last dot, so a.png and a.tiff both give the stem a,
            // and the set ends up with one entry.
            stems.insert(info.completeBaseName());
            QFile file(QDir(AppPaths::runtimeDirectory()).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Every file holds what its name says.
            EXPECT_EQ(ClipDragModifier::imageFileExtension(file.readAll()), info.suffix()) << name.toStdString();
        }
        extensions.sort();
        EXPECT_EQ(extensions, c.extensions);
        EXPECT_EQ(stems.size(), 1) << "both files share one stem";

        // One file is offered for dropping: the PNG when there is one.
        ASSERT_EQ(data->urls().size(), 1);
        // first() needs a list that is not empty, which the ASSERT above has made sure of.
        const QString dropped = data->urls().first().toLocalFile();
        EXPECT_TRUE(QFileInfo::exists(dropped));
        // For the PDF case there is no png in the list, so its single extension, pdf, is expected.
        EXPECT_EQ(QFileInfo(dropped).suffix(), c.extensions.contains(QStringLiteral("png")) ? QStringLiteral("png") : c.extensions.first());
        if (c.extensions.contains(QStringLiteral("png")))
            EXPECT_FALSE(QImage::fromData(data->data(QStringLiteral("image/png")), "PNG").isNull());
        if (!c.originalType.isEmpty())
            EXPECT_EQ(data->data(c.originalType), c.bytes);
    }

    // A second drag of the same card writes new files.
    removeDragFiles();
    // Each drag writes a PNG and a TIFF, so two drags leave 2 x 2 = 4 files. Names built from the
    // clip ID alone would be reused and leave 2. The returned data is dropped at once, yet the
    // files must still be there.
    ClipDragModifier::mimeData(clipID, ClipDragPayload::image(encoded("TIFF")));
    ClipDragModifier::mimeData(clipID, ClipDragPayload::image(encoded("TIFF")));
    EXPECT_EQ(dragFiles().size(), 4);
    removeDragFiles();
}

TEST(ClipDragModifierTest, AnImageFileThatCannotBeWrittenIsLeftOutOfTheDragAndTheLogSaysWhy)
{
    {
        // The inner block ends this home before the second one below is made, so the two do not
        // overlap.
        const test::TempHome home;
        // Something else already holds the name.
        ASSERT_TRUE(QDir(AppPaths::runtimeDirectory()).mkpath(QStringLiteral("taken.png")));
        LogCapture log;
        // A folder now stands under the name, and a folder cannot be opened as a file for writing,
        // not even by a user to whom file permissions do not apply.
        EXPECT_EQ(ClipDragModifier::writeTemporaryImageFile(clipID, encoded("PNG"), QStringLiteral("png"),
                      QStringLiteral("taken.png")),
            std::nullopt);
        EXPECT_TRUE(log.contains(QStringLiteral("could not be written to")));
        // The name can be the clip's own file name; the log keeps nothing of a clip.
        EXPECT_FALSE(log.contains(QStringLiteral("taken")));
        QDir(AppPaths::runtimeDirectory()).rmdir(QStringLiteral("taken.png"));
    }

    // No temporary folder at all: the drag still carries the image, but no file.
    test::TempHome home;
    // An ordinary file takes the place where the runtime folder is expected, so no folder can be
    // made there.
    QFile blocker(home.filePath(QStringLiteral("runtime")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    const auto data = ClipDragModifier::mimeData(clipID, ClipDragPayload::image(encoded("TIFF")));
    EXPECT_TRUE(data->urls().isEmpty());
    // urls() would also be empty for a list without entries; the format itself must be missing.
    EXPECT_FALSE(data->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_FALSE(QImage::fromData(data->data(QStringLiteral("image/png")), "PNG").isNull());
    EXPECT_EQ(data->data(QStringLiteral("image/tiff")), encoded("TIFF"));
    EXPECT_TRUE(log.contains(QStringLiteral("is left out")));
}

TEST(ClipDragModifierTest, TheOwnerHearsOfTheDragBeforeThePayloadIsBuiltOncePerDrag)
{
    QStringList calls;
    // The lambdas hold a reference to calls, so calls is declared before the modifier and outlives
    // it.
    const ClipDragModifier modifier(
        clipID,
        [&] {
            calls.append(QStringLiteral("payload"));
            return ClipDragPayload::text(QStringLiteral("x"));
        },
        [&] { calls.append(QStringLiteral("started")); }, [] { return ClipDragPreview {}; });
    const auto first = modifier.makeItemProvider();
    const auto second = modifier.makeItemProvider();
    // Two providers give four entries: the payload is built anew for each, and the owner hears of
    // the start first both times.
    EXPECT_EQ(calls, (QStringList { "started", "payload", "started", "payload" }));
    EXPECT_EQ(first->text(), QStringLiteral("x"));
}

TEST(ClipDragModifierTest, DragFilesAreTheProgramsOwnPrivateAndKnownToBeRemoved)
{
    const test::TempHome home;
    const auto data = ClipDragModifier::mimeData(clipID, ClipDragPayload::image(encoded("TIFF")));
    // This version reads full paths from the MIME data, unlike the helper above with the same
    // name, which lists bare names in the folder. It knows both files, though just one is offered
    // as a URL.
    const QStringList files = ClipDragModifier::dragFiles(*data);
    ASSERT_EQ(files.size(), 2);
    for (const QString& path : files) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.exists()) << path.toStdString();
        EXPECT_EQ(info.absolutePath(), QDir(AppPaths::runtimeDirectory()).absolutePath());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("vorlen-"))) << path.toStdString();
    }
    // With these bits masked, folder mode 0700 gives 0 and passes, while 0750 fails on ReadGroup.
    EXPECT_EQ(QFileInfo(AppPaths::runtimeDirectory()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(ClipDragModifier::dragFiles(*ClipDragModifier::mimeData(clipID, ClipDragPayload::text("x"))).isEmpty());

    // A run that ended mid-drag left them; the next start removes them and nothing else.
    QFile other(QDir(AppPaths::runtimeDirectory()).filePath(QStringLiteral("kept.txt")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // kept.txt lacks the vorlen- prefix that the drag files were shown to have, so it must
    // survive.
    ClipDragModifier::removeLeftoverDragFiles();
    for (const QString& path : files)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_TRUE(other.exists());
}

TEST(ClipDragModifierTest, ADragThatNobodyTookLeavesNoFileBehind)
{
    const test::TempHome home;
    QWidget source;
    const ClipDragModifier modifier(
        clipID, [] { return ClipDragPayload::image(encoded("TIFF")); }, [] {}, [] { return ClipDragPreview {}; });
    // Escape ends the drag at once where the platform runs one.
    QTimer::singleShot(50, &source, [&source] {
        // sendEvent() delivers the event before it returns and does not take ownership, so the
        // event can live on the stack.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&source, &escape);
    });
    // startDrag() may run until the drag is over, so the timer has to be set before this call. If
    // the drag ends sooner, the timer is dropped together with source, its context object.
    EXPECT_EQ(modifier.startDrag(&source), Qt::IgnoreAction);
    // The pattern has no clip ID, so a file left for another clip would be found too.
    EXPECT_TRUE(QDir(AppPaths::runtimeDirectory()).entryList({ QStringLiteral("vorlen-*") }, QDir::Files).isEmpty());
}
