// The preview's map and video bodies, kept beside the views they embed.

#include "cards/ClipPreviewPopoverView.h"

#include "cards/MapPreviewView.h"
#include "cards/VideoPreviewView.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QPainterPath>

namespace vorlen {

namespace {

// Rounds a child view's corners: the view's own pixels are cut to the panel's shape.
void roundCorners(QWidget& widget, double radius)
{
    // The radius is in design units and the mask in widget pixels: a radius of 10 at scale 1.5
    // cuts corners of 15 pixels.
    const double scale = DesignScale::of(widget);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(), QSizeF(widget.size())), radius * scale, radius * scale);
    // A region is made of whole pixels, so the curve is flattened to a polygon with integer
    // points.
    widget.setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

// Keeps the view's corners round through resizes.
class RoundedCorners final : public QObject {
public:
    // The widget is also the parent and deletes this object with itself, so callers need not keep
    // the pointer.
    RoundedCorners(QWidget* widget, double radius)
        : QObject(widget)
        , m_radius(radius)
    {
        widget->installEventFilter(this);
    }
    // A mask does not follow its widget's size, so it is cut anew on each resize. Nothing is cut
    // on construction, which is why both builders attach this before addWidget() places the view.
    // Returning false lets the widget handle the event as well.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            roundCorners(*static_cast<QWidget*>(watched), m_radius);
        return false;
    }

private:
    double m_radius;
};

} // namespace

bool ClipPreviewPopoverView::isBodySettled() const
{
    // Only a map that is still loading counts as unsettled. With another body, or none, the cast
    // gives null and the answer is true.
    const auto* map = qobject_cast<const MapPreviewView*>(m_bodyWidget);
    return !map || map->phase() != MapPreviewView::Phase::loading;
}

void ClipPreviewPopoverView::buildMap(MapTileSource* tiles, double top, double latitude, double longitude,
    const QString& address)
{
    const QRectF mapFrame(padding, top, columnWidth, 232);
    addPainted(mapFrame, [this](QPainter& painter, const QRectF& frame) { paintPanel(painter, frame, colorSchemeOf(*this)); });
    auto* map = new MapPreviewView(latitude, longitude, tiles, this);
    map->setShowsAnnotation(true);
    new RoundedCorners(map, 10);
    addWidget(map, mapFrame);
    m_bodyWidget = map;

    // The address line: the link symbol and the clip's text, centred on one row.
    const double rowTop = mapFrame.bottom() + 8;
    static const SystemFont addressFont(11, FontWeight::medium);
    const double side = SymbolIcons::glyphSide(11);
    // The row is as tall as the larger of the glyph and the text line with 2 units to spare; the
    // glyph is then centred in it.
    const double rowHeight = std::max(side, addressFont.lineHeight() + 2);
    addPainted(QRectF(padding + 2, rowTop, side, rowHeight), [this, side](QPainter& painter, const QRectF& frame) {
        SymbolIcons::paint(painter, QRectF(frame.left(), frame.center().y() - side / 2, side, side), QStringLiteral("link"), 11,
            SystemColors::color(SystemColor::secondaryLabel, colorSchemeOf(*this)));
    });
    const double textLeft = padding + 2 + side + 8;
    // The width ends 2 units short of the column's right edge, matching the inset of the symbol on
    // the left.
    const double labelHeight = addLabel(address, QPointF(textLeft, rowTop), padding + columnWidth - 2 - textLeft, 11,
        int(FontWeight::medium), true, 1);
    m_height = rowTop + std::max(rowHeight, labelHeight) + padding;
}

void ClipPreviewPopoverView::buildVideo(const QUrl& url, double top, const QString& title, const QString& detail)
{
    constexpr double inner = 12;
    const QRectF playerFrame(padding + inner, top + inner, 396, 222);
    const double textLeft = padding + inner;
    const double textWidth = columnWidth - 2 * inner;
    // The texts under the player first, so the panel can take their height.
    double y = playerFrame.bottom() + 10;
    // Each label's returned height moves `y` down, so a title that wraps to two lines pushes the
    // detail and the panel's bottom edge with it.
    y += addLabel(title, QPointF(textLeft, y), textWidth, 13, int(FontWeight::semibold), false, 2) + 5;
    y += addLabel(detail, QPointF(textLeft, y), textWidth, 11, int(FontWeight::medium), true, 2);
    // With top 0 the player ends at 234 and the texts start at 244; heights of 16 and 14 bring `y`
    // to 279, and the panel is 291 tall.
    const QRectF panel(padding, top, columnWidth, y + inner - top);
    // Goes in ahead of the last two parts, the labels added above, because a panel painted after
    // them would cover them. The offset relies on each addLabel() call having added exactly one
    // part, so adding another label means changing it.
    m_parts.insert(m_parts.end() - 2, Part { panel, [this, playerFrame](QPainter& painter, const QRectF& frame) {
        const ColorScheme scheme = colorSchemeOf(*this);
        QPainterPath shape;
        shape.addRoundedRect(frame, 12, 12);
        painter.fillPath(shape, panelColor(scheme));
        const QPen outline(withOpacity(SystemColors::color(SystemColor::label, scheme), 0.08), 1);
        painter.strokePath(shape, outline);
        QPainterPath player;
        player.addRoundedRect(playerFrame, 10, 10);
        painter.fillPath(player, Qt::black);
        painter.strokePath(player, outline);
    } });
    // toLocalFile() is empty for a URL without the file scheme, so the plain path is used then.
    auto* video = new VideoPreviewView(url.toLocalFile().isEmpty() ? url.path() : url.toLocalFile(), inputs().thumbnail, this);
    new RoundedCorners(video, 10);
    addWidget(video, playerFrame);
    m_bodyWidget = video;
    m_height = panel.bottom() + padding;
}

} // namespace vorlen
