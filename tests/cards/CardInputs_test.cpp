/*
 * Tests when two sets of card inputs compare equal, which is how these tests tell whether a card
 * has changed. A base set is altered one field at a time, a clip's setters are checked against its
 * revision, and real store edits are compared with the build before them. A clip counts by object,
 * a picture by its shared data and a presentation by its identity, so equal looks are not enough.
 */
#include "cards/CardInputs.h"
#include "cards/ClipCardPresentation.h"

#include "CardTestSupport.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/StoreCoreHarness.h"

#include <functional>

namespace vorlen {

// The thumbnail service's cases; cards only pass them along.
enum class ClipPreviewState;

namespace {

using test::makeClip;

// Puts the caller's presentation in place of whatever forClip left, so two sets built for one clip
// can share it.
CardInputs inputsFor(const std::shared_ptr<ClipItem>& clip, std::shared_ptr<const ClipCardPresentation> presentation)
{
    CardInputs inputs = CardInputs::forClip(clip);
    inputs.presentation = std::move(presentation);
    return inputs;
}

TEST(CardInputs, EachShownInputCounts)
{
    const auto clip = makeClip({ .previewTitle = "hello" });
    const auto presentation = std::make_shared<const ClipCardPresentation>(
        ClipCardPresentation::make(*clip, std::nullopt, std::nullopt));
    QImage thumbnail(4, 4, QImage::Format_ARGB32);
    thumbnail.fill(Qt::red);
    CardInputs base = inputsFor(clip, presentation);
    base.thumbnail = thumbnail;
    base.categories = ClipCategory::builtInCategories();

    // Rebuilt with the same values (and, in the rail, new closures): the same card.
    CardInputs again = inputsFor(clip, presentation);
    again.thumbnail = thumbnail;
    again.categories = ClipCategory::builtInCategories();
    EXPECT_EQ(base, again);

    // Each entry must set a value the base doesn't hold. The context subtitle case assigns a null
    // QString, and even that has to differ from the base.
    const std::pair<const char*, std::function<void(CardInputs&)>> changes[] {
        { "another clip object with the same fields", [](CardInputs& i) { i.clip = makeClip({ .previewTitle = "hello" }); } },
        { "the clip edited since", [](CardInputs& i) { ++i.clipRevision; } },
        { "selected", [](CardInputs& i) { i.isSelected = true; } },
        { "an equal-looking thumbnail decoded again", [&](CardInputs& i) { i.thumbnail = thumbnail.copy(); } },
        { "thumbnail gone", [](CardInputs& i) { i.thumbnail = QImage(); } },
        { "preview state", [](CardInputs& i) { i.previewState = static_cast<ClipPreviewState>(1); } },
        { "file URL", [](CardInputs& i) { i.fileURL = QUrl::fromLocalFile("/tmp/a"); } },
        { "source icon", [&](CardInputs& i) { i.sourceIconImage = thumbnail; } },
        { "dragging", [](CardInputs& i) { i.isDragging = true; } },
        { "a folder renamed", [](CardInputs& i) { i.categories[1].displayName = "Links"; } },
        { "context subtitle", [](CardInputs& i) { i.contextSubtitle = QString(); } },
        { "a presentation built again", [&](CardInputs& i) {
             // Copying keeps the identity, and such a copy still compares equal at the end of this
             // test. The new identity on the next line makes the difference.
             i.presentation = std::make_shared<const ClipCardPresentation>(*presentation);
             const_cast<ClipCardPresentation&>(*i.presentation).identity = QUuid::createUuid();
         } },
        { "full text", [](CardInputs& i) { i.fullTextPreview = QStringLiteral("hello"); } },
        { "title editing allowed", [](CardInputs& i) { i.allowsTitleEditing = true; } },
        { "title being edited", [](CardInputs& i) { i.isTitleEditing = true; } },
        { "AI actions enabled", [](CardInputs& i) { i.areIntelligenceActionsEnabled = true; } },
        { "AI working", [](CardInputs& i) { i.isGeneratingIntelligence = true; } },
        { "preview open", [](CardInputs& i) { i.isPreviewingAtBuild = true; } },
        { "AI result shown", [](CardInputs& i) { i.intelligenceResultIDAtBuild = QUuid::createUuid(); } },
    };
    for (const auto& [label, change] : changes) {
        // A fresh copy for each case keeps changes from piling up; otherwise one working field
        // would make the later cases pass.
        CardInputs changed = base;
        change(changed);
        EXPECT_FALSE(changed == base) << label;
    }

    // A copy of the same picture is the same picture; a copy of the presentation keeps its identity.
    CardInputs shared = base;
    // This constructor shares the pixel data, while copy() above makes new data. The pixels are
    // equal both times, so comparing them can't tell the cases apart.
    shared.thumbnail = QImage(thumbnail);
    shared.presentation = std::make_shared<const ClipCardPresentation>(*presentation);
    EXPECT_EQ(shared, base);
}

TEST(CardInputs, EveryShownFieldMovesTheRevision)
{
    // One clip takes the setters in turn, so its revision climbs through the loop. The values must
    // differ from what an empty recipe gives.
    const auto clip = makeClip({});
    const std::pair<const char*, std::function<void(ClipItem&)>> setters[] {
        { "kind", [](ClipItem& c) { c.setKind(ClipKind::link); } },
        { "custom title", [](ClipItem& c) { c.setCustomTitle(QStringLiteral("x")); } },
        { "preview title", [](ClipItem& c) { c.setPreviewTitle(QStringLiteral("t")); } },
        { "preview subtitle", [](ClipItem& c) { c.setPreviewSubtitle(QStringLiteral("s")); } },
        { "size", [](ClipItem& c) { c.setPayloadByteCount(9); } },
        { "width", [](ClipItem& c) { c.setWidth(3); } },
        { "height", [](ClipItem& c) { c.setHeight(3); } },
        { "folder", [](ClipItem& c) { c.setCategoryRaw(QStringLiteral("work")); } },
        { "favourite", [](ClipItem& c) { c.setIsFavorite(true); } },
        { "source", [](ClipItem& c) { c.setSourceName(QStringLiteral("Kate")); } },
        { "source id", [](ClipItem& c) { c.setSourceBundleIdentifier(QStringLiteral("org.kde.kate")); } },
        { "source icon", [](ClipItem& c) { c.setSourceIcon(QByteArray("png")); } },
        { "representations", [](ClipItem& c) { c.setRepresentations({}); } },
    };
    for (const auto& [label, set] : setters) {
        const quint64 before = clip->revision();
        set(*clip);
        EXPECT_GT(clip->revision(), before) << label;
        const quint64 after = clip->revision();
        // Labels are char pointers, so both sides are wrapped to compare text, not addresses. The
        // two named setters are held to the first check alone.
        if (QLatin1String(label) != QLatin1String("source icon") && QLatin1String(label) != QLatin1String("representations")) {
            set(*clip);
            EXPECT_EQ(clip->revision(), after) << label << " set again to the same value";
        }
    }
    const quint64 before = clip->revision();
    // If these moved the revision, reordering clips would make cards count as changed though they
    // look the same.
    clip->setSortKey(42);
    clip->setFingerprintValue(QStringLiteral("f"));
    EXPECT_EQ(clip->revision(), before) << "order and fingerprint are not shown";
}

// The rail's view of the store: each clip's inputs against the presentation it was drawn with.
class StoreCards {
public:
    explicit StoreCards(ClipStore& store) : m_store(store) { }

