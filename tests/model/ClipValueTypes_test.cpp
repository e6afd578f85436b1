/*
 * Checks the small value types of the clip model: enumerations and their raw names, JSON reading
 * and writing, folder defaults, search tokens and source applications. The JSON tables hand each
 * text to one template helper that asks only whether it can be read as the wanted type. What a
 * value turns into is covered apart from that, by encoding it, decoding it again and comparing.
 * The tests share no state, so they can run in any order.
 */
#include "model/ClipCategory.h"
#include "model/ClipKind.h"
#include "model/ClipRepresentation.h"
#include "model/JsonFields.h"
#include "model/ParsedClip.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QSet>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

struct JsonCase {
    const char* name;
    const char* json;
    bool readable;
};

// T cannot be deduced from the argument, so each call names it. The check stops at whether a value
// came back: a text that decodes to wrong field values would still pass here.
template <class T>
void expectReadability(const JsonCase& c)
{
    const std::optional<T> value = decodeJsonValue<T>(QByteArray(c.json));
    EXPECT_EQ(value.has_value(), c.readable) << c.name << ": " << c.json;
}

} // namespace

TEST(ClipValueTypes, EnumerationsRoundTripByExactCaseName)
{
    // The lookup returns an optional, and an empty one never equals a plain value, so a raw name
    // that is not found fails here just as a wrong match does.
    for (ClipKind kind : allClipKinds())
        EXPECT_EQ(clipKindFromRaw(rawValue(kind)), kind);
    for (ClipRepresentationRole role : allClipRepresentationRoles())
        EXPECT_EQ(clipRepresentationRoleFromRaw(rawValue(role)), role);
    for (ClipFolderColor color : allClipFolderColors())
        EXPECT_EQ(clipFolderColorFromRaw(rawValue(color)), color);
    // Each list holds every value once, in declaration order up to the last, under a name of its own.
    const auto inOrderWithOwnNames = [](const auto& all, auto last) {
        // Needs a list that is not empty. The caller spells out the expected final value, so a
        // list that stops early fails even when its order is right.
        EXPECT_EQ(all.last(), last);
        QSet<QString> names;
        for (qsizetype i = 0; i < all.size(); ++i) {
            // Ties position to numeric value: enumerators must count up from 0 without gaps. A
            // value put in the middle of the enumeration has to go to the same place in its list,
            // or the indexes after it disagree.
            EXPECT_EQ(int(all[i]), i);
            names.insert(rawValue(all[i]));
        }
        // A set drops duplicates, so two values sharing a raw name would leave it smaller than the
        // list.
        EXPECT_EQ(names.size(), all.size());
    };
    inOrderWithOwnNames(allClipKinds(), ClipKind::unknown);
    inOrderWithOwnNames(allClipRepresentationRoles(), ClipRepresentationRole::raw);
    inOrderWithOwnNames(allClipFolderColors(), ClipFolderColor::indigo);
    EXPECT_EQ(rawValue(ClipKind::richText), "richText");
    EXPECT_EQ(rawValue(ClipRepresentationRole::fileURL), "fileURL");
    EXPECT_FALSE(clipKindFromRaw("Image"));
    EXPECT_FALSE(clipFolderColorFromRaw("grey"));
    EXPECT_FALSE(clipRepresentationRoleFromRaw("jpeg"));
    EXPECT_EQ(displayName(ClipFolderColor::indigo), "Indigo");
    EXPECT_EQ(kindWord(ClipKind::richText), "Formatted Text");
    EXPECT_EQ(kindWord(ClipKind::unknown), "Clip");
}

TEST(ClipValueTypes, RepresentationJsonIsStrict)
{
    // A key the type does not know is skipped, while a known key must have the right JSON type.
    // Null stands for absence only where the key is optional: suggestedFilename may be null,
    // typeIdentifier may not. byteCount must be a whole number, so 0 passes while 1.5 and the text
    // "3" fail.
    const JsonCase cases[] = {
        { "complete", R"({"typeIdentifier":"text/plain","role":"plainText","payload":{"fileName":"A.txt","byteCount":3},"suggestedFilename":"a.txt"})", true },
        { "without optional", R"({"typeIdentifier":"t","role":"png","payload":{"fileName":"A","byteCount":0}})", true },
        { "optional null", R"({"typeIdentifier":"t","role":"png","payload":{"fileName":"A","byteCount":0},"suggestedFilename":null})", true },
        { "unknown key ignored", R"({"typeIdentifier":"t","role":"png","payload":{"fileName":"A","byteCount":0},"extra":[1]})", true },
        { "unknown role", R"({"typeIdentifier":"t","role":"jpeg","payload":{"fileName":"A","byteCount":0}})", false },
        { "role in other case", R"({"typeIdentifier":"t","role":"PNG","payload":{"fileName":"A","byteCount":0}})", false },
        { "missing payload", R"({"typeIdentifier":"t","role":"png"})", false },
        { "byte count as text", R"({"typeIdentifier":"t","role":"png","payload":{"fileName":"A","byteCount":"3"}})", false },
        { "fractional byte count", R"({"typeIdentifier":"t","role":"png","payload":{"fileName":"A","byteCount":1.5}})", false },
        { "required null", R"({"typeIdentifier":null,"role":"png","payload":{"fileName":"A","byteCount":0}})", false },
        { "suggested name not text", R"({"typeIdentifier":"t","role":"png","payload":{"fileName":"A","byteCount":0},"suggestedFilename":7})", false },
        { "not an object", R"(["t"])", false },
    };
    for (const JsonCase& c : cases)
        expectReadability<ClipRepresentation>(c);
}

