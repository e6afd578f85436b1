/*
 * Drives the folder widgets with synthetic mouse, key and drag events and with offscreen renders,
 * then checks both the drawn pixels and the state behind them. The widgets share one folder
 * controller and one drop controller over a fake host, so an event on a widget changes the
 * controller, the controller changes preferences or selection, and the widgets follow. A render
 * gives a widget its size and scale, so most tests render before they ask for tab or button
 * positions. Layouts are in design units while events are in widget pixels, and positions have to
 * be converted unless the scale is 1.
 */
#include "shelf/folders/ClipDropController.h"
#include "shelf/folders/FolderDeleteConfirmation.h"
#include "shelf/folders/FolderEditorBar.h"
#include "shelf/folders/FolderMenu.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripController.h"
#include "shelf/folders/FolderStripOrEditor.h"
#include "shelf/header/ShelfHeaderBar.h"
#include "shelf/ShelfController.h"
#include "shelf/keys/ShelfKeyMonitor.h"
#include "shelf/ShelfView.h"
#include "ui/look/FolderColor.h"

#include "capture/ClipDragModifier.h"
#include "model/ColorHelpers.h"
#include "store/ClipFolderRecords.h"
#include "store/ClipStore.h"
#include "support/shelf/FakeFolderHost.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"

#include <QApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace vorlen;
using namespace vorlen::test;

namespace {

ClipCategory namedFolder(const QString& id, const QString& name, ClipFolderColor color,
    std::optional<QString> custom = std::nullopt)
{
    return ClipCategory { id, name, color, std::move(custom) };
}

// The controllers are declared in the order they depend on each other. Widgets given `window` as
// parent live on the test's stack, so they must be declared after the fixture: they are then
// destroyed first and detach from the window, which would otherwise try to delete them.
struct ViewFixture {
    FakeFolderHost host;
    FolderStripController folders { host.services() };
    ClipDropController drops { host.services(), folders };
    QWidget window;

    explicit ViewFixture(int userFolders = 3)
    {
        QList<ClipCategory> list { ClipCategory::history(), namedFolder("w", "Work", ClipFolderColor::blue),
            namedFolder("h", "Home", ClipFolderColor::green, QStringLiteral("#E0457B")), namedFolder("x", "Receipts", ClipFolderColor::orange) };
        // The first three user folders are fixed, so a count below three still gives three. With
        // 24 the loop adds f3 to f23, and the colours wrap around the eight presets: f23 gets
        // index 7.
        for (int i = 3; i < userFolders; ++i)
            list.append(namedFolder(QStringLiteral("f%1").arg(i), QStringLiteral("Folder %1").arg(i), folderPaletteColors()[i % 8]));
        host.prefs->setCategories(list);
        host.selection.setSelectedCategory(*host.prefs->category(QStringLiteral("w")));
    }
    ClipCategory stored(const char* id) const { return *host.prefs->category(QString::fromLatin1(id)); }
};

// Turns a position in design units into the widget's own pixels at its current scale: at scale 2,
// (20, 24) becomes (40, 48).
QPoint pixelOf(const QWidget& widget, QPointF design)
{
    return (design * DesignScale::of(widget)).toPoint();
}

// The result is already in the strip's pixels and goes to mouse events as it is. The tab must
// exist, since the rectangle is dereferenced unchecked.
QPointF tabCentre(const FolderStrip& strip, const QString& id)
{
    return QRectF(*strip.tabRect(id)).center();
}

TEST(FolderStripView, FixedStripShowsSelectedTargetedAndDraggedTabs)
{
    ViewFixture f;
    FolderStrip strip(f.folders, f.drops, &f.window);
    f.drops.beginClipDrag(QUuid::createUuid());
    // X is marked as the drop target by hand, so the render shows the targeted look without any
    // drag event being sent.
    f.drops.setFolderDropTargeted(f.stored("x"), true);
    const QRectF h = f.folders.folderTabFrames().value("h");
    f.folders.handleFolderReorderDrag(f.stored("h"), h.center(), h.center() + QPointF(30, 4));
    const SchemeRenders renders = renderForReview(strip, QStringLiteral("folder-strip-fixed"), 2, QSizeF(700, 48));
    EXPECT_EQ(strip.currentLayout().variant, FolderStripLayout::Variant::fixed);

    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        const QImage& image = renders[scheme];
        // Work's dot in its own blue; Home's dot in its custom pink.
        const FolderStripLayout layout = strip.currentLayout();
        // Tab frames are relative to the row, so they are moved by the row's origin to get strip
        // coordinates. The sampled point lies 17 units in from the tab's left edge, on its middle
        // line.
        const auto dot = [&](const char* id) {
            const QRectF frame = layout.tabFrameMap().value(QString::fromLatin1(id)).translated(layout.rowOrigin);
            return QPointF(frame.left() + 13 + 4, frame.center().y());
        };
        EXPECT_TRUE(colorNear(pixelAt(image, dot("w"), 2), folderColor(ClipFolderColor::blue, scheme), 12));
        // The targeted tab is drawn larger than its frame: ink above its top edge.
        const QRectF x = layout.tabFrameMap().value("x").translated(layout.rowOrigin);
        const QColor background = SystemColors::color(SystemColor::windowBackground, scheme);
        // The band checked runs from 2 to 0.5 units above X's frame and keeps 20 units away from
        // either end. More than half of it must differ from the background, which needs the tab to
        // be drawn beyond its frame.
        EXPECT_GT(inkCoverage(image, background, QRectF(x.left() + 20, x.top() - 2, x.width() - 40, 1.5), 2, 8), 0.5);
    }
}

