/*
 * Lays out and paints the shelf from one chain of rects in design units: shelfRect() anchors the
 * shelf to the widget's bottom, railAreaRect() places the rail in it, and the header, the notice
 * line and the empty state take their height from the rail. relayout() turns rects into pixels for
 * the child widgets, while paintEvent() draws from the same ones. Controller signals, resizes and
 * scale changes lead back to relayout() or update(). The controller can go before the view does;
 * m_controllerGone is then set, m_rail is null, and the methods that check the flag leave
 * m_controller alone.
 */
#include "shelf/ShelfView.h"

#include "cards/CardPainter.h"
#include "model/UserPreferences.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/folders/ClipDropController.h"
#include "shelf/rail/RailView.h"
#include "shelf/ShelfAccessibility.h"
#include "shelf/ShelfBackground.h"
#include "shelf/ShelfController.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QDragEnterEvent>
#include <QEvent>
#include <QMimeData>
#include <QPainter>

#include <utility>

namespace vorlen {

namespace {

// The rail area's height, for the rail and the empty state alike.
constexpr double railAreaHeight = 274;
constexpr double emptyStateInset = 18;
constexpr double emptyStateSpacing = 8;
// The sealed clips' line: the header rises into the top padding, and the line
// sits between it and the rail, its text where the first card begins.
constexpr double noticeTopPadding = 4;
constexpr double noticeHeight = 18;
constexpr double noticeGap = 2;
constexpr double noticeInset = 20;
constexpr double noticeSymbolPoints = 11;
constexpr double noticeSymbolSpacing = 6;

const SystemFont& noticeFont()
{
    // Built on the first call and shared from then on, so no font is made while the program's
    // statics are initialised.
    static const SystemFont font(12, FontWeight::medium);
    return font;
}

const SystemFont& emptyStateTitleFont()
{
    static const SystemFont font(16, FontWeight::semibold);
    return font;
}

const SystemFont& emptyStateMessageFont()
{
    static const SystemFont font(13);
    return font;
}

} // namespace

ShelfView::ShelfView(ShelfController& controller, QWidget* parent, CardFrameTimer& frames)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("shelfView"));
    installShelfAccessibility();
    m_rail = new RailView(controller.rail(),
        { .cards = controller.cards(), .warmups = controller.warmups(), .drags = controller.drops(),
            .selection = controller.selection(), .images = controller.cardImages() },
        this, frames);
    connect(m_rail, &RailView::firstFramePainted, &controller, &ShelfController::noteFirstFramePainted);
    m_rail->setObjectName(QStringLiteral("clipRail"));

    // Siblings stack in the order they are made: the header slot lies over the rail, and the
    // overlay slot over both.
    m_headerSlot = new QWidget(this);
    m_headerSlot->setObjectName(QStringLiteral("shelfHeaderSlot"));

    m_overlaySlot = new QWidget(this);
    m_overlaySlot->setObjectName(QStringLiteral("shelfOverlaySlot"));
    m_overlaySlot->hide();

    // Shortcuts of actions on a visible widget stay in effect; this one has
    // no size and paints nothing.
    m_hiddenShortcutLayer = new QWidget(this);
    m_hiddenShortcutLayer->setObjectName(QStringLiteral("hiddenShortcutLayer"));
    m_hiddenShortcutLayer->setFixedSize(0, 0);
    m_hiddenShortcutLayer->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The rail was built on parts handed out by the controller, so it goes on this signal instead
    // of waiting for the view's own end. The flag is set first, so whatever the deletion sets off
    // in this view already finds the controller gone.
    connect(&m_controller, &ShelfController::aboutToBeDestroyed, this, [this] {
        m_controllerGone = true;
        delete m_rail;
        m_rail = nullptr;
    });
    connect(&m_controller, &ShelfController::displayedClipsChanged, this, &ShelfView::updateRailVisibility);
    // The notice changes the rail's top and the header's, so a repaint alone would leave the child
    // widgets in their old places.
    connect(&m_controller.sealedClips(), &SealedClipsNotice::changed, this, [this] {
        relayout();
        update();
    });
    connect(&m_controller, &ShelfController::chromeChanged, this, [this] {
        // A hidden view leaves the window's scale alone; showEvent() sets the current one when the
        // view comes up inside a window.
        if (isVisible() && window())
            DesignScale::set(*window(), m_controller.shelfScale());
        update();
    });
    updateRailVisibility();
    relayout();
}

