#include "StoreCoreHarness.h"

#include "model/ClipFingerprinting.h"
#include "platform/ModelContext.h"
#include "store/ClipDuplicateFilter.h"
#include "store/ClipIngest.h"

namespace vorlen::test::storecore {
namespace {

using Outcome = ClipInsertOutcome::Case;

QString textKeyOf(StoreHarness& h, const QString& text)
{
    return h.vault->textKeyDigest(*textFingerprintComponent(ClipRepresentationRole::plainText, text.toUtf8()));
}

// The same key in its first bytes (the look-up's index compares those first), another after them.
QString keySharingItsIndexedBytes(const QString& key)
{
    QString other = key;
    other[63] = other[63] == u'0' ? u'1' : u'0';
    return other;
}

// Each capture in turn over one store and its file: what the capture does,
// and whether the stored fingerprints' hashes alone could tell that no row
// holds its fingerprint (then the look-up by it read nothing), and that
// every row has a text key. Between captures another writer may change a
// row, saved or not, as an edit or a sync would.
TEST(ClipDuplicateFilter, CapturesFindTheirDuplicatesAsTheFileWouldAndOnlyNewContentIsToldApartWithoutIt)
{
    StoreHarness h;
    ClipStore& store = h.open();
    const QString png = QStringLiteral("\x89PNG picture");
    struct Case {
        const char* what;
        std::function<ParsedClip()> capture;
        std::function<void()> before;
        Outcome outcome;
        bool toldApart;
        bool everyRowKeyed = true;
    };
    const auto text = [&](const char* value) { return [&h, value] { return h.textCapture(QString::fromUtf8(value)); }; };
    const auto nothing = [] {};
    const QList<Case> cases {
        { "a new text", text("first"), nothing, Outcome::saved, true },
        { "the same text again", text("first"), nothing, Outcome::movedToFront, false },
        { "another new text", text("second"), nothing, Outcome::saved, true },
        { "the same words as HTML (another fingerprint, the same text key)",
            [&] {
                return h.capture(ClipKind::richText,
                    { { ClipRepresentationRole::html, QByteArray("<p>second</p>") }, { ClipRepresentationRole::png, QByteArray("render") } },
                    QStringLiteral("second"));
            },
            nothing, Outcome::movedToFront, true },
        { "a new picture", [&] { return h.imageCapture(png.toUtf8()); }, nothing, Outcome::saved, true },
        // The picture's row has no text key: the look-up reads it from its files.
        { "a text after the picture", text("third"), nothing, Outcome::saved, true, false },
        { "a text once the picture's key is known", text("fourth"), nothing, Outcome::saved, true },
        { "the same picture again", [&] { return h.imageCapture(png.toUtf8()); }, nothing, Outcome::movedToFront, false },
        // A row whose stored key shares the indexed bytes of the next text's
        // key but not the rest: not a copy of it.
        { "a text whose key collides in its indexed bytes", text("fifth"),
            [&] {
                h.clipWithTitle(QStringLiteral("first"))->setPlainTextKey(keySharingItsIndexedBytes(textKeyOf(h, QStringLiteral("fifth"))));
                store.saveContext();
            },
            Outcome::saved, true },
        // Another writer saved a row with the next text's fingerprint (a sync could).
        { "a text another writer's saved row holds", text("sixth"),
            [&] {
                h.clipWithTitle(QStringLiteral("third"))->setFingerprintValue(h.textCapture(QStringLiteral("sixth")).fingerprint.value);
                store.saveContext();
            },
            Outcome::movedToFront, false },
        // The same, not saved yet: the unsaved row matches without its row.
        { "a text an unsaved change holds", text("seventh"),
            [&] { h.clipWithTitle(QStringLiteral("fourth"))->setFingerprintValue(h.textCapture(QStringLiteral("seventh")).fingerprint.value); },
            Outcome::movedToFront, false, false },
        { "a new text after them", text("eighth"), nothing, Outcome::saved, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.clock.advance(1);
        c.before();
        const ParsedClip parsed = c.capture();
        const qsizetype clipsBefore = store.clips().size();
        // A filter of its own, over the same file, judges the capture first.
        ClipDuplicateFilter probe(store.context());
        EXPECT_EQ(probe.rulesOutFingerprint(parsed.fingerprint.value, parsed.kind != ClipKind::image), c.toldApart);
        EXPECT_EQ(probe.knowsEveryRowHasATextKey(), c.everyRowKeyed);
        EXPECT_EQ(store.ingest().insertCapturedClip(parsed).kind, c.outcome);
        EXPECT_EQ(store.clips().size(), clipsBefore + (c.outcome == Outcome::saved ? 1 : 0));
        if (c.outcome == Outcome::saved) {
            EXPECT_EQ(store.clips()[0]->previewTitle(), parsed.previewTitle);
        }
    }
    // Every capture above stayed apart from every other, as a reopened file tells.
    EXPECT_EQ(h.open().clips().size(), 7);
}

// The capture's own row joins the hashes: copies in a row read the stored
// values once, and again only once another writer's save is followed by a
// capture with no save between.
TEST(ClipDuplicateFilter, CopiesInARowReadTheStoredValuesOnce)
{
    StoreHarness h;
    ClipStore& store = h.open();
    store.ingest().prepareForCaptures();
    for (int i = 0; i < 3; ++i) {
        h.clock.advance(1);
        EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("copy %1").arg(i))).kind, Outcome::saved);
        EXPECT_FALSE(store.ingest().lastLookupReadStoredValues()) << i;
    }
    store.clips()[1]->setCustomTitle(QStringLiteral("renamed"));
    store.saveContext();
    for (int i = 0; i < 3; ++i) {
        h.clock.advance(1);
        EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("after the rename %1").arg(i))).kind, Outcome::saved);
        EXPECT_EQ(store.ingest().lastLookupReadStoredValues(), i == 1) << i;
    }
    h.clock.advance(1);
    EXPECT_EQ(store.ingest().insertCapturedClip(h.textCapture(QStringLiteral("copy 1"))).kind, Outcome::movedToFront);
    EXPECT_EQ(store.clips().size(), 6);
}

} // namespace
} // namespace vorlen::test::storecore