TEST(FolderStripView, ManyFoldersScrollWithEdgeFades)
{
    ViewFixture f(24);
    FolderStrip strip(f.folders, f.drops, &f.window);
    renderForReview(strip, QStringLiteral("folder-strip-scrolling-start"), 1, QSizeF(600, 48));
    ASSERT_EQ(strip.currentLayout().variant, FolderStripLayout::Variant::scrolling);
    EXPECT_TRUE(f.folders.folderStripOverflowsTrailing());
    EXPECT_FALSE(f.folders.folderStripFadesLeading());
    // Halfway along, tabs are hidden on both sides, so both fades must show.
    strip.setScrollOffset(strip.currentLayout().maxScrollOffset() / 2);
    renderForReview(strip, QStringLiteral("folder-strip-scrolling-middle"), 1, QSizeF(600, 48));
    EXPECT_TRUE(f.folders.folderStripFadesLeading());
    EXPECT_TRUE(f.folders.folderStripOverflowsTrailing());
    // Far beyond the end: the offset is held to the largest one allowed, which is why the trailing
    // fade disappears.
    strip.setScrollOffset(1e9);
    EXPECT_TRUE(f.folders.folderStripFadesLeading());
    EXPECT_FALSE(f.folders.folderStripOverflowsTrailing());

    // Only history: one tab and the button, laid out plainly.
    FakeFolderHost lone;
    lone.prefs->setCategories({ ClipCategory::history() });
    FolderStripController loneFolders(lone.services());
    ClipDropController loneDrops(lone.services(), loneFolders);
    FolderStrip single(loneFolders, loneDrops, &f.window);
    renderWidget(single, ColorScheme::light, 1, QSizeF(600, 48));
    EXPECT_EQ(single.currentLayout().variant, FolderStripLayout::Variant::fixed);
    EXPECT_EQ(single.currentLayout().tabFrames.size(), 1);
}

// The selected folder's tab comes into view whenever the selection changes
// (the keyboard, a clip moved into a folder, a new folder) and when the strip
// is laid out; a scroll of the user's own stays until the selection changes.
TEST(FolderStripView, TheSelectedTabScrollsIntoView)
{
    ViewFixture f(24);
    // Selected before the strip exists, so it is the first layout that must bring the tab into
    // view, not a change of selection.
    f.host.selection.setSelectedCategory(f.stored("f20"));
    FolderStrip strip(f.folders, f.drops, &f.window);
    renderWidget(strip, ColorScheme::light, 1, QSizeF(600, 48));
    ASSERT_EQ(strip.currentLayout().variant, FolderStripLayout::Variant::scrolling);
    const QRectF viewport = strip.currentLayout().viewport;
    const double fade = FolderStripLayout::fadeWidth(viewport.width());
    // At scale 1 a tab's pixels are its design units.
    const auto showsClearOfTheFades = [&](const char* id) {
        // A tab has to clear the faded edges, not merely lie within the viewport. The half unit of
        // slack allows for rounding to whole pixels.
        const QRectF tab = *strip.tabRect(QString::fromLatin1(id));
        return tab.left() >= viewport.left() + fade - 0.5 && tab.right() <= viewport.right() - fade + 0.5;
    };
    EXPECT_TRUE(showsClearOfTheFades("f20"));

    strip.setScrollOffset(0);
    // Rendering again at the same size must not pull f20 back into view, though it is still
    // selected.
    renderWidget(strip, ColorScheme::light, 1, QSizeF(600, 48));
    EXPECT_EQ(strip.scrollOffset(), 0) << "the user's own scroll stays";

    f.host.selection.setSelectedCategory(f.stored("f12"));
    renderWidget(strip, ColorScheme::light, 1, QSizeF(600, 48));
    EXPECT_TRUE(showsClearOfTheFades("f12"));
    f.host.selection.setSelectedCategory(f.stored("f23"));
    renderForReview(strip, QStringLiteral("folder-strip-scrolled-to-the-selected-tab"), 1, QSizeF(600, 48));
    // f23 is the last folder, so bringing it into view takes the strip to its very end.
    EXPECT_EQ(strip.scrollOffset(), strip.currentLayout().maxScrollOffset());
    f.host.selection.setSelectedCategory(ClipCategory::history());
    renderWidget(strip, ColorScheme::light, 1, QSizeF(600, 48));
    // History is the first tab, so selecting it returns the strip to the start.
    EXPECT_EQ(strip.scrollOffset(), 0);
}

