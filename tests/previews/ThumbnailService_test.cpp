/*
 * Checks the thumbnail service against a real store and vault: warming clips, reading previews and
 * drag payloads, sending change notices and shrinking caches. Tests capture clips, start a warm,
 * and let the harness move the manual clock while the worker and event loop run; the results are
 * then read through the service's queries and its cache tables. Time matters in two places: a
 * prewarm waits before it works, and change notices are gathered for 0.1 s. Cache tables are also
 * filled by hand where a test needs a state that a warm would not leave.
 */
#include "ThumbnailHarness.h"

#include "platform/PasteboardTypes.h"
#include "store/ClipDeletion.h"
#include "support/SampleDocuments.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

using Role = ClipRepresentationRole;

// The folder strings are joined from build definitions at compile time. They end in a slash
// because file names are appended to them directly.
const QString eogCopyFolder = QStringLiteral(VORLEN_FIXTURES_DIR "/clipboard/eog-copy-image/");
const QString videoFixtures = QStringLiteral(VORLEN_SOURCE_DIR "/tests/previews/fixtures/");

// A missing image gives the invalid default size, so two missing images compare as equal and a
// missing one differs from any real size.
QSize imageSize(const std::optional<QImage>& image)
{
    return image ? image->size() : QSize();
}

// Stored previews are told apart by their type identifier. The role would not do, because a
// preview has the same PNG role as copied image data.
QList<ClipRepresentation> previewRepresentations(const ClipItem& clip)
{
    QList<ClipRepresentation> found;
    for (const ClipRepresentation& representation : clip.representations())
        if (representation.typeIdentifier == PasteboardType::previewImage)
            found.append(representation);
    return found;
}

// No warm runs here. The test edits the cache tables directly and checks how the state is derived
// from them.
TEST(ThumbnailService, PreviewStateReadsTheCaches)
{
    ThumbnailHarness h;
    // The bytes cannot be decoded, which does not matter: the state depends on the clip having an
    // image representation, not on its content.
    const ClipItemPtr image = h.addClip(ClipKind::image, { { Role::png, QByteArray("not really a png") } });
    const ClipItemPtr text = h.addClip(ClipKind::text, { { Role::plainText, "hello" } });
    ThumbnailCaches& caches = h.service->caches();
    // A card reads everything at once; it must see what each query sees.
    const auto cardReadsAsQueries = [&](const ClipItemPtr& clip) {
        const ClipDisplayData data = h.service->displayData(*clip);
        EXPECT_EQ(data.previewState, h.service->thumbnailState(*clip));
        EXPECT_EQ(imageSize(data.thumbnail), imageSize(h.service->cachedImage(*clip)));
        EXPECT_EQ(data.textPreview, h.service->textPreview(*clip));
        EXPECT_EQ(data.textCharacterCount, h.service->textCharacterCount(*clip));
        EXPECT_EQ(data.fileURL, h.service->fileURL(*clip));
    };

    // Nothing is cached and nothing is marked missing, so the answer is that a preview may still
    // come.
    EXPECT_EQ(h.service->thumbnailState(*image), ClipPreviewState::loading);
    cardReadsAsQueries(image);
    // Both ids get the same missing mark, yet the outcome differs: the image clip keeps loading
    // and the text clip becomes unavailable.
    caches.missingImageIDs += { image->id(), text->id() };
    // An image clip with image data is never given up on.
    EXPECT_EQ(h.service->thumbnailState(*image), ClipPreviewState::loading);
    EXPECT_EQ(h.service->thumbnailState(*text), ClipPreviewState::unavailable);
    cardReadsAsQueries(image);
    cardReadsAsQueries(text);
    // The text clip's id is still in the missing set, so this shows that a cached image outranks
    // the missing mark.
    caches.imageCache.insert(text->id(), QImage(4, 4, QImage::Format_RGB32));
    caches.textPreviewCache.insert(text->id(), TextPreview { QStringLiteral("hello"), 5 });
    EXPECT_EQ(h.service->thumbnailState(*text), ClipPreviewState::ready);
    EXPECT_TRUE(h.service->cachedImage(*text));
    EXPECT_FALSE(h.service->cachedImage(*image));
    cardReadsAsQueries(text);
}

