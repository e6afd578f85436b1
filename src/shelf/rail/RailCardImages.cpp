#include "shelf/rail/RailCardImages.h"

#include "cards/CardPainter.h"
#include "cards/ClipCardLayout.h"
#include "shelf/rail/RailController.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlen {

namespace {

bool railImageRangeHolds(RailCardImages::Range range, qsizetype index)
{
    return index >= range.first && index <= range.second;
}

} // namespace

const QImage* RailCardImages::find(const QUuid& clipID, const CardInputs& inputs, ColorScheme scheme, double ratio) const
{
    const auto found = m_images.constFind(clipID);
    if (found == m_images.cend() || found->image.isNull() || found->scheme != scheme || found->ratio != ratio
        || !(found->inputs == inputs))
        return nullptr;
    return &found->image;
}

const QImage& RailCardImages::image(const QUuid& clipID, const CardInputs& inputs, ColorScheme scheme, double ratio)
{
    Kept& kept = m_images[clipID];
    if (!kept.image.isNull() && kept.scheme == scheme && kept.ratio == ratio && kept.inputs == inputs)
        return kept.image;
    ++m_renders;
    kept.image = draw(inputs, scheme, ratio);
    kept.inputs = inputs;
    kept.scheme = scheme;
    kept.ratio = ratio;
    return kept.image;
}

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

void RailCardImages::trim(Range visible, Range ahead,
    const std::function<std::optional<qsizetype>(const QUuid&)>& indexOf)
{
    const qsizetype budget = std::max<qsizetype>(0, visible.second - visible.first + 1) + keptBeyondView;
    if (m_images.size() <= budget)
        return;
    // Only the kept images are looked at, never the whole rail.
    QList<std::pair<qsizetype, QUuid>> distances;
    distances.reserve(m_images.size());
    for (auto it = m_images.cbegin(); it != m_images.cend(); ++it) {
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
        if (distances.at(i).first < 0)
            break;
        m_images.remove(distances.at(i).second);
    }
}

QImage RailCardImages::draw(const CardInputs& inputs, ColorScheme scheme, double ratio)
{
    const QMarginsF& margins = RailController::cardImageMargins;
    const QSizeF size = ClipCardLayout::cardRect().size().grownBy(margins);
    QImage image(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.translate(margins.left(), margins.top());
    CardPainter::paintShadow(painter, inputs, scheme);
    const QImage surface = CardPainter::surfaceImage(inputs, scheme, ratio);
    painter.drawImage(QPointF(-CardPainter::surfaceMargin, -CardPainter::surfaceMargin), surface);
    painter.end();
    return image;
}

} // namespace vorlen
