/*
 * Keeps one rendered image per clip in a hash and hands it out only while the inputs, scheme and
 * ratio equal those it was drawn with. A lookup passes `Kept::holds` and then `Kept::unpack`, so a
 * packed entry turns back into pixels on its first request, and a miss or a failed unpack ends in
 * `draw`. `keepPacked` and `trim` shrink the hash, one for hiding and one by distance from the
 * view. An entry holds either pixels or packed bytes, not both, and several steps below exist to
 * keep it so.
 */
#include "shelf/rail/RailCardImages.h"

#include "cards/CardPainter.h"
#include "cards/ClipCardLayout.h"
#include "shelf/rail/RailController.h"

#include <QPainter>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlen {

namespace {

// Both ends count, so an empty range such as {0, -1} holds no index.
bool railImageRangeHolds(RailCardImages::Range range, qsizetype index)
{
    return index >= range.first && index <= range.second;
}

// Raw deflate streams: the image never leaves memory, so zlib's header and
// checksum (half the time of unpacking) buy nothing.
constexpr int railImageWindowBits = -15;

} // namespace

// Never draws. The pointer leads into the hash entry, so it is good only until the hash next gains
// or loses a card or this entry is packed or redrawn.
const QImage* RailCardImages::find(const QUuid& clipID, const CardInputs& inputs, ColorScheme scheme, double ratio)
{
    const auto found = m_images.find(clipID);
    if (found == m_images.end() || !found->holds(inputs, scheme, ratio) || !found->unpack())
        return nullptr;
    return &found->image;
}

// The reference leads into the hash as well: copy the image (its pixels are shared) to keep it
// past the next call that adds or drops a card.
const QImage& RailCardImages::image(const QUuid& clipID, const CardInputs& inputs, ColorScheme scheme, double ratio)
{
    // An unknown clip gets an empty entry here; with neither pixels nor packed bytes `holds` turns
    // it down, and it is drawn below.
    Kept& kept = m_images[clipID];
    if (kept.holds(inputs, scheme, ratio) && kept.unpack())
        return kept.image;
    ++m_renders;
    kept.image = draw(inputs, scheme, ratio);
    // `unpack` looks at the packed bytes first, so bytes left from older inputs would replace the
    // new image on the next call.
    kept.packed.clear();
    kept.inputs = inputs;
    kept.scheme = scheme;
    kept.ratio = ratio;
    return kept.image;
}

// A packed image that still matches counts as work too: it is unpacked through `image` and answers
// true, without raising the render count.
bool RailCardImages::ready(const QUuid& clipID, const CardInputs& inputs, ColorScheme scheme, double ratio)
{
    const auto found = m_images.constFind(clipID);
    if (found != m_images.cend() && !found->image.isNull() && found->holds(inputs, scheme, ratio))
        return false;
    image(clipID, inputs, scheme, ratio);
    return true;
}

// Neither checks the inputs nor unpacks: a packed entry gives a null image here.
QImage RailCardImages::image(const QUuid& clipID) const { return m_images.value(clipID).image; }

void RailCardImages::retain(const std::function<bool(const QUuid&)>& keep)
{
    for (auto it = m_images.begin(); it != m_images.end();) {
        if (keep(it.key()))
            ++it;
        else
            it = m_images.erase(it);
    }
}

// Cards not in `opening` go first, so no time is spent deflating them. An entry that is already
// packed has a null image, and `pack` leaves it as it is.
void RailCardImages::keepPacked(const QSet<QUuid>& opening)
{
    retain([&opening](const QUuid& id) { return opening.contains(id); });
    for (Kept& kept : m_images)
        kept.pack();
    m_images.squeeze();
}

qsizetype RailCardImages::byteCount() const
{
    qsizetype bytes = 0;
    for (const Kept& kept : m_images)
        bytes += kept.image.sizeInBytes() + kept.packed.size();
    return bytes;
}

