/*
 * Follows a clip's preview from the choice of its body, through the widgets that show it, to the
 * popover that carries it. A shared table of inputs drives both the choice of body and symbol and
 * the rendered images. Other tests build single views and read back their text, rows, heights and
 * scroll bars, which need the view shown and its events processed first. The last test joins two
 * cards through one shared previewing value and checks that popovers, focus and that value stay in
 * step as the preview moves and closes.
 */
#include "cards/ClipPreviewPopoverView.h"

#include "CardSamples.h"
#include "cards/ClipCardController.h"
#include "cards/ClipCardTexts.h"
#include "cards/ClipCardView.h"
#include "cards/CodeListView.h"
#include "ui/controls/PopoverHost.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "support/EventLoopWait.h"
#include "support/NamedCase.h"
#include "PopoverRender.h"
#include "support/ui/OffscreenRender.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QScrollBar>

namespace vorlen {
namespace {

using test::sampleInputs;

struct BodyCase {
    // Also part of the render's label in ReviewRenders. Kept to letters, digits and underscores,
    // which is what GoogleTest accepts in the name of a parameterised test.
    const char* name;
    CardInputs inputs;
    ClipPreviewBody body;
    // The header's symbol, chosen apart from the body: the Google map link has the "map" symbol
    // but the link body.
    const char* symbol;
};

// The rows pin which rule wins when several could apply. A colour clip with a thumbnail gets the
// picture body, and without one the colour body. Among the files, holiday.webm and raw.hevc get
// the video body and notes.txt the file body, while all three keep the "doc" symbol. A link's
// symbol turns from "doc.text" to "photo" once it has a picture, with the body unchanged.
std::vector<BodyCase> bodyCases()
{
    const QUrl video = QUrl::fromLocalFile("/home/ada/Videos/holiday.webm");
    const QUrl unregistered = QUrl::fromLocalFile("/home/ada/Videos/raw.hevc");
    const QUrl notes = QUrl::fromLocalFile("/home/ada/Documents/notes.txt");
    const QString code = QStringLiteral("def greet(name):\n    return \"Hello, \" + name\n\nprint(greet(\"Ada\"))");
    return {
        { "map_link", sampleInputs({ .kind = ClipKind::link, .previewTitle = "https://maps.apple.com/?ll=52.5163,13.3777" }),
            ClipPreviewBody::map, "map" },
        { "google_map_link_shows_the_link", sampleInputs({ .kind = ClipKind::link,
              .previewTitle = "https://www.google.com/maps/@52.5163,13.3777,17z" }),
            ClipPreviewBody::link, "map" },
        { "link_without_picture", sampleInputs({ .kind = ClipKind::link, .previewTitle = "https://example.com/notes" }),
            ClipPreviewBody::link, "doc.text" },
        { "link_with_picture", sampleInputs({ .kind = ClipKind::link, .previewTitle = "Evening light",
              .previewSubtitle = "https://photos.example.org/evening" }, test::samplePhoto({ 420, 260 })),
            ClipPreviewBody::link, "photo" },
        { "video_file", sampleInputs({ .kind = ClipKind::file, .previewTitle = "holiday.webm" }, {},
              ClipPreviewState::ready, std::nullopt, video),
            ClipPreviewBody::video, "doc" },
        { "video_by_the_extension_list", sampleInputs({ .kind = ClipKind::file, .previewTitle = "raw.hevc" }, {},
              ClipPreviewState::ready, std::nullopt, unregistered),
            ClipPreviewBody::video, "doc" },
        { "other_file", sampleInputs({ .kind = ClipKind::file, .previewTitle = "notes.txt" }, {}, ClipPreviewState::ready,
              std::nullopt, notes),
            ClipPreviewBody::file, "doc" },
        { "code", sampleInputs({ .previewTitle = code }), ClipPreviewBody::code, "curlybraces" },
        { "image", sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image", .width = 448, .height = 300 },
              test::samplePhoto()),
            ClipPreviewBody::picture, "photo" },
        { "colour_with_a_thumbnail_shows_it", sampleInputs({ .kind = ClipKind::color, .previewTitle = "#1E3A5F" },
              test::samplePhoto()),
            ClipPreviewBody::picture, "photo" },
        { "colour", sampleInputs({ .kind = ClipKind::color, .previewTitle = "#F5E6A8" }), ClipPreviewBody::color,
            "eyedropper" },
        { "text", sampleInputs({ .previewTitle = "Pick up the prints before six, then meet Sam at the corner." }),
            ClipPreviewBody::text, "doc.text" },
    };
}

class ClipPreviewBodyTable : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ClipPreviewBodyTable, ChoosesTheFirstMatchingBody)
{
    const BodyCase& c = GetParam();
    EXPECT_EQ(rawValue(clipPreviewBody(c.inputs)), rawValue(c.body));
    EXPECT_EQ(clipPreviewHeaderSymbol(c.inputs), QString::fromLatin1(c.symbol));
    // The view is asked as well as the free function, so the two cannot drift apart on which body
    // a clip gets.
    ClipPreviewPopoverView view(c.inputs, {});
    EXPECT_EQ(view.body(), c.body);
    // The width is the same for every row of the table; a body can only change the height.
    EXPECT_EQ(view.sizeHint().width(), 444);
}

