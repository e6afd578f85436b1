#include "store/search/ClipSearchIndex.h"

#include "model/ClipItem.h"
#include "model/ClipKind.h"

namespace vorlen {

namespace {

bool isDroppedMark(char32_t codePoint)
{
    const auto category = QChar::category(codePoint);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

bool isWordCharacter(char32_t codePoint)
{
    const auto category = QChar::category(codePoint);
    switch (category) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

template <class Visit>
void forEachCodePoint(QStringView text, Visit&& visit)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text[i + 1]), i, 2);
            ++i;
        } else {
            visit(char32_t(c.unicode()), i, 1);
        }
    }
}

bool isPlainAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString ClipSearchIndex::fold(const QString& text)
{
    // Most clip texts are ASCII: lower-casing is all the folding they need.
    if (isPlainAscii(text))
        return text.toLower();

    // Compatibility decomposition splits accented letters into base letter and
    // combining mark and maps full-width and other width variants to their
    // ordinary forms; dropping the marks then ignores diacritics.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString stripped;
    stripped.reserve(decomposed.size());
    forEachCodePoint(decomposed, [&](char32_t codePoint, qsizetype index, qsizetype length) {
        if (!isDroppedMark(codePoint))
            stripped.append(QStringView(decomposed).mid(index, length));
    });
    return stripped.toCaseFolded().toLower();
}

QStringList ClipSearchIndex::words(const QString& text)
{
    QStringList result;
    qsizetype start = -1;
    const QStringView view(text);
    forEachCodePoint(view, [&](char32_t codePoint, qsizetype index, qsizetype) {
        if (isWordCharacter(codePoint)) {
            if (start < 0)
                start = index;
        } else if (start >= 0) {
            result.append(view.mid(start, index - start).toString());
            start = -1;
        }
    });
    if (start >= 0)
        result.append(view.mid(start).toString());
    return result;
}

namespace {

// Empty texts keep their separator so that the joined layout never depends
// on which fields happen to be empty.
QString joinedClipFields(const ClipSearchIndex::Signature& signature)
{
    return signature.displayTitle + u' ' + signature.previewTitle + u' ' + signature.previewSubtitle + u' '
        + signature.sourceName + u' ' + signature.sourceBundleIdentifier.value_or(QString()) + u' '
        + ClipSearchIndex::kindWord(signature.kindRaw);
}

} // namespace

ClipSearchIndex::Signature ClipSearchIndex::Signature::of(const ClipItem& clip, const QString& categoryName)
{
    return Signature { clip.displayTitle(), clip.previewTitle(), clip.previewSubtitle(), clip.sourceName(),
        clip.sourceBundleIdentifier(), clip.kindRaw(), categoryName };
}

ClipSearchIndex ClipSearchIndex::build(const Signature& signature)
{
    ClipSearchIndex index;
    index.signature = signature;
    index.normalizedText = fold(joinedClipFields(signature) + u' ' + signature.categoryName);
    index.tokens = words(index.normalizedText);
    return index;
}

QString ClipSearchIndex::foldedOwnText(const ClipItem& clip)
{
    // The display title is the custom title, or else the kind word, which
    // the label holds.
    const std::optional<QString>& customTitle = clip.customTitle();
    const QString title = customTitle ? customTitle->trimmed() : QString();
    return fold(title + u' ' + clip.previewTitle() + u' ' + clip.previewSubtitle());
}

QString ClipSearchIndex::foldedLabelText(const QString& sourceName, const std::optional<QString>& sourceBundleIdentifier,
    const QString& kindRaw)
{
    return fold(sourceName + u' ' + sourceBundleIdentifier.value_or(QString()) + u' ' + kindWord(kindRaw));
}

bool ClipSearchIndex::matches(const QString& word) const
{
    // A word that begins one of the tokens also occurs in the text the tokens
    // were cut from, so the substring test decides both ways of matching.
    return normalizedText.contains(word);
}

QString ClipSearchIndex::kindWord(const QString& kindRaw)
{
    return vorlen::kindWord(clipKindFromRaw(kindRaw).value_or(ClipKind::unknown));
}

} // namespace vorlen