// A burst is timed from its first request, and later requests join it without moving the deadline.
// The first comes at 0 s and two more at 0.05 s; nothing is sent at 0.099 s and the notice is out
// at 0.101 s. A delay restarted by each request would have lasted until 0.15 s.
TEST(ThumbnailService, ChangesAreAnnouncedOncePerBurstAndAtOnceWhenCutShort)
{
    ThumbnailHarness h;
    // The first signal is sent once per burst, the second once for each clip in it.
    QSignalSpy notices(h.service.get(), &ThumbnailService::changed);
    QSignalSpy clips(h.service.get(), &ThumbnailService::thumbnailChanged);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    h.service->scheduleChangeNotification(first);
    h.clock.advance(0.05);
    h.service->scheduleChangeNotification(second);
    h.service->scheduleChangeNotification(first);
    h.clock.advance(0.049);
    EXPECT_EQ(notices.count(), 0);
    EXPECT_EQ(clips.count(), 0);
    h.clock.advance(0.002);
    EXPECT_EQ(notices.count(), 1);
    // Each clip of the burst once, so only its card draws again.
    ASSERT_EQ(clips.count(), 2);
    // The clips are announced in the order they were first asked for, and the repeated request for
    // the first one adds no third signal.
    EXPECT_EQ(clips.at(0).at(0).toUuid(), first);
    EXPECT_EQ(clips.at(1).at(0).toUuid(), second);
    h.clock.advance(1);
    EXPECT_EQ(notices.count(), 1);

    // A purge sends a pending notice now instead of 0.1 s later.
    h.service->scheduleChangeNotification(second);
    // Nothing advances the clock between the request and the checks, so the notice has to leave
    // during the purge itself.
    h.service->purgeCaches({});
    EXPECT_EQ(notices.count(), 2);
    EXPECT_EQ(clips.count(), 3);
    EXPECT_FALSE(h.service->hasPendingChangeNotification());
    // Passing the old deadline must not send the same notice a second time.
    h.clock.advance(1);
    EXPECT_EQ(notices.count(), 2);

    // Memory pressure changes caches without a notice.
    h.pressure.raise(MemoryPressureLevel::critical);
    h.clock.advance(1);
    EXPECT_EQ(notices.count(), 2);
}

TEST(ThumbnailService, RemoteChangesForgetTheChangedClipsAndNotifyAtOnce)
{
    ThumbnailHarness h;
    const ClipItemPtr changed = h.addClip(ClipKind::text, { { Role::plainText, "one" } });
    const ClipItemPtr untouched = h.addClip(ClipKind::text, { { Role::plainText, "two" } });
    // Both previews are made first, so that the loss of one and the survival of the other can be
    // seen below.
    ASSERT_TRUE(h.finish(h.service->prewarmClips({ changed, untouched })));
    ASSERT_TRUE(h.service->textPreview(*changed));

    QSignalSpy notices(h.service.get(), &ThumbnailService::changed);
    QSignalSpy clips(h.service.get(), &ThumbnailService::thumbnailChanged);
    // The store's change callback is invoked directly, as a remote change would do. The clock
    // stays still afterwards, so the notice cannot have come from the 0.1 s delay.
    h.store->onCloudChange({ changed->id() });
    EXPECT_EQ(notices.count(), 1);
    ASSERT_EQ(clips.count(), 1);
    EXPECT_EQ(clips.at(0).at(0).toUuid(), changed->id());
    EXPECT_FALSE(h.service->textPreview(*changed));
    EXPECT_EQ(h.service->textPreview(*untouched), QStringLiteral("two"));
}

