#include "cards/CardAccessibility.h"

#include "cards/ClipCardTexts.h"
#include "cards/ClipPreviewPopoverView.h"
#include "ui/accessibility/AccessibleText.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/UiAccessibility.h"

namespace vorlen {

namespace {

class ClipPreviewAccessible final : public PlainTextAccessible {
public:
    explicit ClipPreviewAccessible(ClipPreviewPopoverView* view)
        : PlainTextAccessible(view, roleOf(view->body()))
    {
    }

    // The keyboard stays with the shelf, whose arrows move the previewed
    // card: the text is read with a reader's review keys, line by line and
    // word by word as it shows, from a caret that rests at its start.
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
        if (kind == QAccessible::Description && role() != QAccessible::EditableText)
            return plainText();
        return PlainTextAccessible::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = PlainTextAccessible::state();
        state.readOnly = true;
        state.focusable = true;
        state.focused = view().isVisible();
        state.multiLine = role() == QAccessible::EditableText;
        return state;
    }

private:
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
        const bool readsItsBody = view().body() == ClipPreviewBody::text || view().body() == ClipPreviewBody::code;
        for (QWidget* child : view().findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->isWindow() && !(readsItsBody && child == view().bodyWidget()))
                shown.append(child);
        return shown;
    }
};

QAccessibleInterface* cardAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("vorlen::ClipPreviewPopoverView"))
        return new ClipPreviewAccessible(static_cast<ClipPreviewPopoverView*>(object));
    return nullptr;
}

} // namespace

void installCardAccessibility()
{
    installUiAccessibility();
    installAccessibleFactory(cardAccessibleFactory);
}

} // namespace vorlen
