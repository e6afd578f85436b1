/*
 * Assembles a clip's preview as a list of parts and keeps it readable by keyboard and screen
 * reader. The constructor runs build, which asks m_controller for the body and has one branch fill
 * m_parts and set m_height; layoutParts then places the child widgets. Frames stay in design
 * units: paintEvent hands them to the painted parts, while layoutParts multiplies them by the
 * current scale for the widgets, and runs again when the scale or the palette changes. The
 * spoken-text and caret methods read what build left behind, m_textView, m_bodyWidget and
 * m_codeRowStarts, so they depend on it having run. Key presses pass through eventFilter, which
 * shares them between the text view and the window given to shareKeysWith.
 */
#include "cards/ClipPreviewPopoverView.h"

#include "cards/ArtworkTone.h"
#include "cards/ClipCardFooter.h"
#include "cards/ClipCardLayout.h"
#include "cards/ClipCardPresentation.h"
#include "cards/ClipCardTexts.h"
#include "cards/CodeListView.h"
#include "ui/controls/PopoverHost.h"
#include "ui/look/BlurEffects.h"
#include "model/ClipItem.h"
#include "model/ColorHelpers.h"
#include "ui/look/DesignScale.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vorlen {


namespace {

// With the padding of 12 these two place a body's top at 12 + 18 + 10 = 40.
constexpr double headerHeight = 18;
constexpr double stackSpacing = 10;


// Filling, outlining and clipping go through this one shape, so a picture's rounded corners fall
// exactly on the panel's edge.
QPainterPath panelShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, 10, 10);
    return path;
}

// For bodies that lay down their own fill: called after the content, so the line stays visible on
// top of it.
void outlinePanel(QPainter& painter, const QRectF& rect, ColorScheme scheme)
{
    ClipPreviewPopoverView::paintPanel(painter, rect, scheme, false);
}

// The picture at the device pixels `target` covers, scaled once and kept in
// `kept`: a photo of many megapixels is not resampled on every paint.
const QImage& scaledForTarget(const QImage& image, const QRectF& target, const QPainter& painter, QImage& kept)
{
    // The size is counted in device pixels: a 420 by 280 target at a scale of 2 asks for 840 by
    // 560.
    const double scale = BlurEffects::deviceScale(painter);
    const QSize pixels = (target.size() * scale).toSize();
    // A target at least as wide as the source gets the source itself, and drawImage does the
    // enlarging. The result refers to either `image` or `kept`, so both must outlive the draw.
    if (pixels.isEmpty() || pixels.width() >= image.width())
        return image;
    // The size is the whole cache key. One `kept` must therefore serve one image, or a second
    // picture of equal size would be drawn as the first.
    if (kept.size() != pixels)
        kept = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return kept;
}

// Where a piece of `text` from `from` ends: after a line break near
// `length` where there is one, and never inside a surrogate pair.
qsizetype pieceEnd(const QString& text, qsizetype from, qsizetype length)
{
    // This return also keeps the index below in range: past it, from + length is a valid position
    // in `text`.
    if (from + length >= text.size())
        return text.size();
    // The search runs backwards from the wanted end, and a break counts only in the second half of
    // the piece. From 0 with a length of 100, a break at 80 ends the piece at 81; one at 50 or
    // before, or none (-1), leaves it at 100.
    const qsizetype newline = text.lastIndexOf(QLatin1Char('\n'), from + length);
    qsizetype end = newline > from + length / 2 ? newline + 1 : from + length;
    // A piece ending on a high surrogate takes its partner as well, one unit over the length.
    // Split, the two halves would be inserted as separate broken characters.
    if (text.at(end - 1).isHighSurrogate())
        ++end;
    return end;
}

// Inserts one piece and queues the next with a zero timer, until `end` reaches the size. The
// pending calls share one string through the shared pointer, so the text is not copied for each
// turn.
void appendText(QPointer<QPlainTextEdit> view, std::shared_ptr<const QString> text, qsizetype from)
{
    if (!view)
        return;
    const qsizetype end = pieceEnd(*text, from, 512 * 1024);
    // A cursor made on the document can insert although the view is read-only, which holds back
    // just the user's edits, and it does not go through the caret the reader is using.
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text->mid(from, end - from));
    if (end < text->size())
        QTimer::singleShot(0, view, [view, text, end] { appendText(view, text, end); });
}

