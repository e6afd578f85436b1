/*
 * Checks what becomes of a capture between the parser and the stored history. A test builds a
 * ParsedClip with the harness, whose payloads go into the vault first, and hands it to
 * insertCapturedClip, which saves it, moves or completes a clip already there, or refuses it. The
 * tests then look at the outcome, the order of the list, the payloads left in the vault, the
 * tombstones and the signals sent. Time comes from the harness's manual clock, so order and time
 * limits are exact, and opening the harness a second time reads the clips back from the database.
 */
#include "StoreCoreHarness.h"

#include "model/DeletedClipFingerprint.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipDeletion.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSyncControls.h"

#include <QFileInfo>
#include <QHash>

#include <functional>

namespace vorlen::test::storecore {
namespace {

using Outcome = ClipInsertOutcome::Case;

// A history larger than the first records a read makes one by one comes back
// in the order its records sort to, with their fields: once stored oldest
// first (as captures store it), once with moved and unmoved keys, folders,
// equal dates and changed clips among unchanged ones.
TEST(ClipIngest, ALargeHistoryComesBackInItsOrderWithItsFields)
{
    for (const bool mixed : { false, true }) {
        SCOPED_TRACE(mixed ? "mixed" : "oldest first");
        // Each pass gets a harness of its own, so the second does not find the clips of the first.
        StoreHarness h;
        // Well above the 1500 clips seeded, so the history limit trims none of them.
        h.preferences->setMaxClips(5000);
        ClipStore& store = h.open();
        ClipItemList seeded;
        for (int i = 0; i < 1500; ++i) {
            ClipItemPtr clip = ClipItem::make();
            clip->setPreviewTitle(QStringLiteral("clip %1").arg(i));
            // Integer division gives three neighbours one creation date in the mixed pass: clips
            // 3, 4 and 5 all get 1001.
            const double created = 1000.0 + (mixed ? double(i / 3) : double(i));
            clip->setCreatedAt(Date { created });
            clip->setUpdatedAt(Date { mixed && i % 5 == 0 ? created + 7 : created });
            // In the mixed pass clip 22 gets key 5022, far above its creation date 1007, as if
            // moved to the front; clip 13 gets 0, which stands for its creation date; clip 143
            // divides by both 11 and 13 and takes the first branch, 5143.
            clip->setSortKey(!mixed ? created : i % 11 == 0 ? 5000.0 + i : i % 13 == 0 ? 0.0 : created);
            if (mixed && i % 4 == 0)
                clip->setCategoryRaw(ClipCategory::personal().id);
            clip->setIsFavorite(mixed && i % 7 == 0);
            seeded.append(clip);
        }
        ASSERT_TRUE(store.ingest().insertSeededClips(seeded));

        struct Row {
            QUuid id;
            Date createdAt, updatedAt;
            // A key of 0 reads as the creation date it stands for.
            double sortKey;
            QString category, previewTitle;
            bool favorite;
            bool operator==(const Row&) const = default;
        };
        // Copies plain values out of the clips, so that the comparison does not depend on objects
        // that belong to a store.
        const auto rows = [](const ClipItemList& clips) {
            QList<Row> result;
            for (const ClipItemPtr& c : clips)
                result.append(Row { c->id(), c->createdAt(), c->updatedAt(), ClipOrdering::effectiveSortKey(*c), c->categoryRaw(), c->previewTitle(), c->isFavorite() });
            return result;
        };
        ClipItemList expected = seeded;
        // The wanted order is worked out from the clips' fields with ClipOrdering, not read from
        // the open store, so a wrong order in the store cannot confirm itself.
        std::stable_sort(expected.begin(), expected.end(), [](const ClipItemPtr& a, const ClipItemPtr& b) {
            return ClipOrdering::clipOrder(*a, *b);
        });
        const QList<Row> wanted = rows(expected);
        // Lets go of the test's own references before the store is opened again; from here on the
        // copied rows are the only thing compared with.
        seeded.clear();
        expected.clear();

        const QList<Row> read = rows(h.open().clips());
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(read.size(), wanted.size());
        for (qsizetype i = 0; i < read.size(); ++i)
            ASSERT_EQ(read[i], wanted[i]) << "at " << i << ": " << read[i].previewTitle.toStdString() << " for "
                                          << wanted[i].previewTitle.toStdString();
    }
}

// Capture -> store -> reopen: every stored field and the order survive a restart.
TEST(ClipIngest, ClipsComeBackAfterReopenInTheSameOrderWithTheSameFields)
{
    StoreHarness h;
    ClipStore& store = h.open();
    EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("first"))).kind, Outcome::saved);
    h.clock.advance(2);
    // The HTML comes first in the list, which is why the payload check at the end reads
    // representation 0.
    ParsedClip rich = h.capture(ClipKind::richText,
        { { ClipRepresentationRole::html, QByteArray("<b>second</b> text") },
            { ClipRepresentationRole::plainText, QByteArray("second text") } },
        QStringLiteral("second text"));
    EXPECT_EQ(store.ingest().insertCapturedClip(rich).kind, Outcome::saved);
    h.clock.advance(2);
    EXPECT_EQ(store.ingest().insertCapturedClip(h.imageCapture(QByteArray("\x89PNG fake image", 15))).kind, Outcome::saved);
    h.clock.advance(2);

    // Edits that touch the other stored fields.
    store.edits().renameClip(h.clipWithTitle(QStringLiteral("first")), QStringLiteral("My title"));
    store.edits().toggleFavorite(h.clipWithTitle(QStringLiteral("second text")));
    store.edits().moveClipToFolder(h.clipWithTitle(QStringLiteral("Image")), ClipCategory::personal());
    h.clock.advance(1); // the debounced save of the move

    // The defaulted comparison covers all members, so a field added here is compared without
    // further work, provided the lambda below fills it in. The sort key is compared as stored, not
    // as the date a 0 would stand for.
    struct Row {
        QUuid id;
        QString kindRaw;
        Date createdAt, updatedAt;
        double sortKey;
        QString fingerprint;
        std::optional<QString> customTitle;
        QString previewTitle, previewSubtitle;
        qint64 bytes, width, height;
        QString category;
        bool favorite;
        std::optional<QString> bundle;
        QString sourceName;
        std::optional<QByteArray> icon;
        QList<ClipRepresentation> representations;
        bool operator==(const Row&) const = default;
    };
    auto rows = [](const ClipStore& s) {
        QList<Row> result;
        for (const ClipItemPtr& c : s.clips()) {
            result.append(Row { c->id(), c->kindRaw(), c->createdAt(), c->updatedAt(), c->sortKey(), c->fingerprintValue(),
                c->customTitle(), c->previewTitle(), c->previewSubtitle(), c->payloadByteCount(), c->width(), c->height(),
                c->categoryRaw(), c->isFavorite(), c->sourceBundleIdentifier(), c->sourceName(), c->sourceIconData(),
                c->representations() });
        }
        return result;
    };
    const QList<Row> before = rows(store);
    // The list runs from newest to oldest: 0 is the image, now in the personal folder, and 2 is
    // the first text. Renaming that text did not change its place.
    ASSERT_EQ(before.size(), 3);
    EXPECT_EQ(before[2].customTitle, QStringLiteral("My title"));
    EXPECT_EQ(before[0].category, QStringLiteral("personal"));

    ClipStore& reopened = h.open();
    const QList<Row> after = rows(reopened);
    ASSERT_EQ(after.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(after[i] == before[i]) << "row " << i << " " << after[i].previewTitle.toStdString();
    // And the payloads still open.
    Expected<QByteArray> html = reopened.payloadAccess().payloadData(h.clipWithTitle(QStringLiteral("second text"))->representations()[0]);
    // The rows hold only references to payloads, so equal rows do not prove that the bytes can
    // still be read; this does.
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(*html, QByteArray("<b>second</b> text"));
}

