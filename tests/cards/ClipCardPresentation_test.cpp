/*
 * Builds card presentations from small clip recipes and checks what a card would show: cut text,
 * counts and labels, links, files, colours, maps, music services and code rows. Data goes from a
 * ClipRecipe through makeClip into ClipCardPresentation::make, together with an optional text
 * preview, file URL and total character count; the code test passes the result on to ClipCardTexts
 * for the footer and title. Most tests loop over a table of labelled cases, so a failure names its
 * case. Tests that compare grouped numbers set the default locale first, because that state is
 * shared by the whole process.
 */
#include "cards/ClipCardPresentation.h"

#include "CardTestSupport.h"
#include "cards/ClipCardTexts.h"
#include "model/TextDecoding.h"

#include <QDir>
#include <QLocale>

namespace vorlen {
namespace {

using test::ClipRecipe;
using test::fixtureText;
using test::makeClip;

// Builds the clip and its presentation in one step for tests that need nothing else from the clip.
// Tests that pass a character count, or use the clip again afterwards, call makeClip and make
// themselves.
ClipCardPresentation present(const ClipRecipe& recipe, const std::optional<QString>& textPreview = std::nullopt,
    const std::optional<QUrl>& fileURL = std::nullopt)
{
    return ClipCardPresentation::make(*makeClip(recipe), textPreview, fileURL);
}

// Sets the default locale for one test and puts the old one back.
struct LocaleScope {
    // A default-constructed QLocale copies the current default. As a member it is initialised
    // before the constructor body runs, so it holds the old locale and not the new one.
    QLocale saved;
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(saved); }
};

// Checks relations between fields that must hold whatever the clip contains. The kind is passed in
// separately because the music rule depends on it; it is compared with link and nothing else.
void expectInvariants(const ClipCardPresentation& p, ClipKind kind, const char* label)
{
    // The card shows either the whole preview or a cut one. The cut mark, a line break and three
    // dots, is four characters long, so chopping four must leave a true prefix of the preview.
    EXPECT_TRUE(p.cardTextPreview == p.previewText
        || (p.cardTextPreview.endsWith("\n...") && p.previewText.startsWith(p.cardTextPreview.chopped(4)))) << label;
    // One direction only: a coordinate implies a map link, but a map link may come without a
    // coordinate.
    EXPECT_TRUE(!p.mapPreviewCoordinate || p.isMapLink) << label;
    // This one holds both ways: code cards have rows, and other cards have none. A language label
    // needs a code card, though a code card may lack the label.
    EXPECT_EQ(!p.codePreviewLines.isEmpty(), p.isCodePreview) << label;
    EXPECT_TRUE(!p.codeLanguageLabel || p.isCodePreview) << label;
    EXPECT_TRUE(!p.musicService || kind == ClipKind::link) << label;
    EXPECT_EQ(p.fileHeaderDetail, p.fileContentIdentity.detail) << label;
}

// Checks the limit from both sides: 900 characters pass untouched, while 901 become the first 900
// plus the cut mark. The count still reports 901, so it is taken before the cut.
TEST(ClipCardPresentation, CardTextIsCutAfter900Characters)
{
    // An e followed by a combining acute accent: two UTF-16 units but one visible character. 901
    // of them are 1802 units, and the expected cut keeps 900 of them, or 1800 units. Cutting by
    // QString length would keep just 450.
    const QString accent = QStringLiteral("e\u0301");
    struct Case {
        const char* label;
        QString text;
        QString cardText;
        qsizetype characters;
    };
    const Case cases[] {
        { "900 shown whole", QString(900, 'a'), QString(900, 'a'), 900 },
        { "901 cut", QString(901, 'a'), QString(900, 'a') + "\n...", 901 },
        { "characters are what a reader sees", accent.repeated(901), accent.repeated(900) + "\n...", 901 },
        { "surrounding blank lines do not count", "\n\n  " + QString(900, 'b') + "  \n", QString(900, 'b'), 900 },
    };
    for (const Case& c : cases) {
        const ClipCardPresentation p = present({}, c.text);
        EXPECT_EQ(p.cardTextPreview, c.cardText) << c.label;
        EXPECT_EQ(p.characterCount, c.characters) << c.label;
    }
}

TEST(ClipCardPresentation, TheCharacterCountIsTheWholeTextsNotThePreviews)
{
    // The label groups its digits by the default locale, so the comma in "30,244" depends on this
    // scope.
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto clip = test::makeClip({ .kind = ClipKind::text, .previewTitle = "Long" });
    // What the thumbnail service keeps of a 30,244-character text.
    const QString preview = QString(1200, u'a') + QStringLiteral("\n...");
    // The preview itself has 1204 characters, 1200 letters and the four of its cut mark. The last
    // argument carries the real total, which must win over that length.
    const ClipCardPresentation p = ClipCardPresentation::make(*clip, preview, std::nullopt, 30244);
    EXPECT_EQ(p.characterCount, 30244);
    EXPECT_EQ(p.characterCountLabel, "30,244 characters");
    // The 1200 letters are cut again at 900, so the dots here come from the card's own cut and not
    // from the end of the preview.
    EXPECT_EQ(p.cardTextPreview, QString(900, u'a') + "\n...");
    // Without a preview the title stands in, and its own length is the count.
    EXPECT_EQ(ClipCardPresentation::make(*clip, std::nullopt, std::nullopt, 30244).characterCountLabel, "4 characters");
}

TEST(ClipCardPresentation, BlankTextDetectsNothing)
{
    // Spaces, a tab and line breaks trim down to nothing. The preview is given but blank, and
    // every count must come out as zero, with the plural form in the labels.
    const ClipCardPresentation p = present({ .kind = ClipKind::text }, QStringLiteral(" \n\t \n"));
    EXPECT_EQ(p.previewText, "");
    EXPECT_EQ(p.lineCount, 0);
    EXPECT_EQ(p.characterCountLabel, "0 characters");
    EXPECT_EQ(p.lineCountLabel, "0 lines");
    EXPECT_EQ(p.resolvedLinkURL, std::nullopt);
    EXPECT_EQ(p.resolvedFileURL, std::nullopt);
    EXPECT_FALSE(p.isCodePreview || p.isPathPreview || p.isMapLink || p.looksLikeEmailAddress || p.looksLikePhoneNumber);
    EXPECT_EQ(p.colorLabel, std::nullopt);
    // The format label has a fallback, so it is filled even where no colour was found. Code that
    // wants to know whether there is a colour must look at colorLabel or previewColor.
    EXPECT_EQ(p.colorFormatLabel, "Color");
}

// Checks which string of a clip is taken as its address, when it also names a local file, and what
// stands in for the host when there is none.
TEST(ClipCardPresentation, LinksAndFiles)
{
    // The expected path is built from the home folder of whoever runs the test, since "~" must
    // expand to exactly that.
    const QString home = QDir::homePath();
    struct Case {
        const char* label;
        ClipRecipe recipe;
        std::optional<QString> textPreview;
        std::optional<QUrl> fileURL;
        std::optional<QString> link;
        std::optional<QUrl> file;
        QString host;
    };
    // Some cases differ by a detail. "Note: buy milk" starts like a URL with a scheme, but its
    // spaces rule it out. A relative path gives no file, because nothing says what it is relative
    // to. When a file URL is passed in, it replaces the path in the title as the file, while the
    // title still supplies the host text.
    const Case cases[] {
        { "mailto is a link", { .kind = ClipKind::link, .previewTitle = "mailto:someone@example.com" }, std::nullopt,
            std::nullopt, "mailto:someone@example.com", std::nullopt, "mailto:someone@example.com" },
        { "subtitle before title", { .kind = ClipKind::link, .previewTitle = "Example Domain",
            .previewSubtitle = "https://Example.com/page" }, std::nullopt, std::nullopt, "https://Example.com/page",
            std::nullopt, "Example.com" },
        { "text with spaces is no URL", { .kind = ClipKind::text, .previewTitle = "Note: buy milk" }, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, "Note: buy milk" },
        { "home folder", { .kind = ClipKind::file, .previewTitle = "~/Documents/plan.txt" }, std::nullopt, std::nullopt,
            std::nullopt, QUrl::fromLocalFile(home + "/Documents/plan.txt"), "~/Documents/plan.txt" },
        { "relative path", { .kind = ClipKind::file, .previewTitle = "Documents/plan.txt" }, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, "Documents/plan.txt" },
        { "file URL in the subtitle", { .kind = ClipKind::file, .previewTitle = "plan.txt",
            .previewSubtitle = "file:///srv/plan.txt" }, std::nullopt, std::nullopt, "file:///srv/plan.txt",
            QUrl("file:///srv/plan.txt"), "plan.txt" },
        { "the service's file URL wins", { .kind = ClipKind::file, .previewTitle = "/srv/a.txt" }, std::nullopt,
            QUrl::fromLocalFile("/srv/b.txt"), std::nullopt, QUrl::fromLocalFile("/srv/b.txt"), "/srv/a.txt" },
    };
    for (const Case& c : cases) {
        const ClipCardPresentation p = present(c.recipe, c.textPreview, c.fileURL);
        EXPECT_EQ(p.resolvedLinkAddress, c.link) << c.label;
        EXPECT_EQ(p.resolvedLinkURL.has_value(), c.link.has_value()) << c.label;
        EXPECT_EQ(p.resolvedFileURL, c.file) << c.label;
        EXPECT_EQ(p.linkHost, c.host) << c.label;
    }
}

// Runs one clip of each sort through the detectors and checks near misses next to the hits. The
// presentations are kept in variables so that the shared invariants can be run over them at the
// end.
TEST(ClipCardPresentation, ContentReadings)
{
    // Carries the ordinary png role under an identifier of its own. The image card below must
    // report it as a cached preview image.
    const ClipRepresentation previewImage { QStringLiteral("com.tamrix.preview-image"), ClipRepresentationRole::png, {}, {} };
    const ClipRepresentation pdf { QStringLiteral("application/pdf"), ClipRepresentationRole::pdf, {}, {} };
    const ClipRepresentation svg { QStringLiteral("image/svg+xml"), ClipRepresentationRole::svg, {}, {} };

    // Surrounding blanks and capital letters do not stop an address from being recognised.
    const ClipCardPresentation email = present({ .kind = ClipKind::text, .previewTitle = " Someone@Example.org \n" });
    EXPECT_TRUE(email.looksLikeEmailAddress);
    // Near misses: a mailto link is not a bare address, and a text with two addresses is not one
    // address. The whole text has to be the address.
    EXPECT_FALSE(present({ .kind = ClipKind::link, .previewTitle = "mailto:someone@example.com" }).looksLikeEmailAddress);
    EXPECT_FALSE(present({ .previewTitle = "someone@example.org and me@example.org" }).looksLikeEmailAddress);
    EXPECT_TRUE(present({ .previewTitle = "+1 555 123 4567" }).looksLikePhoneNumber);

    // In the short form each digit is doubled, so "#abc" becomes AA, BB, CC. The label keeps the
    // text as it was written.
    const ClipCardPresentation hex = present({ .kind = ClipKind::color, .previewTitle = "#abc" });
    EXPECT_EQ(hex.colorLabel, "#abc");
    EXPECT_EQ(hex.colorFormatLabel, "HEX");
    EXPECT_EQ(hex.previewColor, QColor(0xAA, 0xBB, 0xCC));
    // Eight hex digits are accepted without a leading "#", and the label does not add one.
    EXPECT_EQ(present({ .previewTitle = "AABBCCDD" }).colorLabel, "AABBCCDD");
    // A sentence that mentions a colour is not itself one. The label is still set, to the whole
    // text, but the format stays at the fallback and no swatch colour is read.
    const ClipCardPresentation sentence = present({ .previewTitle = "Use hsla(0, 50%, 50%, 1) here" });
    EXPECT_EQ(sentence.colorLabel, "Use hsla(0, 50%, 50%, 1) here");
    EXPECT_EQ(sentence.colorFormatLabel, "Color");
    EXPECT_EQ(sentence.previewColor, std::nullopt);
    // A functional colour fills the swatch with its own colour, not the no-colour pink.
    const ClipCardPresentation green = present({ .kind = ClipKind::color, .previewTitle = "rgb(52, 199, 89)" });
    EXPECT_EQ(green.previewColor, QColor(52, 199, 89));
    EXPECT_EQ(green.colorFormatLabel, "RGB");

    // The same address as a plain text clip gives no music service, so the clip's kind decides as
    // well as the host.
    const ClipCardPresentation music = present({ .kind = ClipKind::link, .previewTitle = "https://open.spotify.com/track/1" });
    EXPECT_EQ(music.musicService, ClipMusicService(ClipMusicService::spotify));
    EXPECT_EQ(present({ .kind = ClipKind::text, .previewTitle = "https://open.spotify.com/track/1" }).musicService,
        std::nullopt);

    // The coordinate is read from the part after "@"; the third value, "17z", is not part of it. A
    // bare pair of numbers in a text clip, checked below, gives no coordinate.
    const ClipCardPresentation map = present({ .kind = ClipKind::link,
        .previewTitle = "https://www.google.com/maps/@48.8584,2.2945,17z" });
    EXPECT_TRUE(map.isMapLink && map.isGoogleMapLink);
    EXPECT_EQ(map.mapPreviewCoordinate, (MapCoordinate { 48.8584, 2.2945 }));
    EXPECT_EQ(present({ .kind = ClipKind::text, .previewTitle = "48.8584, 2.2945" }).mapPreviewCoordinate, std::nullopt);

    // The trailing line breaks produce no rows, numbering starts at 1, and the indentation of the
    // second line is kept.
    const ClipCardPresentation code = present({ .kind = ClipKind::text }, QStringLiteral("def f(x):\n    return x\n\n"));
    EXPECT_TRUE(code.isCodePreview);
    EXPECT_EQ(code.codePreviewLines, (QList<CodePreviewRow> { { 1, "def f(x):" }, { 2, "    return x" } }));
    EXPECT_EQ(code.codeLanguageLabel, "Python");
    EXPECT_EQ(code.lineCount, 2);

    const ClipCardPresentation image = present({ .kind = ClipKind::image, .width = 1920, .height = 1080,
        .payloadByteCount = 13000, .representations = { previewImage, pdf, svg } });
    EXPECT_EQ(image.mediaDetailLabel, "1920 x 1080 px");
    EXPECT_EQ(image.byteCountLabel, "13 KB");
    EXPECT_TRUE(image.hasCachedPreviewImage && image.hasPDFRepresentation && image.hasSVGRepresentation);
    // A zero width drops the size label even though the height is 300: both sides are needed.
    // Having no representations, this clip also shows that the three flags default to false.
    const ClipCardPresentation flat = present({ .kind = ClipKind::image, .width = 0, .height = 300 });
    EXPECT_EQ(flat.mediaDetailLabel, std::nullopt);
    EXPECT_FALSE(flat.hasCachedPreviewImage || flat.hasPDFRepresentation || flat.hasSVGRepresentation);

    // Passing text for the colour and image clips is enough here, since expectInvariants asks just
    // whether the kind is link.
    for (const ClipCardPresentation* p : { &email, &hex, &sentence, &music, &map, &code, &image, &flat })
        expectInvariants(*p, p == &music || p == &map ? ClipKind::link : ClipKind::text, "reading");
}

TEST(ClipCardPresentation, CountLabels)
{
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* label;
        QString text;
        QString characters;
        QString lines;
    };
    // The second case has 1200 lines of 9 letters, 10,800 in all, plus 1199 line breaks between
    // them: 11,999. In the third, the carriage return and line feed count as one character, giving
    // 1 + 1 + 1 + 3 + 1 + 1 = 8, and two of its lines hold more than blanks.
    const Case cases[] {
        { "one of each", "x", "1 character", "1 line" },
        { "one grouping for both counts", QStringList(1200, QString(9, 'z')).join('\n'), "11,999 characters",
            "1,200 lines" },
        { "blank lines are not counted", "a\n\n   \r\nb", "8 characters", "2 lines" },
        // The emoji takes two UTF-16 units and is one character.
        { "real paragraph", fixtureText("chromium-paragraph"), "73 characters", "1 line" },
        { "terminal line", fixtureText("xterm-line-clipboard"), "36 characters", "1 line" },
    };
    for (const Case& c : cases) {
        const ClipCardPresentation p = present({}, c.text);
        EXPECT_EQ(p.characterCountLabel, c.characters) << c.label;
        EXPECT_EQ(p.lineCountLabel, c.lines) << c.label;
    }
    // Nested inside the English scope. Locals are destroyed in reverse order, so this one puts
    // English back first and the outer scope then restores the original default.
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(present({}, QString(12480, 'q')).characterCountLabel, "12.480 characters");
}

