/*
 * Builds the shelf's header widgets offscreen, gives them fixed sample data and checks their
 * geometry, colours, tooltips and signals. Two helpers supply search chips and suggestions, and
 * each test creates its own widgets, so no state passes between tests. A test sets the widget's
 * content, renders it through renderForReview, then reads frames or pixels back. Where input
 * matters, signal spies are attached before mouse events are sent at positions taken from the
 * widget's own frames.
 */
#include "shelf/header/ShelfHeaderBar.h"
#include "shelf/header/SyncStatusBadge.h"
#include "shelf/search/SearchSuggestionList.h"
#include "shelf/search/ShelfSearchBar.h"
#include "ui/controls/HeaderIconButton.h"

#include "model/ClipItem.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using test::renderForReview;

QList<SearchChip> sampleChips(ColorScheme scheme)
{
    // The id "folder-1" must equal the value of the category token below, which is what ties that
    // chip to this folder.
    const QList<ClipCategory> folders { ClipCategory { "folder-1", "Work", ClipFolderColor::purple, {} } };
    QList<SearchChip> chips;
    // The tint is resolved to one scheme's colour here, so a chip list suits only the scheme it
    // was made for; the pixel check reads the light render and therefore asks for light chips.
    for (const ClipSearchToken& token : { ClipSearchToken { ClipSearchToken::Scope::kind, "link", "Link", "link" },
             ClipSearchToken { ClipSearchToken::Scope::category, "folder-1", "Work", "folder" } })
        chips.append({ token, searchTokenTint(token, folders).color(scheme) });
    return chips;
}

QList<SearchTagSuggestion> sampleSuggestions()
{
    auto clip = [](const char* name, const char* bundle) {
        auto item = ClipItem::make();
        item->setSourceName(name);
        item->setSourceBundleIdentifier(QString::fromUtf8(bundle));
        return item;
    };
    const QList<ClipCategory> folders { ClipCategory { "folder-1", "Tex drafts", ClipFolderColor::orange, {} } };
    // One folder and one app are supplied, while the list test requires exactly four results, so
    // that count also depends on what these two functions contribute themselves.
    return searchSuggestions(QStringLiteral("te"), {},
        suggestionCandidates(folders, sourceAppSuggestions({ clip("Text Editor", "org.gnome.TextEditor") })));
}

TEST(ShelfHeaderViews, HeaderRowHoldsItsChildrenInOrder)
{
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(18, 0, 18, 0);
    auto* header = new ShelfHeaderBar(&frame);
    layout->addWidget(header);
    header->setSyncBadgeVisible(true);
    header->syncBadge()->setAppearance(SyncStatusAppearance::of(ICloudSyncPhase::synced(), {}, {}));
    header->setCapturePaused(true);
    // Nothing else in this test sizes or shows the frame, so the geometry checks below rely on
    // this call having laid it out.
    const test::SchemeRenders renders = renderForReview(frame, QStringLiteral("shelf-header"), 1.0, { 900, 48 });
    // Left to right, and the three buttons at the trailing end.
    EXPECT_EQ(header->searchBar()->geometry().left(), 0);
    EXPECT_EQ(header->searchBar()->size(), QSize(300, 32));
    EXPECT_LT(header->searchBar()->geometry().right(), header->folderSlot()->geometry().left());
    EXPECT_LT(header->folderSlot()->geometry().right(), header->syncBadge()->geometry().left());
    EXPECT_LT(header->syncBadge()->geometry().right(), header->captureButton()->geometry().left());
    // QRect::right() is left + width - 1. With a 900 wide frame and margins of 18 the header is
    // 864 wide, so the last button ends at 863.
    EXPECT_EQ(header->hideButton()->geometry().right(), header->width() - 1);
    EXPECT_EQ(header->folderSlot()->height(), 48);
    EXPECT_EQ(header->captureButton()->symbolName(), QStringLiteral("play.fill"));
    EXPECT_EQ(header->captureButton()->toolTip(), QStringLiteral("Resume capture"));
    header->setCapturePaused(false);
    EXPECT_EQ(header->captureButton()->toolTip(), QStringLiteral("Pause capture"));
    EXPECT_EQ(header->syncBadge()->toolTip(), QStringLiteral("Sync Folder Ready"));
    EXPECT_EQ(header->syncBadge()->accessibleName(), QStringLiteral("Folder Sync status"));

    // Without sync the slot takes no room: the folder slot reaches the buttons.
    header->setSyncBadgeVisible(false);
    // Hiding a child only posts a layout request, and no event loop runs here. Activating the
    // layout applies it at once; otherwise the next check would read the old geometry.
    header->layout()->activate();
    // The + 1 turns the inclusive right edge into the first free pixel, and 9 is the gap. A slot
    // whose right() is 699 puts the button at 709.
    EXPECT_EQ(header->folderSlot()->geometry().right() + 1 + 9, header->captureButton()->geometry().left());
    EXPECT_FALSE(renders.light.isNull());
}

