/*
 * Answers a screen reader's questions about text and lets it edit a line edit. segmentStarts cuts
 * a text into pieces, textSegmentAt picks the piece around an offset, and segmentBefore and
 * segmentAfter reach its neighbours by asking again at its edges. PlainTextAccessible builds its
 * offset answers on these and on plainText, which LineEditAccessible takes from its field.
 * changeTextFieldQuietly and focusTextField withhold a field's own text events for the length of a
 * call; they share their state in file-wide variables, so they belong on the GUI thread.
 */
#include "ui/accessibility/AccessibleText.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace vorlen {

namespace {

// Where segments of a kind begin, 0 first and the text's length last, found
// in one bounded pass.
std::vector<int> segmentStarts(const QString& text, QAccessible::TextBoundaryType boundary)
{
    const int length = int(text.size());
    std::vector<int> starts { 0 };
    // Skips a position that does not advance, which keeps the starts strictly ascending for the
    // binary search in textSegmentAt.
    const auto add = [&](int position) {
        if (position > starts.back() && position <= length)
            starts.push_back(position);
    };
    switch (boundary) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
        // A line break belongs to the line it ends: "ab\ncd" gives 0, 3 and 5.
        for (int i = 0; i < length; ++i)
            if (text.at(i) == u'\n')
                add(i + 1);
        break;
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        const auto type = boundary == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
            : boundary == QAccessible::WordBoundary             ? QTextBoundaryFinder::Word
                                                                : QTextBoundaryFinder::Sentence;
        // toNextBoundary returns -1 after the last boundary, which ends the loop.
        QTextBoundaryFinder finder(type, text);
        // A word runs from its start to the next word's start, the spaces
        // after it included, as readers expect of word segments.
        for (int steps = 0, position = finder.toNextBoundary(); position > 0 && steps <= length;
             position = finder.toNextBoundary(), ++steps) {
            // The finder also stops where a word ends. In "one two" it stops at 3, 4 and 7; 3 is
            // no start of a word and is dropped, so the segments are 0 to 4 and 4 to 7.
            if (boundary != QAccessible::WordBoundary || (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
                add(position);
        }
        break;
    }
    case QAccessible::NoBoundary:
        break;
    }
    // A text that ends with a line break has its length as a start already, and add ignores the
    // repeat: "ab\n" gives 0 and 3.
    add(length);
    if (starts.back() != length)
        starts.push_back(length);
    return starts;
}

} // namespace

TextSegment textSegmentAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary)
{
    const int length = int(text.size());
    offset = std::clamp(offset, 0, length);
    if (boundary == QAccessible::NoBoundary)
        return { 0, length };
    // Has to come before the look at the last character below, which an empty text does not have.
    if (length == 0)
        return { 0, 0 };
    if (offset == length) {
        // Past the last character there is no character, and no line when
        // the text ends with a line break; otherwise the caret at the end
        // stands in the last word, sentence or line.
        const bool endsLine = (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary)
            && text.at(length - 1) == u'\n';
        if (boundary == QAccessible::CharBoundary || endsLine)
            return { length, length };
        // In "one two" the offset 7 becomes 6, which finds the word from 4 to 7.
        offset = length - 1;
    }
    const std::vector<int> starts = segmentStarts(text, boundary);
    // The last start at or before the offset, and the next one after it.
    const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
    // The starts begin with 0 and the offset is not negative, so there is an element before
    // `next`. In "one two" the offset 5 lies between the starts 4 and 7 and gives 4 to 7.
    return { *std::prev(next), next == starts.end() ? length : *next };
}

// The lookup is passed in, so that the free functions and PlainTextAccessible share the same step.
TextSegment segmentBefore(const std::function<TextSegment(int offset)>& segmentAt, int offset)
{
    const TextSegment at = segmentAt(offset);
    if (at.start <= 0)
        return { 0, 0 };
    // The character just before this segment belongs to the previous one: in "one two" the offset
    // 5 lies in 4 to 7, so 3 is asked next and gives 0 to 4.
    return segmentAt(at.start - 1);
}

TextSegment segmentAfter(const std::function<TextSegment(int offset)>& segmentAt, int offset, int length)
{
    const TextSegment at = segmentAt(offset);
    // Nothing follows the last segment: the answer is an empty one at the end of the text.
    if (at.end >= length)
        return { length, length };
    return segmentAt(at.end);
}

TextSegment textSegmentBefore(const QString& text, int offset, QAccessible::TextBoundaryType boundary)
{
    // Without boundaries the whole text is one segment, with nothing before it.
    if (boundary == QAccessible::NoBoundary)
        return { 0, 0 };
    return segmentBefore([&](int at) { return textSegmentAt(text, at, boundary); }, offset);
}

TextSegment textSegmentAfter(const QString& text, int offset, QAccessible::TextBoundaryType boundary)
{
    const int length = int(text.size());
    if (boundary == QAccessible::NoBoundary)
        return { length, length };
    return segmentAfter([&](int at) { return textSegmentAt(text, at, boundary); }, offset, length);
}

