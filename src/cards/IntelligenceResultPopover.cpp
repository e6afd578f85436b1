/*
 * Shows the outcome of an AI action in one of two forms, chosen by m_result.isError: an editable
 * answer with reset and copy, or a read-only message with a close button. The text is a real
 * editor, while the buttons are painted here and overlaid with stops for the keyboard. Painting,
 * hit testing, layout and the size hint all read the same rectangle methods, each placed below the
 * one before, so a change to one moves what follows. m_isEditing follows the editor's focus and
 * the popover's visibility. Closing goes through m_dismiss, which may be empty.
 */
#include "cards/IntelligenceResultPopover.h"

#include "platform/Pasteboard.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/PaintedButtonStop.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"
#include "ui/controls/ToolTips.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>

namespace vorlen {

namespace {

// These are design units; painting scales them through DesignPainter, and layoutEditor scales them
// for the child widgets.
constexpr double resultPadding = 18;
constexpr double sectionSpacing = 14;
constexpr double resultHeaderHeight = 36;
constexpr double editRowHeight = 16;
constexpr double editorHeight = 200;
constexpr double copyButtonHeight = 31;

QColor aiAccent() { return QColor::fromRgbF(0.74f, 0.48f, 1.0f); }

QRectF headerRect() { return { resultPadding, resultPadding, IntelligenceResultPopover::width - 2 * resultPadding, resultHeaderHeight }; }
QRectF editRowRect() { return { resultPadding, headerRect().bottom() + sectionSpacing, headerRect().width(), editRowHeight }; }
// Stacked from the top: the header spans 18 to 54, the edit row 68 to 84 and the editor 92 to 292.
QRectF editorRect() { return { resultPadding, editRowRect().bottom() + 8, headerRect().width(), editorHeight }; }

// Used both to measure and to draw the capsule labels, so that each button is as wide as its text
// needs.
const SystemFont& copyFont()
{
    static const SystemFont font(12.5, FontWeight::bold);
    return font;
}
const SystemFont& resetFont()
{
    static const SystemFont font(11, FontWeight::semibold);
    return font;
}

// The rounded, tinted box behind the answer's editor or the error's message.
void paintTextBox(QPainter& painter, const QRectF& rect, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    QPainterPath box;
    box.addRoundedRect(rect, 10, 10);
    // The two factors multiply to an opacity of about 0.17 in dark and 0.36 in light.
    painter.fillPath(box, withOpacity(SystemColors::color(SystemColor::controlBackground, scheme), (dark ? 0.36 : 0.74) * 0.48));
    painter.strokePath(box, QPen(withOpacity(SystemColors::color(SystemColor::label, scheme), dark ? 0.12 : 0.08), 1));
}

} // namespace

IntelligenceResultPopover::IntelligenceResultPopover(IntelligenceResult result, CardBinding<bool> isEditing,
    std::function<void()> dismiss, Pasteboard* pasteboard, QWidget* parent)
    : QWidget(parent)
    , m_result(std::move(result))
    , m_isEditing(std::move(isEditing))
    , m_dismiss(std::move(dismiss))
    , m_pasteboard(pasteboard)
    , m_editor(new QPlainTextEdit(this))
{
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setPlainText(m_result.text);
    // The inset around the text comes from layoutEditor alone; a document margin would add to it
    // and upset the height worked out in messageRect.
    m_editor->document()->setDocumentMargin(0);
    // The editor's viewport has to stay unfilled, or it would cover the box painted behind it.
    m_editor->viewport()->setAutoFillBackground(false);
    clearBase(*m_editor);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes on to the buttons, which the keyboard reaches like the text.
    m_editor->setTabChangesFocus(true);
    if (m_result.isError) {
        // The message can be selected and read, not edited; Return and
        // Escape pass through to close the form. A reader walks it by its
        // text; no caret is drawn, for there is nothing to type.
        m_editor->setReadOnly(true);
        // setReadOnly chooses interaction flags of its own, so these have to be set after it for
        // keyboard selection to hold.
        m_editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_editor->setCursorWidth(0);
        m_editor->setAccessibleName(QStringLiteral("Message"));
    } else {
        m_editor->setAccessibleName(QStringLiteral("Edit answer"));
    }
    // To a reader the popover is a dialog named by its title.
    setAccessibleName(m_result.title);
    setAccessibleDescription(
        m_result.isError ? QStringLiteral("The action did not finish.") : QStringLiteral("Review and edit before saving."));
    const auto addStop = [this](const QString& name, std::function<void()> act) {
        auto* stop = new PaintedButtonStop(name, this);
        // With the popover as context, the connection ends when it is destroyed.
        connect(stop, &QAbstractButton::clicked, this, std::move(act));
        m_stops.append(stop);
        return stop;
    };
    // Reads m_dismiss at the time of the click and does nothing if no callback was given.
    const auto closeForm = [this] {
        if (m_dismiss)
            m_dismiss();
    };
    if (m_result.isError) {
        // The error form ends up with two stops of this name: this one for the capsule below the
        // message and one for the round button in the header.
        addStop(QStringLiteral("Close"), closeForm);
    } else {
        addStop(QStringLiteral("Reset"), [this] { reset(); });
        addStop(QStringLiteral("Copy Edited Text"), [this] { copyEditedText(); });
    }
    // The header's close button comes last, after the form's own.
    addStop(QStringLiteral("Close"), closeForm)->setToolTip(QStringLiteral("Close"));
    // The header button is a circle 28 across, so a radius of 14 makes its focus ring round.
    FocusRing::setCornerRadius(*m_stops.last(), 14);
    // Picks the stop over the painted capsule by its creation order: the first in the error form,
    // the second, for copying, in the answer form. Adding a stop before it shifts this index.
    FocusRing::setCapsule(*m_stops[m_result.isError ? 0 : 1]);
    m_editor->installEventFilter(this);
    // Has to follow the creation of the stops, since it places them as well as the editor.
    layoutEditor();
}

IntelligenceResultPopover::~IntelligenceResultPopover()
{
    // The editor is a child and is deleted by the base class after this body, so the filter comes
    // off while the members it uses still exist.
    m_editor->removeEventFilter(this);
}

QString IntelligenceResultPopover::editedText() const { return m_editor->toPlainText(); }

QRectF IntelligenceResultPopover::closeButtonRect()
{
    const QRectF header = headerRect();
    // The header's centre lies at 36, so the button spans 22 to 50.
    return { header.right() - 28, header.center().y() - 14, 28, 28 };
}

QRectF IntelligenceResultPopover::resetButtonRect()
{
    const QRectF row = editRowRect();
    // The clickable area is just the label: as wide as the text and as high as the row, flush with
    // its right edge.
    const double w = resetFont().width(QStringLiteral("Reset"));
    return { row.right() - w, row.top(), w, row.height() };
}

QRectF IntelligenceResultPopover::copyButtonRect()
{
    // From left to right: margin, symbol, gap, label, margin. paintAnswerForm places the symbol
    // and label with the same 14 and 7, so these numbers have to change together.
    const double w = 14 + SymbolIcons::glyphSide(12) + 7 + copyFont().width(QStringLiteral("Copy Edited Text")) + 14;
    return { width - resultPadding - w, editorRect().bottom() + sectionSpacing, w, copyButtonHeight };
}

QRectF IntelligenceResultPopover::messageRect() const
{
    // As tall as the message, up to the answer editor's height.
    const double textWidth = headerRect().width() - 24;
    // Counted at the editor's font size and inner width, 12 in from each side. An empty message
    // still counts as one line.
    const int lines = std::max(1, SystemFont(12.6).lineCount(m_result.text, textWidth));
    // The 20 is the editor's inset of 10 above and below. If a line were 16 high, one line would
    // need 36 and get 56, and twelve would need 212 and get 200, leaving the rest to scrolling.
    const double height = std::clamp(lines * SystemFont(12.6).lineHeight() + 20, 56.0, editorHeight);
    return { resultPadding, headerRect().bottom() + sectionSpacing, headerRect().width(), height };
}

QRectF IntelligenceResultPopover::errorCloseButtonRect() const
{
    const double w = 14 + copyFont().width(QStringLiteral("Close")) + 14;
    return { width - resultPadding - w, messageRect().bottom() + sectionSpacing, w, copyButtonHeight };
}

QSize IntelligenceResultPopover::sizeHint() const
{
    // In the answer form the copy button ends at 337, which makes the popover 355 high. The error
    // form varies with its message.
    const double bottom = m_result.isError ? errorCloseButtonRect().bottom() : copyButtonRect().bottom();
    return DesignScale::toPixels(*this, QSizeF(width, bottom + resultPadding));
}

void IntelligenceResultPopover::copyEditedText()
{
    // Return reaches this method in the error form too, where it only closes and leaves the
    // clipboard alone.
    if (m_result.isError) {
        if (m_dismiss)
            m_dismiss();
        return;
    }
    // Writing replaces what the clipboard held; the text goes as it stands,
    // untrimmed and possibly empty.
    if (m_pasteboard)
        m_pasteboard->writeItem({ { QStringLiteral("text/plain;charset=utf-8"), editedText().toUtf8() } });
    // Comes last, once the text has been read from the editor. It runs even without a pasteboard,
    // when nothing was written.
    if (m_dismiss)
        m_dismiss();
}

void IntelligenceResultPopover::reset()
{
    // Setting the text this way also clears the undo history, so the discarded edits cannot be
    // brought back by undo.
    m_editor->setPlainText(m_result.text);
    // Takes the focus back from the reset stop, so typing can go on at once.
    m_editor->setFocus(Qt::OtherFocusReason);
}

void IntelligenceResultPopover::setEditing(bool editing)
{
    // Showing, focusing and hiding may report the same state in turn; the binding is assigned only
    // when the value changes.
    if (m_isEditing.value() != editing)
        m_isEditing.assign(editing);
}

void IntelligenceResultPopover::layoutEditor()
{
    const double scale = DesignScale::of(*this);
    const auto pixels = [scale](const QRectF& rect) { return QRectF(rect.topLeft() * scale, rect.size() * scale).toRect(); };
    // The insets of 12 and 10 leave a border of the painted box around the text, and messageRect
    // counts on the same amounts.
    const QRectF inner = (m_result.isError ? messageRect() : editorRect()).adjusted(12, 10, -12, -10);
    m_editor->setGeometry(pixels(inner));
    // The editor is a child widget that DesignPainter does not scale, so the scale goes into its
    // font size.
    m_editor->setFont(SystemFont(12.6 * scale).qfont());
    // The stops lie over what is painted for them, in the order they were made.
    const QList<QRectF> frames = m_result.isError ? QList { errorCloseButtonRect(), closeButtonRect() }
                                                  : QList { resetButtonRect(), copyButtonRect(), closeButtonRect() };
    // Stops and frames are paired by index, and the loop ends with the shorter list.
    for (qsizetype i = 0; i < m_stops.size() && i < frames.size(); ++i)
        m_stops[i]->setGeometry(pixels(frames[i]));
}

void IntelligenceResultPopover::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = colorSchemeOf(*this);
    const bool dark = scheme == ColorScheme::dark;
    const QColor primary = SystemColors::color(SystemColor::label, scheme);
    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, scheme);
    const QColor controlBackground = SystemColors::color(SystemColor::controlBackground, scheme);
    DesignPainter painter(this);

    // Header: the symbol on its tinted circle, title and hint, the close button.
    const QRectF header = headerRect();
    const QRectF badge(header.left(), header.center().y() - 15, 30, 30);
    const QColor accent = m_result.isError ? SystemColors::color(SystemColor::orange, scheme) : aiAccent();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, dark ? 0.2 : 0.12));
    painter.drawEllipse(badge);
    SymbolIcons::paint(painter, badge, m_result.isError ? QStringLiteral("exclamationmark") : QStringLiteral("apple.intelligence"),
        17, accent);
    static const SystemFont titleFont(15.5, FontWeight::bold);
    static const SystemFont hintFont(12, FontWeight::medium);
    const double textLeft = badge.right() + 10;
    // The title and hint stop 10 short of the close button.
    const double textWidth = closeButtonRect().left() - 10 - textLeft;
    // Centres the title, a gap of 2 and the hint as one block on the header's middle line.
    const double textTop = header.center().y() - (titleFont.lineHeight() + 2 + hintFont.lineHeight()) / 2;
    painter.setPen(primary);
    titleFont.drawLine(painter, QRectF(textLeft, textTop, textWidth, titleFont.lineHeight()), Qt::AlignLeft | Qt::AlignTop,
        m_result.title);
    painter.setPen(secondary);
    hintFont.drawLine(painter, QRectF(textLeft, textTop + titleFont.lineHeight() + 2, textWidth, hintFont.lineHeight()),
        Qt::AlignLeft | Qt::AlignTop,
        m_result.isError ? QStringLiteral("The action did not finish.") : QStringLiteral("Review and edit before saving."));
    const QRectF close = closeButtonRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(controlBackground, dark ? 0.5 : 0.86));
    painter.drawEllipse(close);
    SymbolIcons::paint(painter, close, QStringLiteral("xmark"), 11, secondary);

    // The header above is common to both forms; only what lies below it differs.
    if (m_result.isError)
        paintErrorForm(painter, scheme);
    else
        paintAnswerForm(painter, scheme);
}

