/*
 * Gives a screen reader the texts that the onboarding view and page paint themselves, which no
 * child widget would announce. A factory picks the wrapper by the object's class name, and the
 * wrapper asks the widget for paintedTexts() on each query instead of keeping a copy, so names and
 * frames follow what is painted now.
 */
#include "onboarding/OnboardingAccessibility.h"

#include "onboarding/OnboardingPage.h"
#include "onboarding/OnboardingView.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/UiAccessibility.h"

namespace vorlen {

namespace {

// A widget of onboarding with its controls, then the texts it paints as
// static texts a reader can walk.
template<typename View>
class PaintedTextsAccessible final : public PaintedItemsAccessible {
public:
    PaintedTextsAccessible(View* view, QAccessible::Role role)
        : PaintedItemsAccessible(view, role)
    {
    }

    ChildWidgets childWidgets() const override { return ChildWidgets::first; }
    int itemCount() const override { return int(texts().size()); }
    QString itemKey(int index) const override { return QStringLiteral("text:%1").arg(index); }
    // Undoes itemKey(): the five characters of "text:" are cut off and the rest is read as a
    // number, so "text:2" gives 2 while at least three texts are painted. A key without a number,
    // or one whose text has gone since, gives -1.
    int itemIndex(const QString& key) const override
    {
        bool ok = false;
        const int index = key.mid(5).toInt(&ok);
        return ok && index >= 0 && index < itemCount() ? index : -1;
    }
    AccessibleItem item(int index) const override
    {
        // value() returns an empty text for an index past the end, so a list that has shrunk does
        // not fail here.
        const OnboardingPaintedText text = texts().value(index);
        AccessibleItem item;
        item.role = QAccessible::StaticText;
        item.name = text.text;
        item.rect = pixelRect(*paintedWidget(), text.frame);
        return item;
    }
    void doItemAction(int, const QString&) override { }

private:
    QList<OnboardingPaintedText> texts() const { return static_cast<View*>(paintedWidget())->paintedTexts(); }
};

QAccessibleInterface* onboardingAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("vorlen::OnboardingView"))
        return new PaintedTextsAccessible<OnboardingView>(static_cast<OnboardingView*>(object), QAccessible::Grouping);
    if (className == QLatin1String("vorlen::OnboardingPage"))
        return new PaintedTextsAccessible<OnboardingPage>(static_cast<OnboardingPage*>(object), QAccessible::Grouping);
    return nullptr;
}

} // namespace

void installOnboardingAccessibility()
{
    installUiAccessibility();
    installAccessibleFactory(onboardingAccessibleFactory);
}

} // namespace vorlen
