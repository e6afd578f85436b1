#include "shelf/search/SearchSuggestionList.h"

#include "ui/look/BlurEffects.h"
#include "ui/look/ColorScheme.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"
#include "ui/look/WindowShape.h"
#include "shelf/search/ShelfSearchBar.h"
#include "ui/accessibility/PaintedItemsAccessible.h"

#include <QMouseEvent>
#include <QPainterPath>

#include <algorithm>

namespace vorlen {

namespace {

const SystemFont suggestionTitleFont { 12.5, FontWeight::semibold };
const SystemFont subtitleFont { 10, FontWeight::bold };
constexpr double symbolPointSize = 11.5;

} // namespace

SearchSuggestionList::SearchSuggestionList(QWidget* anchor, FrameTimer& frames)
    : QWidget(nullptr,
          Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
              | Qt::NoDropShadowWindowHint)
    , m_anchor(anchor)
    , m_shown(0, frames)
    , m_height(0, frames)
{
    m_shown.onChange([this] {
        if (!m_presented && !m_shown.isMoving())
            hide();
        update();
    });
    m_height.onChange([this] {
        // Landed: the window shrinks to the rows it shows. A list that is
        // closing stays closed: its rows' change may land before its fade does
        // (on one late frame both land together), and presenting it again
        // would bring back rows the search no longer has.
        if (!m_height.isMoving() && m_roomHeight != m_height.target() && isPresented())
            present();
        update();
    });
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    if (anchor) {
        connect(anchor, &QObject::destroyed, this, &QObject::deleteLater);
        // A window of its own does not leave with the shelf: it follows the anchor off screen.
        anchor->installEventFilter(this);
    }
    DesignScale::onChange(*this, [this] {
        if (isVisible())
            resize(sizeHint());
    });
    m_announcer = new AccessibleSelectionAnnouncer(*this, [this]() -> std::optional<QString> {
        // A list on its way out has closed: nothing in it is announced.
        if (!isPresented())
            return std::nullopt;
        const QString highlighted = this->highlightedID();
        return highlighted.isEmpty() ? std::nullopt : std::optional(highlighted);
    });
    // While the user types, the search field keeps the reader's focus; the
    // arrows bring it into the list.
    m_announcer->setMovesFocus([this] { return isHighlightChosen(); });
}

bool SearchSuggestionList::isHighlightChosen() const
{
    return m_highlightedID && std::any_of(m_suggestions.begin(), m_suggestions.end(),
        [this](const SearchTagSuggestion& row) { return row.id() == *m_highlightedID; });
}

double SearchSuggestionList::panelHeight(int rows)
{
    if (rows <= 0)
        return 0;
    return 2 * padding + rows * rowHeight + (rows - 1) * rowSpacing;
}

QRectF SearchSuggestionList::panelFrame() const
{
    // The panel keeps its bottom edge above the bar and grows upwards.
    const double height = std::max(0.0, m_height.value());
    return { shadowMargin, shadowMargin + m_roomHeight - height, width, height };
}

QRectF SearchSuggestionList::rowFrame(int index) const
{
    const QRectF panel = panelFrame();
    return { panel.left() + padding, panel.top() + padding + index * (rowHeight + rowSpacing), width - 2 * padding,
        rowHeight };
}

QSize SearchSuggestionList::sizeHint() const
{
    return DesignScale::toPixels(*this, { width + 2 * shadowMargin, m_roomHeight + 2 * shadowMargin });
}

QString SearchSuggestionList::highlightedID() const
{
    const std::optional<SearchTagSuggestion> row = highlightedSuggestion(m_suggestions, m_highlightedID);
    return row ? row->id() : QString();
}

void SearchSuggestionList::setSuggestions(const QList<SearchTagSuggestion>& suggestions,
    const std::optional<QString>& highlightedID)
{
    const bool sizeChanged = suggestions.size() != m_suggestions.size();
    m_suggestions = suggestions;
    m_highlightedID = highlightedID;
    if (!isPresented() && !m_shown.isMoving()) {
        // Closed, the list is ready at its full height for its next opening.
        m_height.jumpTo(panelHeight(static_cast<int>(m_suggestions.size())));
        m_roomHeight = m_height.target();
    }
    if (sizeChanged && isPresented())
        present();
    update();
    m_announcer->update();
}

bool SearchSuggestionList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_anchor && event->type() == QEvent::Hide)
        hide();
    return QWidget::eventFilter(watched, event);
}

void SearchSuggestionList::followAnchor()
{
    if (!m_anchor)
        return;
    QWidget* window = m_anchor->window();
    if (DesignScale::of(*this) != DesignScale::of(*m_anchor))
        DesignScale::set(*this, DesignScale::of(*m_anchor));
    if (palette() != window->palette())
        setPalette(window->palette());
}