// After an ordinary hide this is the second removal for the same view, hideEvent() having made the
// first.
ShelfView::~ShelfView()
{
    // A root replaced without being hidden first still leaves the screen.
    if (!m_controllerGone)
        m_controller.removeEventMonitors(this);
}

double ShelfView::scale() const { return DesignScale::of(*this); }

QSize ShelfView::sizeHint() const
{
    return DesignScale::toPixels(*this, QSizeF(1280, ShelfController::designHeight));
}

// At scale 1.25 a widget of 1600 by 500 pixels is 1280 by 400 units, so the shelf's top lies at
// 400 - 362 = 38. A widget lower than the shelf gives a negative top, and the shelf loses its
// upper part, not its lower.
QRectF ShelfView::shelfRect() const
{
    const double s = scale();
    const double w = width() / s;
    const double h = height() / s;
    return QRectF(0, h - ShelfController::designHeight, w, ShelfController::designHeight);
}

void ShelfView::setClipDropController(ClipDropController* drops)
{
    m_drops = drops;
    m_rail->setClipDropController(drops);
    setAcceptDrops(drops != nullptr);
}

// The pointer comes in pixels and is divided by the scale to match railAreaRect(). A null m_drops
// gives false, and the drag handlers rely on that: they use m_drops only after this check has
// passed.
bool ShelfView::isOverEmptyState(QPointF point) const
{
    return m_drops && showsEmptyState() && railAreaRect().contains(point / scale());
}

void ShelfView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void ShelfView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = isOverEmptyState(event->position())
        ? ClipDropController::dropAction(m_drops->folderDropProposal(*event->mimeData()))
        : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction)
        return event->ignore();
    // Set before a plain accept(), so the drag's source hears of this action and not of the one it
    // proposed.
    event->setDropAction(action);
    event->accept();
}

void ShelfView::dropEvent(QDropEvent* event)
{
    if (!isOverEmptyState(event->position()))
        return event->ignore();
    // Asked before the drop is performed, so the action reported is the one that held for the
    // shelf as the user dropped on it.
    const Qt::DropAction action = ClipDropController::dropAction(m_drops->folderDropProposal(*event->mimeData()));
    if (!m_drops->performEmptyStateDrop(*event->mimeData()))
        return event->ignore();
    event->setDropAction(action);
    event->accept();
}

bool ShelfView::showsSealedClipsNotice() const
{
    return !m_controllerGone && m_controller.sealedClips().isShown();
}

// Measured upwards from the rail: with the rail 74 below the shelf's top, the line runs from 54 to
// 72. railAreaRect() must not ask for this rect in turn, or the two would call each other without
// end.
QRectF ShelfView::sealedClipsNoticeRect() const
{
    if (!showsSealedClipsNotice())
        return {};
    const QRectF shelf = shelfRect();
    const QRectF rail = railAreaRect();
    return QRectF(shelf.left() + noticeInset, rail.top() - noticeGap - noticeHeight, shelf.width() - 2 * noticeInset, noticeHeight);
}

// With the notice the offsets add up to 4 + 48 + 2 + 18 + 2 = 74. Without it the stack is 48 + 12
// + 274 = 334, which leaves 362 - 10 - 14 - 334 = 4 units free; half of them go above, so the rail
// starts at 10 + 2 + 48 + 12 = 72. The rail thus moves by only 2 units when the line comes or
// goes.
QRectF ShelfView::railAreaRect() const
{
    const QRectF shelf = shelfRect();
    if (showsSealedClipsNotice()) {
        const double top = shelf.top() + noticeTopPadding + headerHeight + noticeGap + noticeHeight + noticeGap;
        return QRectF(shelf.left(), top, shelf.width(), railAreaHeight);
    }
    const double stack = headerHeight + stackSpacing + railAreaHeight;
    const double free = ShelfController::designHeight - topPadding - bottomPadding - stack;
    const double top = shelf.top() + topPadding + free / 2 + headerHeight + stackSpacing;
    return QRectF(shelf.left(), top, shelf.width(), railAreaHeight);
}

