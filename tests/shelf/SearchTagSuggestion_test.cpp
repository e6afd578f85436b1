/*
 * Checks how typed search text becomes suggestion rows and how tokens made from such rows behave.
 * Clips are reduced to source application rows, joined with kinds and folders into candidates,
 * then filtered by the folded text and the tokens already applied. Tokens are matched by scope and
 * value, not title, a rule that filtering, adding and removing share. The last tests cover the
 * highlight, kept as a row id, and token tints.
 */
#include "shelf/search/SearchTagSuggestion.h"

#include "model/ClipItem.h"
#include "support/NamedCase.h"
#include "ui/look/FolderColor.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

// Without `bundle` the clip has no desktop id, so its application is known by name alone.
ClipItemPtr clipFrom(const QString& sourceName, std::optional<QString> bundle = std::nullopt)
{
    auto clip = ClipItem::make();
    clip->setSourceName(sourceName);
    clip->setSourceBundleIdentifier(bundle);
    return clip;
}

ClipCategory userFolder(const QString& id, const QString& name, ClipFolderColor color = ClipFolderColor::teal,
    std::optional<QString> hex = std::nullopt)
{
    return ClipCategory { id, name, color, hex };
}

QStringList titles(const QList<SearchTagSuggestion>& rows)
{
    QStringList out;
    for (const SearchTagSuggestion& row : rows)
        out.append(row.title);
    return out;
}

// Runs the whole path, so a failed check may lie in any of its three stages. Kinds need not be
// passed in: "te" with no folders or clips still gives two rows.
QList<SearchTagSuggestion> suggest(const QString& text, const QList<ClipCategory>& folders = {},
    const ClipItemList& clips = {}, const QList<ClipSearchToken>& tokens = {})
{
    return searchSuggestions(text, tokens, suggestionCandidates(folders, sourceAppSuggestions(clips)));
}

TEST(SearchTagSuggestion, FoldingIgnoresCaseAccentsAndWidth)
{
    EXPECT_EQ(normalizedSearchText(QStringLiteral("  Café \n")), QStringLiteral("cafe"));
    EXPECT_EQ(normalizedSearchText(QStringLiteral("ＣＡＦＥ")), QStringLiteral("cafe"));
    EXPECT_EQ(normalizedSearchText(QStringLiteral("Imäge")), QStringLiteral("image"));
    // Query and title are both folded before comparing, while the row keeps the folder's own
    // spelling.
    EXPECT_EQ(titles(suggest(QStringLiteral("CAFE"), { userFolder("folder-1", "Café") })), QStringList { "Café" });
    EXPECT_EQ(titles(suggest(QStringLiteral("ｃａｆé"), { userFolder("folder-1", "CAFE") })), QStringList { "CAFE" });
}

TEST(SearchTagSuggestion, StartsAtTwoCharactersAndMatchesTitlesOnly)
{
    EXPECT_TRUE(suggest(QStringLiteral("t")).isEmpty());
    // Length is taken after trimming: five characters typed, but only "t" counts.
    EXPECT_TRUE(suggest(QStringLiteral("  t  ")).isEmpty());
    EXPECT_EQ(titles(suggest(QStringLiteral("te"))), (QStringList { "Text", "Formatted Text" }));
    // A match may start inside a word: "ext" begins at the second letter of "Text".
    EXPECT_EQ(titles(suggest(QStringLiteral(" ext "))), (QStringList { "Text", "Formatted Text" }));
    // "photo" is the image kind's symbol, never matched.
    EXPECT_TRUE(suggest(QStringLiteral("ph")).isEmpty());
}

