#pragma once

#include "cards/CardInputs.h"
#include "ui/look/ColorScheme.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QImage>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace vorlen {

// The rail's card images: each card drawn once into an image for its
// inputs, colour scheme and pixel ratio, and copied from it in every frame
// after. Besides the cards in view a fixed number more are kept; past that,
// the images farthest from the view go first, except those of the cards the
// rail is heading for, which were drawn ahead to be shown next. They live as
// long as the shelf, not its showings: while it is hidden only the images of
// the cards the next showing opens on are kept, packed (a card is mostly
// even colour and packs to a tenth), and unpacked when that showing asks.
class RailCardImages final {
public:
    // Images kept beyond the cards in view, for scrolling back and for the
    // cards drawn ahead.
    static constexpr qsizetype keptBeyondView = 48;

    // A card index range, first to last inclusive (empty when last < first).
    using Range = std::pair<qsizetype, qsizetype>;

    // The kept image when it was drawn for exactly these inputs, else none.
    const QImage* find(const QUuid& clipID, const CardInputs& inputs, ColorScheme scheme, double ratio);
    // The card's image, drawn now unless kept.
    const QImage& image(const QUuid& clipID, const CardInputs& inputs, ColorScheme scheme, double ratio);
    // Unpacks the card's kept image or draws it when it was not kept for
    // these inputs; answers whether there was work to do.
    bool ready(const QUuid& clipID, const CardInputs& inputs, ColorScheme scheme, double ratio);
    // Whatever image is kept for the card (null when none).
    QImage image(const QUuid& clipID) const;
    qsizetype size() const { return m_images.size(); }
    // How many card images were drawn so far.
    int renders() const { return m_renders; }

    // Drops the images of cards that `keep` turns down.
    void retain(const std::function<bool(const QUuid&)>& keep);
    // For a hidden shelf: keeps only the images of `opening` (the cards the
    // next showing opens on), packed.
    void keepPacked(const QSet<QUuid>& opening);
    // The bytes the kept images hold, packed or not (for tests and benchmarks).
    qsizetype byteCount() const;
    // Holds the budget: the cards in `visible` and `ahead` stay, and of the
    // rest those nearest the view stay, up to `keptBeyondView` beyond the
    // cards in view. `indexOf` places a card on the rail (none: not laid out).
    void trim(Range visible, Range ahead, const std::function<std::optional<qsizetype>(const QUuid&)>& indexOf);

    // One card drawn with its shadow, in the room the rail gives its image.
    static QImage draw(const CardInputs& inputs, ColorScheme scheme, double ratio);

private:
    struct Kept {
        CardInputs inputs;
        ColorScheme scheme = ColorScheme::light;
        double ratio = 0;
        QImage image;
        // The image's pixels deflated while the shelf is hidden (then `image` is null).
        QByteArray packed;
        QSize packedSize;

        bool holds(const CardInputs& other, ColorScheme otherScheme, double otherRatio) const
        {
            return (!image.isNull() || !packed.isEmpty()) && scheme == otherScheme && ratio == otherRatio
                && inputs == other;
        }
        void pack();
        // False when the packed pixels do not come back whole (the image is then drawn again).
        bool unpack();
    };

    QHash<QUuid, Kept> m_images;
    int m_renders = 0;
};

} // namespace vorlen
