#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vorlen {

class ClipItem;

// The folded text of one clip that searches match against, with the values it
// was built from: the definition of what a search word is matched with. The
// store keeps only the folded text, with the clip (see ClipSearchColumn).
struct ClipSearchIndex {
    struct Signature {
        QString displayTitle;
        QString previewTitle;
        QString previewSubtitle;
        QString sourceName;
        // An absent identifier differs from an empty one.
        std::optional<QString> sourceBundleIdentifier;
        QString kindRaw;
        QString categoryName;

        friend bool operator==(const Signature&, const Signature&) = default;

        // The clip's current values under the given folder name.
        static Signature of(const ClipItem& clip, const QString& categoryName);
    };

    Signature signature;
    QString normalizedText;
    QStringList tokens;

    static ClipSearchIndex build(const Signature& signature);

    // The clip's own part of the index text, folded: every field but the
    // folder name. Folding works character by character and a query word
    // never holds the space before the folder name, so a word occurs in the
    // full text exactly when it occurs in this part or in the folded folder
    // name; folder names can then be matched once per search, not per clip.
    static QString foldedClipText(const ClipItem& clip);
    // The same from a scratch record's sealed fields, for a clip of this kind.
    static QString foldedClipText(const ClipItem& sealedFieldsOf, const QString& kindRaw);

    // True when the folded query word occurs in the text or begins one of its words.
    bool matches(const QString& word) const;

    // Splits text at every character that is not a letter, mark or number.
    static QStringList words(const QString& text);

    // Case, diacritic and width folding, then lower case: the one form in which
    // queries and index texts are compared.
    static QString fold(const QString& text);

    // The word the index uses for a stored kind; unknown kinds read as "Clip".
    static QString kindWord(const QString& kindRaw);
};

} // namespace vorlen