TEST(SearchTagSuggestion, KindsThenFoldersThenAppsAlphabeticallyCappedAtSeven)
{
    const QList<ClipCategory> folders { ClipCategory::history(), userFolder("folder-b", "Beta items"),
        userFolder("folder-a", "Alpha items") };
    const ClipItemList clips { clipFrom("Zed items", "zed"), clipFrom("mail items", "mail"),
        clipFrom("Atom items", "atom"), clipFrom("Emacs items") };
    const QList<SearchTagSuggestion> rows = suggest(QStringLiteral("it"), folders, clips);
    // "Text" and "Formatted Text" hold no "it": folders keep their order,
    // apps sort by title ignoring case, and only seven show.
    EXPECT_EQ(titles(rows),
        (QStringList { "Beta items", "Alpha items", "Atom items", "Emacs items", "mail items", "Zed items" }));
    // Two folders and eight applications match, ten rows in all, so the cap drops three. Sorted,
    // the applications run eight, five, four, one, seven, six, three, two, and the last three fall
    // off. "Kit eight" is the last clip given yet stands right behind the folders, so sorting
    // comes before cutting.
    const ClipItemList more { clipFrom("Kit one", "k1"), clipFrom("Kit two", "k2"), clipFrom("Kit three", "k3"),
        clipFrom("Kit four", "k4"), clipFrom("Kit five", "k5"), clipFrom("Kit six", "k6"),
        clipFrom("Kit seven", "k7"), clipFrom("Kit eight", "k8") };
    const QList<SearchTagSuggestion> capped = suggest(QStringLiteral("it"), folders, more);
    ASSERT_EQ(capped.size(), searchSuggestionLimit);
    EXPECT_EQ(capped[0].title, QStringLiteral("Beta items"));
    EXPECT_EQ(capped[2].title, QStringLiteral("Kit eight"));
}

TEST(SearchTagSuggestion, AppliedTokensAreJudgedByIdentity)
{
    // A link token whose title differs (as a stored chip may) still hides the "Link" row.
    const ClipSearchToken link { ClipSearchToken::Scope::kind, "link", "Links", "link" };
    EXPECT_TRUE(suggest(QStringLiteral("lin"), {}, {}, { link }).isEmpty());
    // The token carries a former folder name; the shared id "folder-1" still hides the row.
    const ClipSearchToken work { ClipSearchToken::Scope::category, "folder-1", "Old name", "folder" };
    EXPECT_TRUE(suggest(QStringLiteral("wor"), { userFolder("folder-1", "Work") }, {}, { work }).isEmpty());
    // The reverse case: titles agree but ids differ, so the row stays.
    const ClipSearchToken otherFolder { ClipSearchToken::Scope::category, "folder-2", "Work", "folder" };
    EXPECT_EQ(titles(suggest(QStringLiteral("wor"), { userFolder("folder-1", "Work") }, {}, { otherFolder })),
        QStringList { "Work" });
}

TEST(SearchTagSuggestion, DuplicateTitlesAndUnknownSourcesAreLeftOut)
{
    // Both names fold to "image", as does the kind's own title. Kinds come before folders and the
    // first row of a title wins, leaving the one spelled "Image".
    const QList<ClipCategory> folders { userFolder("folder-1", "image"), userFolder("folder-2", "Imäge") };
    EXPECT_EQ(titles(suggest(QStringLiteral("ima"), folders)), QStringList { "Image" });

    const ClipItemList clips { clipFrom("Unknown"), clipFrom("   "), clipFrom(""), clipFrom("unknown"),
        clipFrom("Notes"), clipFrom("notes"), clipFrom("Writer", "org.one.Writer"),
        clipFrom("Writer", "org.two.Writer") };
    // Eight clips give four rows: "Unknown" is dropped in exactly that spelling while "unknown" is
    // kept, blank names are dropped, "Notes" and "notes" merge for want of ids, and the two
    // Writers stay apart because their ids differ.
    const QList<SearchTagSuggestion> apps = sourceAppSuggestions(clips);
    EXPECT_EQ(titles(apps), (QStringList { "Notes", "unknown", "Writer", "Writer" }));
    // The newest clip names the application; without a desktop id the token
    // value is the name as that clip wrote it.
    EXPECT_EQ(apps[0].token.value, QStringLiteral("Notes"));
    EXPECT_EQ(apps[2].token.value, QStringLiteral("org.one.Writer"));
    // Two applications of one name give one row.
    EXPECT_EQ(titles(suggest(QStringLiteral("writ"), {}, clips)), QStringList { "Writer" });
}