// One row of the table below. filesKept stands for two results at once: whether the payload is
// still in the vault and whether the clip is in the list.
struct OutcomeCase {
    const char* name;
    std::function<void(UserPreferences&)> configure;
    SourceApplication source;
    QString text;
    Outcome expected;
    bool filesKept;
};

class IngestOutcome : public ::testing::TestWithParam<OutcomeCase> { };

TEST_P(IngestOutcome, DecidesAndKeepsOrDropsThePayloadFiles)
{
    const OutcomeCase& c = GetParam();
    StoreHarness h;
    ClipStore& store = h.open();
    // Set for all cases; whether it applies depends on the bundle id of the case's source.
    h.preferences->setExcludedAppBundleIDs({ QStringLiteral("org.keepassxc.KeePassXC") });
    // Changed after the store was opened, so the cases also show that a capture goes by the
    // preferences as they are at that moment.
    c.configure(*h.preferences);
    // The payload is in the vault before the store decides, so a refused capture leaves something
    // to clean up.
    const ParsedClip parsed = h.textCapture(c.text, c.source);

    const ClipInsertOutcome outcome = store.ingest().insertCapturedClip(parsed);

    EXPECT_EQ(outcome.kind, c.expected);
    // The bundle id is read only for this outcome, since a source in the table may have none and
    // dereferencing it would then be undefined.
    if (c.expected == Outcome::ignoredApp)
        EXPECT_EQ(outcome.bundleIdentifier, *c.source.bundleIdentifier);
    EXPECT_EQ(h.payloadFileExists(parsed.representations[0]), c.filesKept);
    EXPECT_EQ(store.clips().size(), c.filesKept ? 1 : 0);
}