TEST(ShelfHeaderViews, SearchBarDrawsChipsAndReportsTheirCrosses)
{
    ShelfSearchBar bar;
    bar.setChips(sampleChips(ColorScheme::light));
    bar.setText(QStringLiteral("inv"));
    bar.setClearEnabled(true);
    const test::SchemeRenders renders = renderForReview(bar, QStringLiteral("shelf-search-chips"), 2.0);
    // The link chip is tinted blue and holds its whole title.
    const QRectF chip = bar.chipFrame(0);
    // The sample lies 3 units inside the chip, less than the 7 that opens the width sum below, to
    // hit plain fill. The scale must match the 2.0 of the render.
    const QColor fill = test::pixelAt(renders.light, { chip.left() + 3, chip.center().y() }, 2.0);
    EXPECT_GT(fill.blue(), fill.red() + 20);
    // The fixed parts add up to 44.6, and the rest is the full bold title, so a chip that
    // shortened "Link" would come out too narrow.
    EXPECT_GE(chip.width(), 7 + 11.4 + 5 + SystemFont(11.5, FontWeight::bold).width("Link") + 5 + 10.2 + 6);
    EXPECT_LT(bar.chipFrame(1).right(), bar.fieldFrame().left());
    EXPECT_GE(bar.fieldFrame().width(), 52);

    // Frames are in design units but mouse events need widget pixels. At a scale of 1.5, a centre
    // of (40, 16) becomes (60, 24).
    const auto at = [&bar](QPointF design) { return (design * DesignScale::of(bar)).toPoint(); };
    QSignalSpy removed(&bar, &ShelfSearchBar::chipRemoveRequested);
    QSignalSpy cleared(&bar, &ShelfSearchBar::clearRequested);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, at(bar.chipRemoveFrame(1).center()));
    ASSERT_EQ(removed.size(), 1);
    // The signal carries the token, so the folder's id is compared and not its title "Work".
    EXPECT_EQ(removed[0][0].value<ClipSearchToken>().value, QStringLiteral("folder-1"));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, at(bar.clearButtonFrame().center()));
    EXPECT_EQ(cleared.size(), 1);
    // Nothing to clear: the button is gone and a click there does nothing.
    bar.setClearEnabled(false);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, at(bar.clearButtonFrame().center()));
    // The spy accumulates, so 1 is still the earlier click.
    EXPECT_EQ(cleared.size(), 1);
}

