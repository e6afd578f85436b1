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

    QString plainText() const override { return previewSpokenText(view().inputs()); }
    int cursorPosition() const override { return 0; }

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