TEST(ClipValueTypes, OtherJsonFormsAreStrict)
{
    const JsonCase categories[] = {
        { "built-in form", R"({"id":"x","displayName":"X","colorName":"teal"})", true },
        { "custom colour", R"({"id":"x","displayName":"X","colorName":"teal","customColorHex":"#A0B0C0"})", true },
        { "grey", R"({"id":"x","displayName":"X","colorName":"grey"})", false },
        { "capital Red", R"({"id":"x","displayName":"X","colorName":"Red"})", false },
        { "missing title", R"({"id":"x","colorName":"red"})", false },
    };
    for (const JsonCase& c : categories)
        expectReadability<ClipCategory>(c);

    // Only the name is required. Icon data has to be strict base64: a lenient decoder, as
    // QByteArray::fromBase64 is by default, skips characters outside the alphabet and would accept
    // "%%%" as no bytes at all.
    const JsonCase sources[] = {
        { "name only", R"({"name":"Editor"})", true },
        { "icon", R"({"name":"Editor","bundleIdentifier":"org.editor","iconPNGData":"iVBORw=="})", true },
        { "icon not base64", R"({"name":"Editor","iconPNGData":"%%%"})", false },
        { "no name", R"({"bundleIdentifier":"org.editor"})", false },
    };
    for (const JsonCase& c : sources)
        expectReadability<SourceApplication>(c);

    // Base64 carries six bits per character, so the single character in "A" cannot make up one
    // byte and the text is refused rather than read as empty.
    const JsonCase payloads[] = {
        { "sealed bytes", R"({"fileName":"A.png","encryptedData":"AAEC"})", true },
        { "bytes not base64", R"({"fileName":"A.png","encryptedData":"A"})", false },
        { "bytes as number", R"({"fileName":"A.png","encryptedData":3})", false },
    };
    for (const JsonCase& c : payloads)
        expectReadability<SyncedClipPayload>(c);

    const JsonCase tokens[] = {
        { "folder scope", R"({"scope":"category","value":"history","title":"History","symbolName":"folder"})", true },
        { "unknown scope", R"({"scope":"folder","value":"history","title":"History","symbolName":"folder"})", false },
    };
    for (const JsonCase& c : tokens)
        expectReadability<ClipSearchToken>(c);

    EXPECT_TRUE(decodeJsonValue<ClipFingerprint>(R"({"value":"ab"})"));
    EXPECT_FALSE(decodeJsonValue<ClipFingerprint>(R"("ab")"));
}

TEST(ClipValueTypes, ValuesRoundTripThroughJson)
{
    const ClipRepresentation plain { "text/plain;charset=utf-8", ClipRepresentationRole::plainText, { "A.txt", 5 }, std::nullopt };
    const ClipRepresentation named { "application/pdf", ClipRepresentationRole::pdf, { "B.pdf", 1 << 20 }, QStringLiteral("Report.pdf") };
    const QByteArray encoded = encodeRepresentations({ plain, named });
    // An absent optional is left out of the object, not written as null. The first check looks at
    // the raw text and depends on its spacing; the second parses the text and does not.
    EXPECT_FALSE(encoded.contains("suggestedFilename\":null"));
    EXPECT_EQ(QJsonDocument::fromJson(encoded).array().at(0).toObject().contains("suggestedFilename"), false);
    EXPECT_EQ(decodeRepresentations(encoded), (QList<ClipRepresentation> { plain, named }));

    // One bad element makes the whole list unreadable.
    EXPECT_FALSE(decodeRepresentations(R"([{"typeIdentifier":"t","role":"png","payload":{"fileName":"A","byteCount":0}},{"role":"x"}])"));
    EXPECT_FALSE(decodeRepresentations(""));

    // The length is passed because the first byte is zero: without it QByteArray would measure the
    // literal up to that byte and hold nothing.
    const SyncedClipPayload payload { "C.png", QByteArray("\x00\x01\xff", 3) };
    EXPECT_EQ(decodeSyncedPayloads(encodeSyncedPayloads({ payload })), QList<SyncedClipPayload> { payload });

    const SourceApplication source { QStringLiteral("org.gnome.TextEditor"), "Text Editor", QByteArray("\x89PNG", 4) };
    EXPECT_EQ(decodeJsonValue<SourceApplication>(encodeJsonValue(source)), source);

    const ClipCategory folder { "f1", "Receipts", ClipFolderColor::pink, QStringLiteral("#FF00AA") };
    EXPECT_EQ(decodeCategories(encodeCategories({ folder, ClipCategory::history() })), (QList<ClipCategory> { folder, ClipCategory::history() }));

    const ClipSearchToken token { ClipSearchToken::Scope::source, "org.gnome.TextEditor", "Text Editor", "app" };
    EXPECT_EQ(decodeJsonValue<ClipSearchToken>(encodeJsonValue(token)), token);
    EXPECT_EQ(decodeJsonValue<ClipFingerprint>(encodeJsonValue(ClipFingerprint { "abc" })), ClipFingerprint { "abc" });
}

TEST(ClipValueTypes, FolderResolution)
{
    struct Case {
        const char* id;
        const char* title;
        ClipFolderColor color;
    };
    // The first six ids are known and get their own title and colour. For the rest the title is
    // made from the id: hyphens and underscores become spaces and each word gets a capital with
    // its other letters lowered, so "LOUD-name" gives "Loud Name", in gray. Ids are matched by
    // exact case, which is why "History" does not become "Clipboard History".
    const Case cases[] = {
        { "history", "Clipboard History", ClipFolderColor::gray },
        { "usefulLinks", "Links & Articles", ClipFolderColor::red },
        { "personal", "Text Notes", ClipFolderColor::yellow },
        { "emails", "Images & Screenshots", ClipFolderColor::green },
        { "access", "Files & PDFs", ClipFolderColor::orange },
        { "temp", "Code Snippets", ClipFolderColor::purple },
        { "History", "History", ClipFolderColor::gray },
        { "my-project_notes", "My Project Notes", ClipFolderColor::gray },
        { "folder_2024-notes", "Folder 2024 Notes", ClipFolderColor::gray },
        { "LOUD-name", "Loud Name", ClipFolderColor::gray },
        { "", "", ClipFolderColor::gray },
    };
    for (const Case& c : cases) {
        const ClipCategory folder = ClipCategory::fallback(c.id);
        EXPECT_EQ(folder.id, c.id);
        EXPECT_EQ(folder.displayName, c.title) << c.id;
        EXPECT_EQ(folder.colorName, c.color) << c.id;
        EXPECT_FALSE(folder.customColorHex);
    }
    EXPECT_EQ(ClipCategory::defaultCategories().size(), 5);
    ASSERT_EQ(ClipCategory::builtInCategories().size(), 6);
    EXPECT_EQ(ClipCategory::builtInCategories().first(), ClipCategory::history());
    EXPECT_EQ(ClipCategory::builtInCategories().at(1), ClipCategory::usefulLinks());
}

TEST(ClipValueTypes, IdentityAndEquality)
{
    // The id joins the scope's name and the value with a colon. Title and symbol stay out of it,
    // so the two tokens below share "kind:image" yet are not equal.
    EXPECT_EQ((ClipSearchToken { ClipSearchToken::Scope::kind, "image", "Images", "photo" }).id(), "kind:image");
    EXPECT_EQ((ClipSearchToken { ClipSearchToken::Scope::category, "history", "A", "b" }).id(), "category:history");
    const ClipSearchToken a { ClipSearchToken::Scope::kind, "image", "Images", "photo" };
    const ClipSearchToken b { ClipSearchToken::Scope::kind, "image", "Pictures", "photo" };
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);

    ClipCategory plain { "f", "F", ClipFolderColor::blue, std::nullopt };
    ClipCategory custom = plain;
    custom.customColorHex = QStringLiteral("#112233");
    EXPECT_NE(plain, custom);
    // The two folders differ in customColorHex alone, so unequal hashes show that the hash takes
    // that field in.
    EXPECT_NE(qHash(plain), qHash(custom));
}

TEST(ClipValueTypes, UniversalClipboardSources)
{
    struct Case {
        std::optional<QString> bundle;
        const char* name;
        bool expected;
    };
    // A matching bundle identifier is enough whatever the name, and a matching name is enough when
    // there is no bundle identifier. Both comparisons respect case: "com.apple.UniversalClipboard"
    // and "apple handoff" do not match.
    const Case cases[] = {
        { QStringLiteral("com.apple.universalclipboard"), "Anything", true },
        { std::nullopt, "Apple Handoff", true },
        { std::nullopt, "Apple Universal Clipboard", true },
        { QStringLiteral("com.apple.UniversalClipboard"), "Other", false },
        { std::nullopt, "apple handoff", false },
        { QStringLiteral("org.gnome.TextEditor"), "Text Editor", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceApplication::isUniversalClipboardSource(c.bundle, c.name), c.expected) << c.name;
        EXPECT_EQ((SourceApplication { c.bundle, c.name, std::nullopt }).isUniversalClipboard(), c.expected) << c.name;
    }
}
