/*
 * Tests the paste helper popover from the inside out: first the controller's key handling, texts
 * and selection, then the view's mouse, scrolling, tip and accessibility behaviour, and last its
 * rendered pixels. Small builders supply the clips, and Recorder supplies the callbacks, so a test
 * can compare which actions ran and in what order. Row indexes start at 0, and the index equal to
 * the number of clips stands for "View More". With three clips that is index 3, and with an empty
 * list it is index 0.
 */
#include "cards/CardPainter.h"
#include "model/ClipItem.h"
#include "panels/PasteHelperPopoverView.h"
#include "support/NamedCase.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <QSet>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Sets only the kind and the two preview texts. A test that needs representations or a custom
// title adds them to the returned item, as threeFiles does.
ClipItemPtr clip(ClipKind kind, const QString& title, const QString& subtitle = {})
{
    auto made = ClipItem::make();
    made->setKind(kind);
    made->setPreviewTitle(title);
    made->setPreviewSubtitle(subtitle);
    return made;
}

// The one name fills both the payload reference and the representation's last field. It goes
// through fromLatin1, so names here must stay within Latin-1.
ClipRepresentation fileRepresentation(const char* name)
{
    return ClipRepresentation { QStringLiteral("text/uri-list"), ClipRepresentationRole::fileURL,
        ClipPayloadRef { QString::fromLatin1(name), 40 }, QString::fromLatin1(name) };
}

// Three files copied from one folder, as capture keeps them.
ClipItemPtr threeFiles()
{
    // The stored preview has just the first name and the folder. The row texts expected further
    // down, "notes.txt and 2 more" and "3 files", can therefore only come from the three
    // representations set next.
    ClipItemPtr files = clip(ClipKind::file, QStringLiteral("notes.txt"), QStringLiteral("/home/ada/Documents"));
    files->setRepresentations(
        { fileRepresentation("notes.txt"), fileRepresentation("budget.xlsx"), fileRepresentation("photo.png") });
    return files;
}

ClipItemList someClips(int count)
{
    // The order matters: tests expect "Meeting notes for Thursday" at index 0, "Release notes" at
    // 1 and "Screenshot" at 2. The blank titles and subtitles here also put rows without usable
    // text through the view.
    const QList<ClipItemPtr> kinds {
        clip(ClipKind::text, QStringLiteral("Meeting notes for Thursday"), QStringLiteral("Text · 240 characters")),
        clip(ClipKind::link, QStringLiteral("Release notes"), QStringLiteral("example.org/releases")),
        clip(ClipKind::screenshot, QStringLiteral("Screenshot"), {}),
        clip(ClipKind::color, QStringLiteral("#3478F6"), QStringLiteral("Color")),
        clip(ClipKind::file, QStringLiteral("quarterly-report.pdf"), QStringLiteral("PDF document · 2 MB")),
        clip(ClipKind::richText, QStringLiteral("Formatted Text"), QStringLiteral("  ")),
        clip(ClipKind::image, QStringLiteral("Image"), QStringLiteral("1920 × 1080")),
        clip(ClipKind::unknown, QString(), QString()),
    };
    ClipItemList clips;
    for (int i = 0; i < count; ++i)
        clips.append(i < kinds.size() ? kinds[i] : clip(ClipKind::text, QStringLiteral("Copied line %1").arg(i + 1)));
    return clips;
}

// Records the actions in the order they come.
struct Recorder {
    QStringList calls;
    // The callbacks capture this, so the Recorder must stay where it is and outlive the controller
    // or view that holds them. The tests declare it first, which makes it the last to be
    // destroyed.
    PasteHelperPopoverActions actions()
    {
        return {
            .paste = [this](ClipItemPtr clip) { calls.append(QStringLiteral("paste:") + clip->previewTitle()); },
            .viewMore = [this] { calls.append(QStringLiteral("viewMore")); },
            .dismiss = [this] { calls.append(QStringLiteral("dismiss")); },
        };
    }
};

// One key press and its expected outcome. Handled and calls are separate because a key can be
// consumed without any action running, as a held Return is.
struct KeyCase {
    const char* name;
    int clipCount;
    // May lie past "View More": the case with two clips starts at 7, and the index is expected to
    // be kept as given, not clamped.
    int startIndex;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    // False means the controller refuses the key, and such cases also expect the selection and the
    // calls to stay untouched.
    bool handled;
    int selectedAfter;
    QStringList calls;
};

