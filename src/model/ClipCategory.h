#pragma once

#include "model/ClipKind.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// A folder value. Identity (`id`) is the folder id; equality compares every
// field, so a folder whose title or colour changed is a different value.
struct ClipCategory {
    QString id;
    QString displayName;
    ClipFolderColor colorName = ClipFolderColor::gray;
    std::optional<QString> customColorHex;

    // The built-in folders. The ids are fixed identifiers stored in records
    // and preferences; they do not describe the titles.
    static const ClipCategory& history();
    static const ClipCategory& usefulLinks();
    static const ClipCategory& personal();
    static const ClipCategory& emails();
    static const ClipCategory& access();
    static const ClipCategory& temp();
    // The five default folders, without history.
    static const QList<ClipCategory>& defaultCategories();
    // History followed by the five default folders.
    static const QList<ClipCategory>& builtInCategories();
    // The built-in folder with this id, else a gray folder titled after the id
    // ("my-project_notes" -> "My Project Notes"). Never consults user folders.
    static ClipCategory fallback(const QString& id);

    static QString historyID() { return QStringLiteral("history"); }

    QJsonObject toJson() const;
    static std::optional<ClipCategory> fromJson(const QJsonValue& value);
    friend bool operator==(const ClipCategory&, const ClipCategory&) = default;
};

// A search chip. Two chips with the same scope and value share an identity
// (`id()`), whatever their titles; equality compares all four fields.
struct ClipSearchToken {
    enum class Scope { kind, category, source };

    Scope scope = Scope::kind;
    QString value;
    QString title;
    QString symbolName;

    // The scope's raw value, a colon and `value`, e.g. "kind:image".
    QString id() const;

    QJsonObject toJson() const;
    static std::optional<ClipSearchToken> fromJson(const QJsonValue& value);
    friend bool operator==(const ClipSearchToken&, const ClipSearchToken&) = default;
};

QString rawValue(ClipSearchToken::Scope scope);
std::optional<ClipSearchToken::Scope> clipSearchTokenScopeFromRaw(const QString& raw);
const QList<ClipSearchToken::Scope>& allClipSearchTokenScopes();

// The stored folder list is a JSON list of folder values.
QByteArray encodeCategories(const QList<ClipCategory>& categories);
std::optional<QList<ClipCategory>> decodeCategories(const QByteArray& bytes);

size_t qHash(const ClipCategory& category, size_t seed = 0);
size_t qHash(const ClipSearchToken& token, size_t seed = 0);

} // namespace vorlen
