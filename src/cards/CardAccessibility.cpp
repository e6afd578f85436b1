#include "cards/CardAccessibility.h"

#include "cards/ClipCardTexts.h"
#include "cards/ClipPreviewPopoverView.h"
#include "ui/accessibility/AccessibleText.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/UiAccessibility.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace vorlen {

namespace {

class ClipPreviewAccessible final : public PlainTextAccessible {
public:
    explicit ClipPreviewAccessible(ClipPreviewPopoverView* view)
        : PlainTextAccessible(view, roleOf(view->body()))
    {
    }

    // A text body is read through its own text view, which Down gives the
    // keyboard: the preview is then only what holds it. The body is asked
    // each time, as this object may be made before the preview is built.
    QAccessible::Role role() const override { return readsThroughTextView() ? QAccessible::Client : roleOf(view().body()); }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && readsThroughTextView())
            return nullptr;
        return PlainTextAccessible::interface_cast(type);
    }

    // A preview without a text of its own to move in (code, a file, a
    // picture) leaves the keyboard with the shelf, whose arrows move the
    // previewed card: what it says is read with a reader's review keys,
    // line by line and word by word as it shows, from a caret that rests
    // at its start.
    QString plainText() const override { return view().spokenText(); }
    int cursorPosition() const override { return 0; }
    QRect characterRect(int offset) const override { return view().spokenCharacterRect(offset); }

    TextSegment segmentAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary) const override
    {
        if (boundary == QAccessible::LineBoundary) {
            // The caret after the last character stands on the last line.
            const int length = int(text.size());
            const int at = offset == length && length > 0 && text.back() != u'\n' ? length - 1 : offset;
            if (const std::optional<TextSegment> line = view().spokenLineAt(at))
                return *line;
        }
        return PlainTextAccessible::segmentAt(text, offset, boundary);
    }

    // The body's own text view holds the text this object reads: listed
    // too, a reader's review would find every line twice.
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override
    {
        return QAccessible::queryAccessibleInterface(children().value(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(children().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

    QString text(QAccessible::Text kind) const override
    {
        const CardInputs& inputs = view().inputs();
        if (kind == QAccessible::Name && inputs.clip && inputs.presentation)
            return QStringLiteral("Preview of ")
                + ClipCardTexts(*inputs.clip, *inputs.presentation, inputs.categories).cardTitle();
        if (kind == QAccessible::Description && role() != QAccessible::EditableText && !readsThroughTextView())
            return plainText();
        return PlainTextAccessible::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PlainTextAccessible::state();
        if (readsThroughTextView())
            return state;
        state.readOnly = true;
        state.focusable = true;
        state.focused = view().isVisible();
        state.multiLine = role() == QAccessible::EditableText;
        return state;
    }

private:
    bool readsThroughTextView() const { return view().body() == ClipPreviewBody::text; }

    static QAccessible::Role roleOf(ClipPreviewBody body)
    {
        switch (body) {
        case ClipPreviewBody::text:
        case ClipPreviewBody::code:
            return QAccessible::EditableText;
        case ClipPreviewBody::picture:
        case ClipPreviewBody::video:
        case ClipPreviewBody::map:
            return QAccessible::Graphic;
        default:
            return QAccessible::StaticText;
        }
    }

    ClipPreviewPopoverView& view() const { return *static_cast<ClipPreviewPopoverView*>(widget()); }

    QList<QWidget*> children() const
    {
        QList<QWidget*> shown;
        const bool readsItsBody = view().body() == ClipPreviewBody::code;
        for (QWidget* child : view().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && !(readsItsBody && child == view().bodyWidget()))
                shown.append(child);
        return shown;
    }
};

// The text view of a text preview, which Down from the card gives the
// keyboard: read-only text with a caret and a selection, read by the
// segments every text of the program uses, its lines as they wrap on screen.
// The toolkit's own view tells a reader where its caret moves.
class PreviewTextAccessible final : public PlainTextAccessible {
public:
    PreviewTextAccessible(QPlainTextEdit* text, ClipPreviewPopoverView* preview)
        : PlainTextAccessible(text, QAccessible::EditableText)
        , m_preview(preview)
    {
    }

    QString plainText() const override { return m_preview->spokenText(); }
    int cursorPosition() const override { return textView().textCursor().position(); }
    void setCursorPosition(int position) override { m_preview->setCaretPosition(position); }
    QRect characterRect(int offset) const override { return m_preview->spokenCharacterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = textView().viewport()->mapFromGlobal(point);
        return textView().viewport()->rect().contains(local) ? textView().cursorForPosition(local).position() : -1;
    }

    int selectionCount() const override { return textView().textCursor().hasSelection() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = textView().textCursor();
        if (selectionIndex != 0 || !cursor.hasSelection())
            return;
        *startOffset = cursor.selectionStart();
        *endOffset = cursor.selectionEnd();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        const int last = textView().document()->characterCount() - 1;
        QTextCursor cursor(textView().document());
        cursor.setPosition(std::clamp(startOffset, 0, last));
        cursor.setPosition(std::clamp(endOffset, 0, last), QTextCursor::KeepAnchor);
        textView().setTextCursor(cursor);
    }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            setCursorPosition(cursorPosition());
    }

    TextSegment segmentAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary) const override
    {
        if (boundary == QAccessible::LineBoundary) {
            // The caret after the last character stands on the last line.
            const int length = int(text.size());
            const int at = offset == length && length > 0 && text.back() != u'\n' ? length - 1 : offset;
            if (const std::optional<TextSegment> line = m_preview->spokenLineAt(at))
                return *line;
        }
        return PlainTextAccessible::segmentAt(text, offset, boundary);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PlainTextAccessible::state();
        state.readOnly = true;
        state.editable = false;
        state.focusable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

private:
    QPlainTextEdit& textView() const { return *static_cast<QPlainTextEdit*>(widget()); }

    ClipPreviewPopoverView* m_preview;
};

QAccessibleInterface* cardAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("vorlen::ClipPreviewPopoverView"))
        return new ClipPreviewAccessible(static_cast<ClipPreviewPopoverView*>(object));
    // The one text view of a text body (asked for as it is made, before the
    // preview holds it).
    if (className == QLatin1String("QPlainTextEdit")) {
        auto* preview = qobject_cast<ClipPreviewPopoverView*>(object->parent());
        if (preview && preview->body() == ClipPreviewBody::text)
            return new PreviewTextAccessible(static_cast<QPlainTextEdit*>(object), preview);
    }
    return nullptr;
}

} // namespace

void installCardAccessibility()
{
    installUiAccessibility();
    installAccessibleFactory(cardAccessibleFactory);
}

} // namespace vorlen
