/*
 * Draws the card for one ignored app and the card that stands in for an empty list, measured in
 * design units that DesignScale turns into pixels. The row paints its icon and texts itself and
 * holds one child button, whose click goes straight to the handler given at construction. The
 * row's height and the button's size are set at construction and on a scale change. resizeEvent
 * places the button, and paintEvent keeps the texts clear of that same space, so the two must use
 * the same margins.
 */
#include "settings/IgnoredAppRow.h"

#include "settings/SettingsStyle.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QKeyEvent>
#include <QPainter>

namespace vorlen {

namespace {

// Margin, icon and margin: 52 design units. paintEvent repeats the 9 and the 34 in its icon
// rectangle, so they must change together.
constexpr double ignoredRowHeight = 9 + 34 + 9;
constexpr double removeSide = 30;

// QAbstractButton draws nothing of its own, so the disc, the ring and the glyph are all painted
// here.
class IgnoredAppRemoveButton final : public QAbstractButton {
public:
    explicit IgnoredAppRemoveButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        FocusRing::setCapsule(*this);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        DesignPainter painter(this);
        const ColorScheme scheme = colorSchemeOf(*this);
        const QRectF frame(0, 0, removeSide, removeSide);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SystemColors::color(SystemColor::ultraThinMaterial, scheme));
        painter.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(whiteAt(byScheme(scheme, 0.34, 0.14)), 1));
        // A pen 1 unit wide covers half a unit on each side of its path. Inset by 0.5, the path
        // runs from 0.5 to 29.5 and the ring fills 0 to 30 without being cut off at the widget's
        // edge.
        painter.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
        // Set after the disc and the ring are drawn, so only the glyph fades while the button is
        // held down.
        if (isDown())
            painter.setOpacity(0.6);
        SymbolIcons::paint(painter, frame, QStringLiteral("trash"), 12, SystemColors::color(SystemColor::secondaryLabel, scheme));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // A key reported as handled must not reach the base class too; other keys keep the usual
        // button behaviour.
        if (clickOnReturn(*this, *event))
            return;
        QAbstractButton::keyPressEvent(event);
    }
};

} // namespace

IgnoredAppRow::IgnoredAppRow(IgnoredApplication app, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent)
    , m_app(std::move(app))
    , m_remove(new IgnoredAppRemoveButton(this))
{
    // Reads m_app because the parameter `app` has already been moved from.
    m_remove->setAccessibleName(QStringLiteral("Remove ") + m_app.displayName);
    // The handler must not be empty, since calling an empty std::function throws. The row does not
    // remove itself; that is left to the handler.
    connect(m_remove, &QAbstractButton::clicked, this, [onRemove] { onRemove(); });
    setAccessibleName(m_app.displayName);
    setAccessibleDescription(m_app.bundleIdentifier);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Sets sizes only. The button's position comes from resizeEvent, which works from the
    // constants and not from the button's current size.
    const auto fit = [this] {
        setFixedHeight(sizeHint().height());
        m_remove->setFixedSize(DesignScale::toPixels(*this, { removeSide, removeSide }));
    };
    fit();
    DesignScale::onChange(*this, fit);
}

QSize IgnoredAppRow::sizeHint() const { return DesignScale::toPixels(*this, { 300, ignoredRowHeight }); }

void IgnoredAppRow::resizeEvent(QResizeEvent*)
{
    // Computes in design units and rounds once at the end. A row 600 pixels wide at scale 2 is 300
    // units wide, so the button goes to 259, 11 in units and 518, 22 in pixels.
    const double scale = DesignScale::of(*this);
    const double width = this->width() / scale;
    m_remove->move(qRound((width - 11 - removeSide) * scale), qRound((ignoredRowHeight - removeSide) / 2 * scale));
}

void IgnoredAppRow::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    const QPainterPath card = settingsRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 14);
    painter.setPen(QPen(whiteAt(byScheme(scheme, 0.34, 0.12)), 1));
    painter.setBrush(systemColorAt(SystemColor::label, scheme, byScheme(scheme, 0.045, 0.08)));
    painter.drawPath(card);
    const QRectF icon(11, 9, 34, 34);
    if (!m_app.icon.isNull()) {
        // Rounded up so the pixmap is not requested smaller than it is drawn: a ratio of 1.25
        // gives 42.5, hence 43 pixels. The empty source rectangle below means the whole pixmap.
        const int pixels = int(std::ceil(34 * DesignScale::pixelRatio(*this)));
        painter.drawPixmap(icon, m_app.icon.pixmap(QSize(pixels, pixels)), QRectF());
    } else {
        paintMaterialShape(painter, settingsRoundedRect(icon, 9), *this, settingsBorderColor(scheme));
        SymbolIcons::paint(painter, icon, QStringLiteral("app.dashed"), 18,
            SystemColors::color(SystemColor::secondaryLabel, scheme));
    }
    const double textLeft = icon.right() + 12;
    // In a row 300 units wide the text starts at 57 and gets 300 - 11 - 30 - 12 - 57 = 190 units.
    // Below 110 units nothing is left, and the limit keeps the width from going negative.
    const double textWidth = std::max(0.0, frame.width() - 11 - removeSide - 12 - textLeft);
    const SystemFont name(13, FontWeight::bold);
    const SystemFont identifier(11, FontWeight::medium);
    // Both lines and the gap of 3 are centred as one block, so the texts stay in the middle
    // whatever the line heights are.
    const double block = name.lineHeight() + 3 + identifier.lineHeight();
    const double top = (frame.height() - block) / 2;
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    name.drawLine(painter, QRectF(textLeft, top, textWidth, name.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
        m_app.displayName);
    painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
    // Eliding in the middle keeps both the start and the end of a long identifier readable.
    identifier.drawLine(painter, QRectF(textLeft, top + name.lineHeight() + 3, textWidth, identifier.lineHeight()),
        Qt::AlignLeft | Qt::AlignVCenter, m_app.bundleIdentifier, Qt::ElideMiddle);
}

IgnoredAppsEmptyState::IgnoredAppsEmptyState(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("No apps ignored yet."));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto fit = [this] { setFixedHeight(sizeHint().height()); };
    fit();
    DesignScale::onChange(*this, fit);
}

QSize IgnoredAppsEmptyState::sizeHint() const { return DesignScale::toPixels(*this, { 300, 42 }); }

void IgnoredAppsEmptyState::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    paintMaterialShape(painter, settingsRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 14), *this,
        settingsBorderColor(scheme));
    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, scheme);
    const double glyph = SymbolIcons::glyphSide(14);
    SymbolIcons::paint(painter, QRectF(11, (frame.height() - glyph) / 2, glyph, glyph), QStringLiteral("app.badge"), 14,
        secondary);
    painter.setPen(secondary);
    // The text starts at 21 + glyph and is 32 + glyph narrower than the card, so it ends 11 units
    // before the right edge, matching the inset on the left.
    SystemFont(12, FontWeight::semibold)
        .drawLine(painter, QRectF(11 + glyph + 10, 0, frame.width() - 32 - glyph, frame.height()),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("No apps ignored yet."));
}

} // namespace vorlen
