/*
 * Checks the wording and look that a card derives from a clip: header title and subtitle, footer
 * lines, footer treatment and canvas style. A small helper turns a recipe into a clip, makes a
 * presentation from it, and joins both with a fixed folder list into ClipCardTexts. The footer
 * functions take those texts plus a thumbnail and, for the treatment, a colour scheme, while
 * canvasStyle reads only the kind, the presentation and whether there is a thumbnail. The larger
 * tests are tables, so a new rule is usually covered by adding a row with its own label.
 */
#include "cards/ClipCardCanvasStyle.h"
#include "cards/ClipCardFooter.h"
#include "cards/ClipCardPresentation.h"
#include "cards/ClipCardTexts.h"

#include "CardTestSupport.h"

namespace vorlen {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stand in the
// namespace of the printed type; inside the unnamed namespace below they would be ignored. The
// brackets make stray blanks visible, and an absent detail prints as "(none)" so that it differs
// from an empty one.
inline void PrintTo(const ClipCardFooterContent& content, std::ostream* os)
{
    *os << "[" << content.detail.value_or("(none)").toStdString() << "] [" << content.metrics.toStdString() << "]";
}

// isDark is printed only for a scrim, so two solid values that differ in that flag alone would
// look the same in a failure message.
inline void PrintTo(const ClipCardFooterTreatment& treatment, std::ostream* os)
{
    *os << (treatment.kind == ClipCardFooterTreatment::Kind::solid ? "solid" : treatment.isDark ? "dark scrim" : "light scrim");
}

namespace {

using test::ClipRecipe;
using test::fixtureText;
using test::makeClip;

// The ids matter more than the titles here: inWork files a clip under "work", while the row with
// the id "gone" relies on that id being absent from this list.
const QList<ClipCategory> folders { ClipCategory::history(), ClipCategory { "work", "Work", ClipFolderColor::green, {} } };

// One card's clip, presentation and folders, as the card reads them.
struct Card {
    // Must be declared before presentation, because members are initialised in declaration order
    // and presentation is made from *clip. Copies of a Card share this one clip but each has its
    // own presentation.
    std::shared_ptr<ClipItem> clip;
    ClipCardPresentation presentation;

    // The text preview and the file URL go only into the presentation, not into the clip. That is
    // why a row can leave the recipe empty and still be read as code or as a link: the preview
    // text decides.
    explicit Card(const ClipRecipe& recipe, const std::optional<QString>& textPreview = std::nullopt,
        const std::optional<QUrl>& fileURL = std::nullopt)
        : clip(makeClip(recipe))
        , presentation(ClipCardPresentation::make(*clip, textPreview, fileURL))
    {
    }

