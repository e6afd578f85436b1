/*
 * Answers every question about an AI action from one constant table: its stored name, labels,
 * icon, prompt, input kind and answer format. The accessors go through row(), which uses the
 * enumerator's number as an index, so table order and enumerator order have to agree. The way back
 * from a stored name, and the list of all actions, walk the table instead. Nothing here changes
 * after start-up, so any thread may ask.
 */
#include "ai/IntelligenceAction.h"

#include <array>

namespace vorlen {

namespace {

using Format = IntelligenceAnswerFormat;
using Source = IntelligenceInputSource;

// One action's entry. The text fields point to string literals, which live as long as the program,
// so nothing has to be freed.
struct ActionRow {
    // Repeats the action that the row's position already implies. row() does not check the two
    // against each other, while the lookup by name and the full list return this field, so a
    // misplaced row would make them disagree.
    IntelligenceAction action;
    // The key that intelligenceActionFromRaw looks up. It has to be unique, since the first match
    // wins, and text written with an old spelling is no longer recognised once it changes.
    const char* rawValue;
    // Not unique: "Generate Tags" names both the link action and the plain-text one, so a title
    // cannot identify an action.
    const char* title;
    const char* systemImage;
    // Unlike the titles, these differ in every row, which keeps the results of the two tag actions
    // apart: "AI Link Tags" and "AI Tags".
    const char* resultTitle;
    // Picks the shaper in cleanAnswer. Only extractText has none, so that recognised text keeps
    // its own lines.
    std::optional<Format> format;
    // The kind of input the prompt speaks about. The wording of `instructions` has to suit it:
    // link rows, for example, mention only the URL, its parts and a title.
    Source source;
    // Has to agree with `format`, because the clean-up relies on the layout asked for here. The
    // tag rows request commas, where cleanTagsAnswer splits, and the palette row dictates the
    // "Color Name", "HSL:" and "Use:" that cleanPaletteAnswer searches for. A long text is written
    // as adjacent literals, which join with nothing between them, so each part needs its own
    // closing space or line feed.
    const char* instructions;
};

// The catalogue, in case order.
const std::array<ActionRow, 21> catalogue { {
    { IntelligenceAction::summarize, "summarize", "Summarize", "text.bubble", "AI Summary", Format::bullets,
        Source::plainText, "Summarize the content in 2 to 3 short bullet points." },
    { IntelligenceAction::summarizeDocument, "summarizeDocument", "Summarize Document", "doc.text",
        "AI Document Summary", Format::bullets, Source::document,
        "Summarize this document in 3 to 5 short bullet points. Preserve important names, dates, and decisions." },
    { IntelligenceAction::extractKeyPoints, "extractKeyPoints", "Extract Key Points", "list.bullet", "AI Key Points",
        Format::bullets, Source::plainText, "Extract the key points from this content. Use short bullet points." },
    { IntelligenceAction::extractText, "extractText", "Extract Text", "text.viewfinder", "Extracted Text",
        std::nullopt, Source::imageText,
        "Return the extracted text exactly as useful cleaned plain text. Do not summarize it." },
    { IntelligenceAction::summarizeImageText, "summarizeImageText", "Summarize Image Text", "text.bubble",
        "AI Image Text Summary", Format::bullets, Source::imageText,
        "Summarize the text recognized in this image or screenshot in 2 to 4 short bullet points." },
    { IntelligenceAction::extractLinksOrCodes, "extractLinksOrCodes", "Extract Links & Codes", "qrcode.viewfinder",
        "AI Links and Codes", Format::bullets, Source::imageText,
        "Extract URLs, email addresses, phone numbers, codes, IDs, or QR/barcode-like values. Return a concise list." },
    { IntelligenceAction::summarizeLink, "summarizeLink", "Summarize Link", "link", "AI Link Summary",
        Format::bullets, Source::link,
        "Summarize this saved link using only the URL, host, path, and any available title text.\n"
        "Do not pretend you opened the webpage.\nReturn 3 short bullet points." },
    { IntelligenceAction::suggestLinkTitle, "suggestLinkTitle", "Suggest Title", "textformat", "AI Link Title",
        Format::singleLine, Source::link,
        "Create one clean, human-friendly title for this link from the URL, host, path, and any available title "
        "text. Return only the title." },
    { IntelligenceAction::generateLinkTags, "generateLinkTags", "Generate Tags", "tag", "AI Link Tags", Format::tags,
        Source::link,
        "Generate 3 to 6 short tags for organizing this link. Use only the URL, host, path, and any available title "
        "text. Return only comma-separated tags." },
    { IntelligenceAction::makeShorter, "makeShorter", "Make Shorter", "textformat.size.smaller", "AI Shortened Text",
        Format::paragraphs, Source::plainText,
        "Rewrite the content to be much shorter while preserving the important meaning. Return only the rewritten "
        "text." },
    { IntelligenceAction::rewrite, "rewrite", "Rewrite", "pencil.line", "AI Rewritten Text", Format::paragraphs,
        Source::plainText,
        "Rewrite the content clearly and naturally. Preserve the original meaning. Return only the rewritten text." },
    { IntelligenceAction::makeProfessional, "makeProfessional", "Make Professional", "briefcase",
        "AI Professional Version", Format::paragraphs, Source::plainText,
        "Rewrite the content in a professional tone. Preserve the original meaning. Return only the rewritten "
        "text." },
    { IntelligenceAction::extractActionItems, "extractActionItems", "Extract Action Items", "checklist",
        "AI Action Items", Format::bullets, Source::plainText,
        "Extract concrete action items from the content. Use short bullet points. If there are no action items, say "
        "so briefly." },
    { IntelligenceAction::generateTitle, "generateTitle", "Generate Title", "textformat", "AI Title",
        Format::singleLine, Source::plainText, "Generate one short title for the content. Return only the title." },
    { IntelligenceAction::generateTags, "generateTags", "Generate Tags", "tag", "AI Tags", Format::tags,
        Source::plainText, "Generate 3 to 6 short tags for the content. Return only comma-separated tags." },
    { IntelligenceAction::explainCode, "explainCode", "Explain Code", "curlybraces", "AI Code Explanation",
        Format::bullets, Source::plainText,
        "Explain what this code does in concise bullet points. Do not generate replacement code." },
    { IntelligenceAction::generatePalette, "generatePalette", "Generate Palette", "paintpalette", "AI Color Palette",
        Format::palette, Source::color,
        "Create a practical 5-color palette based on this color.\nReturn exactly this readable format:\n"
        "Palette for #HEX\n\n1. Color Name - #HEX\nHSL: value\nUse: one short usage note.\n\n"
        "Repeat for 5 colors. Put a blank line between colors." },
    { IntelligenceAction::nameColor, "nameColor", "Name Color", "eyedropper", "AI Color Name", Format::singleLine,
        Source::color,
        "Give this color a short human-friendly name. Include the closest common color family and the HEX value." },
    { IntelligenceAction::suggestColorPairings, "suggestColorPairings", "Suggest Pairings", "circle.grid.3x3.fill",
        "AI Color Pairings", Format::bullets, Source::color,
        "Suggest accessible color pairings for this color. Include HEX values and short usage notes." },
    { IntelligenceAction::createCSSVariables, "createCSSVariables", "Create CSS Variables", "curlybraces",
        "AI CSS Variables", Format::css, Source::color,
        "Create concise CSS custom properties for this color and a small palette around it. Return CSS only plus "
        "one short note." },
    { IntelligenceAction::accessibilityContrastNotes, "accessibilityContrastNotes", "Contrast Notes", "accessibility",
        "AI Contrast Notes", Format::bullets, Source::color,
        "Give practical accessibility contrast notes for this color against light and dark backgrounds. Include "
        "suggested text colors." },
} };

const ActionRow& row(IntelligenceAction action)
{
    // There is no bounds check, so `action` must be a real enumerator. Numbers start at 0:
    // summarize reads row 0 and extractKeyPoints row 2. A new enumerator needs a row at the same
    // position and a larger array size; raising the size without adding the row still compiles,
    // but leaves a last entry with null strings.
    return catalogue[static_cast<size_t>(action)];
}

} // namespace

QString rawValue(IntelligenceAction action)
{
    return QString::fromLatin1(row(action).rawValue);
}

std::optional<IntelligenceAction> intelligenceActionFromRaw(const QString& raw)
{
    // The match is exact, case included: "summarize" is found, "Summarize" is not. Unknown and
    // empty names give nothing, so callers have to handle names the table does not hold.
    for (const ActionRow& entry : catalogue)
        if (raw == QLatin1String(entry.rawValue))
            return entry.action;
    return std::nullopt;
}

const QList<IntelligenceAction>& allIntelligenceActions()
{
    // Filled on the first call, in table order, and shared afterwards. Because it is derived from
    // the catalogue, a new row appears here without further changes.
    static const QList<IntelligenceAction> all = [] {
        QList<IntelligenceAction> list;
        for (const ActionRow& entry : catalogue)
            list.append(entry.action);
        return list;
    }();
    return all;
}

QString title(IntelligenceAction action)
{
    return QString::fromUtf8(row(action).title);
}

QString systemImage(IntelligenceAction action)
{
    return QString::fromLatin1(row(action).systemImage);
}

QString resultTitle(IntelligenceAction action)
{
    return QString::fromUtf8(row(action).resultTitle);
}

QString instructions(IntelligenceAction action)
{
    // Line feeds inside the prompt are kept as they are; the palette row uses them to show the
    // model the layout it should return.
    return QString::fromUtf8(row(action).instructions);
}

std::optional<IntelligenceAnswerFormat> answerFormat(IntelligenceAction action)
{
    // Empty means that no particular shape is expected, not that the action is unknown.
    return row(action).format;
}

IntelligenceInputSource inputSource(IntelligenceAction action)
{
    return row(action).source;
}

} // namespace vorlen