// Carries the bundle id that the test puts on the excluded list. The third case uses the same name
// without an id and is saved: the exclusion goes by id, not by name.
const SourceApplication passwordManager { QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC"), std::nullopt };
// A text that the screening takes for a password. The table uses it with screening on and off, and
// the test of prepared captures uses it again.
const QString secret = QStringLiteral("password: Tr0ub4dor&3xK9!qZ");

// The first case meets two reasons to refuse, a pause and an excluded application, and expects the
// pause: it is judged first. The last two differ only in the detection setting.
INSTANTIATE_TEST_SUITE_P(Table, IngestOutcome,
    ::testing::Values(
        OutcomeCase { "paused_before_ignored", [](UserPreferences& p) { p.setCapturePaused(true); }, passwordManager,
            QStringLiteral("x"), Outcome::capturePaused, false },
        OutcomeCase { "ignored_app", [](UserPreferences&) {}, passwordManager, QStringLiteral("x"), Outcome::ignoredApp, false },
        OutcomeCase { "no_bundle_is_never_ignored", [](UserPreferences&) {},
            SourceApplication { std::nullopt, QStringLiteral("KeePassXC"), std::nullopt }, QStringLiteral("x"), Outcome::saved, true },
        OutcomeCase { "likely_secret", [](UserPreferences&) {}, StoreHarness::textEditor(), secret, Outcome::likelySecret, false },
        OutcomeCase { "screening_off_stores_it", [](UserPreferences& p) { p.setSensitiveDetectionEnabled(false); },
            StoreHarness::textEditor(), secret, Outcome::saved, true }),
    [](const auto& info) { return std::string(info.param.name); });

// The stored text has capitals and three spaces and the later HTML has neither, yet both count as
// the same content: the plain-text key ignores case and runs of spaces.
TEST(ClipIngest, SameContentMovesTheExistingHistoryClipToTheFront)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("Hello   World")));
    const ClipItemPtr original = store.clips()[0];
    const QList<ClipRepresentation> originalRepresentations = original->representations();
    h.clock.advance(1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("other")));
    h.clock.advance(1);

    // Same words as HTML with a rendered picture beside them: another
    // fingerprint, the same plain-text key.
    const ParsedClip asHtml = h.capture(ClipKind::richText,
        { { ClipRepresentationRole::html, QByteArray("<p>hello <i>world</i></p>") },
            { ClipRepresentationRole::png, QByteArray("\x89PNG rendering") } },
        QStringLiteral("hello world"));
    // If the fingerprints were equal, the move would come from the fingerprint match and say
    // nothing about the plain-text key.
    ASSERT_NE(asHtml.fingerprint.value, original->fingerprintValue());
    EXPECT_EQ(store.ingest().insertCapturedClip(asHtml).kind, Outcome::movedToFront);

    ASSERT_EQ(store.clips().size(), 2);
    EXPECT_EQ(store.clips()[0]->id(), original->id());
    // The older clip moves as it is: it keeps its own representations and takes over none of the
    // HTML capture's, whose payload is therefore dropped from the vault.
    EXPECT_EQ(store.clips()[0]->representations(), originalRepresentations);
    EXPECT_EQ(store.clips()[0]->updatedAt(), h.clock.now());
    EXPECT_FALSE(h.payloadFileExists(asHtml.representations[0]));

    // The same capture again matches by fingerprint.
    h.clock.advance(1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("other")));
    EXPECT_EQ(store.clips()[0]->previewTitle(), QStringLiteral("other"));
    EXPECT_EQ(store.clips().size(), 2);
}