class PasteHelperKeys : public ::testing::TestWithParam<KeyCase> {};

// Sets the starting row, sends one key, then checks the return value, the selection and the
// recorded calls. The key must be sent before the other two checks, since they look at what it
// left behind.
TEST_P(PasteHelperKeys, HandleTheKey)
{
    const KeyCase& c = GetParam();
    Recorder recorder;
    PasteHelperPopoverController controller(someClips(c.clipCount), {}, recorder.actions());
    controller.setSelectedIndex(c.startIndex);
    EXPECT_EQ(controller.handleKeyDown(c.key, c.modifiers, c.autoRepeat), c.handled);
    EXPECT_EQ(controller.selectedIndex(), c.selectedAfter);
    EXPECT_EQ(recorder.calls, c.calls);
}

// What Recorder writes when the first and second clips of someClips are pasted. A change to those
// titles must be made here too.
const QString firstTitle = QStringLiteral("paste:Meeting notes for Thursday");
const QString secondTitle = QStringLiteral("paste:Release notes");

// The order of calls differs by action: a paste comes after the dismiss, while "viewMore" comes
// before it. Shift and the keypad modifier are ignored, but Ctrl, Alt or Meta makes the controller
// refuse a key it would otherwise take. Down stops at "View More" and Up stops at row 0, so the
// selection does not wrap: with one clip, Down goes from 0 to 1 and then stays.
INSTANTIATE_TEST_SUITE_P(Cases, PasteHelperKeys,
    ::testing::Values(KeyCase { "ReturnPastesAfterClosing", 3, 0, Qt::Key_Return, {}, false, true, 0, { "dismiss", firstTitle } },
        KeyCase { "KeypadEnterPastesTheSelection", 3, 1, Qt::Key_Enter, Qt::KeypadModifier, false, true, 1, { "dismiss", secondTitle } },
        KeyCase { "HeldReturnActsOnce", 3, 0, Qt::Key_Return, {}, true, true, 0, {} },
        KeyCase { "ReturnOnViewMoreOpensTheShelf", 3, 3, Qt::Key_Return, {}, false, true, 3, { "viewMore", "dismiss" } },
        KeyCase { "ReturnOnAnEmptyListOpensTheShelf", 0, 0, Qt::Key_Return, {}, false, true, 0, { "viewMore", "dismiss" } },
        KeyCase { "ReturnOutsideTheListDoesNothing", 2, 7, Qt::Key_Return, {}, false, true, 7, {} },
        KeyCase { "EscapeCloses", 3, 1, Qt::Key_Escape, {}, false, true, 1, { "dismiss" } },
        KeyCase { "DownMoves", 3, 0, Qt::Key_Down, {}, false, true, 1, {} },
        KeyCase { "DownReachesViewMore", 1, 0, Qt::Key_Down, {}, false, true, 1, {} },
        KeyCase { "DownStaysOnViewMore", 1, 1, Qt::Key_Down, {}, false, true, 1, {} },
        KeyCase { "UpStaysOnTheFirstRow", 3, 0, Qt::Key_Up, {}, false, true, 0, {} },
        KeyCase { "UpAndDownOnAnEmptyListStay", 0, 0, Qt::Key_Up, {}, false, true, 0, {} },
        KeyCase { "ShiftDoesNotCount", 3, 0, Qt::Key_Down, Qt::ShiftModifier, false, true, 1, {} },
        KeyCase { "CtrlReturnIsNotOurs", 3, 0, Qt::Key_Return, Qt::ControlModifier, false, false, 0, {} },
        KeyCase { "AltDownIsNotOurs", 3, 0, Qt::Key_Down, Qt::AltModifier, false, false, 0, {} },
        KeyCase { "SuperEscapeIsNotOurs", 3, 0, Qt::Key_Escape, Qt::MetaModifier, false, false, 0, {} },
        KeyCase { "OtherKeysAreNotOurs", 3, 0, Qt::Key_A, {}, false, false, 0, {} }),
    caseName);