// ---------------------------------------------------------------------------
// Plain text

void* PlainTextAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast to the interface has to come before the pointer becomes void*: with several base
    // classes the interface's address can differ from the object's.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString PlainTextAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return plainText();
    return QAccessibleWidget::text(kind);
}

void PlainTextAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
}

QString PlainTextAccessible::text(int startOffset, int endOffset) const
{
    const QString whole = plainText();
    const int length = int(whole.size());
    // A negative end, or one past the text, means the end of the text: 2 and -1 on "hello" give
    // "llo".
    if (endOffset < 0 || endOffset > length)
        endOffset = length;
    // A start beyond the end is pulled back to it, so a reversed range gives an empty string and
    // mid gets no negative length, which it can take as "all the rest".
    startOffset = std::clamp(startOffset, 0, endOffset);
    return whole.mid(startOffset, endOffset - startOffset);
}

namespace {

QString answer(const QString& text, TextSegment segment, int* startOffset, int* endOffset)
{
    *startOffset = segment.start;
    *endOffset = segment.end;
    return text.mid(segment.start, segment.end - segment.start);
}

} // namespace

// The three offset queries below cut the text through this one method.
TextSegment PlainTextAccessible::segmentAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary) const
{
    return textSegmentAt(text, offset, boundary);
}

QString PlainTextAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
    int* endOffset) const
{
    // Read once, so that the offsets and the returned piece belong to the same text.
    const QString whole = plainText();
    const auto at = [&](int where) { return segmentAt(whole, where, boundaryType); };
    // Any negative offset counts as the end of the text, here and in the two queries below.
    const TextSegment segment = boundaryType == QAccessible::NoBoundary
        ? TextSegment { 0, 0 }
        : segmentBefore(at, offset < 0 ? int(whole.size()) : offset);
    return answer(whole, segment, startOffset, endOffset);
}

QString PlainTextAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
    int* endOffset) const
{
    const QString whole = plainText();
    const int length = int(whole.size());
    const auto at = [&](int where) { return segmentAt(whole, where, boundaryType); };
    const TextSegment segment = boundaryType == QAccessible::NoBoundary
        ? TextSegment { length, length }
        : segmentAfter(at, offset < 0 ? length : offset, length);
    return answer(whole, segment, startOffset, endOffset);
}

QString PlainTextAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
    int* endOffset) const
{
    const QString whole = plainText();
    return answer(whole, segmentAt(whole, offset < 0 ? int(whole.size()) : offset, boundaryType), startOffset, endOffset);
}

// No place is known for a single character, so the whole widget's rectangle stands for each.
QRect PlainTextAccessible::characterRect(int) const
{
    return rect();
}

int PlainTextAccessible::offsetAtPoint(const QPoint&) const
{
    return -1;
}

QString PlainTextAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    // The text is one run without attributes. A reader reads a line run by
    // run, so a run that ends where it starts would drop each character;
    // the last one, at least, went unsaid.
    const int length = characterCount();
    // The offset just past the last character still counts: in "abc" 3 gets the run from 0 to 3,
    // while 4 gets -1 for both ends.
    if (offset < 0 || offset > length) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = length;
    return {};
}

// ---------------------------------------------------------------------------
// Line edits

namespace {

// The field whose own text events are held back while it takes the
// keyboard, and the handler that was there before the hold.
QObject* heldTextField = nullptr;
// Null can also mean that no handler was installed before, so heldTextField alone tells whether a
// hold is running.
QAccessible::UpdateHandler handlerBeforeHold = nullptr;

bool isTextEvent(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextAttributeChanged:
    // A line edit's text is also its accessible value, so a change of value is held back like the
    // text events.
    case QAccessible::ValueChanged:
        return true;
    default:
        return false;
    }
}

void holdTextEvents(QAccessibleEvent* event)
{
    if (event->object() == heldTextField && isTextEvent(event->type()))
        return;
    // Everything else goes on as if no one held anything.
    QAccessible::installUpdateHandler(handlerBeforeHold);
    // updateAccessibility calls the installed handler; with this one still in place it would call
    // itself without end.
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(holdTextEvents);
}

} // namespace

void changeTextFieldQuietly(QLineEdit& field, const std::function<void()>& change)
{
    // Inside another hold the change just runs, and the outer field stays the one held. Installing
    // again would save holdTextEvents as the earlier handler, and it would then forward events to
    // itself.
    if (heldTextField) {
        change();
        return;
    }
    heldTextField = &field;
    handlerBeforeHold = QAccessible::installUpdateHandler(holdTextEvents);
    // Events raised before `change` returns are the ones held back; what it leaves for the event
    // loop goes out as usual.
    change();
    QAccessible::installUpdateHandler(handlerBeforeHold);
    heldTextField = nullptr;
    handlerBeforeHold = nullptr;
}

