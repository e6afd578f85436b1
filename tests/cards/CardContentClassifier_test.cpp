/*
 * Tables of inputs and expected answers pin down how a card reads a clip: as code or prose, a
 * path, a map, a phone number, a design object or a file, and how code is broken into preview
 * rows. The functions are called on plain text or a URL where that is enough, and on a built clip
 * where the title, source or representations count. Many cases come in near pairs that differ in
 * one feature, so a loosened or tightened rule shows up as one labelled failure. Some texts are
 * loaded from fixtures instead of being written in the table.
 */
#include "cards/CardContentClassifier.h"

#include "CardTestSupport.h"

#include <QDir>

namespace vorlen {

// GoogleTest looks for PrintTo in the namespace of the printed type, so both overloads stand in
// vorlen itself; inside the unnamed namespace below they would not be found. They only make
// failure messages readable.
inline void PrintTo(const FolderContentIdentity& identity, std::ostream* os)
{
    *os << identity.title.toStdString() << " / " << identity.detail.toStdString() << " / " << identity.symbolName.toStdString();
}

inline void PrintTo(const MapCoordinate& coordinate, std::ostream* os)
{
    *os << coordinate.latitude << ", " << coordinate.longitude;
}

namespace {

namespace classifier = CardContentClassifier;
using test::ClipRecipe;
using test::fixtureText;
using test::makeClip;

TEST(CardContentClassifier, CodeAgainstProse)
{
    struct Case {
        const char* label;
        // The kind can settle the answer before the text does: the same two functions are code in
        // rich text but not in a link.
        ClipKind kind;
        QString text;
        bool code;
    };
    // Neighbouring cases show what tips the balance. "return foo(bar);" and "call foo(bar);" hold
    // the same three marks, a bracket pair and a semicolon, so only the keyword makes the first
    // one code. One assignment is too little, two lines of them are enough. The prose cases guard
    // the other side: a semicolon, a dash, a dollar sign or list bullets must not be enough by
    // themselves, yet bullets must not hide real code either.
    const Case cases[] {
        { "one assignment is not enough", ClipKind::text, "let x = 1", false },
        { "two code lines", ClipKind::text, "let x = 1\nlet y = 2", true },
        { "markup", ClipKind::text, "<div>hi</div>", true },
        { "comparison without a tag", ClipKind::text, "a < b and c > d", false },
        { "seven characters are never code", ClipKind::text, "x = {1}", false },
        { "links are never code", ClipKind::link, "func a() { return 1; }\nfunc b() {}", false },
        { "rich text can be code", ClipKind::richText, "func a() { return 1; }\nfunc b() {}", true },
        { "bulleted sentences", ClipKind::text, "- buy milk today\n- call the bank\n- walk the dog", false },
        { "numbered sentences", ClipKind::text, "1. buy milk today\n2. call the bank\n3. walk the dog", false },
        { "indented calls without keywords", ClipKind::text, "run:\n  step(1)\n  step(2)", true },
        { "three tokens and a keyword", ClipKind::text, "return foo(bar);", true },
        { "three tokens without a keyword", ClipKind::text, "call foo(bar);", false },
        { "five tokens", ClipKind::text, "{ a: [1]; }", true },
        // \b knows letters beyond ASCII, so the keyword is not found inside a word.
        { "keyword glued to an accented letter", ClipKind::text, "\u00E9func(a);", false },
        { "python", ClipKind::unknown, "def greet(name):\n    print(name)", true },
        { "a sentence that starts like a query", ClipKind::text, "Select the file from the menu.", false },
        { "a query in lower case ends with a semicolon", ClipKind::text, "select * from clips;", true },
        { "a list of code stays code", ClipKind::text, "- function a() { return 1; }\n- function b() { return 2; }", true },
        { "pretty-printed JSON object", ClipKind::text, "{\n  \"name\": \"vorlen\",\n  \"version\": 2\n}", true },
        { "pretty-printed JSON array", ClipKind::text, "[\n  \"alpha\",\n  \"beta\"\n]", true },
        { "words in braces are no JSON", ClipKind::text, "{\n  see the notes\n}", false },
        { "shell loop on one line", ClipKind::text, "for f in *.log; do gzip -9 \"$f\"; done", true },
        { "shell condition on one line", ClipKind::text, "if [ -f ~/.bashrc ]; then . ~/.bashrc; fi", true },
        { "pipe into a filter", ClipKind::text, "ps aux | grep vorlen", true },
        { "commands chained with an option", ClipKind::text, "cd build && make -j4", true },
        { "a sentence with a semicolon", ClipKind::text, "Call me later; I am in a meeting", false },
        { "lower-case clauses and a dash", ClipKind::text, "we tried twice; it failed -- sadly", false },
        { "money is no variable", ClipKind::text, "it costs $5; cheap enough", false },
        { "password from a password manager", ClipKind::text, fixtureText("keepassxc-copy-password"), false },
        { "web paragraph", ClipKind::text, fixtureText("chromium-paragraph"), false },
        { "document with bullets", ClipKind::richText, fixtureText("libreoffice-writer-richtext"), false },
        { "spreadsheet cells", ClipKind::text, fixtureText("libreoffice-calc-3x3"), false },
        { "terminal line", ClipKind::text, fixtureText("xterm-line-clipboard"), false },
        { "editor text with a tab", ClipKind::text, fixtureText("mousepad-text-tab-unicode"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifier::looksLikeCode(c.kind, c.text), c.code) << c.label;
}

TEST(CardContentClassifier, CodeLikeLines)
{
    // Words such as if, else, for and case also open English sentences, so they need a further
    // sign: a bracket, a comparison, a colon, an arrow or "in" after a loop name. "if a == b"
    // passes and "if it rains" does not. Return and import need no such sign, and indentation and
    // letter case are ignored, but the word must be whole, hence "returning home" fails.
    const std::pair<const char*, bool> cases[] {
        { "if (x)", true }, { "if a == b", true }, { "if !done", true }, { "if it rains", false },
        { "if not done", false }, { "while ready:", true }, { "else if done:", true }, { "else {", true },
        { "else we go home", false }, { "for i in items", true }, { "for each item", false },
        { "for (;;)", true }, { "case .red:", true }, { "case x => y", true }, { "case closed", false },
        { "return", true }, { "   Return value", true }, { "returning home", false }, { "IMPORT os", true },
        { "<?xml version", true }, { "view {", true }, { "  ", false },
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(classifier::isCodeLikeLine(QString::fromUtf8(line)), expected) << line;
}

TEST(CardContentClassifier, Paths)
{
    // A drive letter counts only with a backslash, and a tilde only when a slash follows directly.
    // "/usr/share" appears twice to show that a link is never read as a path.
    const std::tuple<const char*, ClipKind, bool> cases[] {
        { "C:\\Users\\me", ClipKind::text, true }, { "C:/Users", ClipKind::text, false },
        { "~/Desktop", ClipKind::text, true }, { "/usr/share", ClipKind::file, true },
        { "/usr/share", ClipKind::link, false }, { "relative/path", ClipKind::text, false },
        { "~user/file", ClipKind::text, false },
    };
    for (const auto& [text, kind, expected] : cases)
        EXPECT_EQ(classifier::looksLikePath(kind, QString::fromUtf8(text)), expected) << text;
}

TEST(CardContentClassifier, MapLinksAndCoordinates)
{
    struct Case {
        const char* label;
        QString text;
        bool mapLink;
        bool googleMapLink;
        // Independent of the two flags: a short map link has no coordinate, and an ordinary site
        // can have one without being a map. A caller that wants a map to show has to ask both
        // questions.
        std::optional<MapCoordinate> coordinate;
    };
    // Latitude ends at 90, so 95.1 and 91.0 are rejected. A rejected pair does not end the search:
    // after "@91.0,10.0" the ll parameter still supplies 45.5 and 10.25. In the place link the
    // third value, 17z, is left out of the result.
    const Case cases[] {
        { "Google Maps place with its view centre", "https://www.google.com/maps/place/Eiffel/@48.8584,2.2945,17z", true,
            true, MapCoordinate { 48.8584, 2.2945 } },
        { "Apple Maps query", "https://maps.apple.com/?ll=50.45,30.52&q=Kyiv", true, false, MapCoordinate { 50.45, 30.52 } },
        { "geo URI out of range", "geo:95.1,10.2", true, false, std::nullopt },
        { "short link without coordinates", "https://maps.app.goo.gl/x7Yz", true, true, std::nullopt },
        { "country domain, encoded comma", "https://maps.google.de/?q=52.52%2C13.405", true, true,
            MapCoordinate { 52.52, 13.405 } },
        // The bad escape keeps the text encoded; the second expression reads %2C itself.
        { "undecodable text", "https://maps.google.com/?q=52.52%2C13.405&x=%zz", true, true,
            MapCoordinate { 52.52, 13.405 } },
        { "a rejected pair gives way to the next expression", "https://maps.apple.com/@91.0,10.0?ll=45.5,10.25", true,
            false, MapCoordinate { 45.5, 10.25 } },
        { "no-break space after the comma", "geo:48.85,\u00A02.29", true, false, MapCoordinate { 48.85, 2.29 } },
        { "digits that do not parse as a number", "geo:\u0664\u0668.\u0668,2.29", true, false, std::nullopt },
        { "not a map", "https://example.com/@48.8584,2.2945", false, false, MapCoordinate { 48.8584, 2.2945 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifier::isMapLink(ClipKind::link, c.text), c.mapLink) << c.label;
        EXPECT_EQ(classifier::isGoogleMapLink(ClipKind::link, c.text), c.googleMapLink) << c.label;
        EXPECT_EQ(classifier::mapCoordinate(c.text), c.coordinate) << c.label;
    }
    // The address is one that passes as a link, so it is the text kind alone that refuses it.
    EXPECT_FALSE(classifier::isMapLink(ClipKind::text, "https://maps.apple.com/?ll=50.45,30.52"));
    // A bare pair without any address around it is read too, with a space allowed after the comma.
    EXPECT_EQ(classifier::mapCoordinate("48.85837, 2.29448"), (MapCoordinate { 48.85837, 2.29448 }));
}

TEST(CardContentClassifier, PercentDecoding)
{
    // Decoding is all or nothing: one bad escape gives no result instead of a half-decoded text.
    // "%4" lacks a digit, "%C3" is the first half of a two-byte UTF-8 letter, and FF and FE never
    // occur in UTF-8. The map search relies on telling such a failure from a decoded text, since
    // it then goes on with the encoded form.
    const std::pair<const char*, std::optional<QString>> cases[] {
        { "plain", QStringLiteral("plain") }, { "a%20b", QStringLiteral("a b") },
        { "%C3%BCber", QStringLiteral("\u00FCber") }, { "100%", std::nullopt }, { "%zz", std::nullopt },
        { "%4", std::nullopt }, { "%C3", std::nullopt }, { "%FF%FE", std::nullopt },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(classifier::removingPercentEncoding(QString::fromUtf8(text)), expected) << text;
}

TEST(CardContentClassifier, PhoneNumbers)
{
    // Whitespace around the number is ignored. Six digits are too few, and the 20 digits of the
    // long number are too many. A leading bracket or trailing letters rule a text out, and so do
    // digits of another script, even though there are eight of them.
    const std::pair<const char*, bool> cases[] {
        { "+1 555 123 4567", true }, { " 555.123.4567\n", true }, { "(555) 123-4567", false }, { "123-456", false },
        { "+49 30 1234567890123456", false }, { "555-1234 ext", false },
        { "\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(classifier::looksLikePhoneNumber(QString::fromUtf8(text)), expected) << text;
}

TEST(CardContentClassifier, DesignToolObjects)
{
    const ClipRepresentation figmaType { QStringLiteral("com.figma.design-data"), ClipRepresentationRole::raw, {}, {} };
    const ClipRepresentation other { QStringLiteral("application/x-thing"), ClipRepresentationRole::raw, {}, {} };
    // Either sign is enough for an unknown clip: a representation of the tool's own type, or the
    // tool as the source with a type that says nothing.
    const std::pair<const char*, ClipRecipe> cases[] {
        { "unknown clip with the tool's type", ClipRecipe { .kind = ClipKind::unknown, .representations = { figmaType } } },
        { "unknown clip from the tool", ClipRecipe { .kind = ClipKind::unknown, .sourceName = "Figma", .representations = { other } } },
    };
    for (const auto& [label, recipe] : cases)
        EXPECT_TRUE(classifier::isFigmaObjectPlaceholder(*makeClip(recipe))) << label;
    // The next two checks take away one condition each: first the unknown kind, although the
    // source fits, then both signs of the tool.
    EXPECT_FALSE(classifier::isFigmaObjectPlaceholder(*makeClip({ .kind = ClipKind::text, .sourceName = "Figma" })));
    EXPECT_FALSE(classifier::isFigmaObjectPlaceholder(*makeClip({ .kind = ClipKind::unknown, .representations = { other } })));
}

TEST(CardContentClassifier, LinkHostKeepsTheWrittenHost)
{
    // The title has blanks and a line break around it, so the fallback results also show that it
    // is trimmed.
    const auto clip = makeClip({ .kind = ClipKind::link, .previewTitle = "  Example Page \n" });
    // User name and port go, but the capitals stay. QUrl would return the host in lower case, so
    // it cannot be the source of the shown name.
    EXPECT_EQ(classifier::linkHost(*clip, QStringLiteral("https://user@Example.COM:8080/x")), "Example.COM");
    // A mail address has no host part, so the title stands in for it, just as when there is no
    // address at all.
    EXPECT_EQ(classifier::linkHost(*clip, QStringLiteral("mailto:someone@example.com")), "Example Page");
    EXPECT_EQ(classifier::linkHost(*clip, std::nullopt), "Example Page");
}

TEST(CardContentClassifier, CodePreviewRows)
{
    // Each visible letter here is two QChars, an e and a combining accent. Rows must count
    // letters: 40 of them split into 34 and 6. Counting QChars would break the row after 17.
    const QString accented = QString("e\u0301").repeated(40);
    struct Case {
        const char* label;
        QString text;
        // A row holds 34 characters, indentation included. "let values = [alpha, beta, gamma," has
        // 33, so the cut falls at the following space, which is dropped. Of 200 letters, 34 + 3 *
        // 32 = 130 are shown and the rest is left out. Indentation of 20 is shown as 12, so that
        // line continues at 14. Empty text still gives one empty row.
        QStringList rows;
    };
    // Rows a line wraps into stand two spaces in from the line's own indentation.
    const Case cases[] {
        { "short line keeps its indentation", "    return x", { "    return x" } },
        { "cut before the space that is the 34th character", "let values = [alpha, beta, gamma, delta]",
            { "let values = [alpha, beta, gamma,", "  delta]" } },
        { "at most four rows of a line", QString(200, 'a'),
            { QString(34, 'a'), "  " + QString(32, 'a'), "  " + QString(32, 'a'), "  " + QString(32, 'a') } },
        { "blank line", QString(40, ' '), { QString(34, ' ') + "..." } },
        { "tab counts four", "\tcall(alpha, beta, gamma, deltas)", { "    call(alpha, beta, gamma,", "      deltas)" } },
        { "deep indentation is shown up to twelve", QString(20, ' ') + "return compute(alpha, beta);",
            { QString(12, ' ') + "return compute(alpha,", QString(14, ' ') + "beta);" } },
        { "accents stay on their letters", accented, { QString("e\u0301").repeated(34), "  " + QString("e\u0301").repeated(6) } },
        { "empty text", "", { "" } },
    };
    // Only the texts are compared here; the line numbers have their own checks further down.
    for (const Case& c : cases) {
        QStringList texts;
        for (const CodePreviewRow& row : classifier::codePreviewLines(c.text))
            texts.append(row.text);
        EXPECT_EQ(texts, c.rows) << c.label;
    }

    // Twenty short lines need one row each, which tests the limit on the whole preview: rows 1 to
    // 9 appear and the others are dropped without a sign.
    QStringList twenty;
    QList<CodePreviewRow> nine;
    for (int line = 1; line <= 20; ++line) {
        twenty << QStringLiteral("line %1").arg(line);
        if (line <= 9)
            nine.append({ line, twenty.last() });
    }
    EXPECT_EQ(classifier::codePreviewLines(twenty.join('\n')), nine);
    // Lines of 100 characters wrap into four rows each; only a line's first row has its number.
    const QList<CodePreviewRow> long3 = classifier::codePreviewLines(QStringList(3, QString(100, 'b')).join('\n'));
    // 100 characters need 34 + 32 + 32 + 2, so four rows. Three lines would make twelve, but the
    // preview stops at nine, leaving the third line only its first row. Numbers 1, 2 and 3
    // therefore stand at rows 0, 4 and 8. The size is asserted because the loop reads all nine
    // positions.
    ASSERT_EQ(long3.size(), 9);
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ(long3.at(row).lineNumber, row % 4 == 0 ? std::optional<int>(row / 4 + 1) : std::nullopt) << row;
}

TEST(CardContentClassifier, LanguageLabels)
{
    // 1000 ones and 999 separators of two characters, plus the brackets, make 3000 characters. A
    // check on a shortened copy would see an array that never closes and, as with "[1, 2", give no
    // label.
    const QString longArray = "[" + QStringList(1000, "1").join(", ") + "]";
    // JSON has to be complete with nothing after it, so "{"a": 1} trailing" gets no label. Words
    // shared by languages are settled by their surroundings: const with an arrow function is
    // JavaScript, while const beside an include or a std:: name is C++. Braces alone are not CSS;
    // "{ a; }" has no property with a value.
    const std::pair<QString, std::optional<QString>> cases[] {
        { "<?xml version=\"1.0\"?><a/>", "XML" },
        { "<!DOCTYPE html><html><body></body></html>", "HTML" },
        { "[1, 2, 3]", "JSON" },
        { "{\"name\": \"Ada\", \"tags\": [1, 2]}", "JSON" },
        { longArray, "JSON" },
        { "[1, 2", std::nullopt },
        { "{\"a\": 1} trailing", std::nullopt },
        { "func f() {\n    let x = 1\n}", "Swift" },
        { "def f(x):\n    return x", "Python" },
        { "const f = () => 1", "JavaScript" },
        { "SELECT id FROM users", "SQL" },
        { "SELECT id\nFROM users", "SQL" },
        { "UPDATE users SET name = 'Ada';", "SQL" },
        { "std::vector<int> v;", "C++" },
        { "#include <stdio.h>", "C++" },
        { "#include <vector>\nconst int limit = 3;", "C++" },
        { "const std::string name = \"x\";", "C++" },
        { "a { color: red; }", "CSS" },
        { "{ a; }", std::nullopt },
        { QString(2000, 'x') + "def f(x): pass", std::nullopt },
    };
    // The message is cut to 60 characters so that a failure on the long inputs stays readable.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(classifier::languageLabel(text), expected) << text.left(60).toStdString();
}

TEST(CardContentClassifier, FileIdentityByExtension)
{
    struct Family {
        const char* title;
        const char* symbol;
        // The expected detail is derived from the extension itself, such as "MOV file" for mov, so
        // a new extension needs only an entry in its family's list.
        QStringList extensions;
    };
    // Families whose extensions are left to the MIME database depend on what is installed on the
    // machine, so a failure there may come from the system and not from the classifier. The last
    // family holds extensions that must stay plain files.
    const Family families[] {
        { "Video", "play.rectangle", { "mov", "mp4", "m4v", "avi", "mkv", "webm", "hevc", "3gp" } },
        { "Audio", "waveform", { "mp3", "m4a", "wav", "aiff", "aif", "flac", "aac", "ogg", "opus" } },
        { "PDF", "doc", { "pdf" } },
        { "Image", "photo", { "png", "jpg", "jpeg", "heic", "heif", "gif", "tiff", "tif", "bmp", "webp", "svg" } },
        // The desktop's MIME database reads .ts as a Qt Linguist translation, not an MPEG stream.
        { "Code", "curlybraces", { "swift", "js", "jsx", "ts", "tsx", "py", "rb", "go", "rs", "java", "kt", "kts", "c", "h",
            "m", "mm", "cpp", "hpp", "cs", "php", "html", "css", "scss", "json", "yaml", "yml", "xml", "sql", "sh",
            "zsh", "bash", "md", "toml", "plist" } },
        // Outside the lists the desktop's MIME database decides alone.
        { "Video", "play.rectangle", { "mpg", "ogv" } },
        { "Audio", "waveform", { "wma", "mka" } },
        { "Image", "photo", { "ico", "eps" } },
        { "Archive", "archivebox", { "zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "dmg", "pkg" } },
        { "Spreadsheet", "tablecells", { "xls", "xlsx", "numbers", "csv", "tsv" } },
        { "Presentation", "rectangle.on.rectangle", { "ppt", "pptx", "key" } },
        { "Document", "doc.text", { "txt", "rtf", "doc", "docx", "pages", "odt" } },
        { "File", "doc", { "bin", "ai", "unknownext" } },
    };
    for (const Family& family : families) {
        for (const QString& extension : family.extensions) {
            // The paths are made up, so the name is all the classifier has to go by.
            const FolderContentIdentity identity = classifier::fileKind(QUrl::fromLocalFile("/home/u/Downloads/clip." + extension));
            EXPECT_EQ(identity, (FolderContentIdentity { family.title, extension.toUpper() + " file", family.symbol }))
                << extension.toStdString();
        }
    }
}

TEST(CardContentClassifier, FileIdentityNamesAndDetails)
{
    const QString home = QDir::homePath();
    // The fixture must split into exactly two addresses, without a line break at its end; the
    // table below takes both by index.
    const QString twoFiles = fixtureText("pcmanfm-copy-two-files");
    const QStringList copied = twoFiles.split("\r\n");
    ASSERT_EQ(copied.size(), 2);
    struct Case {
        const char* label;
        std::optional<QUrl> url;
        // The type of the file, judged without the clip. The two fields after it come from
        // functions that also get the clip, so that its captured title and subtitle can step in.
        FolderContentIdentity identity;
        QString displayName;
        QString detail;
    };
    // Both captured texts differ from all file and folder names in the table, so a result shows at
    // once whether the fallback was used.
    const ClipRecipe recipe { .kind = ClipKind::file, .previewTitle = "Captured title", .previewSubtitle = "Captured folder" };
    // A name that looks generated gives way to captured text, separately for file and folder. The
    // UUID file shows the captured title but keeps its folder "shots"; the file in the long
    // hexadecimal folder keeps its own name but shows the captured subtitle. IMG_0042 counts as a
    // real name. Only the last extension matters, so archive.tar.gz is a GZ file, and a leading
    // dot starts no extension. A slash at the end makes "Photos.pdf/" a folder, while its detail
    // still speaks of a PDF file.
    const Case cases[] {
        { "no file", std::nullopt, { "File", "Document", "doc" }, "Captured title", "Captured folder" },
        { "folder", QUrl::fromLocalFile(home + "/Photos.pdf/"), { "Folder", "Directory", "folder" }, "Photos.pdf",
            "PDF file \u00B7 " + QDir(home).dirName() },
        { "double extension", QUrl::fromLocalFile("/srv/backup/archive.tar.gz"), { "Archive", "GZ file", "archivebox" },
            "archive.tar.gz", "GZ file \u00B7 backup" },
        { "no extension", QUrl::fromLocalFile("/srv/notes/README"), { "File", "File", "doc" }, "README",
            "File \u00B7 notes" },
        { "hidden file", QUrl::fromLocalFile("/srv/notes/.profile"), { "File", "File", "doc" }, ".profile",
            "File \u00B7 notes" },
        { "generated name", QUrl::fromLocalFile("/tmp/shots/4F1C2D3A-0B9E-4C7D-8E6F-1A2B3C4D5E6F.png"),
            { "Image", "PNG file", "photo" }, "Captured title", "PNG file \u00B7 shots" },
        { "ordinary camera name", QUrl::fromLocalFile("/tmp/shots/IMG_0042.png"), { "Image", "PNG file", "photo" },
            "IMG_0042.png", "PNG file \u00B7 shots" },
        { "generated folder", QUrl::fromLocalFile("/tmp/0123456789abcdef01/report.pdf"), { "PDF", "PDF file", "doc" },
            "report.pdf", "Captured folder" },
        { "upper-case extension", QUrl::fromLocalFile("/tmp/clip.MOV"), { "Video", "MOV file", "play.rectangle" },
            "clip.MOV", "MOV file \u00B7 tmp" },
        { "file at the root", QUrl::fromLocalFile("/notes.txt"), { "Document", "TXT file", "doc.text" }, "notes.txt",
            "TXT file \u00B7 /" },
        { "copied in a file manager", QUrl(copied.at(0)), { "Document", "TXT file", "doc.text" }, "alpha.txt",
            "TXT file \u00B7 two-files" },
        { "escaped name from a file manager", QUrl(copied.at(1)), { "Document", "TXT file", "doc.text" },
            "beta \u00FC #1.txt", "TXT file \u00B7 two-files" },
    };
    const auto clip = makeClip(recipe);
    for (const Case& c : cases) {
        EXPECT_EQ(classifier::fileKind(c.url), c.identity) << c.label;
        EXPECT_EQ(classifier::fileDisplayName(*clip, c.url), c.displayName) << c.label;
        EXPECT_EQ(classifier::filePreviewDetail(*clip, c.url), c.detail) << c.label;
    }
    // With neither a file nor captured texts, both functions end at the same last resort.
    const auto bare = makeClip({ .kind = ClipKind::file });
    EXPECT_EQ(classifier::fileDisplayName(*bare, std::nullopt), "File");
    EXPECT_EQ(classifier::filePreviewDetail(*bare, std::nullopt), "File");
}

} // namespace
} // namespace vorlen