// Warms ten clips in one go, covering copied images, files of several types and a folder, and
// compares each thumbnail with the size worked out for its source.
TEST(ThumbnailService, PrewarmMakesAThumbnailForEachKindOfClip)
{
    ThumbnailHarness h;
    QTemporaryDir dir;
    // Writes a file into the temporary directory and returns its path, so a case can create its
    // file and its clip in one expression.
    const auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        EXPECT_TRUE(writeFileBytes(path, bytes));
        return path;
    };
    // The same source, icon included, is given to the first two clips, so the icon cache can be
    // checked for sharing.
    const QByteArray icon = encodedImage(samplePicture(32, 32), "png");
    const SourceApplication viewer { QStringLiteral("org.gnome.eog"), QStringLiteral("Image Viewer"), icon };

    struct Case {
        const char* label;
        ClipItemPtr clip;
        QSize size; // of the thumbnail; empty for a file-type icon
    };
    // Thumbnails fit a box of 448 by 448 and keep their proportions. A 2000 by 1000 picture
    // becomes 448 by 224, and a 612 by 792 page becomes 346 by 448, since 612 × 448 / 792 is about
    // 346. The copied 96 by 64 picture is not enlarged, while the PDF and SVG drawings are scaled
    // up to the box.
    const Case images[] = {
        { "copied PNG", h.addClip(ClipKind::image, { { Role::png, readFileBytes(eogCopyFolder + "image__png.bin") } }, "Image", {}, viewer),
            QSize(96, 64) },
        // The PNG's file is gone; the TIFF beside it is shown.
        { "TIFF behind a missing PNG", [&] {
             const ClipItemPtr clip = h.addClip(ClipKind::image,
                 { { Role::png, readFileBytes(eogCopyFolder + "image__png.bin") }, { Role::tiff, readFileBytes(eogCopyFolder + "image__tiff.bin") } },
                 "Image", {}, viewer);
             // Representations keep the order of the flavours, so the first is the PNG. Its
             // payload is removed before the warm, which must then go on to the TIFF.
             EXPECT_TRUE(h.vault->remove(clip->representations().first().payload.fileName));
             return clip;
         }(),
            QSize(96, 64) },
        { "copied PDF", h.addClip(ClipKind::image, { { Role::pdf, samplePdf(QSizeF(400, 200), Qt::red) } }), QSize(448, 224) },
        { "copied SVG", h.addClip(ClipKind::image, { { Role::svg, sampleSvg("30", "60", 30, 60) } }), QSize(224, 448) },
        { "PNG file", h.addFileClip(file("photo.png", encodedImage(samplePicture(2000, 1000), "png"))), QSize(448, 224) },
        { "PDF file", h.addFileClip(file("paper.pdf", samplePdf(QSizeF(612, 792), Qt::white))), QSize(346, 448) },
        { "SVG file", h.addFileClip(file("drawing.SVG", sampleSvg("100000", "50000", 20, 10))), QSize(448, 224) },
        { "video file", h.addFileClip(file("clip.mov", readFileBytes(videoFixtures + "quarter-turn.mp4"))), QSize(32, 64) },
        { "text file", h.addFileClip(file("notes.txt", "just words")), QSize() },
        { "folder", [&] {
             QDir(dir.path()).mkdir(QStringLiteral("Projects"));
             return h.addFileClip(dir.filePath(QStringLiteral("Projects")));
         }(),
            QSize() },
    };
    ClipItemList clips;
    for (const Case& c : images)
        clips.append(c.clip);
    // One prewarm handles at most twelve clips. A longer list would leave its last cases without a
    // thumbnail and fail for a reason unrelated to them.
    ASSERT_LE(clips.size(), 12);
    QSignalSpy notices(h.service.get(), &ThumbnailService::changed);
    ASSERT_TRUE(h.finish(h.service->prewarmClips(clips)));
    // This moves past the 0.1 s notice delay, after which the ten clips must have caused a single
    // notice.
    h.clock.advance(0.2);
    EXPECT_EQ(notices.count(), 1);

    for (const Case& c : images) {
        // The cached picture is checked along with the state, because the size is what shows that
        // the right source was drawn.
        const std::optional<QImage> image = h.service->cachedImage(*c.clip);
        EXPECT_EQ(h.service->thumbnailState(*c.clip), ClipPreviewState::ready) << c.label;
        ASSERT_TRUE(image) << c.label;
        // A default size is invalid, which marks the cases that expect an icon. Icon sizes depend
        // on the system's theme, so those are held to a square within a range instead of one exact
        // size.
        if (c.size.isValid())
            EXPECT_EQ(image->size(), c.size) << c.label;
        else // the file type's icon
            EXPECT_TRUE(image->width() >= 32 && image->width() <= 256 && image->width() == image->height()) << c.label;
    }
    // A folder and a text file look different.
    EXPECT_NE(*h.service->cachedImage(*images[8].clip), *h.service->cachedImage(*images[9].clip));
    // One source, one icon.
    EXPECT_EQ(imageSize(h.service->sourceIcon(*images[0].clip)), QSize(32, 32));
    // Two clips name the source but the table has one entry, so icons are shared by source and not
    // stored per clip.
    EXPECT_EQ(h.service->caches().sourceIconCache.size(), 1);
    // File clips get their file URL; only real thumbnails are kept in the clip.
    EXPECT_EQ(h.service->fileURL(*images[4].clip), QUrl::fromLocalFile(dir.filePath(QStringLiteral("photo.png"))));
    // The PNG and video files get a stored preview. The text file does not, having just an icon to
    // show, and neither does the copied image, whose own data is already in the clip.
    EXPECT_EQ(previewRepresentations(*images[4].clip).size(), 1);
    EXPECT_EQ(previewRepresentations(*images[7].clip).size(), 1);
    EXPECT_TRUE(previewRepresentations(*images[8].clip).isEmpty());
    EXPECT_TRUE(previewRepresentations(*images[0].clip).isEmpty());
}