TEST(PasteHelperTexts, CountTitleDetailBadgeAndSymbol)
{
    EXPECT_EQ(PasteHelperPopoverController({}, {}, {}).recentCountText(), QStringLiteral("Choose a recent clip to paste"));
    EXPECT_EQ(PasteHelperPopoverController(someClips(1), {}, {}).recentCountText(), QStringLiteral("1 recent clip"));
    EXPECT_EQ(PasteHelperPopoverController(someClips(7), {}, {}).recentCountText(), QStringLiteral("7 recent clips"));

    // Surrounding whitespace is trimmed before the title is compared with the kind word, so "
    // Image \n" counts as "Image". The empty subtitle makes the detail fall back to the kind word.
    const auto image = clip(ClipKind::image, QStringLiteral("  Image \n"), QString());
    // A title that is only the kind word gives way to the display title.
    EXPECT_EQ(PasteHelperPopoverController::titleText(*image), image->displayTitle());
    EXPECT_EQ(PasteHelperPopoverController::detailText(*image), QStringLiteral("Image"));
    const auto text = clip(ClipKind::text, QStringLiteral("  hello\n"), QStringLiteral("\tfrom the terminal "));
    EXPECT_EQ(PasteHelperPopoverController::titleText(*text), QStringLiteral("hello"));
    EXPECT_EQ(PasteHelperPopoverController::detailText(*text), QStringLiteral("from the terminal"));
    // A subtitle of spaces counts as empty, so the detail falls back to the kind's words.
    const auto formatted = clip(ClipKind::richText, QString(), QStringLiteral("   "));
    EXPECT_EQ(PasteHelperPopoverController::detailText(*formatted), QStringLiteral("Formatted Text"));
    // Counts read as the cards write them, in the locale's number format.
    const QLocale locale;
    // Only a whole text of the form "number characters" is rewritten. 102416 gets the locale's
    // grouping, while "12 characters of notes" has words after the count and stays as stored. The
    // 22-digit number is too large for a 64-bit integer and must come through unchanged. The
    // expected text is built with the same default QLocale, so the test does not depend on the
    // machine's language.
    for (const auto& [stored, shown] : { std::pair { "102416 characters", locale.toString(102416) + " characters" },
             std::pair { "1 character", QStringLiteral("1 character") },
             std::pair { "9999999999999999999999 characters", QStringLiteral("9999999999999999999999 characters") },
             std::pair { "12 characters of notes", QStringLiteral("12 characters of notes") } })
        EXPECT_EQ(PasteHelperPopoverController::detailText(*clip(ClipKind::text, "t", stored)), shown) << stored;
    EXPECT_EQ(PasteHelperPopoverController::rowTexts(*text), (PasteHelperRowTexts { "hello", "from the terminal" }));
    EXPECT_EQ(PasteHelperPopoverController::badgeWord(ClipKind::screenshot), QStringLiteral("Shot"));
    EXPECT_EQ(PasteHelperPopoverController::badgeWord(ClipKind::richText), QStringLiteral("Formatted"));
    // Each kind shows the glyph its card shows, and kinds a user tells apart on the shelf stay apart here.
    const QList<ClipKind> kinds { ClipKind::text, ClipKind::link, ClipKind::image, ClipKind::screenshot, ClipKind::file,
        ClipKind::color, ClipKind::richText, ClipKind::unknown };
    // A set drops duplicates, so its size equals the number of kinds only if no two kinds share a
    // glyph.
    QSet<QString> glyphs;
    for (const ClipKind kind : kinds) {
        EXPECT_EQ(PasteHelperPopoverController::symbolName(kind), CardPainter::kindSymbolName(kind)) << int(kind);
        glyphs.insert(PasteHelperPopoverController::symbolName(kind));
    }
    EXPECT_EQ(glyphs.size(), kinds.size());
}

// A copy of files reads as its card does, not as capture stored it (the
// first name, the folder's whole path).
TEST(PasteHelperTexts, FileClipsReadAsTheirCards)
{
    EXPECT_EQ(PasteHelperPopoverController::rowTexts(*threeFiles()),
        (PasteHelperRowTexts { "notes.txt and 2 more", "3 files" }));
    const ClipItemPtr one = clip(ClipKind::file, QStringLiteral("notes.txt"), QStringLiteral("/home/ada/Documents"));
    one->setRepresentations({ fileRepresentation("notes.txt") });
    // The detail comes from the file's extension, not from the stored folder path. Here the file's
    // URL is passed along with the clip.
    EXPECT_EQ(PasteHelperPopoverController::rowTexts(*one, QUrl::fromLocalFile(QStringLiteral("/home/ada/Documents/notes.txt"))),
        (PasteHelperRowTexts { "notes.txt", "TXT file" }));
    // Renamed, it keeps the user's name, as its card does.
    one->setCustomTitle(QStringLiteral("Draft"));
    EXPECT_EQ(PasteHelperPopoverController::rowTexts(*one).title, QStringLiteral("Draft"));
}