INSTANTIATE_TEST_SUITE_P(Cards, ClipPreviewBodyTable, ::testing::ValuesIn(bodyCases()), test::caseName);

TEST(ClipPreviewPopoverView, TextAndPathsAndHosts)
{
    // The full text when it says anything, else the card's text.
    CardInputs inputs = sampleInputs({ .previewTitle = "short" });
    // Spaces and a line break count as saying nothing, so the title is used instead.
    inputs.fullTextPreview = QStringLiteral("  \n ");
    EXPECT_EQ(previewBodyText(inputs), QStringLiteral("short"));
    inputs.fullTextPreview = QStringLiteral("the whole text");
    EXPECT_EQ(previewBodyText(inputs), QStringLiteral("the whole text"));
    ClipPreviewPopoverView view(inputs, {});
    ASSERT_NE(view.textView(), nullptr);
    EXPECT_EQ(view.textView()->toPlainText(), QStringLiteral("the whole text"));
    EXPECT_TRUE(view.textView()->isReadOnly());

    // A long text opens with its head and takes the rest in pieces, whole in the end.
    QString longText;
    // size() counts UTF-16 units, and the emoji takes two of them in each line. A piece of the
    // text can therefore end in the middle of one, and the document must still match in the end.
    for (int line = 0; longText.size() < 1'200'000; ++line)
        longText += QStringLiteral("line %1 with some words \U0001F600\n").arg(line);
    inputs.fullTextPreview = longText;
    ClipPreviewPopoverView longView(inputs, {});
    // Asked straight after construction, before the wait below gives the rest time to arrive. A
    // complete document would count one more than the text's size, for its closing paragraph
    // separator, so this holds only while text is outstanding.
    EXPECT_LT(longView.textView()->document()->characterCount(), longText.size());
    ASSERT_TRUE(test::waitUntil([&] { return longView.textView()->toPlainText().size() == longText.size(); }));
    // The wait looks at the length alone; this catches pieces that arrived in the wrong order or
    // were altered.
    EXPECT_EQ(longView.textView()->toPlainText(), longText);

    // The box fits its text, a line's box a line high, up to 280 points; its
    // scroll bar shows only when there is more to see than that.
    inputs.fullTextPreview = QStringLiteral("A first line\nand a second one, long enough that it wraps onto a third line "
                                            "of the box at its width\n\nthen a fifth\nand a sixth");
    // Five paragraphs make six rows: the second one wraps into two, and the empty one still takes
    // a row.
    ClipPreviewPopoverView someLines(inputs, {});
    // A scroll bar's isVisible() is false as long as its window is hidden, whatever its range.
    // Each view therefore has to be shown at its hinted size, with the pending events delivered,
    // before the checks below mean anything.
    for (ClipPreviewPopoverView* shown : { &view, &someLines, &longView }) {
        shown->resize(shown->sizeHint());
        shown->show();
        QCoreApplication::processEvents();
    }
    EXPECT_LT(ClipPreviewPopoverView::textBoxHeight(QStringLiteral("the whole text"), false), 50);
    EXPECT_EQ(ClipPreviewPopoverView::textBoxHeight(longText, false), 280);
    // Strictly rising heights show that the box follows its text between one line and the limit,
    // instead of jumping from one to the other.
    EXPECT_LT(view.sizeHint().height(), someLines.sizeHint().height());
    EXPECT_LT(someLines.sizeHint().height(), longView.sizeHint().height());
    EXPECT_FALSE(view.textView()->verticalScrollBar()->isVisible()) << "one line";
    // A maximum of 0 leaves nothing to scroll to, so the last row is in view at this height.
    EXPECT_EQ(someLines.textView()->verticalScrollBar()->maximum(), 0) << "six lines, all in view";
    EXPECT_TRUE(longView.textView()->verticalScrollBar()->isVisible());

    // A file whose URL is unknown shows its subtitle, else "File".
    EXPECT_EQ(filePathText(sampleInputs({ .kind = ClipKind::file, .previewTitle = "x", .previewSubtitle = "Downloads" })),
        QStringLiteral("Downloads"));
    EXPECT_EQ(filePathText(sampleInputs({ .kind = ClipKind::file, .previewTitle = "x" })), QStringLiteral("File"));

    EXPECT_TRUE(isSquareArtworkHost(QUrl("https://open.spotify.com/track/1")));
    EXPECT_TRUE(isSquareArtworkHost(QUrl("https://music.apple.com/album/1")));
    EXPECT_FALSE(isSquareArtworkHost(QUrl("https://example.com/")));
    // A clip may have no URL at all, which counts as no artwork host.
    EXPECT_FALSE(isSquareArtworkHost(std::nullopt));

    // Long code lines wrap into rows, only the first numbered.
    ClipPreviewPopoverView code(sampleInputs({ .previewTitle = QStringLiteral("const value = compute(first, second, third, fourth, fifth, sixth);\nlet x = 1;") }), {});
    // The cast gives null for any other widget, so it also proves that a code clip's body is the
    // list.
    auto* list = qobject_cast<CodeListView*>(code.bodyWidget());
    ASSERT_NE(list, nullptr);
    // The first source line has 66 characters and takes at least two rows, and the short second
    // line adds one more.
    ASSERT_GE(list->rows().size(), 3);
    EXPECT_EQ(list->rows().at(0).lineNumber, 1);
    // A continuation row has no number, so the numbers shown count source lines and not rows.
    EXPECT_EQ(list->rows().at(1).lineNumber, std::nullopt);
    code.resize(code.sizeHint());
    code.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->verticalScrollBar()->isVisible()) << "three rows fit";
}