// The first warm of a file clip stores its thumbnail in the clip as an extra representation. Later
// warms can then do without the file.
TEST(ThumbnailService, AStoredFilePreviewIsUsedWithoutReadingTheFileAgain)
{
    ThumbnailHarness h;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.png"));
    ASSERT_TRUE(writeFileBytes(path, encodedImage(samplePicture(2000, 1500), "png")));
    const ClipItemPtr clip = h.addFileClip(path);
    ASSERT_TRUE(h.warm(clip));

    const QList<ClipRepresentation> previews = previewRepresentations(*clip);
    ASSERT_EQ(previews.size(), 1);
    EXPECT_EQ(previews.first().role, Role::png);
    const QImage stored = QImage::fromData(h.vault->payloadData(previews.first().payload).value());
    // The vault holds the reduced picture, not the file's full 2000 by 1500: 2000 shrinks to 448,
    // and 1500 by the same factor to 336.
    EXPECT_EQ(stored.size(), QSize(448, 336));

    // The file is gone; the next warm shows the stored preview and stores nothing more.
    ASSERT_TRUE(QFile::remove(path));
    // With everything cached a warm would have nothing to do. Forgetting the clip's cached data
    // forces this one to look for a picture again.
    h.service->invalidateClips({ clip->id() });
    ASSERT_TRUE(h.warm(clip));
    EXPECT_EQ(imageSize(h.service->cachedImage(*clip)), QSize(448, 336));
    // The count stays at one, so drawing from a stored preview does not store another copy of it.
    EXPECT_EQ(previewRepresentations(*clip).size(), 1);

    // Only file clips without a preview get one.
    const ClipItemPtr text = h.addClip(ClipKind::text, { { Role::plainText, "words" } });
    // The picture offered below is larger than the box, so it is the clip's kind or its existing
    // preview that has to turn it away, not the size.
    const ClipItemPtr image = h.addClip(ClipKind::image, { { Role::png, encodedImage(samplePicture(8, 8), "png") } });
    for (const ClipItemPtr& other : { text, image, clip })
        h.service->storePreviewImage(samplePicture(600, 600), other);
    EXPECT_TRUE(previewRepresentations(*text).isEmpty());
    EXPECT_TRUE(previewRepresentations(*image).isEmpty());
    EXPECT_EQ(previewRepresentations(*clip).size(), 1);
}