TEST(SearchTagSuggestion, HighlightWrapsAndFallsBackToTheFirstRow)
{
    const QList<SearchTagSuggestion> rows = suggest(QStringLiteral("te"));
    // Stops the test here if the rows are missing, since the lines below dereference a result that
    // is empty without rows.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(highlightedSuggestion(rows, std::nullopt)->id(), QStringLiteral("kind:text"));
    EXPECT_EQ(highlightedSuggestion(rows, QStringLiteral("kind:gone"))->id(), QStringLiteral("kind:text"));
    // No highlight counts as the first row, so one step up wraps to the last.
    EXPECT_EQ(movedSuggestionHighlight(rows, std::nullopt, -1), QStringLiteral("kind:richText"));
    EXPECT_EQ(movedSuggestionHighlight(rows, QStringLiteral("kind:richText"), +1), QStringLiteral("kind:text"));
    // With no rows there is nothing to fall back to, so a caller must check the result before
    // using it.
    EXPECT_FALSE(highlightedSuggestion({}, QStringLiteral("kind:text")));
    EXPECT_FALSE(movedSuggestionHighlight({}, QStringLiteral("kind:text"), 1));
}

TEST(SearchTagSuggestion, TokensAreUpdatedInPlaceNeverAddedTwice)
{
    const ClipSearchToken link { ClipSearchToken::Scope::kind, "link", "Link", "link" };
    const ClipSearchToken work { ClipSearchToken::Scope::category, "folder-1", "Work", "folder" };
    const ClipSearchToken renamed { ClipSearchToken::Scope::category, "folder-1", "Projects", "folder" };
    QList<ClipSearchToken> tokens = addingSearchToken({}, work);
    tokens = addingSearchToken(tokens, link);
    // `renamed` has the scope and id of `work`, so it takes that token's place at index 0 instead
    // of becoming a third entry.
    tokens = addingSearchToken(tokens, renamed);
    EXPECT_EQ(tokens, (QList<ClipSearchToken> { renamed, link }));
    // The outdated `work` still removes the token now titled "Projects", because the title plays
    // no part.
    EXPECT_EQ(removingSearchToken(tokens, work), QList<ClipSearchToken> { link });
}

TEST(SearchTagSuggestion, TokenTints)
{
    // A named colour alone, one overridden by a valid hex, and one whose hex cannot be parsed,
    // which leaves the named colour in force.
    const QList<ClipCategory> folders { userFolder("folder-1", "Work", ClipFolderColor::red),
        userFolder("folder-2", "Custom", ClipFolderColor::red, QStringLiteral("#123456")),
        userFolder("folder-3", "Broken", ClipFolderColor::pink, QStringLiteral("nope")) };
    auto tint = [&](ClipSearchToken::Scope scope, const char* value) {
        return searchTokenTint({ scope, value, value, "x" }, folders).color(ColorScheme::light);
    };
    using S = ClipSearchToken::Scope;
    const auto light = [](SystemColor c) { return SystemColors::color(c, ColorScheme::light); };
    EXPECT_EQ(tint(S::kind, "link"), light(SystemColor::blue));
    EXPECT_EQ(tint(S::kind, "richText"), light(SystemColor::indigo));
    EXPECT_EQ(tint(S::kind, "text"), light(SystemColor::secondaryLabel));
    EXPECT_EQ(tint(S::kind, "bogus"), light(SystemColor::secondaryLabel));
    EXPECT_EQ(tint(S::category, "folder-1"), folderColor(ClipFolderColor::red));
    EXPECT_EQ(tint(S::category, "folder-2"), QColor("#123456"));
    EXPECT_EQ(tint(S::category, "folder-3"), folderColor(ClipFolderColor::pink));
    // A token can outlive its folder; it then gets the same neutral tint as an unknown kind.
    EXPECT_EQ(tint(S::category, "deleted"), light(SystemColor::secondaryLabel));
    EXPECT_EQ(tint(S::source, "org.one.Writer"), light(SystemColor::secondaryLabel));
}

} // namespace
} // namespace vorlen
