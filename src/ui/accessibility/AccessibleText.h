#pragma once

#include <QAccessibleWidget>
#include <QString>

#include <functional>

class QLineEdit;

namespace vorlen {

// A stretch of a text, from `start` up to (not including) `end`.
struct TextSegment {
    int start = 0;
    int end = 0;
    friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

// The character, word, sentence or line of `text` at, before or after an
// offset, as a screen reader asks for them while it reads a field. Every
// offset from 0 to the text's length is answered, the end included (a
// reader asks at the caret, which is there after typing), and a walk never
// passes the ends: the stock answer of this Qt for a line edit loops for
// ever at the end of a word, and a reader asking there froze the program.
// An offset past the text, or a kind with nothing there, gives an empty
// segment at the nearest end.
TextSegment textSegmentAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
TextSegment textSegmentBefore(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
TextSegment textSegmentAfter(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
// The segments before and after the one `segmentAt` gives at an offset, in
// a text of `length` characters.
TextSegment segmentBefore(const std::function<TextSegment(int offset)>& segmentAt, int offset);
TextSegment segmentAfter(const std::function<TextSegment(int offset)>& segmentAt, int offset, int length);

// A text that a screen reader reads by character, word, sentence or line:
// the shape of every text object of the program. Subclasses give the text
// and, if they have them, a caret, a selection and where characters lie.
class PlainTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    using QAccessibleWidget::QAccessibleWidget;

    virtual QString plainText() const = 0;
    // The segment of a kind at an offset of `text` (the plain text): by
    // default as textSegmentAt finds it; a text laid out on screen may have
    // lines of its own.
    virtual TextSegment segmentAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary) const;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
        int* endOffset) const override;
    int characterCount() const override { return int(plainText().size()); }
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int* startOffset, int* endOffset) const override;
};

// Gives a text field the keyboard after `fill` (if any) has put its text and
// selection in place. A reader is told of the focus once, and of nothing in
// the field before it: a field tells of its caret and selection as it takes
// the keyboard, before the toolkit says it has it, and a reader that hears
// of them first takes the field for its focus without naming it; told of the
// focus twice, it hears the field come, go and come, and reads only the
// selection ("Text selected Text" for the "Title" field).
void focusTextField(QLineEdit& field, Qt::FocusReason reason, const std::function<void()>& fill = {});
// Changes a field that does not hold the keyboard yet without telling a
// reader: what it holds is read with it as it takes the keyboard.
void changeTextFieldQuietly(QLineEdit& field, const std::function<void()>& change);

// Every line edit of the program (the search field, a card's title, a
// folder's name) to a screen reader: editable text with its caret and
// selection, read by the segments above.
class LineEditAccessible final : public PlainTextAccessible, public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* field);

    QString plainText() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text kind, const QString& text) override;
    QAccessible::State state() const override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;

    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString& text) override;
    void replaceText(int startOffset, int endOffset, const QString& text) override;

private:
    QLineEdit& field() const;
};

} // namespace vorlen