// Rounds outwards, so a fractional edge cuts nothing off: at scale 1.25 a header from 18 to 1262
// units is 22.5 to 1577.5 pixels and becomes 22 to 1578.
QRect ShelfView::toPixels(const QRectF& r) const
{
    const double s = scale();
    return QRectF(r.topLeft() * s, r.size() * s).toAlignedRect();
}

void ShelfView::relayout()
{
    if (m_controllerGone)
        return;
    const QRectF shelf = shelfRect();
    const QRectF rail = railAreaRect();
    // Has to match the gap railAreaRect() left: 22 with the notice, which puts the header at 74 -
    // 22 - 48 = 4, and 12 without it, which puts it at 72 - 12 - 48 = 12.
    const double headerGap = showsSealedClipsNotice() ? noticeGap + noticeHeight + noticeGap : stackSpacing;
    const QRectF header(shelf.left() + headerInset, rail.top() - headerGap - headerHeight, shelf.width() - 2 * headerInset,
        headerHeight);
    m_headerSlot->setGeometry(toPixels(header));
    if (m_headerContent)
        m_headerContent->setGeometry(QRect(QPoint(0, 0), m_headerSlot->size()));
    m_rail->setGeometry(toPixels(rail));
    m_overlaySlot->setGeometry(toPixels(shelf));
    if (m_overlayContent)
        m_overlayContent->setGeometry(QRect(QPoint(0, 0), m_overlaySlot->size()));
    m_hiddenShortcutLayer->move(toPixels(shelf).bottomLeft());
}

// Deletes the previous widget; null just empties the slot. The early return matters, since passing
// the current widget again would otherwise delete it and then use it. A widget already deleted
// elsewhere reads as null here, and deleting null does nothing.
void ShelfView::setHeaderContent(QWidget* content)
{
    if (m_headerContent == content)
        return;
    delete m_headerContent.data();
    m_headerContent = content;
    if (content) {
        content->setParent(m_headerSlot);
        content->setGeometry(QRect(QPoint(0, 0), m_headerSlot->size()));
        // setParent() hides a widget, so it needs showing again.
        content->show();
    }
}

void ShelfView::setOverlayContent(QWidget* content)
{
    if (m_overlayContent == content)
        return;
    // Unhooked first, so nothing the old widget goes through while being deleted reaches
    // eventFilter().
    if (m_overlayContent)
        m_overlayContent->removeEventFilter(this);
    delete m_overlayContent.data();
    m_overlayContent = content;
    if (content) {
        content->setParent(m_overlaySlot);
        content->setGeometry(QRect(QPoint(0, 0), m_overlaySlot->size()));
        // The slot shows while its content does.
        content->installEventFilter(this);
        // isHidden() and not isVisible(): inside a slot that is still hidden, no content counts as
        // visible.
        m_overlaySlot->setVisible(!content->isHidden());
        m_overlaySlot->raise();
    } else {
        m_overlaySlot->hide();
    }
}

// The ToParent events arrive even while the slot is hidden, when a plain show event would not, so
// content can bring its own slot up. Hiding the slot sends the content no HideToParent, so this
// does not feed itself.
bool ShelfView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_overlayContent && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        m_overlaySlot->setVisible(event->type() == QEvent::ShowToParent);
        if (m_overlaySlot->isVisible())
            m_overlaySlot->raise();
    }
    return QWidget::eventFilter(watched, event);
}

bool ShelfView::showsEmptyState() const { return m_controller.displayedClips().isEmpty(); }

void ShelfView::updateRailVisibility()
{
    if (m_controllerGone)
        return;
    m_rail->setVisible(!showsEmptyState());
    update();
}

ShelfEmptyState ShelfView::emptyState() const
{
    const ShelfServices& services = m_controller.services();
    const ClipCategory& folder = services.selection.selectedCategory();
    return ShelfEmptyState::make({
        .isSearchActive = services.selection.isSearchActive(),
        .isCapturePaused = services.preferences.capturePaused(),
        .isHistorySelected = folder.id == ClipCategory::historyID(),
        .selectedFolderName = folder.displayName,
        .isSyncEnabled = services.preferences.iCloudSyncEnabled(),
    });
}

