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

    // Folding works character by character and a query word never holds a
    // space, so a word occurs in the full text exactly when it occurs in one
    // of its fields: the text is kept in parts, each matched on its own.
    // The clip's own part, folded: its custom title and its previews (read
    // from its sealed fields, so a scratch record filled from a row's box
    // gives the same). A title that is the kind word is the label's.
    static QString foldedOwnText(const ClipItem& clip);
    // The part many clips share, folded: the application they came from and
    // the word of their kind. Matched once per search for each distinct
    // label, like the folder name, not once per clip.
    static QString foldedLabelText(const QString& sourceName, const std::optional<QString>& sourceBundleIdentifier,
        const QString& kindRaw);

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