void IntelligenceResultPopover::paintErrorForm(QPainter& painter, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QColor primary = SystemColors::color(SystemColor::label, scheme);
    paintTextBox(painter, messageRect(), scheme);

    // "Close": a plain capsule, for there is nothing to keep.
    const QRectF button = errorCloseButtonRect();
    QPainterPath capsule;
    // A radius of half the height turns the ends into half circles.
    capsule.addRoundedRect(button, button.height() / 2, button.height() / 2);
    painter.fillPath(capsule, withOpacity(primary, dark ? 0.16 : 0.08));
    painter.setPen(primary);
    copyFont().drawLine(painter, button, Qt::AlignCenter, QStringLiteral("Close"));
}

void IntelligenceResultPopover::paintAnswerForm(QPainter& painter, ColorScheme scheme)
{
    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, scheme);

    // The editor's row and its backing.
    const QRectF row = editRowRect();
    const double pencil = SymbolIcons::glyphSide(11);
    SymbolIcons::paint(painter, QRectF(row.left(), row.center().y() - pencil / 2, pencil, pencil), QStringLiteral("pencil"), 11,
        secondary);
    static const SystemFont editFont(11.5, FontWeight::semibold);
    painter.setPen(secondary);
    editFont.drawLine(painter, QRectF(row.left() + pencil + 8, row.top(), 200, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Edit answer"));
    // Still drawn with the secondary pen set for the row's title. The rectangle is the one that
    // mouseReleaseEvent tests.
    resetFont().drawLine(painter, resetButtonRect(), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Reset"));
    paintTextBox(painter, editorRect(), scheme);

    // The copy button: a blue capsule with white label.
    const QRectF copy = copyButtonRect();
    QPainterPath capsule;
    capsule.addRoundedRect(copy, copy.height() / 2, copy.height() / 2);
    painter.fillPath(capsule, SystemColors::color(SystemColor::blue, scheme));
    const double glyph = SymbolIcons::glyphSide(12);
    SymbolIcons::paint(painter, QRectF(copy.left() + 14, copy.center().y() - glyph / 2, glyph, glyph), QStringLiteral("doc.on.doc"),
        12, Qt::white);
    painter.setPen(Qt::white);
    // The rectangle runs past the capsule's right edge, but the label is left-aligned and
    // copyButtonRect has left room for its text.
    copyFont().drawLine(painter, QRectF(copy.left() + 14 + glyph + 7, copy.top(), copy.width(), copy.height()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Copy Edited Text"));
}

void IntelligenceResultPopover::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The rectangles are in design units, so the pointer position is converted before any of them
    // is tested.
    const QPointF at = DesignScale::toDesign(*this, event->position());
    // The round button is tested by its bounding square, so its corners respond as well.
    if (closeButtonRect().contains(at) || (m_result.isError && errorCloseButtonRect().contains(at))) {
        if (m_dismiss)
            m_dismiss();
    } else if (m_result.isError) {
        // The reset and copy rectangles exist whatever the form; stopping here keeps them from
        // answering where the error form paints no such buttons.
        return;
    } else if (resetButtonRect().contains(at)) {
        reset();
    } else if (copyButtonRect().contains(at)) {
        copyEditedText();
    }
}

void IntelligenceResultPopover::keyPressEvent(QKeyEvent* event)
{
    // Return is the copy button's; the editor keeps its own Return for new lines.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // In the error form this only closes, as copyEditedText checks for that itself.
        copyEditedText();
        return;
    }
    // Without a callback the key is not consumed and goes on to the base class.
    if (event->key() == Qt::Key_Escape && m_dismiss) {
        m_dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IntelligenceResultPopover::resizeEvent(QResizeEvent* event)
{
    layoutEditor();
    QWidget::resizeEvent(event);
}

void IntelligenceResultPopover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setEditing(true);
    // Focus is given on the next turn of the event loop, after the show has been handled. The
    // editor is the timer's context, so nothing runs if it is destroyed before then.
    QTimer::singleShot(0, m_editor, [editor = m_editor] { editor->setFocus(Qt::OtherFocusReason); });
}

void IntelligenceResultPopover::hideEvent(QHideEvent* event)
{
    // eventFilter ignores a loss of focus once the popover is no longer visible, so the end of
    // editing is reported here.
    setEditing(false);
    QWidget::hideEvent(event);
}

bool IntelligenceResultPopover::event(QEvent* event)
{
    const bool answered = answerToolTip(*this, event, [this](QPoint widgetPoint) {
        const QPointF at = DesignScale::toDesign(*this, widgetPoint);
        if (closeButtonRect().contains(at))
            return QStringLiteral("Close");
        // Reset is painted only in the answer form, so the error form offers no tip at that place.
        if (!m_result.isError && resetButtonRect().contains(at))
            return QStringLiteral("Restore the original AI answer");
        return QString();
    });
    if (answered)
        return true;
    if (event->type() == DesignScale::changeEvent()) {
        // The geometry of the editor and stops and the editor's font are held in pixels, so a new
        // scale needs a fresh layout as well as a new size hint.
        layoutEditor();
        updateGeometry();
    }
    return QWidget::event(event);
}

bool IntelligenceResultPopover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        // Focus moving to one of the stops ends editing, and focus coming back starts it again.
        if (event->type() == QEvent::FocusIn)
            setEditing(true);
        else if (event->type() == QEvent::FocusOut && isVisible())
            setEditing(false);
    }
    // The event is only observed, not consumed, so the editor still handles its own focus changes.
    return QWidget::eventFilter(watched, event);
}

} // namespace vorlen