// Readied at idle after a launch: no file is made, nothing is left to save
// (a pending change would stop the payload check's sweep), and the captures
// after it are judged as before.
TEST(ClipIngest, ReadyingCapturesAheadChangesNothing)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().prepareForCaptures();
    EXPECT_FALSE(QFileInfo::exists(h.vault->packPath()));
    EXPECT_FALSE(store.context().hasChanges());
    EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("first"))).kind, Outcome::saved);
    // Shows that the check above looked at the right path: the pack does appear there with the
    // first stored payload.
    ASSERT_TRUE(QFileInfo::exists(h.vault->packPath()));

    ClipStore& reopened = h.open();
    reopened.ingest().prepareForCaptures();
    EXPECT_FALSE(reopened.context().hasChanges());
    ASSERT_EQ(reopened.clips().size(), 1);
    h.clock.advance(1);
    // After preparing on a store that already has a clip, a repeated copy is still recognised and
    // a likely secret is still refused, so the count stays at one.
    EXPECT_EQ(reopened.ingest().insertCapturedClip(h.textCapture(QStringLiteral("first"))).kind, Outcome::movedToFront);
    EXPECT_EQ(reopened.ingest().insertCapturedClip(h.textCapture(secret)).kind, Outcome::likelySecret);
    EXPECT_EQ(reopened.clips().size(), 1);
}

TEST(ClipIngest, OfTwoHistoryClipsWithOneFingerprintTheNewerMoves)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("a")));
    // A second clip with the same fingerprint, as a sync could bring in.
    h.clock.advance(1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("b")));
    // The list is newest first, so this gives "b" the fingerprint of "a". From now on a capture of
    // "a" matches two clips.
    store.clips()[0]->setFingerprintValue(store.clips()[1]->fingerprintValue());
    const QUuid newer = store.clips()[0]->id();
    h.clock.advance(1);
    // Puts another clip on top. Without it "b" would already be first, and the last check would
    // pass even if nothing had moved.
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("c")));
    h.clock.advance(1);

    EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("a"))).kind, Outcome::movedToFront);
    EXPECT_EQ(store.clips()[0]->id(), newer);
}