// A clip may hold tens of megabytes of text: the popover opens with its
// first part and takes the rest in pieces, one per turn of the event loop,
// so it shows at once and stays responsive while the rest arrives. A view
// that goes meanwhile drops the pieces still to come.
void loadText(QPlainTextEdit* view, const QString& text)
{
    // Without line breaks, 1,048,576 characters arrive as 131,072 here, then 524,288, then the
    // remaining 393,216.
    const qsizetype first = pieceEnd(text, 0, 128 * 1024);
    view->setPlainText(text.left(first));
    if (first == text.size())
        return;
    auto whole = std::make_shared<const QString>(text);
    // The view is also the timer's context object, so a queued call is dropped when the view is
    // destroyed.
    QTimer::singleShot(0, view, [view = QPointer<QPlainTextEdit>(view), whole, first] { appendText(view, whole, first); });
}

} // namespace

// A code body hands over its rows joined as shown, the same text that m_codeRowStarts indexes, so
// a reader's offsets agree with spokenCharacterRect. For other bodies the argument is an empty
// string.
QString ClipPreviewPopoverView::spokenText() const
{
    return m_controller.spokenText(m_codeRowStarts.empty() ? QString() : m_codeText);
}

// Tries the code rows first, then the text view, and answers with the whole preview's frame for
// the rest. Results are in global screen coordinates.
QRect ClipPreviewPopoverView::spokenCharacterRect(int offset) const
{
    const QRect whole(mapToGlobal(QPoint(0, 0)), size());
    if (auto* code = qobject_cast<CodeListView*>(m_bodyWidget); code && !m_codeRowStarts.empty()) {
        // The first row starting after the offset is found, and the one before it holds the
        // character. With starts 0, 6 and 10, offset 7 stops at 10 and gives row 1, column 1.
        // Raising a negative offset to 0 keeps the row from becoming -1, since the first start is
        // 0.
        const auto next = std::upper_bound(m_codeRowStarts.begin(), m_codeRowStarts.end(), std::max(offset, 0));
        const qsizetype row = std::distance(m_codeRowStarts.begin(), next) - 1;
        return code->characterRect(row, offset - m_codeRowStarts[std::size_t(row)]);
    }
    if (m_controller.body() != ClipPreviewBody::text || !m_textView)
        return whole;
    QPlainTextEdit* view = m_textView;
    const QRect shown = view->viewport()->rect();
    const int lineHeight = view->fontMetrics().height();
    const auto onScreen = [view](const QRect& rect) { return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size()); };
    const QRect above = onScreen(QRect(shown.left(), shown.top() - lineHeight, 1, lineHeight));
    const QRect below = onScreen(QRect(shown.left(), shown.bottom() + 1, 1, lineHeight));
    const QTextDocument* document = view->document();
    // The text arrives in pieces; what has not come yet lies below.
    if (offset < 0 || offset >= document->characterCount())
        return offset < 0 ? above : below;
    // The blocks in view bound the work: one outside them is placed beside
    // the view without laying out every block between.
    const QTextBlock block = document->findBlock(offset);
    // Blocks are compared by number, which needs no geometry for the offset's own block. A long
    // paragraph partly in view passes both tests and is measured below, even if the wanted line
    // itself is scrolled out.
    if (block.blockNumber() < view->cursorForPosition(shown.topLeft()).blockNumber())
        return above;
    if (block.blockNumber() > view->cursorForPosition(shown.bottomLeft()).blockNumber())
        return below;
    QTextCursor cursor(view->document());
    cursor.setPosition(offset);
    const QRect caret = view->cursorRect(cursor);
    const QChar character = document->characterAt(offset);
    // A line break or another unprintable character has no width of its own, so it gets one pixel
    // instead of an empty rectangle.
    const int advance = std::max(1, character.isPrint() ? view->fontMetrics().horizontalAdvance(character) : 1);
    return onScreen(QRect(caret.left(), caret.top(), advance, caret.height()));
}

// Returns the wrapped line as start and end positions in the document, the end being exclusive.
std::optional<TextSegment> ClipPreviewPopoverView::spokenLineAt(int offset) const
{
    if (m_controller.body() != ClipPreviewBody::text || !m_textView)
        return std::nullopt;
    const QTextDocument* document = m_textView->document();
    // The document ends with a separator of its own, past the text.
    const int length = document->characterCount() - 1;
    // For "ab", a line break and "cd", the character count is 6 and the length 5, so offsets 0 to
    // 4 have a line. Text still to be loaded is past the length and has none yet.
    if (offset < 0 || offset >= length)
        return std::nullopt;
    const QTextBlock block = document->findBlock(offset);
    // A line runs up to the next one's start, its line break included.
    const int blockEnd = std::min(block.position() + block.length(), length);
    // Layout positions count from the block's start, hence the subtraction here and the addition
    // further down.
    const QTextLayout* layout = block.layout();
    const QTextLine line = layout && layout->lineCount() > 0 ? layout->lineForTextPosition(offset - block.position()) : QTextLine();
    // A block not laid out yet has no lines to ask, so the whole paragraph stands in for the line.
    if (!line.isValid())
        return TextSegment { block.position(), blockEnd };
    const int start = block.position() + line.textStart();
    // In a block at 100, a second line starting at 40 with 35 characters spans 140 to 175. If it
    // is the block's last line, it runs to blockEnd instead, which takes in the line break.
    const bool lastOfBlock = line.lineNumber() == layout->lineCount() - 1;
    return TextSegment { start, lastOfBlock ? blockEnd : start + line.textLength() };
}