// Opening a FIFO for reading blocks until something opens it for writing, and nothing here does. A
// worker that opened one would hang, and the wait in the harness would run out after 30 s.
TEST(ThumbnailService, AFileClipNamingAFifoNeverBlocksTheWorker)
{
    ThumbnailHarness h;
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The second FIFO has a video name, so the video path is tried as well as the image path.
    const QString video = dir.filePath(QStringLiteral("stream.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(video).constData(), 0600), 0);
    const ClipItemPtr pipe = h.addFileClip(fifo);
    const ClipItemPtr stream = h.addFileClip(video);
    // This ordinary image is last in the list. Its thumbnail shows that the worker got past both
    // FIFOs.
    const ClipItemPtr after = h.addClip(ClipKind::image, { { Role::png, encodedImage(samplePicture(50, 40), "png") } });

    ASSERT_TRUE(h.finish(h.service->prewarmClips({ pipe, stream, after })));
    // The special files show their type; the clip queued behind them is done.
    EXPECT_EQ(h.service->thumbnailState(*pipe), ClipPreviewState::ready);
    EXPECT_EQ(h.service->thumbnailState(*stream), ClipPreviewState::ready);
    EXPECT_EQ(imageSize(h.service->cachedImage(*after)), QSize(50, 40));
    // The FIFO got a type icon, and icons are not stored in the clip as previews.
    EXPECT_TRUE(previewRepresentations(*pipe).isEmpty());
}

// Covers the cut, the fallback between roles and the character count, which all come from the same
// warm.
TEST(ThumbnailService, TextPreviewsAreCutAfter1200Characters)
{
    ThumbnailHarness h;
    const QString longText = QString(5000, u'x');
    const ClipItemPtr long_ = h.addClip(ClipKind::text, { { Role::plainText, longText.toUtf8() } });
    // Blank plain text falls through to the next role.
    const ClipItemPtr html = h.addClip(ClipKind::richText,
        { { Role::plainText, "   \n " }, { Role::html, "<p>Formatted <b>words</b></p>" } });
    // An image clip has no text to offer, so it stands for the case where no role gives a preview.
    const ClipItemPtr none = h.addClip(ClipKind::image, { { Role::png, encodedImage(samplePicture(8, 8), "png") } });
    ASSERT_TRUE(h.finish(h.service->prewarmClips({ long_, html, none })));
    // Of 5000 characters the first 1200 are kept, and the line break with three dots is added
    // after them, so the result is longer than 1200.
    EXPECT_EQ(h.service->textPreview(*long_), longText.left(1200) + QStringLiteral("\n..."));
    EXPECT_EQ(h.service->textPreview(*html), QStringLiteral("Formatted words"));
    EXPECT_FALSE(h.service->textPreview(*none));
    // The count is the whole text's, however much of it the preview keeps.
    EXPECT_EQ(h.service->textCharacterCount(*long_), 5000);
    // Tags are not counted: "Formatted words" has 9 letters, a space and 5 letters, which makes
    // 15.
    EXPECT_EQ(h.service->textCharacterCount(*html), 15);
    EXPECT_EQ(h.service->textCharacterCount(*none), std::nullopt);
    // The failed lookup is remembered by id, separately from the previews that were found.
    EXPECT_TRUE(h.service->caches().missingTextPreviewIDs.contains(none->id()));
}

TEST(ThumbnailService, LinksWithoutAUsableWebAddressAreUnavailable)
{
    ThumbnailHarness h;
    // This is a valid URL, but its scheme is not one a page can be fetched with.
    const ClipItemPtr mail = h.addClip(ClipKind::link, { { Role::url, "mailto:someone@example.com" } });
    // The title names a web page, but the worker looks only at URL representations.
    const ClipItemPtr titled = h.addClip(ClipKind::link, { { Role::plainText, "see the page" } }, "https://example.com/page");
    // The harness has neither a client nor a renderer here, so no request goes out and the clip
    // stays in its waiting state.
    const ClipItemPtr web = h.addClip(ClipKind::link, { { Role::url, "https://example.com/article" } });
    ASSERT_TRUE(h.finish(h.service->prewarmClips({ mail, titled, web })));
    EXPECT_EQ(h.service->thumbnailState(*mail), ClipPreviewState::unavailable);
    EXPECT_EQ(h.service->thumbnailState(*titled), ClipPreviewState::unavailable);
    // The link query does accept the address in the title, even though the warm has marked the
    // same clip as unavailable. The two answers come from different rules.
    EXPECT_EQ(h.service->linkURL(*titled), QUrl(QStringLiteral("https://example.com/page")));
    // A web page waits for its preview from the web.
    EXPECT_EQ(h.service->thumbnailState(*web), ClipPreviewState::loading);
}

// A prewarm first waits 0.15 s, then trims the missing-id tables and warms the first twelve clips.
// Dropping its handle during the wait must leave the tables as they were.
TEST(ThumbnailService, PrewarmWaitsThenWarmsTwelveAndCancellingInTheWaitDoesNothing)
{
    ThumbnailHarness h;
    ClipItemList clips;
    for (int i = 0; i < 14; ++i)
        clips.append(h.addClip(ClipKind::text, { { Role::plainText, QStringLiteral("clip %1").arg(i).toUtf8() } }));
    ThumbnailCaches& caches = h.service->caches();
    // These 300 unrelated ids exceed the 256 that a trim leaves behind, so their number tells
    // whether the trim has run.
    for (int i = 0; i < 300; ++i)
        caches.missingTextPreviewIDs.insert(QUuid::createUuid());
    // Puts the image cache under its reduced limits, as memory pressure would, so that the return
    // to 96 can be seen.
    caches.imageCache.setLimits(24, ThumbnailCaches::reducedImageCost);
    QSignalSpy notices(h.service.get(), &ThumbnailService::changed);

    TaskHandle cancelled = h.service->prewarmClips(clips);
    EXPECT_EQ(caches.imageCache.countLimit(), 96); // the limits come back at once
    h.clock.advance(0.1);
    // Replacing the handle cancels the task. This happens at 0.1 s, still inside the wait.
    cancelled = TaskHandle();
    // Gives the cancelled task a turn in the event loop, and the clock then moves well past the
    // wait, so anything it was still going to do would show up below.
    QCoreApplication::processEvents();
    h.clock.advance(1);
    EXPECT_EQ(caches.missingTextPreviewIDs.size(), 300); // not even trimmed
    EXPECT_TRUE(caches.textPreviewCache.isEmpty());
    EXPECT_EQ(notices.count(), 0);

    const TaskHandle prewarm = h.service->prewarmClips(clips);
    // This is just short of 0.15 s, so no preview may exist yet.
    h.clock.advance(0.149);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.service->textPreview(*clips.first()));
    // A small step keeps the clock from running through the 0.1 s notice delay while the warm is
    // polled. With larger steps the count of zero below could fail.
    ASSERT_TRUE(h.finish(prewarm, 0.01));
    EXPECT_EQ(notices.count(), 0); // one notice, 0.1 s after the warm
    h.clock.advance(0.1);
    EXPECT_EQ(notices.count(), 1);
    // Of the 14 clips those at index 0 to 11 are warmed; 12 and 13 are left without a preview.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(h.service->textPreview(*clips[i]).has_value(), i < 12) << i;
    EXPECT_EQ(caches.missingTextPreviewIDs.size(), 256);
}

// Calls the warm coroutine directly, without the wait of a prewarm. Its result tells whether the
// warm did any work.
TEST(ThumbnailService, OneWarmAtATimeForAClipAndNoneForDeletedOrComplete)
{
    ThumbnailHarness h;
    const ClipItemPtr clip = h.addClip(ClipKind::image, { { Role::png, encodedImage(samplePicture(900, 900), "png") } });
    // The handles are kept in named variables because letting go of a handle cancels its task.
    auto [firstHandle, first] = TaskContext::make();
    auto [secondHandle, second] = TaskContext::make();
    // The coroutine runs at once up to its first suspension. The clip's id is therefore already in
    // the pending set on the next line, and the second warm finds it there and gives up.
    QCoro::Task<bool> running = h.service->warmPreviews(clip, first);
    EXPECT_TRUE(h.service->caches().pendingWarmPreviewIDs.contains(clip->id()));
    EXPECT_FALSE(QCoro::waitFor(h.service->warmPreviews(clip, second)));
    // The refused second warm must not disturb the first, which still finishes with a result and
    // clears its pending id.
    EXPECT_TRUE(QCoro::waitFor(running));
    EXPECT_TRUE(h.service->caches().pendingWarmPreviewIDs.isEmpty());

    // Everything cached: nothing to do.
    EXPECT_FALSE(QCoro::waitFor(h.service->warmPreviews(clip, second)));
    h.store->deletion().deleteClip(clip);
    // The cached image is dropped as well, so the refusal below is due to the clip being deleted
    // and not to everything being cached already.
    h.service->invalidateClips({ clip->id() });
    EXPECT_FALSE(QCoro::waitFor(h.service->warmPreviews(clip, second)));
    EXPECT_FALSE(h.service->cachedImage(*clip));

    // Cancelled while the worker runs: the result is dropped.
    const ClipItemPtr other = h.addClip(ClipKind::image, { { Role::png, encodedImage(samplePicture(900, 900), "png") } });
    auto [handle, context] = TaskContext::make();
    QCoro::Task<bool> dropped = h.service->warmPreviews(other, context);
    // The worker may already be busy with the image, so cancelling cannot undo that work. It has
    // to be noticed when the result comes back, before anything is cached.
    handle = TaskHandle();
    EXPECT_FALSE(QCoro::waitFor(dropped));
    EXPECT_FALSE(h.service->cachedImage(*other));
    // The pending id is removed on cancellation too; if it stayed, later warms of this clip would
    // be refused.
    EXPECT_TRUE(h.service->caches().pendingWarmPreviewIDs.isEmpty());
}

// The payload depends on what the clip can supply: file URLs, a web address, image bytes or text,
// with the title as the last resort.
TEST(ThumbnailService, DragPayloads)
{
    ThumbnailHarness h;
    const QString home = QDir::homePath();
    // The path has spaces and a line break around it and starts with a tilde. Both have to be
    // dealt with before it becomes a file URL under the home directory.
    const ClipItemPtr file = h.addClip(ClipKind::file, { { Role::fileURL, "  ~/Documents/report.pdf \n" } });
    // File URLs and a plain absolute path are mixed here, and both forms must give the same kind
    // of URL.
    const ClipItemPtr threeFiles = h.addClip(ClipKind::file, { { Role::fileURL, "file:///srv/notes.txt" },
        { Role::fileURL, "/srv/plan.md" }, { Role::fileURL, "file:///srv/photo.png" } });
    // A bare file name has no directory to start from, so it is not taken as a file. The clip
    // falls back to its plain text.
    const ClipItemPtr notAPath = h.addClip(ClipKind::file,
        { { Role::fileURL, "report.pdf" }, { Role::plainText, "report.pdf" } });
    const ClipItemPtr link = h.addClip(ClipKind::link, { { Role::url, "https://example.com/a" } });
    const QByteArray png = encodedImage(samplePicture(8, 8), "png");
    const ClipItemPtr image = h.addClip(ClipKind::image, { { Role::png, png } });
    const ClipItemPtr text = h.addClip(ClipKind::text, { { Role::plainText, "words" } });
    // The clip has neither text, link, image nor file data, so its title is what gets dragged.
    const ClipItemPtr bare = h.addClip(ClipKind::unknown, { { Role::raw, "?" } }, QStringLiteral("Untitled thing"));

    // Reading a variant as the wrong alternative throws, so each check below covers the kind of
    // payload as well as its value.
    const auto& payload = [&](const ClipItemPtr& clip) { return h.service->dragPayload(*clip).value; };
    EXPECT_EQ(std::get<ClipDragPayload::File>(payload(file)).urls, QList { QUrl::fromLocalFile(home + "/Documents/report.pdf") });
    // Files copied together are dragged together, in their order.
    EXPECT_EQ(std::get<ClipDragPayload::File>(payload(threeFiles)).urls,
        (QList { QUrl::fromLocalFile("/srv/notes.txt"), QUrl::fromLocalFile("/srv/plan.md"), QUrl::fromLocalFile("/srv/photo.png") }));
    EXPECT_EQ(std::get<ClipDragPayload::Text>(payload(notAPath)).text, QStringLiteral("report.pdf"));
    // The failed search for a file is remembered, so the clip is known to have no file URL.
    EXPECT_TRUE(h.service->caches().missingFileURLIDs.contains(notAPath->id()));
    EXPECT_EQ(std::get<ClipDragPayload::Url>(payload(link)).url, QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(std::get<ClipDragPayload::Image>(payload(image)).bytes, png);
    EXPECT_EQ(std::get<ClipDragPayload::Text>(payload(text)).text, QStringLiteral("words"));
    EXPECT_EQ(std::get<ClipDragPayload::Text>(payload(bare)).text, QStringLiteral("Untitled thing"));

    // Everything but image bytes is remembered, so a second drag reads nothing.
    EXPECT_EQ(h.service->caches().dragPayloadCache.size(), 6);
    // Seven clips were dragged and six payloads kept. Image bytes stay out of the table and are
    // fetched from the vault for a drag.
    EXPECT_FALSE(h.service->caches().dragPayloadCache.contains(image->id()));
    // With the payload gone from the vault, the second drag can give the words only if they were
    // remembered.
    ASSERT_TRUE(h.vault->remove(text->representations().first().payload.fileName));
    EXPECT_EQ(std::get<ClipDragPayload::Text>(payload(text)).text, QStringLiteral("words"));
}

// A warning shrinks the image cache and leaves drag payloads alone, while critical pressure
// empties both.
TEST(ThumbnailService, MemoryPressureFromTheSource)
{
    ThumbnailHarness h;
    ThumbnailCaches& caches = h.service->caches();
    // Thirty images are more than the reduced limit of 24, so the warning has to evict six of
    // them.
    for (int i = 0; i < 30; ++i)
        caches.imageCache.insert(QUuid::createUuid(), QImage(8, 8, QImage::Format_RGB32));
    // A single payload is enough to tell the two levels apart: it survives the warning and is gone
    // after the critical one.
    caches.dragPayloadCache.insert(QUuid::createUuid(), ClipDragPayload::text(QString()));
    h.pressure.raise(MemoryPressureLevel::warning);
    EXPECT_EQ(caches.imageCache.count(), 24);
    EXPECT_EQ(caches.dragPayloadCache.size(), 1);
    h.pressure.raise(MemoryPressureLevel::critical);
    EXPECT_EQ(caches.imageCache.count(), 0);
    EXPECT_TRUE(caches.dragPayloadCache.isEmpty());
}

} // namespace