// Duplicates are looked for in the history alone. A clip the user has filed away stays where it
// is, and the same content copied again becomes a new history clip in front of it.
TEST(ClipIngest, ContentKeptOnlyInAUserFolderIsCapturedAgain)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("kept in a folder")));
    store.edits().moveClipToFolder(store.clips()[0], ClipCategory::personal());
    h.clock.advance(1);

    EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("kept in a folder"))).kind, Outcome::saved);
    ASSERT_EQ(store.clips().size(), 2);
    EXPECT_EQ(store.clips()[0]->categoryRaw(), QStringLiteral("history"));
}

// How long after the placeholder a second capture arrives, of what kind, and whether it should
// complete the placeholder (movedToFront) or become a clip of its own (saved).
struct HandoffCase {
    const char* name;
    double secondsLater;
    ClipKind captureKind;
    Outcome expected;
};

class HandoffMerge : public ::testing::TestWithParam<HandoffCase> { };

TEST_P(HandoffMerge, AnImageCompletesARecentPlaceholderOnly)
{
    const HandoffCase& c = GetParam();
    StoreHarness h;
    ClipStore& store = h.open();
    // Stands for what arrives first from another device: an unknown kind with raw bytes and no
    // picture yet.
    ParsedClip placeholder = h.capture(ClipKind::unknown, { { ClipRepresentationRole::raw, QByteArray("promise") } },
        QStringLiteral("Clip"), StoreHarness::handoff());
    store.ingest().insertCapturedClip(placeholder);
    const ClipItemPtr counterpart = store.clips()[0];
    // Id and creation date are copied now, because the merge changes the stored clip and the
    // checks need the values from before it.
    const QUuid id = counterpart->id();
    const Date createdAt = counterpart->createdAt();
    const qint64 generation = store.syncControls().cloudContentGeneration();
    h.clock.advance(c.secondsLater);

    // The image names no application: it comes with no bundle id and the name "Unknown". That does
    // not keep it from completing the placeholder.
    const ParsedClip parsed = c.captureKind == ClipKind::image
        ? h.imageCapture(QByteArray("\x89PNG handoff", 12), SourceApplication { std::nullopt, QStringLiteral("Unknown"), std::nullopt })
        : h.textCapture(QStringLiteral("plain words"));
    EXPECT_EQ(store.ingest().insertCapturedClip(parsed).kind, c.expected);

    if (c.expected == Outcome::movedToFront) {
        ASSERT_EQ(store.clips().size(), 1);
        const ClipItemPtr merged = store.clips()[0];
        // The clip keeps its identity and creation date and takes its kind and representations
        // from the image, so the placeholder's payload is no longer needed while the image's has
        // to stay.
        EXPECT_EQ(merged->id(), id);
        EXPECT_EQ(merged->createdAt(), createdAt);
        EXPECT_EQ(merged->kind(), ClipKind::image);
        EXPECT_EQ(merged->representations(), parsed.representations);
        EXPECT_EQ(merged->width(), 4);
        EXPECT_FALSE(h.payloadFileExists(placeholder.representations[0]));
        EXPECT_TRUE(h.payloadFileExists(parsed.representations[0]));
        // New content under an old id has to be sent out again: exactly this clip is noted as
        // changed, and the content generation goes up by one.
        EXPECT_EQ(store.syncControls().cloudChangedClipIDs(), QSet<QUuid> { id });
        EXPECT_EQ(store.syncControls().cloudContentGeneration(), generation + 1);
    } else {
        EXPECT_EQ(store.clips().size(), 2);
        // A capture saved as a new clip leaves the generation alone, so the rise above comes from
        // replacing content and not from capturing as such.
        EXPECT_EQ(store.syncControls().cloudContentGeneration(), generation);
        EXPECT_TRUE(h.payloadFileExists(placeholder.representations[0]));
    }
}