void SearchSuggestionList::present()
{
    if (m_suggestions.isEmpty() || !m_anchor || !m_anchor->isVisible()) {
        hide();
        return;
    }
    followAnchor();
    const double rowsHeight = panelHeight(static_cast<int>(m_suggestions.size()));
    if (!isPresented()) {
        // Opening (or opening again while it closes): in from where it is, at its full height.
        m_presented = true;
        m_height.jumpTo(rowsHeight);
        m_shown.animateTo(1, spring, m_anchor->window()->isVisible());
    } else {
        m_height.animateTo(rowsHeight, spring);
    }
    m_roomHeight = m_height.isMoving() ? std::max(m_roomHeight, rowsHeight) : rowsHeight;
    const double scale = DesignScale::of(*this);
    const QSize size = sizeHint();
    resize(size);
    // Without a compositor the shadow and the rounded corners would show black,
    // so the window is cut to the panel at its final height.
    const QRectF panel(shadowMargin, shadowMargin + m_roomHeight - rowsHeight, width, rowsHeight);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(panel.topLeft() * scale, panel.size() * scale), cornerRadius * scale, cornerRadius * scale);
    WindowShape::cutToShape(*this, shape);
    // The panel's bottom sits `gap` above the bar's top edge, its left on the bar's left.
    const QPoint barTopLeft = m_anchor->mapToGlobal(QPoint(0, 0));
    const QPointF panelTopLeft(barTopLeft.x(), barTopLeft.y() - (gap + m_roomHeight) * scale);
    move(QPointF(panelTopLeft.x() - shadowMargin * scale, panelTopLeft.y() - shadowMargin * scale).toPoint());
    if (!isVisible())
        show();
    raise();
    m_announcer->update();
}

void SearchSuggestionList::dismiss()
{
    if (!isPresented()) {
        if (!m_shown.isMoving())
            hide();
        return;
    }
    m_presented = false;
    m_shown.animateTo(0, spring, isVisible());
}

void SearchSuggestionList::hideEvent(QHideEvent* event)
{
    // A hidden window keeps no motion running.
    m_presented = false;
    m_shown.jumpTo(0);
    m_height.finish();
    QWidget::hideEvent(event);
}

void SearchSuggestionList::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const bool light = colorSchemeOf(*this) == ColorScheme::light;
    const QRectF panel = panelFrame();
    // On its way in or out the list fades, rises 6 points and grows from
    // 96.5 % about its bottom centre.
    // A list drawn without being opened (a review render) shows in place.
    const double progress = m_presented || m_shown.isMoving() ? m_shown.value() : 1.0;
    painter.setOpacity(std::clamp(progress, 0.0, 1.0));
    const QPointF anchor(panel.center().x(), panel.bottom());
    const double grow = 0.965 + 0.035 * progress;
    painter.translate(anchor.x(), anchor.y() + 6 * (1 - progress));
    painter.scale(grow, grow);
    painter.translate(-anchor);
    BlurEffects::drawRoundedShadow(painter, panel, cornerRadius, QColor(0, 0, 0, qRound(255 * (light ? 0.08 : 0.28))), light ? 12 : 18,
        QPointF(0, 8));
    painter.setPen(QPen(withOpacity(SystemColors::color(SystemColor::label, *this), light ? 0.08 : 0.12), 1));
    painter.setBrush(ShelfSearchBar::panelFill(*this, 0.94));
    painter.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);

    const QString highlighted = highlightedID();
    const QColor accent = SystemColors::color(SystemColor::accent, *this);
    const QColor primary = SystemColors::color(SystemColor::label, *this);
    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, *this);
    // Rows past a panel that is still growing wait below its edge.
    QPainterPath clip;
    clip.addRoundedRect(panel, cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    for (int i = 0; i < m_suggestions.size(); ++i) {
        const SearchTagSuggestion& row = m_suggestions[i];
        const QRectF frame = rowFrame(i);
        const bool isHighlighted = row.id() == highlighted;
        painter.setPen(isHighlighted ? QPen(withOpacity(accent, light ? 0.22 : 0.34), 1) : QPen(Qt::NoPen));
        painter.setBrush(isHighlighted ? withOpacity(accent, light ? 0.11 : 0.18)
                                       : withOpacity(primary, light ? 0.035 : 0.055));
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

        const QColor tint = row.tint.color(colorSchemeOf(*this));
        const QRectF circle(frame.left() + 8, frame.center().y() - 10, 20, 20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(tint, light ? 0.12 : 0.20));
        painter.drawEllipse(circle);
        SymbolIcons::paint(painter, circle, row.symbolName, symbolPointSize, tint);

        const double badgeWidth = subtitleFont.width(row.subtitle) + 14;
        const QRectF badge(frame.right() - 8 - badgeWidth, frame.center().y() - 10, badgeWidth, 20);
        painter.setBrush(withOpacity(primary, light ? 0.055 : 0.09));
        painter.drawRoundedRect(badge, 10, 10);
        painter.setPen(withOpacity(secondary, 0.8));
        subtitleFont.drawLine(painter, badge, Qt::AlignCenter, row.subtitle);

        const double titleX = circle.right() + 8;
        painter.setPen(primary);
        suggestionTitleFont.drawLine(painter, QRectF(titleX, frame.top(), badge.left() - 6 - titleX, frame.height()),
            Qt::AlignLeft | Qt::AlignVCenter, row.title);
    }
}

int SearchSuggestionList::rowAt(QPointF designPoint) const
{
    for (int i = 0; i < m_suggestions.size(); ++i) {
        if (rowFrame(i).contains(designPoint))
            return i;
    }
    return -1;
}

void SearchSuggestionList::mouseMoveEvent(QMouseEvent* event)
{
    if (isClosing())
        return;
    const int row = rowAt(DesignScale::toDesign(*this, event->position()));
    if (row >= 0 && m_suggestions[row].id() != highlightedID())
        emit suggestionHovered(m_suggestions[row].id());
}

void SearchSuggestionList::mousePressEvent(QMouseEvent* event)
{
    if (isClosing())
        return;
    const int row = rowAt(DesignScale::toDesign(*this, event->position()));
    if (row >= 0 && event->button() == Qt::LeftButton)
        emit suggestionChosen(m_suggestions[row]);
}

} // namespace vorlen