// The selection is kept by position, not by clip. Index 5 is "View More" for five clips and stays
// valid when five others replace them. With two clips the highest index is 2, so 5 is clamped to
// 2, which is "View More" again.
TEST(PasteHelperSelection, ClampsWhenTheListChanges)
{
    PasteHelperPopoverController controller(someClips(5), {}, {});
    controller.setSelectedIndex(5);
    controller.setClips(someClips(5)); // new clips: other ids
    EXPECT_EQ(controller.selectedIndex(), 5);
    controller.setClips(someClips(2));
    EXPECT_EQ(controller.selectedIndex(), 2);
}

class PasteHelperPopoverViewTest : public ::testing::Test {
protected:
    void move(QWidget& view, QPointF design) { QTest::mouseMove(&view, design.toPoint()); }
};

// Follows one pointer and keyboard session on a shown view. The steps build on each other: the
// hover leaves row 2 selected, and the Return after it pastes that row.
TEST_F(PasteHelperPopoverViewTest, HoverSelectsAndAClickClosesBeforeThePaste)
{
    Recorder recorder;
    PasteHelperPopoverView view(someClips(3), nullptr, {}, recorder.actions());
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 20000));

    // The move is built by hand and sent straight to the view, so the result does not depend on
    // where the real pointer is or on when the window system delivers its events.
    QMouseEvent enter(QEvent::MouseMove, view.rowFrame(2).center(), view.mapToGlobal(view.rowFrame(2).center()), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    EXPECT_EQ(view.controller().selectedIndex(), 2);
    EXPECT_EQ(view.hoveredRow(), 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(view.hoveredRow(), std::nullopt);
    EXPECT_EQ(view.controller().selectedIndex(), 2); // leaving keeps the selection

    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(recorder.calls, (QStringList { "dismiss", "paste:Screenshot" }));

    // Emptied before each gesture, so that every comparison sees only the calls of the click just
    // made.
    recorder.calls.clear();
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.rowFrame(0).center().toPoint());
    EXPECT_EQ(recorder.calls, (QStringList { "dismiss", firstTitle }));
    recorder.calls.clear();
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.viewMoreFrame().center().toPoint());
    EXPECT_EQ(recorder.calls, (QStringList { "viewMore", "dismiss" }));
    recorder.calls.clear();
    QTest::mouseClick(&view, Qt::LeftButton, {}, view.closeButtonFrame().center().toPoint());
    EXPECT_EQ(recorder.calls, (QStringList { "dismiss" }));
}

// Return pastes the selected row, so the keys never take the selection onto
// a row the list does not show: the list scrolls just far enough, both ways.
TEST_F(PasteHelperPopoverViewTest, TenClipsScrollAndTheKeyboardSelectionStaysInView)
{
    PasteHelperPopoverView view(someClips(10), nullptr, {}, {});
    EXPECT_DOUBLE_EQ(view.listFrame().height(), PasteHelperPopoverView::listMaxHeight);
    EXPECT_EQ(view.sizeHint().width(), 296);
    // The list's frame is the fixed window that rows are compared with, so it is read once. Row
    // frames move with the scroll offset and are read anew at each check.
    const QRectF list = view.listFrame();
    const auto selectedRowShows = [&] {
        const QRectF row = view.rowFrame(view.controller().selectedIndex());
        // The small tolerance absorbs floating-point rounding when a row lies exactly on the
        // list's edge.
        return row.top() >= list.top() - 1e-9 && row.bottom() <= list.bottom() + 1e-9;
    };
    double deepest = 0;
    // Nine presses take the selection from row 0 to row 9, the last clip. A tenth would leave the
    // list for "View More".
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(&view, Qt::Key_Down);
        EXPECT_TRUE(selectedRowShows()) << "row " << view.controller().selectedIndex();
        EXPECT_GE(view.listScrollOffset(), deepest) << "going down never scrolls back up";
        deepest = view.listScrollOffset();
    }
    EXPECT_EQ(view.controller().selectedIndex(), 9);
    EXPECT_GT(deepest, 0);
    // "View More" lies below the list and is always in view: nothing moves.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_TRUE(view.controller().isViewMoreSelected());
    EXPECT_EQ(view.listScrollOffset(), deepest);
    // Goes from "View More" at index 10 back to row 9, which was never scrolled out of view.
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(view.listScrollOffset(), deepest) << "the last row already shows";
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(&view, Qt::Key_Up);
        EXPECT_TRUE(selectedRowShows()) << "row " << view.controller().selectedIndex();
    }
    EXPECT_EQ(view.listScrollOffset(), 0);
}