// The time limit includes its end: an image at 15 seconds still completes the placeholder, one at
// 16 does not. A text stays separate even after one second.
INSTANTIATE_TEST_SUITE_P(Table, HandoffMerge,
    ::testing::Values(HandoffCase { "image_after_10s", 10.0, ClipKind::image, Outcome::movedToFront },
        HandoffCase { "image_at_15s", 15.0, ClipKind::image, Outcome::movedToFront },
        HandoffCase { "image_after_16s", 16.0, ClipKind::image, Outcome::saved },
        HandoffCase { "text_never_merges", 1.0, ClipKind::text, Outcome::saved }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClipIngest, TrimsTheHistoryToItsLimitAndLeavesFoldersAlone)
{
    StoreHarness h;
    ClipStore& store = h.open();
    // The limit counts history clips only. Of five captures, 4, 3 and 2 stay, 1 and 0 go, and the
    // older clip in a folder remains as a fourth entry.
    h.preferences->setMaxClips(3);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("in a folder")));
    store.edits().moveClipToFolder(store.clips()[0], ClipCategory::temp());
    QList<ParsedClip> captures;
    for (int i = 0; i < 5; ++i) {
        h.clock.advance(1);
        // Kept so that the payloads and fingerprints of trimmed clips can still be checked once
        // the clips are gone.
        captures.append(h.textCapture(QStringLiteral("clip %1").arg(i)));
        EXPECT_EQ(store.ingest().insertCapturedClip(captures.last()).kind, Outcome::saved);
    }

    EXPECT_EQ(h.titles(), (QStringList { QStringLiteral("clip 4"), QStringLiteral("clip 3"), QStringLiteral("clip 2"),
                              QStringLiteral("in a folder") }));
    // Trimming a clip also removes its payload from the vault; clip 2, the oldest one still within
    // the limit, keeps its own.
    EXPECT_FALSE(h.payloadFileExists(captures[0].representations[0]));
    EXPECT_FALSE(h.payloadFileExists(captures[1].representations[0]));
    EXPECT_TRUE(h.payloadFileExists(captures[2].representations[0]));
    // The trimmed content leaves tombstones, so other machines drop it too.
    Expected<QList<std::shared_ptr<DeletedClipFingerprint>>> tombstones = store.context().fetch<DeletedClipFingerprint>();
    ASSERT_TRUE(tombstones.has_value());
    QStringList fingerprints;
    for (const auto& tombstone : *tombstones)
        fingerprints.append(tombstone->fingerprintValue());
    // Both lists are sorted because the fetch order is not part of the rule. Comparing them whole
    // also shows that no surviving clip left a tombstone.
    fingerprints.sort();
    QStringList expected { captures[0].fingerprint.value, captures[1].fingerprint.value };
    expected.sort();
    EXPECT_EQ(fingerprints, expected);

    // A limit below one keeps exactly one history clip.
    h.preferences->setMaxClips(0);
    h.clock.advance(1);
    // A limit of 0 does not throw away the copy just made: "only" stays and clips 2 to 4 go.
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("only")));
    EXPECT_EQ(h.titles(), (QStringList { QStringLiteral("only"), QStringLiteral("in a folder") }));

    // And the deletions were saved.
    ClipStore& reopened = h.open();
    EXPECT_EQ(reopened.clips().size(), 2);
}