// hasCaretText checks m_textView too, so the pointer is set wherever it is followed.
int ClipPreviewPopoverView::caretPosition() const
{
    return hasCaretText() ? m_textView->textCursor().position() : 0;
}

void ClipPreviewPopoverView::setCaretPosition(int position)
{
    if (!hasCaretText())
        return;
    QTextCursor cursor(m_textView->document());
    // The count includes the document's closing separator, so the last valid position is one less:
    // 5 characters allow 0 to 5. While pieces are still arriving, a later position lands at the
    // end of what is there. The new cursor carries no selection, so an existing one is dropped.
    cursor.setPosition(std::clamp(position, 0, m_textView->document()->characterCount() - 1));
    m_textView->setTextCursor(cursor);
}

// Call this after construction, when m_textView exists. Null detaches from the current window, and
// a body without a caret remembers the window but does not listen to it.
void ClipPreviewPopoverView::shareKeysWith(QWidget* window)
{
    // Without this the former window would go on sending its key presses through eventFilter.
    if (m_keysWindow)
        m_keysWindow->removeEventFilter(this);
    m_keysWindow = window;
    if (m_keysWindow && hasCaretText())
        m_keysWindow->installEventFilter(this);
}

void ClipPreviewPopoverView::takeKeyboard()
{
    if (!hasCaretText())
        return;
    // Focus is set inside the popover first, so the text is what receives keys once the host has
    // taken the keyboard. Under a parent that is not a PopoverHost, setting the focus is all that
    // happens.
    m_textView->setFocus(Qt::OtherFocusReason);
    if (auto* popover = qobject_cast<PopoverHost*>(parentWidget()))
        popover->takeKeyboard();
}

// hasFocus asks about the application's focus, so being merely the focus widget of a window
// without the keyboard does not count.
bool ClipPreviewPopoverView::textHasKeyboard() const
{
    return hasCaretText() && m_textView->hasFocus();
}

// Watches two objects: the shared window, for the key that enters the text, and the text view, for
// keys that belong to the window. Returning true stops the event, false lets its receiver handle
// it.
bool ClipPreviewPopoverView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_keysWindow || !hasCaretText())
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == m_keysWindow) {
        // The window or its root view holds the keyboard; a key that a
        // control (a button reached by Tab) leaves alone comes up to the
        // window too, but is that control's.
        const QWidget* focused = m_keysWindow->focusWidget();
        // The test is for the Tab bit, which StrongFocus includes. A widget that takes focus by
        // click alone does not count as a control here.
        const bool controlHasKeyboard = focused && (focused->focusPolicy() & Qt::TabFocus);
        // For every route but enterText the window keeps its key and acts on it as usual.
        if (m_controller.windowKey(key->key(), key->modifiers(), controlHasKeyboard, isVisible())
            != ClipPreviewController::KeyRoute::enterText)
            return false;
        // The key that enters the text is used up by doing so: it neither moves the window's
        // selection nor reaches the text.
        takeKeyboard();
        return true;
    }
    // Caret keys go on to the text view itself; the others are redirected to the window below.
    if (watched != m_textView || ClipPreviewController::textKey(*key) == ClipPreviewController::KeyRoute::caret)
        return false;
    // A copy, since the receiver's filters may keep the event they are given.
    QKeyEvent passed(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
        key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
    // The window carries this filter too, so the copy comes back through the branch above before
    // the window sees it. Returning true afterwards keeps the original from being handled a second
    // time by the text or its parents.
    QCoreApplication::sendEvent(m_keysWindow, &passed);
    return true;
}

