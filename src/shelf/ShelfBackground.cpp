#include "shelf/ShelfBackground.h"

#include "shelf/ShelfTopRoundedCorners.h"
#include "ui/look/SystemColors.h"

#include <QLinearGradient>
#include <QPainter>

namespace vorlen {

namespace {


} // namespace

void ShelfBackground::paint(QPainter& painter, const QRectF& r, ColorScheme scheme)
{
    const bool light = scheme == ColorScheme::light;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(ShelfTopRoundedCorners::path(r), Qt::IntersectClip);
    painter.setPen(Qt::NoPen);

    QColor plate = SystemColors::color(SystemColor::hudWindowMaterial, scheme);
    plate.setAlphaF(1.0);
    painter.fillRect(r, plate);
    painter.fillRect(r, withOpacity(SystemColors::color(SystemColor::windowBackground, scheme), light ? 0.72 : 0.82));
    // With no blur of the desktop behind it, the plate's tone alone sets the
    // cards off: in dark a clear step below their face (#282828).
    painter.fillRect(r, light ? whiteAt(0.12) : blackAt(0.45));

    const QRectF sheen(r.left(), r.top(), r.width(), 34);
    QLinearGradient sheenGradient(sheen.topLeft(), sheen.bottomLeft());
    sheenGradient.setColorAt(0, whiteAt(light ? 0.045 : 0.018));
    sheenGradient.setColorAt(1, whiteAt(0));
    painter.fillRect(sheen, sheenGradient);

    painter.fillRect(QRectF(r.left(), r.top(), r.width(), 1), whiteAt(light ? 0.09 : 0.035));

    // The soft shadow lies just above the edge; the outline clips it like
    // every other layer, so it only shows where a caller widens the clip.
    const QRectF shadow(r.left(), r.top() - 14, r.width(), 14);
    QLinearGradient shadowGradient(shadow.topLeft(), shadow.bottomLeft());
    shadowGradient.setColorAt(0, blackAt(light ? 0.07 : 0.16));
    shadowGradient.setColorAt(1, blackAt(0));
    painter.fillRect(shadow, shadowGradient);
    painter.restore();
}

} // namespace vorlen
