/*
 * Defines the folder and search-chip values and their conversions to and from JSON, raw strings
 * and hashes. The built-in folders are constants made on first use, and the lists are assembled
 * from those same constants, so a title or colour is set in one place. An id that matches none of
 * them still gets a usable folder, with a title made from the id. Reading JSON collects every
 * field before checking for errors once, so a caller gets a whole value or nothing. Scopes are
 * written and read through one pair of functions that share a single table of names.
 */
#include "model/ClipCategory.h"

#include "model/JsonFields.h"

#include <QHashFunctions>

namespace vorlen {

namespace {

ClipCategory builtIn(const char* id, const char* title, ClipFolderColor color)
{
    return ClipCategory { QLatin1String(id), QString::fromUtf8(title), color, std::nullopt };
}

// Upper-cases the first letter of every whitespace-separated word and
// lower-cases the rest of it.
QString capitalisedWords(const QString& text)
{
    QString result;
    // Case is mapped one QChar at a time, so the result has exactly the length of the input and
    // this reservation is enough.
    result.reserve(text.size());
    bool atWordStart = true;
    for (const QChar character : text) {
        if (character.isSpace()) {
            result.append(character);
            atWordStart = true;
        } else {
            // Any non-space character uses up the word start, even a digit: "2ND draft" becomes
            // "2nd Draft".
            result.append(atWordStart ? character.toUpper() : character.toLower());
            atWordStart = false;
        }
    }
    return result;
}

} // namespace

const ClipCategory& ClipCategory::history()
{
    // A function-local static is built once, on the first call, and the returned reference stays
    // valid until the program's statics are destroyed.
    static const ClipCategory value = builtIn("history", "Clipboard History", ClipFolderColor::gray);
    return value;
}

const ClipCategory& ClipCategory::usefulLinks()
{
    static const ClipCategory value = builtIn("usefulLinks", "Links & Articles", ClipFolderColor::red);
    return value;
}

const ClipCategory& ClipCategory::personal()
{
    static const ClipCategory value = builtIn("personal", "Text Notes", ClipFolderColor::yellow);
    return value;
}

const ClipCategory& ClipCategory::emails()
{
    static const ClipCategory value = builtIn("emails", "Images & Screenshots", ClipFolderColor::green);
    return value;
}

const ClipCategory& ClipCategory::access()
{
    static const ClipCategory value = builtIn("access", "Files & PDFs", ClipFolderColor::orange);
    return value;
}

const ClipCategory& ClipCategory::temp()
{
    static const ClipCategory value = builtIn("temp", "Code Snippets", ClipFolderColor::purple);
    return value;
}

const QList<ClipCategory>& ClipCategory::defaultCategories()
{
    // Asking the accessors, not namespace-level objects, means each folder is built before it is
    // copied in here, whatever runs first.
    static const QList<ClipCategory> value { usefulLinks(), personal(), emails(), access(), temp() };
    return value;
}

const QList<ClipCategory>& ClipCategory::builtInCategories()
{
    static const QList<ClipCategory> value = [] {
        QList<ClipCategory> list { history() };
        list.append(defaultCategories());
        return list;
    }();
    return value;
}

ClipCategory ClipCategory::fallback(const QString& id)
{
    // The match is exact and case-sensitive: "History" misses the built-in "history" and gets a
    // gray folder titled "History", not "Clipboard History".
    for (const ClipCategory& category : builtInCategories()) {
        if (category.id == id)
            return category;
    }
    QString title = id;
    // Separators have to become spaces before the capitalising, which starts words only after
    // whitespace. Only the title changes; the returned folder keeps the id as it was given.
    title.replace(QLatin1Char('-'), QLatin1Char(' '));
    title.replace(QLatin1Char('_'), QLatin1Char(' '));
    return ClipCategory { id, capitalisedWords(title), ClipFolderColor::gray, std::nullopt };
}

QJsonObject ClipCategory::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("displayName"), displayName },
        { QStringLiteral("colorName"), rawValue(colorName) },
    };
    // Without a custom colour the key is left out altogether, which the reader accepts because it
    // asks for this field as optional.
    if (customColorHex)
        object.insert(QStringLiteral("customColorHex"), *customColorHex);
    return object;
}

