#pragma once

#include "model/ClipCategory.h"

#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

class ClipItem;
struct ClipCardPresentation;

// A card's heading by what the clip is: title, subtitle and symbol name.
struct KindTitleAndSymbol {
    QString title;
    QString subtitle;
    QString symbolName;

    friend bool operator==(const KindTitleAndSymbol&, const KindTitleAndSymbol&) = default;
};

// The texts a card's header, footer and preview share, read from the clip and
// its presentation each time the card draws; nothing is stored. Holds
// references: use it while the three arguments live.
class ClipCardTexts final {
public:
    ClipCardTexts(const ClipItem& clip, const ClipCardPresentation& presentation, const QList<ClipCategory>& categories);

    const ClipItem& clip() const { return m_clip; }
    const ClipCardPresentation& presentation() const { return m_presentation; }

    // "Link", "Formatted Text", ..., or "Figma Object" for a design-tool object.
    QString kindWord() const;
    // Where the clip came from, unless that says nothing ("Unknown", the kind word).
    std::optional<QString> sourceLabel() const;
    bool hasCustomTitle() const;

    // The clip's folder: the listed folder with its id, else the fallback for the id.
    ClipCategory clipFolder() const;
    bool isInHistory() const;
    QString cardTitle() const;
    // The card's name to a screen reader, what it holds before its kind,
    // source and time: an untitled text's own text, else the title and what
    // the card holds beyond it (its files, more of its text), to about a
    // paragraph, cut at a word. Every list of clips names a clip so.
    QString readerName() const;
    QString headerSubtitle() const;
    KindTitleAndSymbol kindTitleAndSymbol() const;
    // "Color", or "Color " and the notation ("Color HEX").
    QString colorWording() const;

    std::optional<QString> linkTitle() const;
    QString linkDisplayTitle() const;
    QString linkAddress() const;
    QString linkSecondaryText() const;
    std::optional<QString> distinctSubtitle() const;

    // The text unless it is empty or repeats the card's title or subtitle.
    std::optional<QString> distinctFooterDetail(const QString& text) const;
    std::optional<QString> linkFooterDetail() const;
    std::optional<QString> mediaFooterDetail() const;
    // "Swift · 12 lines · 240 characters", "Path · 14 characters · Files", ...
    QString footerMetrics() const;

private:
    QString readerContent(const QString& title) const;
    QString sourceHeaderSubtitle() const;
    QString defaultHeaderSubtitle() const;
    QString fallbackHeaderSubtitle() const;
    // The music service's line: the distinct subtitle, else the service's name.
    QString musicSubtitle() const;

    const ClipItem& m_clip;
    const ClipCardPresentation& m_presentation;
    const QList<ClipCategory>& m_categories;
};

// What a card calls the source of a copy that came from another of the
// user's devices. Capture still records that source under its stored name.
QString anotherComputerLabel();

// Equal after trimming white space and line breaks and lower-casing both.
bool sameCardText(const QString& a, const QString& b);

} // namespace vorlen