    QList<CardInputs> build()
    {
        QList<CardInputs> list;
        for (const ClipItemPtr& clip : m_store.clips()) {
            auto& presentation = m_presentations[clip->id()];
            if (!presentation)
                presentation = std::make_shared<const ClipCardPresentation>(
                    ClipCardPresentation::make(*clip, std::nullopt, std::nullopt));
            list.append(inputsFor(clip, presentation));
        }
        return list;
    }

    // Titles of the clips whose inputs differ from the last build.
    QStringList changedSince(const QList<CardInputs>& before)
    {
        QStringList changed;
        for (const CardInputs& now : build()) {
            const auto old = std::find_if(before.begin(), before.end(),
                [&](const CardInputs& b) { return b.clip->id() == now.clip->id(); });
            // The end check comes first because old can't be dereferenced there. A clip new since
            // the last build counts as changed; one that is gone isn't looked for.
            if (old == before.end() || !(*old == now))
                changed << now.clip->previewTitle();
        }
        return changed;
    }

private:
    ClipStore& m_store;
    // Filled once per clip id and not refreshed after an edit, so a difference between builds
    // can't come from a rebuilt presentation.
    QHash<QUuid, std::shared_ptr<const ClipCardPresentation>> m_presentations;
};

TEST(CardInputs, StoreEditsRedrawExactlyTheirCard)
{
    test::storecore::StoreHarness harness;
    ClipStore& store = harness.open();
    for (const char* text : { "one", "two", "three" }) {
        store.ingest().insertCapturedClip(harness.textCapture(QString::fromLatin1(text)));
        harness.clock.advance(1.0);
    }
    StoreCards cards(store);

    QList<CardInputs> drawn = cards.build();
    // The result still names the clip "two": changedSince reports the preview title, and the
    // rename leaves that alone.
    store.edits().renameClip(harness.clipWithTitle("two"), QStringLiteral("Second"));
    EXPECT_EQ(cards.changedSince(drawn), QStringList { "two" });

    // A new snapshot before the next edit, or the clip renamed above would show up again here.
    drawn = cards.build();
    store.edits().toggleFavorite(harness.clipWithTitle("one"));
    EXPECT_EQ(cards.changedSince(drawn), QStringList { "one" });

    drawn = cards.build();
    store.edits().moveClipToFolder(harness.clipWithTitle("three"), ClipCategory::personal());
    EXPECT_EQ(cards.changedSince(drawn), QStringList { "three" });

    drawn = cards.build();
    store.savePendingChanges();
    store.reloadClips(true, true);
    // Checked first because changedSince says nothing about clips that vanished: an empty store
    // would also give an empty list.
    EXPECT_EQ(store.clips().size(), 3);
    // Another clip object with equal fields would count as a change, so the reload has to keep the
    // same objects. The drawn list keeps the old ones alive, so a new one can't reuse an old
    // address.
    EXPECT_EQ(cards.changedSince(drawn), QStringList {});
}

} // namespace
} // namespace vorlen