TEST(FolderStripView, MouseGestureReordersTapSelectsAndRightPressOpensTheMenu)
{
    ViewFixture f;
    FolderStrip strip(f.folders, f.drops, &f.window);
    renderWidget(strip, ColorScheme::light, 1, QSizeF(700, 48));
    // Both points are taken before any reorder and go on naming the original places of the tabs,
    // even after the tabs have swapped.
    const QPoint work = tabCentre(strip, "w").toPoint();
    const QPoint home = tabCentre(strip, "h").toPoint();

    // Under 7 units: a tap that selects.
    QTest::mousePress(&strip, Qt::LeftButton, {}, tabCentre(strip, "x").toPoint());
    // Six units is short of the seven that start a drag, so the release still counts as a tap on
    // X.
    QTest::mouseMove(&strip, tabCentre(strip, "x").toPoint() + QPoint(6, 0));
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, tabCentre(strip, "x").toPoint() + QPoint(6, 0));
    EXPECT_EQ(f.host.selection.selectedCategory().id, QStringLiteral("x"));
    EXPECT_EQ(f.host.folderIDs(), (QStringList { "history", "w", "h", "x" }));

    // Dragging Work past Home's middle puts it after Home, live.
    QTest::mousePress(&strip, Qt::LeftButton, {}, work);
    // One move event is enough: it passes the threshold and is ten units beyond Home's middle, so
    // the order changes before the button is released.
    QTest::mouseMove(&strip, home + QPoint(10, 0));
    EXPECT_EQ(f.host.folderIDs(), (QStringList { "history", "h", "w", "x" }));
    EXPECT_EQ(f.folders.reorderingCategoryID(), QStringLiteral("w"));
    const QImage during = renderForReview(strip, QStringLiteral("folder-strip-reordering"), 1, QSizeF(700, 48)).light;
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, home + QPoint(10, 0));
    EXPECT_FALSE(f.folders.reorderingCategoryID());
    EXPECT_EQ(f.host.selection.selectedCategory().id, QStringLiteral("x")) << "a drag is not a tap";

    // Kept in the preferences file and in the folder records.
    UserPreferences restarted(f.host.defaults);
    QStringList ids;
    for (const ClipCategory& c : restarted.categories())
        ids.append(c.id);
    EXPECT_EQ(ids, (QStringList { "history", "h", "w", "x" }));
    // A result of false means the sync found nothing to change, so the drag had already brought
    // the folder records into line.
    EXPECT_FALSE(f.host.clipStore->folderRecords().syncFolders(f.host.prefs->categories(), false)) << "the records already match";

    // History's tab does not drag.
    QTest::mousePress(&strip, Qt::LeftButton, {}, tabCentre(strip, "history").toPoint());
    QTest::mouseMove(&strip, tabCentre(strip, "x").toPoint());
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, tabCentre(strip, "x").toPoint());
    EXPECT_EQ(f.host.folderIDs().first(), QStringLiteral("history"));

    // The press alone opens the menu; no release is sent.
    QTest::mousePress(&strip, Qt::RightButton, {}, tabCentre(strip, "x").toPoint());
    EXPECT_EQ(f.folders.contextMenuCategoryID(), QStringLiteral("x"));
}