TEST(ShelfHeaderViews, SuggestionListSitsAboveTheBar)
{
    QWidget shelf;
    shelf.resize(600, 400);
    // Declared after its parent, the bar is destroyed first and detaches itself, so the parent
    // never deletes a stack object.
    ShelfSearchBar bar(&shelf);
    bar.move(18, 300);
    bar.setText(QStringLiteral("te"));
    SearchSuggestionList list(&bar);
    const QList<SearchTagSuggestion> suggestions = sampleSuggestions();
    // Fatal on mismatch, because rows 1 to 3 are indexed below.
    ASSERT_EQ(suggestions.size(), 4);
    list.setSuggestions(suggestions, suggestions[1].id());
    // Seven rows give 8 + 7 * 34 + 6 * 7 + 8 = 296; the four rows below give 173 by the same sum.
    EXPECT_EQ(SearchSuggestionList::panelHeight(7), 296);
    EXPECT_EQ(list.panelFrame().height(), 8 + 4 * 34 + 3 * 7 + 8);
    renderForReview(list, QStringLiteral("shelf-search-suggestions"), 1.0);

    // The list picks rows by pointer: hover highlights, a press chooses.
    QSignalSpy hovered(&list, &SearchSuggestionList::suggestionHovered);
    QSignalSpy chosen(&list, &SearchSuggestionList::suggestionChosen);
    list.resize(list.sizeHint());
    QTest::mouseMove(&list, list.rowFrame(2).center().toPoint());
    // Sent directly, this move arrives synchronously even if the simulated pointer move does not.
    // Both may arrive, hence the checks for a non-empty spy and its last entry.
    QMouseEvent move(QEvent::MouseMove, list.rowFrame(2).center(), list.mapToGlobal(list.rowFrame(2).center()),
        Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&list, &move);
    ASSERT_FALSE(hovered.isEmpty());
    EXPECT_EQ(hovered.last()[0].toString(), suggestions[2].id());
    QTest::mouseClick(&list, Qt::LeftButton, {}, list.rowFrame(3).center().toPoint());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0][0].value<SearchTagSuggestion>().id(), suggestions[3].id());
}

TEST(ShelfHeaderViews, SyncBadgeAndDetailsForEachPhase)
{
    const QList<std::pair<const char*, ICloudSyncPhase>> phases {
        { "unavailable", ICloudSyncPhase::unavailable("Choose a sync folder in Settings") },
        // A computer whose key opens none of the others' files: a long sentence, file names and all.
        { "stranded",
            ICloudSyncPhase::unavailable("This computer's sync key (key 2BA3DC0A) opens none of the other computers' files in the sync "
                                         "folder, so what is copied here reaches none of them. Import the same sync key on all your "
                                         "computers. Their files use key 7F7A07E3: 3AB67122-F2BE-485A-8E71-14F356203A9F.json, "
                                         "B4C5689C-AAE5-4783-8157-DF83B4FCBA5A.json.") },
        { "failed", ICloudSyncPhase::failed("The sync folder could not be written: the disk is full.") },
        { "syncing", ICloudSyncPhase::syncing() },
        { "synced", ICloudSyncPhase::synced() },
    };
    // A fixed clock keeps the rows' times the same on every run; the last export lies 300 seconds
    // before it.
    const Date now { 800000000 };
    const SyncStatusCounts counts { 120, 124, 4, 6, 52'400'000, now.addingSeconds(-300), std::nullopt };
    for (const auto& [name, phase] : phases) {
        const SyncStatusAppearance look = SyncStatusAppearance::of(phase, counts.lastExportedAt, std::nullopt);
        SyncStatusBadge badge;
        badge.setAppearance(look);
        const test::SchemeRenders badges = renderForReview(badge, QStringLiteral("shelf-sync-badge-%1").arg(name), 3.0);
        // The dot carries the phase's colour at its centre's rim.
        const QPointF dotEdge = SyncStatusBadge::dotFrame().center() + QPointF(0, 5.5);
        // The tolerance of 40 leaves room for blended edge pixels, and the name tells which phase
        // failed.
        EXPECT_TRUE(test::colorNear(test::pixelAt(badges.light, dotEdge, 3.0),
            SystemColors::color(look.dotColor, ColorScheme::light), 40))
            << name;

        SyncDetailsView details;
        details.setContent(look, syncStatusRows(counts, now));
        // The width stays 292 for every phase, so even the long "stranded" sentence must not widen
        // the view.
        EXPECT_EQ(details.sizeHint().width(), 292);
        renderForReview(details, QStringLiteral("shelf-sync-details-%1").arg(name), 2.0);
    }
}

} // namespace
} // namespace vorlen
