/*
 * Describes the shelf's animations as data and runs them through one shared check, with time moved
 * by a manual clock instead of real waiting. Each case pairs the spring or ease it expects with a
 * function that builds a scene on screen. That function returns what starts the motion, how to
 * read its current value and where it should end. The lambdas hold raw pointers into the scene, so
 * the shared pointer in `keep` must travel with them. A separate test covers a list that is
 * reopened while it is still closing.
 */
#include "shelf/folders/ClipDropController.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/folders/FolderStripOrEditor.h"
#include "shelf/search/SearchSuggestionList.h"
#include "shelf/search/ShelfSearchBar.h"
#include "support/NamedCase.h"
#include "support/shelf/FakeFolderHost.h"
#include "support/ui/MotionTable.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using test::MotionCase;
using test::MotionScene;

// Suggestions whose titles hold "te": the kinds that do, and `rows` folders.
QList<SearchTagSuggestion> suggestions(int rows)
{
    QList<ClipCategory> folders;
    // With `rows` 2 this adds "Tea 0" and "Tea 1"; with 0 it adds nothing, and only the matching
    // kinds can be left.
    for (int i = 0; i < rows; ++i)
        folders.append(ClipCategory { QStringLiteral("f%1").arg(i), QStringLiteral("Tea %1").arg(i), ClipFolderColor::orange, {} });
    return searchSuggestions(QStringLiteral("te"), {}, suggestionCandidates(folders, {}));
}

// A shelf stand-in on screen with the search bar, and the list above it.
struct ListScene {
    QWidget shelf;
    ShelfSearchBar* bar = new ShelfSearchBar(&shelf);
    // Declared last so that it is destroyed first, while the bar it was built on still exists; the
    // bar itself goes with its parent, the shelf.
    std::unique_ptr<SearchSuggestionList> list;

    ListScene(test::ManualClock& clock, FrameTimer& frames, int folders, bool open)
    {
        shelf.resize(600, 400);
        bar->move(18, 300);
        shelf.show();
        (void)QTest::qWaitForWindowExposed(&shelf);
        list = std::make_unique<SearchSuggestionList>(bar, frames);
        list->setSuggestions(suggestions(folders), std::nullopt);
        if (open) {
            list->present();
            // Lets the opening run out, so a case that closes the list or changes its rows starts
            // from a list at rest.
            clock.advance(1);
        }
    }
};

// The list opening from closed, or closing from open.
MotionCase listShows(const char* name, bool opens)
{
    return { name, SearchSuggestionList::spring, [opens](test::ManualClock& clock, FrameTimer& frames) {
        // The scene begins in the opposite state: already open for the closing case, still closed
        // for the opening one.
        auto scene = std::make_shared<ListScene>(clock, frames, 4, !opens);
        SearchSuggestionList* list = scene->list.get();
        return MotionScene { .start = [list, opens] { opens ? list->present() : list->dismiss(); },
            .value = [list] { return list->shownProgress(); }, .to = [opens] { return opens ? 1.0 : 0.0; },
            .sheet = list, .keep = scene };
    } };
}

MotionCase listRowsChange()
{
    return { "suggestionRowsChange", SearchSuggestionList::spring, [](test::ManualClock& clock, FrameTimer& frames) {
        auto scene = std::make_shared<ListScene>(clock, frames, 4, true);
        SearchSuggestionList* list = scene->list.get();
        return MotionScene { .start = [list] { list->setSuggestions(suggestions(0), std::nullopt); },
            .value = [list] { return list->panelFrame().height(); },
            .to = [list] { return SearchSuggestionList::panelHeight(int(list->suggestions().size())); }, .sheet = list,
            .keep = scene };
    } };
}

// The header's folder slot on screen, with three user folders.
struct FolderScene {
    test::FakeFolderHost host;
    FolderStripController folders { host.services() };
    ClipDropController drops { host.services(), folders };
    // Comes after the controllers, so the window and the slot inside it are destroyed before the
    // controllers the slot refers to.
    QWidget window;
    FolderStripOrEditor* slot = nullptr;