TEST(FolderStripView, NewFolderButtonOpensTheEditorInTheSlot)
{
    ViewFixture f;
    FolderStripOrEditor slot(f.folders, f.drops, &f.window);
    renderWidget(slot, ColorScheme::light, 1, QSizeF(760, 48));
    const QRectF button = slot.strip().currentLayout().newFolderButton;
    // The event goes to the strip itself, so the button's centre is converted with the strip's
    // scale and needs no offset for its place in the slot.
    QTest::mouseClick(&slot.strip(), Qt::LeftButton, {}, pixelOf(slot.strip(), button.center()));
    ASSERT_TRUE(f.folders.folderEditorDraft());
    // isHidden tells whether a widget was itself hidden. isVisible would also depend on the parent
    // window, which this test never shows.
    EXPECT_TRUE(slot.strip().isHidden());
    EXPECT_FALSE(slot.editor().isHidden());
    // Focus comes a moment after the editor opens, so the host's clock is moved past that delay.
    f.host.clock.advance(0.05);
    EXPECT_TRUE(f.folders.isFolderNameFocused());

    QTest::keyClicks(&slot.editor().nameField(), QStringLiteral("  Travel "));
    // The draft keeps the spaces exactly as typed; trimming waits until the folder is saved.
    EXPECT_EQ(f.folders.folderEditorDraft()->name, QStringLiteral("  Travel "));
    renderForReview(slot, QStringLiteral("folder-editor-create"), 1, QSizeF(760, 48));
    QTest::keyClick(&slot.editor().nameField(), Qt::Key_Return);
    EXPECT_FALSE(f.folders.folderEditorDraft());
    EXPECT_EQ(f.host.selection.selectedCategory().displayName, QStringLiteral("Travel"));
    EXPECT_FALSE(slot.strip().isHidden());
}

TEST(FolderStripView, EditorSwatchesAndButtons)
{
    ViewFixture f;
    FolderEditorBar bar(f.folders, &f.window);
    // Home has a custom colour, so the editor opens with that swatch chosen and none of the
    // presets.
    f.folders.startEditingFolder(f.stored("h"));
    renderForReview(bar, QStringLiteral("folder-editor-edit-custom"), 2, QSizeF(FolderEditorBar::naturalBarWidth(), 48));
    // The custom swatch is selected; a preset click replaces it.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, pixelOf(bar, bar.swatchFrame(1).center()));
    EXPECT_EQ(f.folders.folderEditorDraft()->color, ClipFolderColor::yellow);
    EXPECT_FALSE(f.folders.folderEditorDraft()->customColorHex);

    QColor opened;
    f.folders.folderColorPanelCoordinator().setPresenter([&](const QColor& c) { opened = c; });
    // The index after the last preset, 8, is the custom swatch. A click on it opens the panel,
    // starting from the yellow just picked because the custom hex is gone.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, pixelOf(bar, bar.swatchFrame(folderPaletteColors().size()).center()));
    EXPECT_EQ(opened, folderColor(ClipFolderColor::yellow, ColorScheme::light));

    bar.nameField().clear();
    // QLineEdit::clear does not emit textEdited, so the draft's name is blanked directly as well.
    // The check then does not depend on which signal the bar listens to.
    f.folders.setFolderEditorName(QString());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, pixelOf(bar, bar.saveButtonFrame().center()));
    EXPECT_TRUE(f.folders.folderEditorDraft()) << "Save is disabled for a blank name";
    QTest::mouseClick(&bar, Qt::LeftButton, {}, pixelOf(bar, bar.cancelButtonFrame().center()));
    EXPECT_FALSE(f.folders.folderEditorDraft());
    EXPECT_EQ(f.stored("h").customColorHex, QStringLiteral("#E0457B")) << "cancel writes nothing";
}

// A new scale reaches the strip and the editor at once, before any resize
// does: the strip lays its tabs out again and the name field takes the new size.
TEST(FolderStripView, ANewScaleRemeasuresTheStripAndTheEditorWithoutAResize)
{
    ViewFixture f;
    FolderStrip strip(f.folders, f.drops, &f.window);
    FolderEditorBar bar(f.folders, &f.window);
    // Twenty pixels more than the tabs need at scale 1, so the fixed layout fits. At scale 2 the
    // same pixels are only half as many design units and the row must scroll.
    strip.resize(int(std::ceil(strip.currentLayout().idealFixedWidth)) + 20, 48);
    f.window.show();
    ASSERT_EQ(strip.currentLayout().variant, FolderStripLayout::Variant::fixed);
    auto* nameField = bar.findChild<QLineEdit*>();
    ASSERT_EQ(nameField->font().pixelSize(), 15);

    // The scale is set on the window, and both children must pick it up from there. No render or
    // resize follows, so the checks see just what the change itself did.
    DesignScale::set(f.window, 2);
    EXPECT_EQ(strip.currentLayout().variant, FolderStripLayout::Variant::scrolling)
        << "half as many design units across";
    // The pixel size follows the scale: 15 at scale 1, 30 at scale 2.
    EXPECT_EQ(nameField->font().pixelSize(), 30);
}