void ShelfView::paintEvent(QPaintEvent*)
{
    if (m_controllerGone)
        return;
    // exchange() hands back the old value, so only this view's first paint is reported.
    if (!std::exchange(m_painted, true))
        m_controller.noteShelfFramePainted();
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    ShelfBackground::paint(painter, shelfRect(), scheme);
    if (showsSealedClipsNotice())
        paintSealedClipsNotice(painter, scheme);
    if (!showsEmptyState())
        return;

    const ShelfEmptyState state = emptyState();
    const QRectF title = emptyStateTitleFrame();
    // The 34 must stay the same here and in emptyStateTitleFrame(), which leaves room above the
    // title for a symbol of just this size.
    const double symbolSide = SymbolIcons::glyphSide(34);
    SymbolIcons::paint(painter,
        QRectF(title.center().x() - symbolSide / 2, title.top() - emptyStateSpacing - symbolSide, symbolSide, symbolSide),
        state.symbolName, 34, ShelfEmptyState::symbolColor(scheme));
    painter.setPen(ShelfEmptyState::titleColor(scheme));
    emptyStateTitleFont().drawLine(painter, title, Qt::AlignCenter, state.title);
    painter.setPen(ShelfEmptyState::messageColor(scheme));
    emptyStateMessageFont().drawLine(painter, emptyStateMessageFrame(), Qt::AlignCenter, state.message);
}

void ShelfView::paintSealedClipsNotice(QPainter& painter, ColorScheme scheme) const
{
    const SealedClipsNotice& notice = m_controller.sealedClips();
    const QRectF line = sealedClipsNoticeRect();
    const double side = SymbolIcons::glyphSide(noticeSymbolPoints);
    // A refusal just said stands out; the standing count stays quiet.
    const QColor symbolColor = SystemColors::color(notice.isRefusal() ? SystemColor::orange : SystemColor::secondaryLabel, scheme);
    SymbolIcons::paint(painter, QRectF(line.left(), line.center().y() - side / 2, side, side), CardPainter::lockedSymbolName(),
        noticeSymbolPoints, symbolColor);
    painter.setPen(SystemColors::color(notice.isRefusal() ? SystemColor::label : SystemColor::secondaryLabel, scheme));
    const double textLeft = line.left() + side + noticeSymbolSpacing;
    noticeFont().drawLine(painter, QRectF(textLeft, line.top(), line.right() - textLeft, line.height()),
        Qt::AlignLeft | Qt::AlignVCenter, notice.text());
}

// Centres symbol, title and message as one block in the rail area, then steps past the symbol and
// one gap. With a symbol 40 high and lines of 20 and 16, say, the block is 92 high and the title
// starts 48 - 46 = 2 below the centre.
QRectF ShelfView::emptyStateTitleFrame() const
{
    const QRectF area = railAreaRect().adjusted(emptyStateInset, 0, -emptyStateInset, 0);
    const double symbolSide = SymbolIcons::glyphSide(34);
    const double total = symbolSide + emptyStateSpacing + emptyStateTitleFont().lineHeight() + emptyStateSpacing
        + emptyStateMessageFont().lineHeight();
    const double top = area.center().y() - total / 2 + symbolSide + emptyStateSpacing;
    return QRectF(area.left(), top, area.width(), emptyStateTitleFont().lineHeight());
}

QRectF ShelfView::emptyStateMessageFrame() const
{
    const QRectF title = emptyStateTitleFrame();
    return QRectF(title.left(), title.bottom() + emptyStateSpacing, title.width(), emptyStateMessageFont().lineHeight());
}

void ShelfView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ShelfView::showEvent(QShowEvent* event)
{
    if (m_controllerGone)
        return QWidget::showEvent(event);
    // Comes before the monitors and the first paint, so the shelf does not appear at an old scale.
    // A view that is its own window keeps the scale it has.
    if (window() && window() != this)
        DesignScale::set(*window(), m_controller.shelfScale());
    QWidget::showEvent(event);
    m_controller.installEventMonitors(this);
}

void ShelfView::hideEvent(QHideEvent* event)
{
    if (!m_controllerGone)
        m_controller.removeEventMonitors(this);
    QWidget::hideEvent(event);
}

bool ShelfView::event(QEvent* event)
{
    // A new scale can leave the size in pixels as it was, and then no resize event would move the
    // children.
    if (event->type() == DesignScale::changeEvent()) {
        relayout();
        update();
    }
    return QWidget::event(event);
}

} // namespace vorlen