// Whoever keeps a view of the list learns from each change what it did: the
// clips that came in, left or took another place, or, for a clip edited
// where it stands, that clip alone; only a reload says nothing more precise.
TEST(ClipIngest, EachChangeOfTheListSaysWhatItDid)
{
    StoreHarness h;
    ClipStore& store = h.open();
    // "a" and "b" fill the history to its limit, so the first case below has to push one clip out.
    h.preferences->setMaxClips(2);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("a")));
    h.clock.advance(2);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("b")));
    h.clock.advance(2);

    // Titles by clip id. Entries are never taken out, so a clip that has left the store can still
    // be named in the log.
    QHash<QUuid, QString> names;
    const auto learnNames = [&] {
        for (const ClipItemPtr& clip : store.clips())
            names.insert(clip->id(), clip->previewTitle());
    };
    learnNames();
    QStringList said;
    // Builds a handler that writes one line for each signal, such as "removed a", with several
    // titles joined by commas. An id never seen before shows as "?".
    const auto log = [&](const QString& what) {
        return [&said, &names, what](const QList<QUuid>& ids) {
            QStringList titles;
            for (const QUuid& id : ids)
                titles.append(names.value(id, QStringLiteral("?")));
            said.append(what + QLatin1Char(' ') + titles.join(QLatin1Char(',')));
        };
    };
    QObject::connect(&store, &ClipStore::clipsInserted, [&](const QList<QUuid>& ids) {
        // The new clip's title has to be learned before the line is written, or the log would say
        // "inserted ?".
        learnNames();
        log(QStringLiteral("inserted"))(ids);
    });
    QObject::connect(&store, &ClipStore::clipsRemoved, log(QStringLiteral("removed")));
    QObject::connect(&store, &ClipStore::clipsMoved, log(QStringLiteral("moved")));
    // This signal carries a single id, wrapped in a list here so that the same handler can log it.
    QObject::connect(&store, &ClipStore::clipChanged, [&](const QUuid& id) { log(QStringLiteral("changed"))({ id }); });
    QObject::connect(&store, &ClipStore::clipsReplaced, [&] { said.append(QStringLiteral("replaced")); });
    QObject::connect(&store, &ClipStore::clipsChanged, [&] { said.append(QStringLiteral("published")); });

    // The cases run in order on one store, and each needs the state the one before it left: "c"
    // pushes out "a", "b" moves back to the front, "c" goes to a folder, and "b" is renamed and
    // then deleted. The log still says "b" after the rename because it uses the preview title
    // learned earlier. The rename alone sends no "published".
    const struct {
        const char* change;
        std::function<void()> make;
        QStringList expected;
    } cases[] = {
        { "a copy past the limit", [&] { store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("c"))); },
            { "inserted c", "removed a", "published" } },
        { "the same content again", [&] { store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("b"))); },
            { "moved b", "published" } },
        { "a move to a folder", [&] { store.edits().moveClipToFolder(h.clipWithTitle(QStringLiteral("c")), ClipCategory::personal()); },
            { "moved c", "published" } },
        { "a rename", [&] { store.edits().renameClip(h.clipWithTitle(QStringLiteral("b")), QStringLiteral("bee")); }, { "changed b" } },
        { "a deletion", [&] { store.deletion().deleteClip(h.clipWithTitle(QStringLiteral("b"))); }, { "removed b", "published" } },
        { "a reload", [&] { store.reloadClips(false, false); }, { "replaced", "published" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        said.clear();
        c.make();
        // Lets delayed work such as a debounced save run before the comparison, so that a signal
        // it sent would show up as an extra line.
        h.clock.advance(1);
        // Compares the whole log, so a missing signal, an extra one or a different order fails.
        EXPECT_EQ(said, c.expected);
    }
}