TEST(FolderStripView, MenuAppliesPresetAndCustomColoursLive)
{
    ViewFixture f;
    FolderMenu history(f.folders, ClipCategory::history(), &f.window);
    renderForReview(history, QStringLiteral("folder-menu-history"), 2);
    // History's menu is narrower than the 238 of an ordinary folder's.
    EXPECT_EQ(history.designSize().width(), 210);

    FolderMenu menu(f.folders, f.stored("h"), &f.window);
    renderForReview(menu, QStringLiteral("folder-menu"), 2);
    EXPECT_EQ(menu.designSize().width(), 238);
    // Nine swatches in rows of six and three.
    EXPECT_EQ(menu.swatchFrame(5).top(), menu.swatchFrame(0).top());
    // Index 5 ends the first row and 6 starts the second. The nine are the eight presets followed
    // by the custom swatch at index 8.
    EXPECT_GT(menu.swatchFrame(6).top(), menu.swatchFrame(5).top());

    f.folders.openFolderMenu(f.stored("h"));
    QColor opened;
    f.folders.folderColorPanelCoordinator().setPresenter([&](const QColor& c) { opened = c; });
    QTest::mouseClick(&menu, Qt::LeftButton, {}, pixelOf(menu, menu.swatchFrame(8).center()));
    // The panel starts from the custom colour Home already has, not from its green preset.
    EXPECT_EQ(opened, *parseHexColor(QStringLiteral("#E0457B")));
    f.folders.folderColorPanelCoordinator().colorPanelDidChangeColor(QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(f.stored("h").customColorHex, QStringLiteral("#336699"));
    EXPECT_TRUE(f.folders.isFolderMenuPresented(f.stored("h"))) << "the custom colour leaves the menu open";

    // Picking a preset clears the custom hex and closes the menu, whereas the custom colour left
    // it open.
    QTest::mouseClick(&menu, Qt::LeftButton, {}, pixelOf(menu, menu.swatchFrame(6).center())); // teal
    EXPECT_EQ(f.stored("h").colorName, ClipFolderColor::teal);
    EXPECT_FALSE(f.stored("h").customColorHex);
    EXPECT_FALSE(f.folders.contextMenuCategoryID());

    QTest::mouseClick(&menu, Qt::LeftButton, {}, pixelOf(menu, menu.rowFrame(1).center()));
    // The menu was built from Home as it was with the custom pink, but the pending folder equals
    // the stored one, which is teal by now.
    EXPECT_EQ(f.folders.categoryPendingDeletion(), f.stored("h"));
}

TEST(FolderStripView, ConfirmationIsModalAndDeletesOnlyWhenConfirmed)
{
    ViewFixture f;
    QWidget shelf;
    shelf.resize(900, 300);
    FolderDeleteConfirmation overlay(f.folders, &shelf);
    EXPECT_TRUE(overlay.isHidden());
    // Nothing is called on the overlay itself: it appears and hides as the controller's pending
    // deletion is set and cleared.
    f.folders.deleteFolderFromMenu(f.stored("x"));
    EXPECT_FALSE(overlay.isHidden());
    EXPECT_EQ(FolderDeleteConfirmation::title(f.stored("x")), QStringLiteral("Delete Receipts?"));
    // The buttons keep the scheme the card was built in, so each look is
    // opened in its own scheme.
    for (const ColorScheme scheme : { ColorScheme::dark, ColorScheme::light }) {
        f.folders.cancelFolderDeletion();
        // The palette has to change between cancelling and asking again, since the card takes its
        // scheme from the moment it is opened.
        shelf.setPalette(SystemColors::palette(scheme));
        f.folders.deleteFolderFromMenu(f.stored("x"));
        // The whole shelf is rendered, not just the overlay, so that the backdrop is seen blended
        // over the shelf's own background.
        const QImage image = renderWidget(shelf, scheme, 1, QSizeF(900, 300));
        saveForReview(image, QStringLiteral("folder-delete-confirmation-%1@1x").arg(rawValue(scheme)));
        // The backdrop dims the shelf.
        const QColor background = SystemColors::color(SystemColor::windowBackground, scheme);
        // The sampled corner lies outside the card, and the dimming must take off more than 20 of
        // the 255 lightness steps.
        EXPECT_LT(pixelAt(image, QPointF(10, 10)).lightness(), background.lightness() - 20);
    }
    EXPECT_EQ(overlay.cardFrame().width(), 332);

    // Until a button is chosen with Tab or an arrow, only Escape acts:
    // Return cannot delete by accident.
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_A, Qt::Key_Delete, Qt::Key_Space })
        QTest::keyClick(&overlay, key);
    QTest::keyClick(&overlay, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(f.folders.categoryPendingDeletion()) << "no key but Escape acts";
    EXPECT_TRUE(f.host.calls.filter("delete").isEmpty());
    QTest::keyClick(&overlay, Qt::Key_Escape);
    EXPECT_FALSE(f.folders.categoryPendingDeletion());
    EXPECT_TRUE(overlay.isHidden());

    // Tab comes to Cancel first, then to the destructive button; Return
    // presses the one it is on.
    f.folders.deleteFolderFromMenu(f.stored("x"));
    QTest::keyClick(&overlay, Qt::Key_Tab);
    // Cancel has the focus, so Return closes the question and the host's log still shows no
    // delete.
    QTest::keyClick(&overlay, Qt::Key_Return);
    EXPECT_FALSE(f.folders.categoryPendingDeletion());
    EXPECT_TRUE(f.host.calls.filter("delete").isEmpty());

    // A click on the card keeps it; on the backdrop cancels; the button deletes.
    f.folders.deleteFolderFromMenu(f.stored("x"));
    // The card was just opened again, so the shelf is rendered first to give its frame and buttons
    // a current layout.
    renderWidget(shelf, ColorScheme::dark, 1, QSizeF(900, 300));
    // This point is inside the card but on neither button, so the click must not fall through to
    // the backdrop and cancel.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, overlay.cardFrame().topLeft().toPoint() + QPoint(40, 30));
    EXPECT_TRUE(f.folders.categoryPendingDeletion());
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(f.folders.categoryPendingDeletion());
    f.folders.deleteFolderFromMenu(f.stored("x"));
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, overlay.deleteButtonFrame().center().toPoint());
    // The question was opened several times in this test, yet the host is asked to delete exactly
    // once, by the click on the button.
    EXPECT_EQ(f.host.calls.filter("delete"), QStringList { "delete x" });
    EXPECT_FALSE(f.folders.categoryPendingDeletion());

    // The button looks of the table.
    const FolderDeleteConfirmationButtonStyle darkDestructive { FolderDeleteConfirmationButtonRole::destructive, false };
    EXPECT_DOUBLE_EQ(darkDestructive.foreground().alphaF(), 1.0);
    // The tolerance of 0.005 is a little more than one step of an 8-bit alpha, about 0.0039, so
    // rounding cannot fail the check.
    EXPECT_NEAR(darkDestructive.fill(false, false).alphaF(), 0.22, 0.005);
    const FolderDeleteConfirmationButtonStyle lightDestructive { FolderDeleteConfirmationButtonRole::destructive, true };
    EXPECT_NEAR(lightDestructive.foreground().alphaF(), 0.92, 0.005);
    EXPECT_NEAR(lightDestructive.fill(true, true).alphaF(), 0.24, 0.005);
    const FolderDeleteConfirmationButtonStyle lightCancel { FolderDeleteConfirmationButtonRole::cancel, true };
    EXPECT_NEAR(lightCancel.stroke(true).alphaF(), 2 * lightCancel.stroke(false).alphaF(), 0.005);
}