// A copy of three files says so on its card and lists all three in its preview.
TEST(ClipPreviewPopoverView, AThreeFileCopyShowsItsCountAndListsEveryFile)
{
    // Only the first file's URL is passed in here, while the representations cover all three. The
    // count of 3 below therefore cannot come from the URL.
    const CardInputs inputs = sampleInputs({ .kind = ClipKind::file, .previewTitle = "notes.txt",
        .previewSubtitle = "/home/ada/Documents", .sourceName = "Files", .representations = test::threeFileRepresentations() },
        {}, ClipPreviewState::ready, std::nullopt, test::threeFileURLs().first());
    const ClipCardPresentation& p = *inputs.presentation;
    const ClipCardTexts texts(*inputs.clip, p, inputs.categories);
    EXPECT_EQ(p.fileCount, 3);
    // The first file's name stands for itself, and the remaining 3 - 1 = 2 files are counted.
    EXPECT_EQ(texts.cardTitle(), "notes.txt and 2 more");
    EXPECT_EQ(texts.headerSubtitle(), "3 files");
    // The folder appears by its last name, not as the whole path /home/ada/Documents.
    EXPECT_EQ(p.filePreviewDetail, "3 files \u00B7 Documents");
    // In a folder the card heads with the kind and the count.
    CardInputs inFolder = inputs;
    inFolder.clip->setCategoryRaw(QStringLiteral("work"));
    EXPECT_EQ(ClipCardTexts(*inFolder.clip, p, inputs.categories).headerSubtitle(), "3 files");
    inFolder.clip->setCategoryRaw(ClipCategory::historyID());

    ClipCardServices services;
    // The inputs hold one URL, so the view needs this callback to list the other files.
    services.fileURLs = [](const ClipItem&) { return test::threeFileURLs(); };
    ClipPreviewPopoverView view(inputs, services);
    EXPECT_EQ(view.body(), ClipPreviewBody::file);
    ASSERT_NE(view.textView(), nullptr);
    // One full path per line, in the order the callback returns them.
    EXPECT_EQ(view.textView()->toPlainText(),
        "/home/ada/Documents/notes.txt\n/home/ada/Documents/budget.xlsx\n/home/ada/Documents/photo.png");
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark })
        test::renderPopover(new ClipPreviewPopoverView(inputs, services), scheme, PopoverArrowEdge::bottom,
            QStringLiteral("preview-three_files"));

    // A single file keeps its own name and kind.
    const CardInputs one = sampleInputs({ .kind = ClipKind::file, .previewTitle = "notes.txt",
        .representations = { test::threeFileRepresentations().first() } }, {}, ClipPreviewState::ready, std::nullopt,
        test::threeFileURLs().first());
    // The same kind of clip with just the first representation counts as one file, which switches
    // the card's texts back to the single-file wording.
    EXPECT_EQ(one.presentation->fileCount, 1);
    EXPECT_EQ(ClipCardTexts(*one.clip, *one.presentation, one.categories).cardTitle(), "notes.txt");
    EXPECT_EQ(one.presentation->fileHeaderDetail, "TXT file");
    // The callback in services still returns three URLs, yet no list appears: the clip's own
    // single file decides, not what the callback would offer.
    EXPECT_EQ(ClipPreviewPopoverView(one, services).textView(), nullptr);
}