// Leaves `image` null in every case. When deflating fails `packed` stays empty too, so `holds`
// answers false and the card is drawn again when asked for.
void RailCardImages::Kept::pack()
{
    if (image.isNull())
        return;
    z_stream stream {};
    // The fastest level: a card's even colour packs well at any level, and
    // this runs on the main thread.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, railImageWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        image = QImage();
        return;
    }
    const auto length = uLong(image.sizeInBytes());
    // `deflateBound` gives the most bytes the stream can take, so a single `deflate` call with
    // Z_FINISH is enough.
    QByteArray bytes(qsizetype(deflateBound(&stream, length)), Qt::Uninitialized);
    stream.next_in = const_cast<Bytef*>(image.constBits());
    stream.avail_in = uInt(length);
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = uInt(bytes.size());
    const bool packedWhole = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    bytes.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (packedWhole) {
        // The buffer was sized for the worst case; without this its whole allocation would stay
        // for as long as the image is packed.
        bytes.squeeze();
        packed = std::move(bytes);
        packedSize = image.size();
    }
    image = QImage();
}

bool RailCardImages::Kept::unpack()
{
    if (packed.isEmpty())
        return !image.isNull();
    // Size and format must match what `draw` made, since the packed bytes carry neither. At four
    // bytes a pixel the rows have no padding, so the byte counts agree.
    QImage unpacked(packedSize, QImage::Format_ARGB32_Premultiplied);
    z_stream stream {};
    bool whole = !unpacked.isNull() && inflateInit2(&stream, railImageWindowBits) == Z_OK;
    if (whole) {
        stream.next_in = reinterpret_cast<Bytef*>(packed.data());
        stream.avail_in = uInt(packed.size());
        stream.next_out = unpacked.bits();
        stream.avail_out = uInt(unpacked.sizeInBytes());
        // The stream must end exactly where the image does; a shorter one would leave rows
        // uninitialised.
        whole = inflate(&stream, Z_FINISH) == Z_STREAM_END && stream.avail_out == 0;
        inflateEnd(&stream);
    }
    // Dropped on failure as well, which leaves the entry empty and makes the caller draw it.
    packed.clear();
    if (!whole)
        return false;
    // The pixel ratio is not part of the pixels, and a new image starts at 1.
    unpacked.setDevicePixelRatio(ratio);
    image = std::move(unpacked);
    return true;
}

void RailCardImages::trim(Range visible, Range ahead,
    const std::function<std::optional<qsizetype>(const QUuid&)>& indexOf)
{
    // A view of cards 10 to 14 gives 5 + 48 = 53 images; an empty view {0, -1} gives 48.
    const qsizetype budget = std::max<qsizetype>(0, visible.second - visible.first + 1) + keptBeyondView;
    if (m_images.size() <= budget)
        return;
    // Only the kept images are looked at, never the whole rail.
    QList<std::pair<qsizetype, QUuid>> distances;
    distances.reserve(m_images.size());
    for (auto it = m_images.cbegin(); it != m_images.cend(); ++it) {
        // A card without a place keeps the largest distance and is dropped first. With cards 10 to
        // 14 in view, card 4 and card 20 are both at distance 6; -1 marks a card that must stay.
        const std::optional<qsizetype> index = indexOf(it.key());
        qsizetype distance = std::numeric_limits<qsizetype>::max();
        if (index && (railImageRangeHolds(visible, *index) || railImageRangeHolds(ahead, *index)))
            distance = -1;
        else if (index)
            distance = *index < visible.first ? visible.first - *index : *index - visible.second;
        distances.append({ distance, it.key() });
    }
    std::sort(distances.begin(), distances.end(),
        [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = 0; i < distances.size() && m_images.size() > budget; ++i) {
        // Sorted farthest first, the first negative distance means that only protected cards are
        // left, even if they exceed the budget.
        if (distances.at(i).first < 0)
            break;
        m_images.remove(distances.at(i).second);
    }
}

QImage RailCardImages::draw(const CardInputs& inputs, ColorScheme scheme, double ratio)
{
    const QMarginsF& margins = RailController::cardImageMargins;
    const QSizeF size = ClipCardLayout::cardRect().size().grownBy(margins);
    // Rounded up so that a fraction of a pixel is not cut off: 100.5 units at ratio 1.5 are 150.75
    // pixels and get 151.
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The origin moves to the card's own corner. The shadow is painted first to lie beneath, and
    // the surface starts at minus `surfaceMargin` because its image carries that margin around the
    // card.
    painter.translate(margins.left(), margins.top());
    CardPainter::paintShadow(painter, inputs, scheme);
    const QImage surface = CardPainter::surfaceImage(inputs, scheme, ratio);
    painter.drawImage(QPointF(-CardPainter::surfaceMargin, -CardPainter::surfaceMargin), surface);
    painter.end();
    return image;
}

} // namespace vorlen