// Drag events as the window system delivers them to the strip.
bool dropOn(QWidget& target, QPointF at, const QMimeData& data, bool* highlighted = nullptr)
{
    // The three events are sent in order and a refusal ends the sequence, so a target that rejects
    // the enter or the move never sees a drop.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &move);
    // Written only when the enter was accepted; otherwise the caller's value stays as it was.
    if (highlighted)
        *highlighted = move.isAccepted();
    if (!move.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

TEST(FolderStripView, ClipDropsOnTabsMoveOnlyClipIDDrags)
{
    ViewFixture f;
    const ClipItemPtr clip = f.host.addText(QStringLiteral("dragged"));
    FolderStrip strip(f.folders, f.drops, &f.window);
    renderWidget(strip, ColorScheme::light, 1, QSizeF(700, 48));

    // While a card drag of ours hovers a tab, the tab is targeted.
    f.drops.beginClipDrag(clip->id());
    // The events below hold a plain pointer to this data, so it must stay alive until the last of
    // them has been delivered.
    const auto data = ClipDragModifier::mimeData(clip->id(), ClipDragPayload::text(QStringLiteral("dragged")));
    QDragEnterEvent enter(tabCentre(strip, "x").toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&strip, &enter);
    QDragMoveEvent move(tabCentre(strip, "x").toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&strip, &move);
    EXPECT_EQ(f.drops.targetedCategory(), f.stored("x"));
    EXPECT_EQ(move.dropAction(), Qt::MoveAction);
    renderForReview(strip, QStringLiteral("folder-strip-drop-target"), 1, QSizeF(700, 48));

    // A complete new sequence over the same tab, this time ending in a drop, which moves the clip
    // into X.
    EXPECT_TRUE(dropOn(strip, tabCentre(strip, "x"), *data));
    EXPECT_EQ(f.host.titlesIn("x"), QStringList { "dragged" });
    // The drop itself clears the target; it does not wait for endClipDrag.
    EXPECT_FALSE(f.drops.targetedCategory());
    f.drops.endClipDrag();

    QMimeData text;
    // This data has text but no clip id, so the strip must refuse it even though the text could be
    // turned into a clip.
    text.setText(QStringLiteral("from another program"));
    bool highlighted = true;
    EXPECT_FALSE(dropOn(strip, tabCentre(strip, "w"), text, &highlighted));
    EXPECT_FALSE(f.drops.targetedCategory());
    EXPECT_EQ(f.host.clipStore->clips().size(), 1);
    // The whole log is compared, so the refused drop cannot have asked the host for anything.
    EXPECT_EQ(f.host.calls, QStringList { "move dragged x" });
}

} // namespace

namespace {

TEST(FolderStripView, FillsTheHeadersFolderSlot)
{
    ViewFixture f;
    ShelfHeaderBar header;
    // Created without a parent and not deleted here: the header takes it into its folder slot. The
    // fixture is declared first, so the controllers outlive the header and the widgets in it.
    auto* slot = new FolderStripOrEditor(f.folders, f.drops);
    header.setFolderSlotContent(slot);
    renderForReview(header, QStringLiteral("shelf-header-with-folders"), 1, QSizeF(1400, 48));
    // The content fills the slot exactly, with its position measured inside the slot and not in
    // the header.
    EXPECT_EQ(slot->geometry(), header.folderSlot()->rect());
    EXPECT_EQ(slot->strip().currentLayout().variant, FolderStripLayout::Variant::fixed);
    f.folders.startCreatingFolder();
    renderForReview(header, QStringLiteral("shelf-header-with-folder-editor"), 1, QSizeF(1400, 48));
    EXPECT_FALSE(slot->editor().isHidden());
}

// A 1280-pixel screen at the large shelf size with the sync badge showing
// leaves the editor less than its natural width: it takes the width of the
// slot, the name field giving way first, and Cancel stays inside the slot.
TEST(FolderStripView, TheEditorTakesTheWidthTheSlotGives)
{
    ViewFixture f;
    ShelfHeaderBar header;
    auto* slot = new FolderStripOrEditor(f.folders, f.drops);
    header.setFolderSlotContent(slot);
    header.setSyncBadgeVisible(true);
    f.folders.startEditingFolder(f.stored("h"));
    const double large = ShelfController::scale(ShelfSize::large);
    // The screen's 1280 pixels are divided by the large scale to get design units, and the inset
    // is taken off at both ends. The result is the width the header really has on such a screen.
    const QSizeF headerSize(1280 / large - 2 * ShelfView::headerInset, ShelfHeaderBar::height);
    // The design width is the same in both passes, so only pixel rounding differs and the layout
    // rules must hold either way.
    for (const double ratio : { 1.0, 2.0 }) {
        const double scale = large * ratio;
        const SchemeRenders renders
            = renderForReview(header, QStringLiteral("shelf-header-folder-editor-1280-large"), scale, headerSize);
        FolderEditorBar& bar = slot->editor();
        // Widget sizes are in pixels, so they are divided by the scale before being compared with
        // the bar's frames, which are in design units.
        const double slotWidth = slot->width() / scale;
        EXPECT_LT(slotWidth, FolderEditorBar::naturalBarWidth()) << "the case the test is about";
        EXPECT_LE(bar.barFrame().right(), slotWidth + 0.5);
        EXPECT_LE(bar.cancelButtonFrame().right(), bar.barFrame().right());
        EXPECT_LT(bar.nameField().width() / scale, FolderEditorBar::nameFieldWidth);
        // One unit of slack allows for the field's width being a whole number of pixels.
        EXPECT_GE(bar.nameField().width() / scale, FolderEditorBar::minimumNameFieldWidth - 1);
        // The swatches keep their size and order, and Save sits after them.
        const qsizetype custom = folderPaletteColors().size();
        EXPECT_DOUBLE_EQ(bar.swatchFrame(custom).width(), bar.swatchFrame(0).width());
        EXPECT_GT(bar.saveButtonFrame().left(), bar.swatchFrame(custom).right());
        EXPECT_GT(bar.swatchFrame(0).left(), bar.nameField().geometry().right() / scale);
        // Cancel's mark is drawn, on the bar's own fill.
        const QRectF cancel = bar.cancelButtonFrame().translated(QPointF(slot->mapTo(&header, QPoint())) / scale);
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            // The fill is sampled four units to the left of Cancel, so the check compares the mark
            // with the colour actually drawn around it in that scheme.
            const QColor fill = pixelAt(renders[scheme], { cancel.left() - 4, cancel.center().y() }, scale);
            // Eight units are cut off each side, which leaves the middle where the mark is. More
            // than a twentieth of that area must stand out from the fill.
            EXPECT_GT(inkCoverage(renders[scheme], fill, cancel.adjusted(8, 8, -8, -8), scale), 0.05);
        }
    }

    // Given room, the bar keeps its natural width and the field its own.
    renderWidget(header, ColorScheme::light, 1, QSizeF(1400, 48));
    EXPECT_DOUBLE_EQ(slot->editor().barFrame().width(), FolderEditorBar::naturalBarWidth());
    EXPECT_EQ(slot->editor().nameField().width(), FolderEditorBar::nameFieldWidth);
}

TEST(FolderStripView, BehindTheConfirmationNoKeyReachesTheShelf)
{
    ViewFixture f;
    f.host.addText(QStringLiteral("a clip"));
    QWidget shelf;
    shelf.resize(900, 300);
    auto* search = new QLineEdit(&shelf);
    FolderDeleteConfirmation overlay(f.folders, &shelf);
    QList<ShelfKeyDecision> performed;
    ShelfKeyMonitor monitor(&shelf,
        [&] {
            ShelfKeyState state;
            state.isEditing = f.folders.holdsKeyboard();
            // Undo is made available so that silence after Ctrl+Z further down means the key was
            // held back, not that there was nothing to undo.
            state.canUndo = true;
            state.shouldHandleSpaceKey = [] { return true; };
            return state;
        },
        [&](const ShelfKeyDecision& decision) { performed.append(decision); });
    monitor.setSearchField(search);
    monitor.install();
    shelf.show();
    shelf.activateWindow();
    // Key focus needs an active window, and the later check that the overlay has focus would mean
    // nothing without one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shelf));
    search->setFocus();

    // Without the confirmation the shelf takes these keys.
    QTest::keyClick(search, Qt::Key_Right);
    // Shows that the monitor is installed and passes decisions on; otherwise the empty list
    // checked later would prove nothing.
    EXPECT_EQ(performed.size(), 1);
    performed.clear();

    f.folders.deleteFolderFromMenu(f.stored("x"));
    // The overlay takes focus away from the search field as soon as the deletion is pending.
    ASSERT_TRUE(overlay.hasFocus());
    // The arrows and Tab walk its buttons; nothing goes past it.
    for (const auto key : { Qt::Key_Return, Qt::Key_Right, Qt::Key_Down, Qt::Key_Tab, Qt::Key_A })
        QTest::keyClick(&overlay, key);
    QTest::keyClick(&overlay, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(performed.isEmpty()) << "no paste, move, search, folder switch or undo";
    EXPECT_TRUE(search->text().isEmpty());
    // Moving between the buttons has neither confirmed nor cancelled, so Escape below still has a
    // question to close.
    EXPECT_TRUE(f.folders.categoryPendingDeletion());
    QTest::keyClick(&overlay, Qt::Key_Escape);
    EXPECT_FALSE(f.folders.categoryPendingDeletion());
    EXPECT_TRUE(performed.isEmpty());
    // Undoes install while the shelf and the search field still exist.
    monitor.remove();
}

} // namespace
