/*
 * Covers the shelf with a modal question before a folder and its clips are deleted, painted by
 * hand as a dimmed backdrop, a card and two buttons. The controller's pending folder drives it:
 * sync opens or closes the overlay to match, while clicks and keys only call the controller, whose
 * pendingDeletionChanged signal runs sync again. The frame functions work in design units and
 * serve painting, hit testing and the accessible alike, so mouse positions are converted before
 * they are compared. The hovered, pressed and keyboard buttons are separate states, cleared at
 * each opening.
 */
#include "shelf/folders/FolderDeleteConfirmation.h"

#include "shelf/folders/FolderAccessible.h"
#include "shelf/folders/FolderStripController.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QImage>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>

namespace vorlen {

namespace {

// Sizes in design units. contentHeight adds them up, paintEvent walks down from the card's top
// with them and deleteButtonFrame counts up from its bottom, so a new row or gap has to be entered
// in all three.
constexpr double cardPadding = 18;
constexpr double confirmationStackSpacing = 13;
constexpr double titleRowHeight = 22;
constexpr double buttonHeight = 34;
constexpr double buttonSpacing = 8;
constexpr double confirmationCornerRadius = 22;

const SystemFont& confirmationTitleFont()
{
    static const SystemFont font(14.5, FontWeight::bold);
    return font;
}

const SystemFont& confirmationMessageFont()
{
    static const SystemFont font(12.2, FontWeight::semibold);
    return font;
}

const SystemFont& buttonFont()
{
    static const SystemFont font(12.8, FontWeight::bold);
    return font;
}

ColorScheme schemeFor(bool light)
{
    return light ? ColorScheme::light : ColorScheme::dark;
}

QPainterPath confirmationCapsule(const QRectF& rect)
{
    QPainterPath path;
    // Half the height as radius makes the ends half circles: 17 units for a button 34 high.
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    return path;
}

} // namespace

// ---------------------------------------------------------------------------
// Button style

QColor FolderDeleteConfirmationButtonStyle::foreground() const
{
    const ColorScheme scheme = schemeFor(isLightAppearance);
    if (role == FolderDeleteConfirmationButtonRole::cancel)
        return withOpacity(SystemColors::color(SystemColor::label, scheme), isLightAppearance ? 0.74 : 0.86);
    return withOpacity(SystemColors::color(SystemColor::red, scheme), isLightAppearance ? 0.92 : 1.0);
}

QColor FolderDeleteConfirmationButtonStyle::fill(bool isPressed, bool isHovering) const
{
    const ColorScheme scheme = schemeFor(isLightAppearance);
    const bool cancel = role == FolderDeleteConfirmationButtonRole::cancel;
    const QColor base = SystemColors::color(cancel ? SystemColor::label : SystemColor::red, scheme);
    // Columns: cancel light, cancel dark, destructive light, destructive dark.
    static constexpr double pressed[] { 0.12, 0.20, 0.24, 0.36 };
    static constexpr double hovering[] { 0.08, 0.15, 0.18, 0.29 };
    static constexpr double resting[] { 0.05, 0.10, 0.12, 0.22 };
    // The deletion in a dark appearance gives 2 + 1 = 3, so its hovering opacity is 0.29. A
    // pressed button takes its value from the first table even while it is hovered.
    const int column = (cancel ? 0 : 2) + (isLightAppearance ? 0 : 1);
    return withOpacity(base, isPressed ? pressed[column] : isHovering ? hovering[column] : resting[column]);
}

QColor FolderDeleteConfirmationButtonStyle::stroke(bool isHovering) const
{
    const ColorScheme scheme = schemeFor(isLightAppearance);
    const bool cancel = role == FolderDeleteConfirmationButtonRole::cancel;
    const QColor base = SystemColors::color(cancel ? SystemColor::label : SystemColor::red, scheme);
    return withOpacity(base, cancel ? (isHovering ? 0.12 : 0.06) : (isHovering ? 0.24 : 0.12));
}

// ---------------------------------------------------------------------------
// Overlay

FolderDeleteConfirmation::FolderDeleteConfirmation(FolderStripController& folders, QWidget* parent)
    : QWidget(parent)
    , m_folders(folders)
{
    setFocusPolicy(Qt::StrongFocus);
    // It holds the keyboard for its buttons, which wear the ring themselves.
    FocusRing::setShown(*this, false);
    setMouseTracking(true);
    connect(&folders, &FolderStripController::pendingDeletionChanged, this, &FolderDeleteConfirmation::sync);
    // It covers its parent, the shelf, whatever size that takes.
    if (parent)
        parent->installEventFilter(this);
    // An explicit hide keeps the parent's own showing from bringing this child up with it. The
    // sync that follows opens the overlay if a deletion is pending already.
    hide();
    sync();
    announceDeleteConfirmationChanges(*this);
}

bool FolderDeleteConfirmation::eventFilter(QObject* watched, QEvent* event)
{
    // The resize is only observed; the event goes on to the parent as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

QString FolderDeleteConfirmation::title(const ClipCategory& folder)
{
    return QStringLiteral("Delete %1?").arg(folder.displayName);
}

QString FolderDeleteConfirmation::message()
{
    return QStringLiteral("All clips inside this folder will be permanently deleted. Clipboard History clips are not affected.");
}

void FolderDeleteConfirmation::sync()
{
    const bool pending = m_folders.categoryPendingDeletion().has_value();
    // isHidden tells whether this widget itself was hidden. isVisible would also be false under a
    // hidden parent and make an open confirmation look closed.
    if (pending && isHidden()) {
        m_isLightAppearance = colorSchemeOf(*this) == ColorScheme::light;
        m_hovered.reset();
        m_pressed.reset();
        // No button is chosen at first, so Return, Enter and Space do nothing until a key has
        // moved to one.
        m_keyboardButton.reset();
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        show();
        raise();
        // Taking the focus, the alert is read with its question: said once more, it would be heard twice.
        setFocus(Qt::OtherFocusReason);
    } else if (!pending && !isHidden()) {
        // The keyboard goes back to the shelf itself, where the keys act on
        // the tabs or the clips: hidden with the focus, the confirmation
        // would hand it to the next control, the search field.
        if (hasFocus())
            window()->setFocus(Qt::OtherFocusReason);
        hide();
    }
    update();
}

double FolderDeleteConfirmation::messageHeight() const
{
    // The text is measured by drawing it on a throwaway image, as drawWrapped returns the number
    // of lines. The tall rectangle leaves room for them, and its width must stay equal to
    // paintEvent's content width or the lines would break differently.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    const int lines = confirmationMessageFont().drawWrapped(painter, QRectF(0, -10000, cardWidth - 2 * cardPadding, 20000), message(), 50);
    return lines * confirmationMessageFont().lineHeight();
}

double FolderDeleteConfirmation::contentHeight() const
{
    // The fixed parts come to 22 + 13 + 13 + 1 + 13 + 68 + 8 = 138 units, to which the message's
    // height is added. The lone 1 is the separator line.
    return titleRowHeight + confirmationStackSpacing + messageHeight() + confirmationStackSpacing + 1 + confirmationStackSpacing + 2 * buttonHeight
        + buttonSpacing;
}

QRectF FolderDeleteConfirmation::cardFrame() const
{
    // The widget's size is in pixels and the card's in design units: at a scale of 2, a width of
    // 1200 counts as 600 here. A window smaller than the card gives a negative origin, and the
    // card then overhangs evenly on both sides.
    const QSizeF size = QSizeF(width(), height()) / DesignScale::of(*this);
    const QSizeF card(cardWidth, contentHeight() + 2 * cardPadding);
    return QRectF(QPointF((size.width() - card.width()) / 2, (size.height() - card.height()) / 2), card);
}

QRectF FolderDeleteConfirmation::deleteButtonFrame() const
{
    const QRectF card = cardFrame();
    // Counted from the bottom: with the card ending at 400, the deletion spans 306 to 340 and
    // Cancel 348 to 382, which leaves the padding of 18.
    const double top = card.bottom() - cardPadding - 2 * buttonHeight - buttonSpacing;
    return QRectF(card.left() + cardPadding, top, cardWidth - 2 * cardPadding, buttonHeight);
}

QRectF FolderDeleteConfirmation::cancelButtonFrame() const
{
    return deleteButtonFrame().translated(0, buttonHeight + buttonSpacing);
}

void FolderDeleteConfirmation::paintEvent(QPaintEvent*)
{
    const auto& folder = m_folders.categoryPendingDeletion();
    // A paint may still arrive after the pending folder is gone, and there is no title to draw
    // then.
    if (!folder)
        return;
    DesignPainter painter(this);
    const bool light = colorSchemeOf(*this) == ColorScheme::light;
    const ColorScheme scheme = schemeFor(light);
    const QSizeF size = QSizeF(width(), height()) / DesignScale::of(*this);
    painter.fillRect(QRectF(QPointF(), size), blackAt(light ? 0.32 : 0.46));

    const QRectF card = cardFrame();
    QPainterPath shape;
    shape.addRoundedRect(card, confirmationCornerRadius, confirmationCornerRadius);
    // Drawn before the card is filled, so the card covers the shadow's middle and only its spread
    // outside the edge remains.
    BlurEffects::drawRoundedShadow(painter, card, confirmationCornerRadius, blackAt(light ? 0.24 : 0.48), 24, QPointF(0, 14));
    painter.fillPath(shape, SystemColors::color(SystemColor::windowBackground, scheme));
    QLinearGradient sheen(card.topLeft(), card.bottomRight());
    sheen.setColorAt(0, whiteAt(light ? 0.34 : 0.13));
    sheen.setColorAt(0.5, whiteAt(light ? 0.14 : 0.04));
    sheen.setColorAt(1, blackAt(light ? 0.03 : 0.16));
    painter.fillPath(shape, sheen);
    {
        painter.save();
        // Screen blending can only lighten what lies below. The save and restore around it keep
        // the mode from reaching the border and the text.
        painter.setCompositionMode(QPainter::CompositionMode_Screen);
        QPainterPath inner;
        // Inset by half the pen's 0.8, so the highlight's outer edge meets the card's edge; the
        // radius shrinks by as much to keep the corners parallel.
        inner.addRoundedRect(card.adjusted(0.4, 0.4, -0.4, -0.4), confirmationCornerRadius - 0.4, confirmationCornerRadius - 0.4);
        painter.strokePath(inner, QPen(whiteAt(light ? 0.36 : 0.16), 0.8));
        painter.restore();
    }
    QLinearGradient border(card.topLeft(), card.bottomRight());
    border.setColorAt(0, whiteAt(light ? 0.46 : 0.24));
    border.setColorAt(0.5, withOpacity(SystemColors::color(SystemColor::label, scheme), light ? 0.10 : 0.20));
    border.setColorAt(1, blackAt(light ? 0.10 : 0.32));
    painter.strokePath(shape, QPen(QBrush(border), 1));

    const QColor primary = SystemColors::color(SystemColor::label, scheme);
    const double left = card.left() + cardPadding;
    const double contentWidth = cardWidth - 2 * cardPadding;
    double y = card.top() + cardPadding;
    SymbolIcons::paint(painter, QRectF(left, y, 22, titleRowHeight), QStringLiteral("trash"), 15, primary);
    painter.setPen(primary);
    confirmationTitleFont().drawLine(painter, QRectF(left + 32, y, contentWidth - 32, titleRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
        title(*folder));
    y += titleRowHeight + confirmationStackSpacing;
    painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
    confirmationMessageFont().drawWrapped(painter, QRectF(left, y, contentWidth, messageHeight() + 1), message(), 50);
    y += messageHeight() + confirmationStackSpacing;
    painter.setPen(QPen(SystemColors::color(SystemColor::separator, scheme), 1));
    // The half unit centres the line, so it fills exactly the row from y to y + 1 that
    // contentHeight reserves.
    painter.drawLine(QPointF(left, y + 0.5), QPointF(left + contentWidth, y + 0.5));

    const auto paintButton = [&](const QRectF& frame, FolderDeleteConfirmationButtonRole role, const QString& label) {
        const FolderDeleteConfirmationButtonStyle style { role, m_isLightAppearance };
        // A button looks pressed only while the pointer is still on it: dragging off shows it at
        // rest, and coming back shows it pressed again.
        const bool pressed = m_pressed == role && m_hovered == role;
        const bool hovering = m_hovered == role;
        painter.save();
        const double scale = FolderDeleteConfirmationButtonStyle::scale(pressed);
        // Moving the origin to the button's centre and back makes it shrink or grow in place. Only
        // the drawing is scaled; hit testing keeps the full frame.
        painter.translate(frame.center());
        painter.scale(scale, scale);
        painter.translate(-frame.center());
        const QPainterPath shape = confirmationCapsule(frame);
        painter.fillPath(shape, style.fill(pressed, hovering));
        painter.strokePath(shape, QPen(style.stroke(hovering), 1));
        painter.setPen(style.foreground());
        buttonFont().drawLine(painter, frame, Qt::AlignCenter, label);
        painter.restore();
    };
    paintButton(deleteButtonFrame(), FolderDeleteConfirmationButtonRole::destructive,
        buttonTitle(FolderDeleteConfirmationButtonRole::destructive));
    paintButton(cancelButtonFrame(), FolderDeleteConfirmationButtonRole::cancel, buttonTitle(FolderDeleteConfirmationButtonRole::cancel));
    if (m_keyboardButton) {
        const QRectF frame = *m_keyboardButton == FolderDeleteConfirmationButtonRole::destructive ? deleteButtonFrame()
                                                                                               : cancelButtonFrame();
        // A pen straddles its path, so the path lies half a ring width beyond the gap. With a gap
        // of 2 and a width of 3 it would run 3.5 units out, its inner edge 2 from the button.
        const double middle = FocusRing::gap + FocusRing::width / 2;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(FocusRing::color(scheme), FocusRing::width));
        painter.drawPath(confirmationCapsule(frame.adjusted(-middle, -middle, middle, middle)));
    }
}

QString FolderDeleteConfirmation::buttonTitle(FolderDeleteConfirmationButtonRole role)
{
    return role == FolderDeleteConfirmationButtonRole::destructive ? QStringLiteral("Delete Folder and Clips")
                                                                    : QStringLiteral("Cancel");
}

void FolderDeleteConfirmation::press(FolderDeleteConfirmationButtonRole role)
{
    // A copy, so the folder handed on stays whole even if the controller clears its pending value
    // meanwhile.
    const auto folder = m_folders.categoryPendingDeletion();
    // Once nothing is pending, a late click, key or reader's action has no effect.
    if (!folder)
        return;
    if (role == FolderDeleteConfirmationButtonRole::destructive)
        m_folders.confirmFolderDeletion(*folder);
    else
        m_folders.cancelFolderDeletion();
}

// From no button or from the deletion the move goes to Cancel, and from Cancel to the deletion.
// With two buttons the direction does not matter, so arrows, Tab and Shift+Tab share this step.
void FolderDeleteConfirmation::moveKeyboardButton()
{
    // Cancel first: a key never lands on the deletion by itself.
    m_keyboardButton = m_keyboardButton == FolderDeleteConfirmationButtonRole::cancel
        ? FolderDeleteConfirmationButtonRole::destructive
        : FolderDeleteConfirmationButtonRole::cancel;
    update();
    emit keyboardButtonChanged();
}

// Qt asks this on Tab and Shift+Tab. Returning true says the move is dealt with, which keeps the
// focus from leaving the overlay.
bool FolderDeleteConfirmation::focusNextPrevChild(bool)
{
    moveKeyboardButton();
    return true;
}

void FolderDeleteConfirmation::keyPressEvent(QKeyEvent* event)
{
    // Modal: nothing behind the overlay hears a key while it shows.
    event->accept();
    switch (event->key()) {
    case Qt::Key_Escape:
        m_folders.cancelFolderDeletion();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        moveKeyboardButton();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Repeats of a held key are ignored, so a key still down from an earlier step cannot press
        // a button.
        if (m_keyboardButton && !event->isAutoRepeat())
            press(*m_keyboardButton);
        return;
    default:
        return;
    }
}

std::optional<FolderDeleteConfirmationButtonRole> FolderDeleteConfirmation::buttonAt(QPointF point) const
{
    // Tested against the painted capsule, not its rectangle: a point 1 unit in from both edges of
    // a corner misses, being about 22.6 units from the centre of an end whose radius is 17.
    if (confirmationCapsule(deleteButtonFrame()).contains(point))
        return FolderDeleteConfirmationButtonRole::destructive;
    if (confirmationCapsule(cancelButtonFrame()).contains(point))
        return FolderDeleteConfirmationButtonRole::cancel;
    return std::nullopt;
}

void FolderDeleteConfirmation::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = DesignScale::toDesign(*this, event->position());
    QPainterPath card;
    card.addRoundedRect(cardFrame(), confirmationCornerRadius, confirmationCornerRadius);
    // A click on the backdrop cancels at once, on the press. One on the card beside the buttons
    // leaves m_pressed empty, so its release does nothing.
    if (!card.contains(point)) {
        m_folders.cancelFolderDeletion();
        return;
    }
    m_pressed = buttonAt(point);
    // Set together with the press, since the pressed look needs both and no mouse move may have
    // come before.
    m_hovered = m_pressed;
    update();
}

void FolderDeleteConfirmation::mouseMoveEvent(QMouseEvent* event)
{
    const auto hovered = buttonAt(DesignScale::toDesign(*this, event->position()));
    // Repaints only when the pointer crosses a button's edge, not on each move.
    if (hovered != m_hovered) {
        m_hovered = hovered;
        update();
    }
}

void FolderDeleteConfirmation::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const auto pressed = m_pressed;
    // Cleared before press is called, so no button stays pressed whatever the controller does
    // next.
    m_pressed.reset();
    update();
    // Press and release must fall on the same button: sliding from the deletion to Cancel, or off
    // both, triggers neither.
    if (!pressed || buttonAt(DesignScale::toDesign(*this, event->position())) != pressed)
        return;
    press(*pressed);
}

void FolderDeleteConfirmation::leaveEvent(QEvent*)
{
    // Only the hover ends here; a press in progress stays recorded until the release or the next
    // opening.
    m_hovered.reset();
    update();
}

} // namespace vorlen