std::optional<ClipCategory> ClipCategory::fromJson(const QJsonValue& value)
{
    JsonFields fields(value);
    ClipCategory category;
    category.id = fields.string(QStringLiteral("id"));
    category.displayName = fields.string(QStringLiteral("displayName"));
    category.colorName = fields.enumeration<ClipFolderColor>(QStringLiteral("colorName"), clipFolderColorFromRaw);
    category.customColorHex = fields.optionalString(QStringLiteral("customColorHex"));
    if (!fields.ok())
        return std::nullopt;
    return category;
}

QString rawValue(ClipSearchToken::Scope scope)
{
    switch (scope) {
    case ClipSearchToken::Scope::kind: return QStringLiteral("kind");
    case ClipSearchToken::Scope::category: return QStringLiteral("category");
    case ClipSearchToken::Scope::source: return QStringLiteral("source");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn when a new scope lacks a case.
    return QString();
}

std::optional<ClipSearchToken::Scope> clipSearchTokenScopeFromRaw(const QString& raw)
{
    // Searching through rawValue() keeps both directions in agreement, but a new scope can be read
    // back only once it is also in allClipSearchTokenScopes().
    for (const ClipSearchToken::Scope scope : allClipSearchTokenScopes()) {
        if (rawValue(scope) == raw)
            return scope;
    }
    return std::nullopt;
}

const QList<ClipSearchToken::Scope>& allClipSearchTokenScopes()
{
    static const QList<ClipSearchToken::Scope> cases {
        ClipSearchToken::Scope::kind, ClipSearchToken::Scope::category, ClipSearchToken::Scope::source
    };
    return cases;
}

QString ClipSearchToken::id() const
{
    // The value is not escaped. No scope name contains a colon, so the first one always ends the
    // scope: category with "a:b" gives "category:a:b".
    return rawValue(scope) + QLatin1Char(':') + value;
}

QJsonObject ClipSearchToken::toJson() const
{
    return QJsonObject {
        { QStringLiteral("scope"), rawValue(scope) },
        { QStringLiteral("value"), value },
        { QStringLiteral("title"), title },
        { QStringLiteral("symbolName"), symbolName },
    };
}

std::optional<ClipSearchToken> ClipSearchToken::fromJson(const QJsonValue& json)
{
    JsonFields fields(json);
    ClipSearchToken token;
    token.scope = fields.enumeration<ClipSearchToken::Scope>(QStringLiteral("scope"), clipSearchTokenScopeFromRaw);
    token.value = fields.string(QStringLiteral("value"));
    token.title = fields.string(QStringLiteral("title"));
    token.symbolName = fields.string(QStringLiteral("symbolName"));
    if (!fields.ok())
        return std::nullopt;
    return token;
}

QByteArray encodeCategories(const QList<ClipCategory>& categories)
{
    return encodeJsonList(categories);
}

std::optional<QList<ClipCategory>> decodeCategories(const QByteArray& bytes)
{
    return decodeJsonList<ClipCategory>(bytes);
}

size_t qHash(const ClipCategory& category, size_t seed)
{
    // Hashes the same fields that equality compares, so equal folders hash alike. The has_value()
    // flag tells a missing custom colour from an empty one, which are unequal though both give an
    // empty string here.
    return qHashMulti(seed, category.id, category.displayName, rawValue(category.colorName),
        category.customColorHex.has_value(), category.customColorHex.value_or(QString()));
}

size_t qHash(const ClipSearchToken& token, size_t seed)
{
    // Title and symbol name count too, so chips that share an id() but differ in title are
    // separate keys in a hash set.
    return qHashMulti(seed, rawValue(token.scope), token.value, token.title, token.symbolName);
}

} // namespace vorlen