    // Built anew on each call, so a test may change presentation first and the footer, treatment
    // and header will see the change.
    ClipCardTexts texts() const { return ClipCardTexts(*clip, presentation, folders); }
    // The default is a null QImage, which stands for a card that has no thumbnail.
    ClipCardFooterContent footer(const QImage& thumbnail = QImage()) const { return footerContent(texts(), thumbnail); }
    ClipCardFooterTreatment treatment(const QImage& thumbnail, ColorScheme scheme) const
    {
        return footerTreatment(texts(), thumbnail, scheme);
    }
};

QImage opaquePicture()
{
    // The format has an alpha channel, but the fill leaves all 64 pixels opaque. The format alone
    // therefore does not tell this picture from the logo below, which uses the same one; only the
    // pixels do.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A logo with a clear border (share 28 of 64) in one colour.
QImage logo(QColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the clear border exists only because of this
    // fill.
    image.fill(Qt::transparent);
    // Starting at 2 leaves rows 0 and 1 and columns 0 and 1 clear, so the border lies along the
    // top and left only. The coloured part is 6 x 6 = 36 pixels, and 64 - 36 = 28 stay clear.
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x)
            image.setPixelColor(x, y, color);
    return image;
}

// Takes the recipe by value, so a shared one such as report can be used both in and out of the
// folder.
ClipRecipe inWork(ClipRecipe recipe)
{
    recipe.categoryRaw = "work";
    return recipe;
}

// Expected values pass through the same constructor as real ones, so its trimming applies to both
// sides of a comparison. ContentIsTrimmed checks that trimming separately.
ClipCardFooterContent content(std::optional<QString> detail, QString metrics)
{
    return ClipCardFooterContent(detail, metrics);
}

TEST(ClipCardFooter, ContentPerKind)
{
    // With the kind unknown, this type alone makes the clip a design object. The footer says so
    // only when there is a picture; without one it reads "Preview unavailable".
    const ClipRepresentation figmaType { "com.figma.design-data", ClipRepresentationRole::raw, {}, {} };
    // The title equals the file name in reportURL. In the history the card title already shows
    // that name, so the detail is absent; in a folder the title names the kind, and the name moves
    // to the detail.
    const ClipRecipe report { .kind = ClipKind::file, .previewTitle = "Report.pdf" };
    const QUrl reportURL = QUrl::fromLocalFile("/srv/docs/Report.pdf");
    struct Case {
        const char* label;
        Card card;
        // Can change the whole reading: the "Notes" clip has text, but with a picture its metrics
        // become the byte count, 2500000 shown as "2.5 MB" in steps of 1000.
        QImage thumbnail;
        ClipCardFooterContent expected;
    };
    // Counts include line breaks and indentation: "def f(x):" is 9, the break 1 and "    return x"
    // 12, giving 22 characters on 2 lines. A source is left out when it is "unknown" in whatever
    // case and padding, when it repeats the kind as "text" does, and for code. The universal
    // clipboard identifier replaces the source name "iPhone" with "Another computer". The renamed
    // file shows that a title is compared with the file name after trimming and without regard to
    // case.
    const Case cases[] {
        { "plain text names its source", Card({ .previewTitle = "Hello world" }), {},
            content(std::nullopt, "11 characters \u00B7 Text Editor") },
        { "code never names its source", Card({ .sourceName = "Kate" }, "def f(x):\n    return x"), {},
            content(std::nullopt, "Python \u00B7 2 lines \u00B7 22 characters") },
        { "code without a language", Card({}, "run:\n  step(1)\n  step(2)"), {},
            content(std::nullopt, "Code \u00B7 3 lines \u00B7 24 characters") },
        { "path", Card({ .previewTitle = "/usr/share/doc", .sourceName = "Files" }), {},
            content(std::nullopt, "Path \u00B7 14 characters \u00B7 Files") },
        { "formatted text", Card({ .kind = ClipKind::richText, .sourceName = "LibreOffice Writer" },
            fixtureText("libreoffice-writer-richtext")), {},
            content(std::nullopt, "Formatted \u00B7 180 characters \u00B7 LibreOffice Writer") },
        { "source Unknown", Card({ .previewTitle = "hello", .sourceName = "Unknown" }), {}, content(std::nullopt, "5 characters") },
        { "source unknown", Card({ .previewTitle = "hello", .sourceName = " unknown " }), {}, content(std::nullopt, "5 characters") },
        { "source named like the kind", Card({ .previewTitle = "hello", .sourceName = "text" }), {},
            content(std::nullopt, "5 characters") },
        { "from another device", Card({ .previewTitle = "hello", .sourceName = "iPhone",
            .sourceBundleIdentifier = "com.apple.universalclipboard" }), {},
            content(std::nullopt, "5 characters \u00B7 Another computer") },
        { "file named like its card title", Card(report, std::nullopt, reportURL), {},
            content(std::nullopt, "PDF file \u00B7 docs") },
        { "renamed file, title in another case", Card({ .kind = ClipKind::file, .customTitle = "  report.PDF " },
            std::nullopt, reportURL), {}, content(std::nullopt, "PDF file \u00B7 docs") },
        { "file in a folder titled by its kind", Card(inWork(report), std::nullopt, reportURL), {},
            content("Report.pdf", "PDF file \u00B7 docs") },
        { "colour with its notation", Card({ .kind = ClipKind::color }, fixtureText("kcolorchooser-html-field")), {},
            content("#aa0000", "HEX") },
        { "colour without a colour", Card({ .kind = ClipKind::color, .previewTitle = "Color" }), {},
            content(std::nullopt, "Color") },
        { "link titled like the card", Card({ .kind = ClipKind::link, .previewTitle = "Example Domain",
            .previewSubtitle = "https://example.com/page" }), {}, content(std::nullopt, "example.com") },
        { "link in a folder", Card(inWork({ .kind = ClipKind::link, .previewTitle = "Example Domain",
            .previewSubtitle = "https://example.com/page" })), {}, content("Example Domain", "example.com") },
        { "link titled only by its kind", Card({ .kind = ClipKind::link, .previewTitle = "Link" }, "https://example.org/x"),
            {}, content(std::nullopt, "example.org") },
        { "image by its size", Card({ .kind = ClipKind::image, .previewTitle = "Image", .width = 1920, .height = 1080 }),
            opaquePicture(), content(std::nullopt, "1920 x 1080 px") },
        { "renamed image", Card({ .kind = ClipKind::image, .width = 4, .height = 3, .customTitle = "Sunset" }),
            opaquePicture(), content("Sunset", "4 x 3 px") },
        { "image without a size", Card({ .kind = ClipKind::screenshot, .payloadByteCount = 13000 }), {},
            content(std::nullopt, "13 KB") },
        { "text with a picture reads as media", Card({ .previewTitle = "Notes", .payloadByteCount = 2500000 }),
            opaquePicture(), content(std::nullopt, "2.5 MB") },
        { "design object with a picture", Card({ .kind = ClipKind::unknown, .representations = { figmaType } }),
            opaquePicture(), content(std::nullopt, "Design object") },
        { "design object without one", Card({ .kind = ClipKind::unknown, .representations = { figmaType } }), {},
            content(std::nullopt, "Preview unavailable") },
        { "music link", Card({ .kind = ClipKind::link, .previewTitle = "Song Title", .previewSubtitle = "Artist Name" },
            "https://open.spotify.com/track/1"), opaquePicture(), content(std::nullopt, "Spotify") },
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the label tells
    // which row it was.
    for (const Case& c : cases)
        EXPECT_EQ(c.card.footer(c.thumbnail), c.expected) << c.label;
}

TEST(ClipCardFooter, ColourWithoutLabelShowsItsHexValue)
{
    Card card({ .kind = ClipKind::color, .previewTitle = "Brand red" });
    // "Brand red" is no colour notation, so the colour is set by hand. With no notation to show,
    // the detail falls back to the hex value in upper case and the metrics to "Color"; a colour
    // read from text keeps its own spelling, as "#aa0000" does in the table above.
    card.presentation.previewColor = QColor(0xAA, 0x00, 0x00);
    EXPECT_EQ(card.footer(), content("#AA0000", "Color"));
}

TEST(ClipCardFooter, ContentIsTrimmed)
{
    // A detail of nothing but white space becomes absent, not empty, so the footer has no blank
    // detail line to lay out.
    EXPECT_EQ(content(" \n ", "  metrics \n"), content(std::nullopt, "metrics"));
    EXPECT_EQ(content("\tdetail ", "m").detail, "detail");
}

TEST(ClipCardFooter, Treatment)
{
    using T = ClipCardFooterTreatment;
    const ClipCardFooterTreatment solid = T::solid();
    const Card file({ .kind = ClipKind::file, .previewTitle = "/srv/a.png" });
    // The copy shares the clip with file but owns its presentation, so setting the flag below
    // leaves the "file icon" row unaffected.
    Card fileWithPreview = file;
    fileWithPreview.presentation.hasCachedPreviewImage = true;
    struct Case {
        const char* label;
        Card card;
        QImage thumbnail;
        // In the music and logo rows the scheme is picked so that the rule for opaque pictures,
        // where the scrim follows the scheme, would give the opposite answer.
        ColorScheme scheme;
        ClipCardFooterTreatment expected;
    };
    // For a grey the luma is the channel value whatever the weights: 0x8F is 143 / 255 = 0.561,
    // above 0.56, and gets a light scrim; 0x8E is 142 / 255 = 0.557 and gets a dark one. A swatch
    // without a colour takes the scrim opposite to the scheme. A file stays solid even with a
    // picture unless a stored preview exists, since the picture may be just its icon.
    const Case cases[] {
        { "music artwork is always dark", Card({ .kind = ClipKind::link }, "https://open.spotify.com/track/1"),
            logo(Qt::white), ColorScheme::light, T::scrim(true) },
        { "white swatch", Card({ .kind = ClipKind::color }, "#FFFFFF"), {}, ColorScheme::dark, T::scrim(false) },
        { "swatch just above luma 0.56", Card({ .kind = ClipKind::color }, "#8F8F8F"), {}, ColorScheme::dark, T::scrim(false) },
        { "swatch just below luma 0.56", Card({ .kind = ClipKind::color }, "#8E8E8E"), {}, ColorScheme::light, T::scrim(true) },
        { "no colour in the dark", Card({ .kind = ClipKind::color }, "Color"), {}, ColorScheme::dark, T::scrim(false) },
        { "no colour in the light", Card({ .kind = ClipKind::color }, "Color"), {}, ColorScheme::light, T::scrim(true) },
        { "opaque picture in the dark", Card({ .kind = ClipKind::image }), opaquePicture(), ColorScheme::dark, T::scrim(true) },
        { "opaque picture in the light", Card({ .kind = ClipKind::image }), opaquePicture(), ColorScheme::light, T::scrim(false) },
        { "light logo", Card({ .kind = ClipKind::link }, "https://example.com"), logo(Qt::white), ColorScheme::light, T::scrim(true) },
        { "dark logo", Card({ .kind = ClipKind::link }, "https://example.com"), logo(Qt::black), ColorScheme::dark, T::scrim(false) },
        { "picture not there yet", Card({ .kind = ClipKind::image }), {}, ColorScheme::dark, solid },
        { "text", Card({}, "Hello"), {}, ColorScheme::dark, solid },
        { "code over a picture", Card({}, "let x = 1\nlet y = 2"), opaquePicture(), ColorScheme::dark, solid },
        { "file icon", file, opaquePicture(), ColorScheme::light, solid },
        { "file with a stored preview", fileWithPreview, opaquePicture(), ColorScheme::light, T::scrim(false) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.card.treatment(c.thumbnail, c.scheme), c.expected) << c.label;
}

TEST(ClipCardCanvasStyle, ByKindAndContent)
{
    using S = ClipCardCanvasStyle;
    const ClipRepresentation figmaType { "com.figma.design-data", ClipRepresentationRole::raw, {}, {} };
    // The bool says whether a thumbnail exists. A picture wins over plain text but not over code,
    // and music without artwork has no canvas. Text equal to the kind's own title counts as no
    // content, and that comparison heeds case: "Text" gives none, "text" gives text. A colour clip
    // gets the swatch even when "nothing" parses as no colour.
    const std::tuple<const char*, Card, bool, ClipCardCanvasStyle> cases[] {
        { "design object with a picture", Card({ .kind = ClipKind::unknown, .representations = { figmaType } }), true, S::artwork },
        { "design object without", Card({ .kind = ClipKind::unknown, .representations = { figmaType } }), false, S::none },
        { "colour", Card({ .kind = ClipKind::color }, "nothing"), false, S::colorSwatch },
        { "music without artwork", Card({ .kind = ClipKind::link }, "https://tidal.com/track/1"), false, S::none },
        { "music with artwork", Card({ .kind = ClipKind::link }, "https://tidal.com/track/1"), true, S::musicArtwork },
        { "text named like its kind", Card({}, "Text"), false, S::none },
        { "the kind's word in lower case", Card({}, "text"), false, S::text },
        { "formatted text named like its kind", Card({ .kind = ClipKind::richText }, "Formatted Text"), false, S::none },
        { "picture over text", Card({}, "Hello"), true, S::artwork },
        { "code over a picture", Card({}, "let x = 1\nlet y = 2"), true, S::code },
        { "file without a picture", Card({ .kind = ClipKind::file, .previewTitle = "/srv/a" }), false, S::none },
    };
    for (const auto& [label, card, hasThumbnail, expected] : cases)
        EXPECT_EQ(canvasStyle(card.clip->kind(), card.presentation, hasThumbnail), expected) << label;
}

TEST(ClipCardTexts, HeaderTitleAndSubtitle)
{
    struct Case {
        const char* label;
        Card card;
        QString title;
        QString subtitle;
    };
    // The same link reads differently by place: in the history its own title comes first and
    // "Link" second, in a folder "Link" comes first and the host second. A custom title keeps the
    // title slot in a folder too. An id that matches no folder is treated like a user folder, so
    // "hello" is titled "Text" and not by its source.
    const Case cases[] {
        { "text titled by its kind", Card({ .previewTitle = "Text" }), "Text", "Plain Text" },
        { "hex colour", Card({ .kind = ClipKind::color, .previewTitle = "#AA0000" }), "Color", "Color HEX" },
        { "colour of no notation", Card({ .kind = ClipKind::color, .previewTitle = "Color" }), "Color", "Color Value" },
        { "link in the history", Card({ .kind = ClipKind::link, .previewTitle = "Example Domain",
            .previewSubtitle = "https://example.com/" }), "Example Domain", "Link" },
        { "link in a folder", Card(inWork({ .kind = ClipKind::link, .previewTitle = "Example Domain",
            .previewSubtitle = "https://example.com/" })), "Link", "example.com" },
        { "renamed clip in a folder", Card(inWork({ .previewTitle = "x", .customTitle = "Groceries" })), "Groceries", "Plain Text" },
        { "from another device", Card({ .previewTitle = "hello", .sourceBundleIdentifier = "com.apple.universalclipboard" }),
            "Another computer", "Text" },
        { "missing folder is a user folder", Card({ .previewTitle = "hello", .categoryRaw = "gone" }), "Text", "Plain Text" },
        { "formatted text in a folder", Card(inWork({ .kind = ClipKind::richText, .previewTitle = "Minutes" })),
            "Formatted Text", "Rich Text" },
        { "code", Card({}, "def f(x):\n    return x"), "Code Snippet", "Python" },
        { "e-mail address", Card(inWork({ .previewTitle = "ada@example.org" })), "Email", "Address" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.card.texts().cardTitle(), c.title) << c.label;
        EXPECT_EQ(c.card.texts().headerSubtitle(), c.subtitle) << c.label;
    }
}

TEST(ClipCardTexts, LinkSubtitlesThatRepeatTheLinkAreHidden)
{
    // Hidden are the link itself, also with its scheme in capitals, its bare host in another case,
    // and the card's own title. Only "Artist Name" tells the reader something new and is kept.
    const std::pair<const char*, std::optional<QString>> cases[] {
        { "HTTPS://example.com/a", std::nullopt }, { "Example.com", std::nullopt },
        { "https://example.com/a", std::nullopt }, { "Page Title", std::nullopt }, { "Artist Name", "Artist Name" },
    };
    for (const auto& [subtitle, expected] : cases) {
        // Title and address stay the same for all rows, so the subtitle alone decides the outcome.
        const Card card({ .kind = ClipKind::link, .previewTitle = "Page Title", .previewSubtitle = subtitle },
            "https://example.com/a");
        EXPECT_EQ(card.texts().distinctSubtitle(), expected) << subtitle;
    }
}

} // namespace
} // namespace vorlen