TEST(ClipIngest, ACopyMadeRightAfterARestoreSortsAboveIt)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("A")));
    // Steps of a tenth of a second keep the dates so close that a restore which pushed its clip
    // ahead of the clock would leave the next copy below it.
    h.clock.advance(0.1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("B")));
    store.edits().restoreClip(h.clipWithTitle(QStringLiteral("A")));
    EXPECT_EQ(h.titles(), (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
    h.clock.advance(0.1);

    // "A" was the older clip and got to the top through the restore; the new copy has to sort
    // above the place it was given there.
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("C")));
    EXPECT_EQ(h.titles(), (QStringList { QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B") }));
}

TEST(ClipIngest, ShouldReplaceSourceRules)
{
    const SourceApplication firefox { QStringLiteral("firefox"), QStringLiteral("Firefox"), std::nullopt };
    const SourceApplication unknown { std::nullopt, QStringLiteral("Unknown"), std::nullopt };
    // The program itself under its built-in id. The fourth argument of the call below gives a
    // second id that counts as the program too, which the last case relies on.
    const SourceApplication own { QStringLiteral("com.kelmora.Tamrix"), QStringLiteral("Vorlen"), std::nullopt };
    const std::optional<QString> ownID = QStringLiteral("com.kelmora.Tamrix");
    const std::optional<QString> firefoxID = QStringLiteral("firefox");
    // What the clip has stored, what arrives, and whether the newcomer takes over. Between two
    // ordinary applications the stored one stays. A source from another device replaces an
    // ordinary application and is not replaced by one.
    struct Case {
        std::optional<QString> storedBundle;
        QString storedName;
        SourceApplication incoming;
        bool expected;
    } cases[] = {
        { firefoxID, QStringLiteral("Firefox"), unknown, false }, // "Unknown" never replaces
        { firefoxID, QStringLiteral("Firefox"), firefox, false }, // same source
        { ownID, QStringLiteral("Vorlen"), firefox, true }, // a real application replaces the program itself
        { firefoxID, QStringLiteral("Firefox"), own, false }, // the program itself never replaces a real one
        { SourceApplication::universalClipboardBundleIdentifier(), SourceApplication::handoffName(), firefox, false },
        { firefoxID, QStringLiteral("Firefox"), StoreHarness::handoff(), true },
        { std::nullopt, QStringLiteral("Unknown"), firefox, true },
        { QStringLiteral("gedit"), QStringLiteral("Gedit"), firefox, false },
        // The desktop id the program was given is the program itself, whatever its name.
        { QStringLiteral("org.example.OwnBuild"), QStringLiteral("Own Build"), firefox, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shouldReplaceSource(c.storedBundle, c.storedName, c.incoming, QStringLiteral("org.example.OwnBuild")), c.expected)
            << c.storedName.toStdString() << " <- " << c.incoming.name.toStdString();
    }
}

// The same words are copied three times: by the program itself, by an editor, and by the program
// again. The editor takes over from the program, and the program does not take over from the
// editor.
TEST(ClipIngest, ACaptureFromTheProgramItselfKeepsTheRealSource)
{
    StoreHarness h;
    ClipStore& store = h.open();
    const SourceApplication own { QStringLiteral("com.kelmora.Tamrix"), QStringLiteral("Vorlen"), std::nullopt };
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("words"), own));
    h.clock.advance(1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("words")));
    EXPECT_EQ(store.clips()[0]->sourceName(), QStringLiteral("Text Editor"));
    // The icon changes together with the name, so a clip does not show one application's name
    // beside another's icon.
    EXPECT_EQ(store.clips()[0]->sourceIconData(), QByteArray("icon"));
    h.clock.advance(1);
    store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("words"), own));
    EXPECT_EQ(store.clips()[0]->sourceName(), QStringLiteral("Text Editor"));
}

TEST(ClipIngest, ACapturedTitleRenamesTheClipWithThatFingerprint)
{
    StoreHarness h;
    ClipStore& store = h.open();
    const ParsedClip parsed = h.textCapture(QStringLiteral("body"));
    store.ingest().insertCapturedClip(parsed);
    // A title whose fingerprint matches no clip is dropped without touching the clips that are
    // there.
    store.ingest().applyCapturedTitle(QStringLiteral("no such fingerprint"), QStringLiteral("Ignored"));
    EXPECT_EQ(store.clips()[0]->customTitle(), std::nullopt);
    // Spaces around the title are removed before it is stored, so "  Named  " becomes "Named".
    store.ingest().applyCapturedTitle(parsed.fingerprint.value, QStringLiteral("  Named  "));
    EXPECT_EQ(store.clips()[0]->customTitle(), QStringLiteral("Named"));
}

} // namespace
} // namespace vorlen::test::storecore