// Every body in its popover, light and dark, for a person to look at.
TEST(ClipPreviewPopoverView, ReviewRenders)
{
    for (const BodyCase& c : bodyCases()) {
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            // Filled in by renderPopover() with the place of the content inside the image, so the
            // header can be found without knowing the popover's margins.
            QRect content;
            const QImage image = test::renderPopover(new ClipPreviewPopoverView(c.inputs, {}), scheme,
                PopoverArrowEdge::bottom, QStringLiteral("preview-%1").arg(c.name), &content);
            // The header's title is drawn in the label colour somewhere on its row.
            EXPECT_GT(test::inkCoverage(image, test::pixelAt(image, content.topLeft() + QPoint(4, 4)),
                          QRectF(content.left() + 30, content.top() + 12, 200, 18)),
                0.02)
                << c.name;
        }
    }
}

// Two cards sharing the previewed clip, as the shelf wires them.
TEST(ClipCardPopovers, APreviewMovedToAnotherCardStaysOpenWhenTheOlderPopoverCloses)
{
    // The clip being previewed, shared by both cards: opening a preview sets it and closing one
    // clears it.
    std::optional<QUuid> previewing;
    QWidget window;
    window.setGeometry(0, 0, 600, 320);
    std::vector<ClipCardView*> cards;
    // Gives every card its own inputs again with only the previewing flag renewed. Comparing an
    // empty optional with an id is false, so a cleared value turns the flag off on both cards.
    const auto rebuild = [&] {
        for (ClipCardView* card : cards) {
            CardInputs inputs = card->controller().inputs();
            inputs.isPreviewingAtBuild = previewing == inputs.clip->id();
            card->setInputs(inputs);
        }
    };
    for (const char* text : { "first", "second" }) {
        // The window is the parent and owns the card; the vector only keeps a pointer for rebuild
        // and the checks.
        auto* card = new ClipCardView(&window);
        card->setInputs(sampleInputs({ .previewTitle = text }));
        ClipCardActions actions;
        // A getter and a setter over the shared value. The setter must store the id before it
        // calls rebuild, because rebuild reads the value to work out each card's flag.
        actions.previewingClipID = { [&] { return previewing; }, [&](std::optional<QUuid> id) {
                                        previewing = id;
                                        rebuild();
                                    } };
        card->setActions(actions);
        // Placed before the card joins the vector, so size() is 0 and then 1 and the cards sit at
        // x = 0 and 270, side by side within the 600 wide window.
        card->move(int(cards.size()) * 270, 0);
        cards.push_back(card);
    }
    window.show();
    cards[0]->controller().openPreview();
    ASSERT_NE(cards[0]->previewPopover(), nullptr);
    EXPECT_TRUE(cards[0]->previewPopover()->isPresented());

    cards[1]->controller().openPreview();
    // The setter's rebuild has taken the flag from the first card, and its popover is gone without
    // any wait for events.
    EXPECT_EQ(cards[0]->previewPopover(), nullptr);
    ASSERT_NE(cards[1]->previewPopover(), nullptr);
    // The older popover must not clear the shared value as it closes, or the preview just opened
    // would lose its id.
    EXPECT_EQ(previewing, cards[1]->controller().inputs().clip->id());
    // A text's preview tells the window manager to leave the keyboard with
    // the cards' window as it opens and as it moves; Down pressed on the
    // window itself gives it to the text, on a caret at its start, and
    // Escape there closes the preview. (This platform gives every window it
    // shows the keyboard: the cards' window takes it back, as it keeps it
    // with a window manager.)
    cards[0]->controller().openPreview();
    // Fetched afresh, since the popover this card had at first is gone.
    PopoverHost* popover = cards[0]->previewPopover();
    ASSERT_NE(popover, nullptr);
    auto* preview = qobject_cast<ClipPreviewPopoverView*>(popover->content());
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(popover->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    window.activateWindow();
    // Activation comes back from the window system through the event loop, so it is waited for, up
    // to 2000 ms. It is an ASSERT because the key steps below rest on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 2000));
    // Sent to the window itself and not to a card or a button, which is the case where a plain
    // Down enters a shown text.
    QTest::keyClick(&window, Qt::Key_Down);
    // The flag has to go before the popover can take the keyboard; the focus itself follows later,
    // hence the wait on the next line.
    EXPECT_FALSE(popover->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == preview->textView(); }, 2000));
    EXPECT_EQ(preview->caretPosition(), 0);
    // The text does not keep Escape for its caret. The key goes on to close the preview, and that
    // clears the shared value.
    QTest::keyClick(preview->textView(), Qt::Key_Escape);
    EXPECT_EQ(previewing, std::nullopt);
    // The popover and preview pointers are not used from here on, since the popover they were
    // taken from has been closed.
    cards[1]->controller().openPreview();
    ASSERT_NE(cards[1]->previewPopover(), nullptr);

    // The newer popover closing on its own (Escape) clears the shared value.
    cards[1]->previewPopover()->dismiss();
    // Here the change runs the other way, from the popover to the shared value. Were the value
    // left set, the card would still count as previewing with nothing open.
    EXPECT_EQ(previewing, std::nullopt);
    EXPECT_EQ(cards[1]->previewPopover(), nullptr);
}

} // namespace
} // namespace vorlen