void ClipPreviewPopoverView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_controller.takesReaderFocusOnShow())
        return;
    // Opened, the preview is what the keys act on (Space and Escape close
    // it): a screen reader moves there and reads it.
    if (isAccessibilityListening()) {
        // These events tell the reader that the preview has the focus without calling setFocus, so
        // the keyboard stays where it was. `focused` names the state that changed; the focus event
        // then moves the reader.
        QAccessible::State focused;
        focused.focused = true;
        QAccessibleStateChangeEvent taken(this, focused);
        QAccessible::updateAccessibility(&taken);
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

QColor ClipPreviewPopoverView::panelColor(ColorScheme scheme)
{
    return SystemColors::color(isDark(scheme) ? SystemColor::controlBackground : SystemColor::textBackground, scheme);
}

void ClipPreviewPopoverView::paintPanel(QPainter& painter, const QRectF& rect, ColorScheme scheme, bool filled)
{
    const QPainterPath shape = panelShape(rect);
    if (filled)
        painter.fillPath(shape, panelColor(scheme));
    painter.strokePath(shape, QPen(withOpacity(SystemColors::color(SystemColor::label, scheme), 0.08), 1));
}

ClipPreviewPopoverView::ClipPreviewPopoverView(const CardInputs& inputs, const ClipCardServices& services, QWidget* parent)
    : QWidget(parent)
    , m_controller(inputs)
{
    // The popover's name to a reader, as the keyboard goes into it.
    setAccessibleName(QStringLiteral("Preview"));
    // The order matters: layoutParts works on the parts and the text view that build creates.
    build(services);
    layoutParts();
}

ClipPreviewPopoverView::~ClipPreviewPopoverView() = default;

// Adds the header, then exactly one body. A body has to set m_height, which starts at 0 and which
// sizeHint uses as it stands.
void ClipPreviewPopoverView::build(const ClipCardServices& services)
{
    // Without a clip or a presentation there is an empty popover 24 high. m_textView stays null
    // then, which keeps layoutParts from following the missing presentation.
    if (!inputs().clip || !inputs().presentation) {
        m_height = 2 * padding;
        return;
    }
        const ClipCardTexts texts(*inputs().clip, *inputs().presentation, inputs().categories);

    // Header: the symbol and the card's title, 8 apart, centred on one line.
    const QString symbol = clipPreviewHeaderSymbol(inputs());
    const QString title = texts.cardTitle();
    // The closure runs at each paint, long after build has returned, so the texts are captured by
    // value. The colour scheme is looked up inside it, so a change of scheme needs a repaint and
    // no rebuild.
    addPainted(QRectF(padding, padding, columnWidth, headerHeight), [symbol, title, this](QPainter& painter, const QRectF& row) {
        const ColorScheme scheme = colorSchemeOf(*this);
        static const SystemFont font(13, FontWeight::semibold);
        const double side = SymbolIcons::glyphSide(13);
        SymbolIcons::paint(painter, QRectF(row.left(), row.center().y() - side / 2, side, side), symbol, 13,
            SystemColors::color(SystemColor::secondaryLabel, scheme));
        painter.setPen(SystemColors::color(SystemColor::label, scheme));
        font.drawLine(painter, row.adjusted(side + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    });
    // This comes to 40, so a body filling `area` ends at 320 and the popover is 332 high.
    const double top = padding + headerHeight + stackSpacing;
    const QRectF area(padding, top, columnWidth, 280);

    switch (m_controller.body()) {
    case ClipPreviewBody::map: {
        // The coordinate here and the file URL of the video case are followed unchecked: the
        // controller may choose those bodies only when the values are set.
        const ClipCardPresentation& p = *inputs().presentation;
        buildMap(services.mapTiles, top, p.mapPreviewCoordinate->latitude, p.mapPreviewCoordinate->longitude, p.previewText);
        break;
    }
    case ClipPreviewBody::link:
        buildLink(top);
        break;
    case ClipPreviewBody::video:
        buildVideo(*previewFileURL(inputs()), top, inputs().presentation->fileDisplayName, filePathText(inputs()));
        break;
    case ClipPreviewBody::file:
        buildFile(top, services);
        break;
    case ClipPreviewBody::code:
        buildCode(top);
        break;
    case ClipPreviewBody::picture: {
        const QImage thumbnail = inputs().thumbnail;
        // Shared, because copies of a std::function copy what it captured; this way they use one
        // scaled picture, and the const closure can still write to it.
        auto shown = std::make_shared<QImage>();
        addPainted(area, [thumbnail, shown, this](QPainter& painter, const QRectF& frame) {
            const ColorScheme scheme = colorSchemeOf(*this);
            paintPanel(painter, frame, scheme);
            painter.save();
            // The clip trims the picture to the rounded corners. Where the fitted picture is
            // smaller than the frame, the panel painted before shows around it.
            painter.setClipPath(panelShape(frame));
            const QRectF target = ClipCardLayout::fitted(thumbnail.deviceIndependentSize(), frame);
            painter.drawImage(target, scaledForTarget(thumbnail, target, painter, *shown));
            painter.restore();
        });
        m_height = area.bottom() + padding;
        break;
    }
    case ClipPreviewBody::color: {
        const ClipCardPresentation& p = *inputs().presentation;
        const std::optional<QColor> color = p.previewColor;
        // The colour's own hex text comes first and the presentation's label is the fallback. With
        // neither, the swatch is painted without a capsule.
        std::optional<QString> label = color ? hexString(*color) : std::nullopt;
        if (!label)
            label = p.colorLabel;
        addPainted(area, [color, label, this](QPainter& painter, const QRectF& frame) {
            const ColorScheme scheme = colorSchemeOf(*this);
            // A missing colour is painted as pink, and colorSwatchIsLight still receives the empty
            // value to decide the capsule's contrast.
            painter.fillPath(panelShape(frame), color.value_or(SystemColors::color(SystemColor::pink, scheme)));
            outlinePanel(painter, frame, scheme);
            if (!label)
                return;
            static const SystemFont font(16, FontWeight::semibold);
            const bool light = colorSwatchIsLight(color, scheme);
            const QSizeF size(font.width(*label) + 24, font.lineHeight() + 14);
            const QRectF capsule(QPointF(frame.left() + 14, frame.bottom() - 14 - size.height()), size);
            QPainterPath shape;
            shape.addRoundedRect(capsule, size.height() / 2, size.height() / 2);
            painter.fillPath(shape, light ? QColor(255, 255, 255, 184) : QColor(0, 0, 0, 107));
            painter.setPen(light ? QColor(0, 0, 0, 214) : QColor(255, 255, 255, 240));
            font.drawLine(painter, capsule, Qt::AlignCenter, *label);
        });
        m_height = area.bottom() + padding;
        break;
    }
    case ClipPreviewBody::text:
        buildText(top);
        break;
    }
}

// Stacks the picture or a globe over one or two labels. The height follows from what the labels
// really take, so a link without a detail gets a shorter popover.
void ClipPreviewPopoverView::buildLink(double top)
{
    const ClipCardTexts texts(*inputs().clip, *inputs().presentation, inputs().categories);
    const QImage thumbnail = inputs().thumbnail;
    // A picture fills the frame when its host is known for square artwork or its tone is unknown;
    // otherwise it is fitted whole. The null test comes first, so no tone is asked of a missing
    // picture.
    const bool fills = !thumbnail.isNull()
        && (isSquareArtworkHost(inputs().presentation->resolvedLinkURL)
            || ArtworkToneCache::tone(thumbnail, *inputs().clip) == ArtworkTone::unknown);
    const QRectF picture(padding, top, columnWidth, 220);
    auto shown = std::make_shared<QImage>();
    addPainted(picture, [thumbnail, fills, shown, this](QPainter& painter, const QRectF& frame) {
        const ColorScheme scheme = colorSchemeOf(*this);
        const QPainterPath shape = panelShape(frame);
        painter.fillPath(shape, isDark(scheme) ? SystemColors::color(SystemColor::controlBackground, scheme) : QColor(Qt::white));
        painter.save();
        painter.setClipPath(shape);
        if (thumbnail.isNull()) {
            const double side = SymbolIcons::glyphSide(46);
            SymbolIcons::paint(painter, QRectF(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                QStringLiteral("globe"), 46, SystemColors::color(SystemColor::secondaryLabel, scheme));
        } else {
            // Anchored to the top: a tall page image shows its head.
            QRectF target = fills ? ClipCardLayout::filling(thumbnail.deviceIndependentSize(), frame)
                                  : ClipCardLayout::fitted(thumbnail.deviceIndependentSize(), frame);
            // A filling picture is moved only when it overflows downwards; one that overflows
            // sideways keeps the place it was given.
            if (fills && target.height() > frame.height())
                target.moveTop(frame.top());
            else if (!fills)
                target.moveTop(frame.top());
            painter.drawImage(target, scaledForTarget(thumbnail, target, painter, *shown));
        }
        painter.restore();
        outlinePanel(painter, frame, scheme);
    });
    // The picture ends at 260, so the text begins at 270. From here y moves on by each label's
    // returned height, with 5 more after the detail line.
    double y = picture.bottom() + stackSpacing;
    const QPointF textLeft(padding + 2, 0);
    const double textWidth = columnWidth - 4;
    if (const std::optional<QString> detail = texts.linkFooterDetail())
        y += addLabel(*detail, QPointF(textLeft.x(), y), textWidth, 14, int(FontWeight::semibold), false, 2) + 5;
    y += addLabel(texts.linkSecondaryText(), QPointF(textLeft.x(), y), textWidth, 12, int(FontWeight::medium), true, 1);
    m_height = y + padding;
}

// Lays out an icon with name and path beside it and, for several files, a scrolling list of paths
// below. The labels are made before the row because the row's height depends on theirs.
void ClipPreviewPopoverView::buildFile(double top, const ClipCardServices& services)
{
    const ClipCardPresentation& p = *inputs().presentation;
    const QImage thumbnail = inputs().thumbnail;
    constexpr double rowPadding = 14;
    constexpr double icon = 86;
    // This gives 12 + 14 + 86 + 14 = 126, which leaves 12 + 420 - 14 - 126 = 292 for the texts.
    const double textLeft = padding + rowPadding + icon + 14;
    const double textWidth = padding + columnWidth - rowPadding - textLeft;
    // A copy of several files lists them all under the row, which names the first one's folder.
    const QList<QUrl> files = p.fileCount > 1 && services.fileURLs ? services.fileURLs(*inputs().clip) : QList<QUrl>();
    // For a first file /a/b/c.txt this shows /a/b. With fewer than two URLs, or no fileURLs
    // service, the ordinary path text is used and no list follows.
    const QString pathText = files.size() > 1 ? QFileInfo(files.first().path()).path() : filePathText(inputs());
    // The texts first, so the row can take their height.
    double textHeight = 0;
    // Both labels start at a y of 0, since their place is unknown until the row has been measured.
    const double nameHeight = addLabel(p.fileDisplayName, QPointF(textLeft, 0), textWidth, 14, int(FontWeight::semibold), false, 2);
    const double pathHeight = addLabel(pathText, QPointF(textLeft, 0), textWidth, 12, int(FontWeight::medium), true, 3);
    textHeight = nameHeight + 6 + pathHeight;
    // The icon sets the minimum: 86 + 28 = 114. Taller texts stretch the row.
    const double rowHeight = std::max(icon, textHeight) + 2 * rowPadding;
    const QRectF row(padding, top, columnWidth, rowHeight);
    // Centre the text column on the row.
    const double textTop = row.center().y() - textHeight / 2;
    // The two labels just added are the last two parts, so no part may be added between those
    // calls and this line.
    Part& name = m_parts[m_parts.size() - 2];
    Part& path = m_parts[m_parts.size() - 1];
    name.frame.moveTop(textTop);
    path.frame.moveTop(textTop + nameHeight + 6);
    // The panel goes under the labels.
    const QRectF iconFrame(row.left() + rowPadding, row.center().y() - icon / 2, icon, icon);
    // Inserting can move the vector's elements, after which `name` and `path` are dangling; their
    // frames are settled before this and they must not be used later.
    m_parts.insert(m_parts.end() - 2, Part { row, [thumbnail, iconFrame, this](QPainter& painter, const QRectF& frame) {
        const ColorScheme scheme = colorSchemeOf(*this);
        paintPanel(painter, frame, scheme);
        const QColor shadow(0, 0, 0, isDark(scheme) ? 82 : 20);
        if (!thumbnail.isNull()) {
            const QRectF target = ClipCardLayout::fitted(thumbnail.deviceIndependentSize(), iconFrame);
            BlurEffects::drawImageShadow(painter, target, thumbnail, shadow, 5, QPointF(0, 2));
            painter.drawImage(target, thumbnail);
        } else {
            const QRectF inset = iconFrame.adjusted(icon * 0.12, icon * 0.12, -icon * 0.12, -icon * 0.12);
            SymbolIcons::paint(painter, inset, QStringLiteral("doc"), SystemColors::color(SystemColor::secondaryLabel, scheme));
        }
    } });
    m_height = row.bottom() + padding;
    if (files.size() < 2)
        return;

    QStringList paths;
    for (const QUrl& file : files)
        paths.append(file.isLocalFile() ? file.toLocalFile() : file.toString(QUrl::PreferLocalFile));
    // Eight paths show at once; more scroll.
    constexpr double pathLineHeight = 18;
    // Two paths give 2 * 18 + 24 = 60, and ten give 8 * 18 + 24 = 168.
    const QRectF list(padding, row.bottom() + stackSpacing, columnWidth,
        std::min<qsizetype>(paths.size(), 8) * pathLineHeight + 24);
    addPainted(list, [this](QPainter& painter, const QRectF& frame) { paintPanel(painter, frame, colorSchemeOf(*this)); });
    QPlainTextEdit* view = makeTextView();
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setVerticalScrollBarPolicy(paths.size() > 8 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view->setPlainText(paths.join(u'\n'));
    addWidget(view, list.adjusted(12, 12, -2, -2));
    // Storing the list here lets layoutParts style it like a text body. Unlike in buildText, no
    // event filter is installed, so its keys are not passed to the window.
    m_textView = view;
    m_bodyWidget = view;
    m_height = list.bottom() + padding;
}

// Records the rows for the reader along with the list. m_textView stays null, so the caret methods
// do nothing for code.
void ClipPreviewPopoverView::buildCode(double top)
{
    const QRectF area(padding, top, columnWidth, 280);
    addPainted(area, [this](QPainter& painter, const QRectF& frame) { paintPanel(painter, frame, colorSchemeOf(*this)); });
    auto* list = new CodeListView(CodeHighlighter::codePreviewRows(inputs().presentation->previewText), this);
    // A reader reviews the rows as they show: tabs as spaces, a long line
    // in the pieces it wraps into.
    QStringList rows;
    int start = 0;
    for (const CodePreviewRow& row : list->rows()) {
        m_codeRowStarts.push_back(start);
        // The extra 1 stands for the line break that join puts between rows, and the two must stay
        // in step. A first row of 6 characters makes the second begin at 7.
        start += int(row.text.size()) + 1;
        rows.append(row.text);
    }
    m_codeText = rows.join(u'\n');
    // One unit in on each side, so the list does not cover the panel's outline.
    addWidget(list, area.adjusted(1, 1, -1, -1));
    m_bodyWidget = list;
    m_height = area.bottom() + padding;
}

void ClipPreviewPopoverView::buildText(double top)
{
    const QString text = previewBodyText(inputs());
    // layoutParts repeats this test when it sets the font; the two must agree, or the box is
    // measured for a different font than the one shown.
    const bool monospaced = inputs().presentation->isCodePreview || inputs().presentation->isPathPreview;
    const QRectF area(padding, top, columnWidth, textBoxHeight(text, monospaced));
    addPainted(area, [this](QPainter& painter, const QRectF& frame) { paintPanel(painter, frame, colorSchemeOf(*this)); });
    QPlainTextEdit* view = makeTextView();
    m_textView = view;
    m_bodyWidget = view;
    view->setAccessibleName(QStringLiteral("Preview of ")
        + ClipCardTexts(*inputs().clip, *inputs().presentation, inputs().categories).cardTitle());
    view->setFocusPolicy(Qt::StrongFocus);
    // Key presses of the text reach eventFilter through this; without it the window's keys would
    // stop working once the text has the keyboard.
    view->installEventFilter(this);
    // The bar shows only when there is more text than the box holds.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The first piece is set at once, so the view has content before it is shown, while the box
    // was measured from the whole text.
    loadText(view, text);
    addWidget(view, area.adjusted(12, 12, -2, -2));
    m_height = area.bottom() + padding;
}

// Works in design units at a scale of 1, without a view, so the box is known before the editor
// exists.
double ClipPreviewPopoverView::textBoxHeight(const QString& text, bool monospaced)
{
    constexpr double most = 280;
    // Longer texts fill the box whatever their lines: they are not measured.
    if (text.size() > 4000)
        return most;
    const SystemFont font(monospaced ? 12 : 13, FontWeight::regular, monospaced ? FontDesign::monospaced : FontDesign::standard);
    // The editor's lines are a font's line spacing apart; the text runs
    // from 12 in from the box's left to the scroll bar's room at its right.
    const double lineStep = QFontMetricsF(font.qfont()).lineSpacing();
    // The usable width is 402, and an empty text still counts as one line. At a line step of 16,
    // three lines give 12 + 48 + 12 + 1 = 73, while seventeen would give 297 and are held at 280.
    const int lines = std::max(1, font.lineCount(text, columnWidth - 12 - 2 - 4));
    // Padded 12 above and below, with a point to spare for rounding.
    return std::min(most, std::ceil(12 + lines * lineStep + 12 + 1));
}

QPlainTextEdit* ClipPreviewPopoverView::makeTextView()
{
    auto* view = new QPlainTextEdit(this);
    view->setReadOnly(true);
    // Selection by keyboard is what gives a read-only view a caret that can be moved.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view and its viewport must both leave their background unpainted, or they would hide the
    // panel painted beneath them.
    clearBase(*view);
    view->viewport()->setAutoFillBackground(false);
    // With the default margin the text would sit further in than textBoxHeight allows for.
    view->document()->setDocumentMargin(0);
    // Otherwise the pieces inserted by appendText would also be recorded for undo.
    view->document()->setUndoRedoEnabled(false);
    return view;
}

// `paint` is kept and called with this same frame at each repaint, in the order of adding, so
// whatever it captures must live as long as the view.
void ClipPreviewPopoverView::addPainted(const QRectF& frame, std::function<void(QPainter&, const QRectF&)> paint)
{
    m_parts.push_back(Part { frame, std::move(paint) });
}

// The view becomes the parent and so deletes the widget. Its geometry is set later by layoutParts,
// from this frame.
void ClipPreviewPopoverView::addWidget(QWidget* widget, const QRectF& frame)
{
    widget->setParent(this);
    m_parts.push_back(Part { frame, {}, widget });
}

// Reserves room for the label but sets no font or text: both depend on the scale, so the part
// keeps the full text and layoutParts fills the label in.
double ClipPreviewPopoverView::addLabel(const QString& text, QPointF topLeft, double width, double size, int weight,
    bool secondary, int maxLines, bool monospaced)
{
    auto* label = new QLabel(this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(maxLines > 1);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Measured at the unscaled size, as frames are in design units; layoutParts builds the scaled
    // font.
    const SystemFont font(size, FontWeight(weight), monospaced ? FontDesign::monospaced : FontDesign::standard);
    // Lines the text takes at this width, up to the limit.
    const int lines = std::clamp(int(std::ceil(font.width(text) / std::max(1.0, width))), 1, maxLines);
    const double height = lines * font.lineHeight() + 2;
    // A text 700 wide in a width of 292 needs 3 lines and is cut to 2 if that is the limit. An
    // empty text still keeps one.
    Part part { QRectF(topLeft, QSizeF(width, height)), {}, label };
    part.text = text;
    part.fontSize = size;
    part.weight = weight;
    part.secondary = secondary;
    part.monospaced = monospaced;
    part.maxLines = maxLines;
    m_parts.push_back(part);
    return height;
}

QSize ClipPreviewPopoverView::sizeHint() const { return DesignScale::toPixels(*this, QSizeF(width, m_height)); }

// Can run any number of times: it starts from the unscaled frames and the full texts, so neither
// rounding nor shortening adds up.
void ClipPreviewPopoverView::layoutParts()
{
    const double scale = DesignScale::of(*this);
    const ColorScheme scheme = colorSchemeOf(*this);
    for (Part& part : m_parts) {
        if (!part.widget)
            continue;
        // toAlignedRect rounds outwards, so a fractional scale does not shave a pixel off a
        // widget.
        part.widget->setGeometry(QRectF(part.frame.topLeft() * scale, part.frame.size() * scale).toAlignedRect());
        if (auto* label = qobject_cast<QLabel*>(part.widget)) {
            QFont font = SystemFont(part.fontSize * scale, FontWeight(part.weight),
                part.monospaced ? FontDesign::monospaced : FontDesign::standard)
                             .qfont();
            label->setFont(font);
            QPalette colors = label->palette();
            colors.setColor(QPalette::WindowText,
                SystemColors::color(part.secondary ? SystemColor::secondaryLabel : SystemColor::label, scheme));
            label->setPalette(colors);
            // Cut in the middle to what the lines hold.
            const QFontMetricsF metrics(font);
            // Several lines are treated as one long line, less four average characters for the
            // space that word wrap leaves at line ends. Two lines of 292 with characters 7 wide
            // give 584 - 28 = 556.
            const double room = part.frame.width() * scale * part.maxLines - (part.maxLines > 1 ? metrics.averageCharWidth() * 4 : 0);
            // Line breaks become spaces first, since each would otherwise take a line that the
            // reserved height does not count.
            label->setText(metrics.elidedText(QString(part.text).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideMiddle, room));
        }
    }
    if (m_textView) {
        const bool monospaced = inputs().presentation->isCodePreview || inputs().presentation->isPathPreview;
        m_textView->setFont(SystemFont((monospaced ? 12 : 13) * scale, FontWeight::regular,
            monospaced ? FontDesign::monospaced : FontDesign::standard)
                                .qfont());
        QPalette colors = m_textView->palette();
        colors.setColor(QPalette::Text, SystemColors::color(SystemColor::label, scheme));
        m_textView->setPalette(colors);
    }
    // sizeHint depends on the scale, so whoever lays out this view has to ask for it again.
    updateGeometry();
}

void ClipPreviewPopoverView::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    for (const Part& part : m_parts) {
        if (part.paint) {
            // Each part gets a fresh painter state, so a clip or pen left by one does not reach
            // the next.
            painter.save();
            part.paint(painter, part.frame);
            painter.restore();
        }
    }
}

void ClipPreviewPopoverView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

bool ClipPreviewPopoverView::event(QEvent* event)
{
    // Fonts, pixel geometry and label colours are stored in the children and have to be set again.
    // layoutParts changes the children's palettes and not this view's, so it does not trigger
    // itself.
    if (event->type() == DesignScale::changeEvent() || event->type() == QEvent::PaletteChange)
        layoutParts();
    return QWidget::event(event);
}

} // namespace vorlen