// Copies that differ only at their end: each row's title takes the
// row's whole width and shows whole in its tip and to a reader; a copy of
// files says how many.
TEST_F(PasteHelperPopoverViewTest, LongTitlesTakeTheRowsWidthAndShowWholeInTheirTipAndName)
{
    ClipItemList clips { threeFiles() };
    // Counts down while prepending, so copies 1 to 4 end up at rows 0 to 3 in reading order and
    // the files clip is pushed to row 4.
    for (int i = 4; i >= 1; --i)
        clips.prepend(clip(ClipKind::text,
            QStringLiteral("Arrived while the shelf was open, copy number %1 of four").arg(i), QStringLiteral("55 characters")));
    PasteHelperPopoverView view(clips, nullptr, {}, {});
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, 20000));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view.rowsWidget());
    for (int i = 0; i < 4; ++i) {
        const QRectF row = view.rowFrame(i);
        const QRectF title = view.rowTitleFrame(i);
        // From beside the 36-point tile to the row's padding: no badge beside it.
        EXPECT_DOUBLE_EQ(title.right(), row.right() - 12) << i;
        // The title may lose only the left padding of 12, the tile of 36, a gap of 10 and the
        // right padding of 12, plus 1 of slack. It must be wider than the row's width less 71.
        EXPECT_GT(title.width(), row.width() - 12 - 36 - 10 - 12 - 1) << i;
        const QString whole = view.rowTexts(i).title;
        EXPECT_EQ(whole, clips[i]->previewTitle());
        EXPECT_EQ(list->child(i)->text(QAccessible::Name), whole);
        // The title's frame is in design units, so it is multiplied by the view's scale to give
        // the widget position a help event carries.
        const QPoint at = (title.center() * DesignScale::of(view)).toPoint();
        // Sending the help event directly asks for the tip at once, without waiting for the
        // pointer to rest. Each title differs, so a tip left from the previous row would fail the
        // comparison.
        QHelpEvent help(QEvent::ToolTip, at, view.mapToGlobal(at));
        QApplication::sendEvent(&view, &help);
        EXPECT_EQ(QToolTip::text(), whole) << i;
    }
    EXPECT_EQ(view.rowTexts(4), (PasteHelperRowTexts { "notes.txt and 2 more", "3 files" }));
    // Named as its card is: the title, then the files it names.
    EXPECT_EQ(list->child(4)->text(QAccessible::Name),
        QStringLiteral("notes.txt and 2 more. 3 files: notes.txt, budget.xlsx, photo.png"));
    // The tip is a window of its own and application-wide, so it is taken down here and does not
    // linger into later tests.
    QToolTip::hideText();
    view.controller().setSelectedIndex(4);
    renderForReview(view, QStringLiteral("paste-helper-long-titles"), 2.0);
}

TEST_F(PasteHelperPopoverViewTest, RendersWithZeroOneAndTenClips)
{
    // Covers the empty list, a single row, and a list long enough to scroll.
    for (const int count : { 0, 1, 10 }) {
        PasteHelperPopoverView view(someClips(count), nullptr, {}, {});
        const SchemeRenders renders = renderForReview(view, QStringLiteral("paste-helper-%1-clips").arg(count), 2.0);
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            const QImage& image = renders[scheme];
            ASSERT_FALSE(image.isNull());
            // The selected row (or "View More" when empty) carries the accent tint.
            const QRectF selected = count == 0 ? view.viewMoreFrame() : view.rowFrame(0);
            // Sampled 4 points in from the left edge, inside the row's padding of 12, so the pixel
            // shows the background and not the tile or text.
            const QColor tint = pixelAt(image, QPointF(selected.left() + 4, selected.center().y()), 2.0);
            // "View More" serves as the untinted reference. With no clips it is itself the
            // selected row and both samples fall on the same point, so the colours are compared
            // only when there are clips.
            const QColor plain = pixelAt(image, QPointF(view.viewMoreFrame().left() + 4, view.viewMoreFrame().center().y()), 2.0);
            if (count > 0)
                EXPECT_NE(tint, plain) << count << " clips";
            // The count line is drawn in the header.
            EXPECT_GT(inkCoverage(image, pixelAt(image, QPointF(60, 4), 2.0), QRectF(56, 14, 150, 34), 2.0), 0.03);
        }
    }
}

} // namespace