// Snippets as people copy them from editors and terminals: what the card calls
// them and how many lines its footer counts (the lines its rows number).
TEST(ClipCardPresentation, CodeCardsNameTheirLanguageAndCountTheirLines)
{
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* label;
        QString text;
        // The footer's metrics before the character count; empty: not shown as code.
        QString codeMetrics;
    };
    // Blank lines are left out of the expected counts: the first snippet spans eight lines and
    // counts seven. C is reported under the name C++. The Markdown cases hold brackets, links and
    // colons, and the prose has a semicolon, yet none of them may be taken for code.
    const Case cases[] {
        { "C++ with const and a lambda",
            "#include <vector>\n#include <string>\n\nint main() {\n    const std::vector<std::string> names{\"a\", \"b\"};\n"
            "    auto show = [](const std::string& name) { return name.size(); };\n    return 0;\n}",
            "C++ · 7 lines" },
        { "C header with only functions", "#include <stdio.h>\n\nint add(int a, int b);\nvoid clear(void);", "C++ · 3 lines" },
        { "JSON over three lines", "{\"name\": \"vorlen\",\n \"version\": 2,\n \"tags\": [\"clip\", \"shelf\"]}",
            "JSON · 3 lines" },
        { "indented JSON", "{\n  \"name\": \"vorlen\",\n  \"tags\": [\"clip\"]\n}", "JSON · 4 lines" },
        { "Python with a blank line", "def greet(name):\n    message = f\"Hello, {name}!\"\n\n    print(message)\n    return message",
            "Python · 4 lines" },
        { "SQL query", "SELECT id, name\nFROM users\nWHERE active = 1\nORDER BY name;", "SQL · 4 lines" },
        { "SQL on one line", "select count(*) from clips where kind = 'text';", "SQL · 1 line" },
        { "SQL update", "UPDATE users SET name = 'Ada' WHERE id = 7;", "SQL · 1 line" },
        { "JavaScript arrow", "const add = (a, b) => a + b;\nexport default add;", "JavaScript · 2 lines" },
        { "Markdown task list", "- [x] Pack the charger\n- [ ] Book the train (see [timetable](https://example.com/t))\n"
            "- Call Anna: 10:30", QString() },
        { "Markdown list under a heading", "## Packing\n\n- passport\n- charger (USB-C)\n  - cable\n  - plug\n- [tickets](https://example.com)",
            QString() },
        { "numbered Markdown list", "1. Open the settings\n2. Choose **General**\n3. Turn on [capture](#capture)", QString() },
        { "prose", "Lunch at noon; bring the notes.", QString() },
    };
    for (const Case& c : cases) {
        // The title is a collapsed, shortened copy on one line, while the full text goes in as the
        // preview. Line counts must therefore come from the preview.
        const auto clip = makeClip({ .kind = ClipKind::text, .previewTitle = collapsedTruncated(c.text, 96) });
        const ClipCardPresentation p = ClipCardPresentation::make(*clip, c.text, std::nullopt);
        // Worked out before the branch so that a text wrongly taken for code shows its footer in
        // the failure message.
        const QString metrics = ClipCardTexts(*clip, p, {}).footerMetrics();
        if (c.codeMetrics.isEmpty()) {
            EXPECT_FALSE(p.isCodePreview) << c.label << ": " << metrics.toStdString();
            continue;
        }
        EXPECT_TRUE(p.isCodePreview) << c.label;
        // The separator is part of the match. Without it "SQL · 1 line" would also accept a footer
        // that says "1 lines".
        EXPECT_TRUE(metrics.startsWith(c.codeMetrics + " · ")) << c.label << ": " << metrics.toStdString();
        EXPECT_EQ(ClipCardTexts(*clip, p, {}).cardTitle(), "Code Snippet") << c.label;
    }
}