    explicit FolderScene(FrameTimer& frames)
    {
        host.prefs->setCategories({ ClipCategory::history(), ClipCategory { "w", "Work", ClipFolderColor::blue, {} },
            ClipCategory { "h", "Home", ClipFolderColor::green, {} }, ClipCategory { "x", "Receipts", ClipFolderColor::orange, {} } });
        slot = new FolderStripOrEditor(folders, drops, &window, frames);
        window.resize(700, 48);
        slot->resize(700, 48);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    FolderStrip& strip() const { return slot->strip(); }
    // The result is dereferenced unchecked, so the id must be one of those set in the constructor.
    ClipCategory folder(const char* id) const { return *host.prefs->category(QString::fromLatin1(id)); }
    // An id with no frame yields an empty rectangle centred on (0, 0) instead of failing, so a
    // mistyped id shows up only as an odd drag position.
    QPointF centre(const char* id) const { return folders.folderTabFrames().value(QString::fromLatin1(id)).center(); }
    // Picks Work up and moves it a little, over no other tab.
    void lift() { folders.handleFolderReorderDrag(folder("w"), centre("w"), centre("w") + QPointF(8, 0)); }
};

MotionCase slotSwaps()
{
    return { "folderSlotSwaps", FolderStripOrEditor::swapEase, [](test::ManualClock&, FrameTimer& frames) {
        auto scene = std::make_shared<FolderScene>(frames);
        FolderStripOrEditor* slot = scene->slot;
        FolderStripController* folders = &scene->folders;
        // Outside a cross-fade the value reads 1, the same as the target, so this case states its
        // starting value of 0 itself.
        return MotionScene { .start = [folders] { folders->startCreatingFolder(); },
            .value = [slot] { return slot->isCrossFading() ? slot->swapProgress() : 1.0; }, .to = [] { return 1.0; },
            .from = [] { return 0.0; }, .sheet = slot, .keep = scene };
    } };
}

MotionCase tabsSlide()
{
    return { "folderTabsSlide", FolderStrip::reorderSpring, [](test::ManualClock& clock, FrameTimer& frames) {
        auto scene = std::make_shared<FolderScene>(frames);
        scene->lift();
        // Finishes the lift first, so that the drag in `start` sets off only the slide being
        // measured.
        clock.advance(1);
        FolderScene* s = scene.get();
        // Work is dragged 10 past Home's centre, which makes Home give way. The value is where the
        // strip draws Home's tab; the target is the frame the controller has already assigned to
        // it.
        return MotionScene {
            .start = [s] { s->folders.handleFolderReorderDrag(s->folder("w"), s->centre("w"), s->centre("h") + QPointF(10, 0)); },
            .value = [s] { return s->strip().shownTabFrame(QStringLiteral("h"))->left(); },
            .to = [s] { return s->folders.folderTabFrames().value(QStringLiteral("h")).left(); },
            .sheet = &s->strip(),
            .keep = scene };
    } };
}

MotionCase tabLifts()
{
    return { "folderTabLifts", FolderStrip::liftEase, [](test::ManualClock&, FrameTimer& frames) {
        auto scene = std::make_shared<FolderScene>(frames);
        FolderScene* s = scene.get();
        return MotionScene { .start = [s] { s->lift(); }, .value = [s] { return s->strip().liftProgress(); },
            .to = [] { return 1.0; }, .sheet = &s->strip(), .keep = scene };
    } };
}

MotionCase tabDrops()
{
    return { "folderTabDrops", FolderStrip::dropEase, [](test::ManualClock& clock, FrameTimer& frames) {
        auto scene = std::make_shared<FolderScene>(frames);
        scene->lift();
        // The lift has to reach 1 before the drop starts, or the fall to 0 would begin partway.
        clock.advance(1);
        FolderScene* s = scene.get();
        return MotionScene { .start = [s] { s->folders.endFolderReorder(); },
            .value = [s] { return s->strip().liftProgress(); }, .to = [] { return 0.0; }, .sheet = &s->strip(),
            .keep = scene };
    } };
}

class ShelfMotions : public ::testing::TestWithParam<MotionCase> {};

TEST_P(ShelfMotions, StartMiddleEndAndReducedMotion) { test::checkMotion(GetParam()); }

// The parameters are made when the tests are registered, but they carry only functions; the
// widgets are built when a case runs.
INSTANTIATE_TEST_SUITE_P(Shelf, ShelfMotions,
    ::testing::Values(listShows("suggestionListOpens", true), listShows("suggestionListCloses", false),
        listRowsChange(), slotSwaps(), tabsSlide(), tabLifts(), tabDrops()),
    test::caseName);

// A closing list lets go of the pointer and hides once it has faded; opened
// again halfway, it turns back from where it stands.
TEST(ShelfMotionList, ClosingHidesAtTheEndAndReopeningTurnsBack)
{
    test::ManualClock clock;
    FrameTimer frames(clock);
    ListScene scene(clock, frames, 3, true);
    SearchSuggestionList& list = *scene.list;
    list.dismiss();
    EXPECT_FALSE(list.isPresented());
    EXPECT_TRUE(list.isClosing());
    // A short step that stops inside the fade; the exact progress does not matter, as it is read
    // back and compared.
    clock.advance(0.08);
    const double halfway = list.shownProgress();
    list.present();
    EXPECT_TRUE(list.isPresented());
    // The clock has not moved since the reading, so any difference would be a visible jump on
    // reopening.
    EXPECT_DOUBLE_EQ(list.shownProgress(), halfway);
    list.dismiss();
    clock.advance(1);
    EXPECT_FALSE(list.isVisible());
    // A finished motion must also leave the frame timer, or it would go on being called for a
    // hidden list.
    EXPECT_EQ(frames.listenerCount(), 0);
}

} // namespace
} // namespace vorlen