void focusTextField(QLineEdit& field, Qt::FocusReason reason, const std::function<void()>& fill)
{
    // A field that has the keyboard already raises no focus event, so the text events of `fill`
    // are left to tell the reader.
    if (field.hasFocus()) {
        if (fill)
            fill();
        return;
    }
    changeTextFieldQuietly(field, [&] {
        if (fill)
            fill();
        // Comes after `fill`, so a reader that asks about the field on the focus event finds the
        // new text. The focus event itself is no text event and passes the hold.
        field.setFocus(reason);
    });
}

LineEditAccessible::LineEditAccessible(QLineEdit* field)
    : PlainTextAccessible(field, QAccessible::EditableText)
{
}

// The unchecked cast rests on the constructor, which takes nothing but a QLineEdit.
QLineEdit& LineEditAccessible::field() const { return *static_cast<QLineEdit*>(widget()); }

QString LineEditAccessible::plainText() const
{
    // A hidden entry reads as what it shows, never as what was typed.
    return field().echoMode() == QLineEdit::Normal ? field().text() : field().displayText();
}

void* LineEditAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // A field can turn read-only after a reader got this interface, so the editing methods below
    // check again.
    if (type == QAccessible::EditableTextInterface && !field().isReadOnly())
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return PlainTextAccessible::interface_cast(type);
}

QString LineEditAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Name) {
        const QString name = PlainTextAccessible::text(kind);
        return name.isEmpty() ? field().placeholderText() : name;
    }
    return PlainTextAccessible::text(kind);
}

void LineEditAccessible::setText(QAccessible::Text kind, const QString& text)
{
    // Setting the value replaces the whole text through replaceText, so it counts as an edit by
    // the user.
    if (kind == QAccessible::Value && !field().isReadOnly())
        replaceText(0, characterCount(), text);
    else
        PlainTextAccessible::setText(kind, text);
}

QAccessible::State LineEditAccessible::state() const
{
    QAccessible::State state = PlainTextAccessible::state();
    state.editable = !field().isReadOnly();
    state.readOnly = field().isReadOnly();
    state.focusable = true;
    state.selectableText = true;
    // The same test as in plainText: a field marked here is one that reads as its displayed text.
    state.passwordEdit = field().echoMode() != QLineEdit::Normal;
    return state;
}

void LineEditAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // A line edit has at most one selection, number 0. With nothing selected selectionStart is -1,
    // so the zeros set above stay.
    if (selectionIndex != 0 || !field().hasSelectedText())
        return;
    *startOffset = field().selectionStart();
    *endOffset = *startOffset + field().selectionLength();
}

int LineEditAccessible::selectionCount() const { return field().hasSelectedText() ? 1 : 0; }

// With room for one selection, adding one replaces the one before.
void LineEditAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void LineEditAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        field().deselect();
}

void LineEditAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const int length = characterCount();
    startOffset = std::clamp(startOffset, 0, length);
    endOffset = std::clamp(endOffset, 0, length);
    // QLineEdit takes a start and a length, and a negative length selects backwards: 5 to 2
    // becomes start 5, length -3.
    field().setSelection(startOffset, endOffset - startOffset);
}

int LineEditAccessible::cursorPosition() const { return field().cursorPosition(); }

void LineEditAccessible::setCursorPosition(int position) { field().setCursorPosition(position); }

QRect LineEditAccessible::characterRect(int offset) const
{
    // Measured on what is drawn, so a hidden entry gives the places of its mask characters.
    const QString shown = field().displayText();
    if (offset < 0 || offset >= shown.size())
        return {};
    const QFontMetrics metrics(field().font());
    const QRect contents = field().contentsRect().marginsRemoved(field().textMargins());
    const int x = contents.left() + metrics.horizontalAdvance(shown.left(offset));
    const QRect local(x, contents.top(), metrics.horizontalAdvance(shown.at(offset)), contents.height());
    // Readers work in screen coordinates, so the field's own are translated; offsetAtPoint goes
    // the other way.
    return QRect(field().mapToGlobal(local.topLeft()), local.size());
}

int LineEditAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = field().mapFromGlobal(point);
    return field().rect().contains(local) ? field().cursorPositionAt(local) : -1;
}

// Edits go through the field's own editing, so they count as the user's
// (the search follows a reader's edit as it follows typing).
void LineEditAccessible::deleteText(int startOffset, int endOffset)
{
    if (field().isReadOnly())
        return;
    setSelection(0, startOffset, endOffset);
    // An empty range selects nothing, and del without a selection would delete the character to
    // the right of the cursor.
    if (field().hasSelectedText())
        field().del();
}

void LineEditAccessible::insertText(int offset, const QString& text)
{
    if (field().isReadOnly())
        return;
    // Moving the cursor also drops a selection, which insert would otherwise replace.
    field().setCursorPosition(std::clamp(offset, 0, characterCount()));
    field().insert(text);
}

void LineEditAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    if (field().isReadOnly())
        return;
    // insert puts the new text in place of the selection: 0 to 5 of "hello" with "hi" leaves "hi".
    // An empty range just places the cursor, and the text goes in there.
    setSelection(0, startOffset, endOffset);
    field().insert(text);
}

} // namespace vorlen