// The code canvas numbers the lines of the clip: the rows a long line wraps
// into carry no number and stand indented under their line.
TEST(ClipCardPresentation, WrappedCodeRowsKeepTheirLinesNumber)
{
    // Four lines, of which the second is too long for one row. It makes five rows in all.
    const QString text = "def load(path):\n    with open(path, encoding=\"utf-8\") as source:\n        return json.load(source)\n"
                         "x = 1";
    const ClipCardPresentation p = present({ .kind = ClipKind::text }, text);
    // Must stop the test on failure, because the rows are read by index below and a card without
    // code has none.
    ASSERT_TRUE(p.isCodePreview);
    QList<std::optional<int>> numbers;
    for (const CodePreviewRow& row : p.codePreviewLines)
        numbers.append(row.lineNumber);
    EXPECT_EQ(numbers, (QList<std::optional<int>> { 1, 2, std::nullopt, 3, 4 }));
    EXPECT_EQ(p.codePreviewLines.at(1).text, "    with open(path,");
    // The wrapped row starts six spaces in, two more than the four of its own line. The space at
    // which the line was broken is dropped.
    EXPECT_EQ(p.codePreviewLines.at(2).text, "      encoding=\"utf-8\") as source:");
    // Counts lines and not rows: four, although five rows are drawn.
    EXPECT_EQ(p.lineCountLabel, "4 lines");
}

// Builds twice from the same clip with the same arguments. The content must match but the identity
// must not, so an equal identity means the very same build and cannot serve as a test for equal
// content.
TEST(ClipCardPresentation, EveryBuildHasItsOwnIdentity)
{
    const auto clip = makeClip({ .previewTitle = "same" });
    const ClipCardPresentation first = ClipCardPresentation::make(*clip, std::nullopt, std::nullopt);
    const ClipCardPresentation second = ClipCardPresentation::make(*clip, std::nullopt, std::nullopt);
    EXPECT_FALSE(first.identity.isNull());
    EXPECT_NE(first.identity, second.identity);
    EXPECT_EQ(first.cardTextPreview, second.cardTextPreview);
}

} // namespace
} // namespace vorlen
