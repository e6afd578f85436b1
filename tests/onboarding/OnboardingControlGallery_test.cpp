/*
 * Puts the onboarding controls on one sheet, renders it in light and dark at two scales, and
 * samples a few pixels of each image. Child widgets keep their frames in design units, and
 * relayout() turns these into pixels whenever the size or scale changes. Elements that are not
 * widgets are drawn by the sheet's own paintEvent, beneath the children. The test builds a new
 * sheet for each scale and gets the images of both schemes from one call.
 */
#include "onboarding/OnboardingCardRow.h"
#include "onboarding/OnboardingDecorations.h"
#include "platform/MemoryDefaultsStore.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/ui/OffscreenRender.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/ShortcutRecorder.h"
#include "ui/look/SystemColors.h"
#include "ui/controls/TamrixButton.h"
#include "ui/controls/TamrixLimitMenu.h"
#include "ui/controls/TamrixPalette.h"
#include "ui/controls/TamrixSwitch.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Every control of the onboarding window on one sheet, in the states they take.
class ControlGallery final : public QWidget {
public:
    explicit ControlGallery(GlobalShortcuts& shortcuts)
    {
        // Setting the parent hands ownership to the sheet, which deletes the widget with itself.
        // The frame is only recorded here; geometry is applied later by relayout().
        const auto add = [this](QWidget* widget, QPointF at, QSizeF size) {
            widget->setParent(this);
            m_frames.append({ widget, QRectF(at, size) });
        };
        auto* primary = new TamrixButton(QStringLiteral("Continue"), TamrixPrimaryButtonStyle({}));
        add(primary, { 20, 20 }, { primary->designWidth(), 42 });
        auto* green = new TamrixButton(QStringLiteral("Start Vorlen"),
            TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone::green));
        // The width is read once, in the next call, and stored. Anything that can change it has to
        // be set before then.
        green->setTrailingSymbol(QStringLiteral("arrow.right"));
        add(green, { 140, 20 }, { green->designWidth(), 42 });
        auto* disabled = new TamrixButton(QStringLiteral("Continue"), TamrixPrimaryButtonStyle({}));
        disabled->setEnabled(false);
        add(disabled, { 300, 20 }, { disabled->designWidth(), 42 });
        auto* back = new TamrixButton(QStringLiteral("Back"), TamrixSecondaryButtonStyle());
        add(back, { 420, 20 }, { back->designWidth(), 42 });
        auto* small = new TamrixButton(QStringLiteral("How Auto-Paste Works"), TamrixSmallButtonStyle(true));
        add(small, { 20, 84 }, { small->designWidth(), 30 });
        auto* plain = new TamrixButton(QStringLiteral("Auto-Paste Enabled"), TamrixSmallButtonStyle(false));
        add(plain, { 220, 84 }, { plain->designWidth(), 30 });
        add(new TamrixSwitch([] { return true; }, {}), { 420, 86 }, { 46, 26 });
        add(new TamrixSwitch([] { return false; }, {}), { 480, 86 }, { 46, 26 });
        // Its value is on, despite the name; what is off is the enabled state. This covers a
        // switch that is on but can't be used.
        auto* off = new TamrixSwitch([] { return true; }, {});
        off->setEnabled(false);
        add(off, { 540, 86 }, { 46, 26 });
        auto* menu = new TamrixLimitMenu(historyLimitOptions(), false, [] { return 1500; }, {});
        add(menu, { 20, 134 }, { menu->designWidth(), TamrixLimitMenu::designHeight() });
        auto* trailing = new TamrixLimitMenu(historyLimitOptions(), true, [] { return 300; }, {});
        add(trailing, { 220, 134 }, { trailing->designWidth(), TamrixLimitMenu::designHeight() });
        add(new OnboardingSettingCard({ QStringLiteral("power"), 15, QColor(52, 199, 89), QStringLiteral("Open at login"),
                                          QStringLiteral("Start Vorlen when you sign in."), 0, 58 },
                [] { return true; }, {}),
            { 20, 200 }, { 486, 58 });
        add(new OnboardingShortcutRow(QStringLiteral("text.insert"), QStringLiteral("Paste last copy"),
                QStringLiteral("Paste your newest copied item instantly."),
                new ShortcutRecorder(shortcuts, QStringLiteral("pasteLastCopy")), QColor(52, 199, 89)),
            { 20, 270 }, { 486, 58 });
        // A change of scale need not come with a resize event, so without this the children could
        // keep the geometry of the old scale.
        DesignScale::onChange(*this, [this] { relayout(); });
    }

    // The same 620 by 540 is repeated in paintEvent and in the test's size check, so the three
    // must change together.
    QSize sizeHint() const override { return DesignScale::toPixels(*this, { 620, 540 }); }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void paintEvent(QPaintEvent*) override
    {
        DesignPainter painter(this);
        const ColorScheme scheme = colorSchemeOf(*this);
        TamrixOnboardingBackground::paint(painter, QRectF(0, 0, 620, 540), scheme);
        // The parent paints the shadows because a child can't draw outside its own rectangle. This
        // has to follow the background, which would cover them, and Qt paints the children
        // afterwards, so each button lies on top of its shadow. The cast gives null for widgets
        // that aren't buttons, and these are skipped.
        for (const auto& [widget, frame] : m_frames)
            if (auto* button = qobject_cast<TamrixButton*>(widget))
                button->paintShadow(painter);
        // The three arrays are read in parallel by index, and the loop's bound is a literal 3, so
        // a new entry needs all four changed. Columns are 166 apart, starting at x 20, 186 and
        // 352.
        const QColor tints[] = { QColor(255, 204, 0), QColor(52, 199, 89), QColor(50, 173, 230) };
        const char* symbols[] = { "bolt.fill", "lock.shield.fill", "icloud.fill" };
        const char* titles[] = { "Fast", "Secure", "Sync" };
        for (int i = 0; i < 3; ++i)
            OnboardingBenefit { QString::fromLatin1(symbols[i]), QString::fromLatin1(titles[i]),
                QStringLiteral("A detail long enough to wrap onto a second line and then be cut."), tints[i] }
                .paint(painter, QPointF(20 + i * 166, 344), scheme);
        OnboardingCompactBenefit { QStringLiteral("pencil.line"), QStringLiteral("Rewrite"),
            QStringLiteral("Cleaner text that runs on and on"), QColor(175, 82, 222) }
            .paint(painter, QPointF(20, 474), scheme);
        OnboardingHeroIcon::paint(painter, QPointF(500, 420), OnboardingStep::accessibility, scheme);
    }

private:
    void relayout()
    {
        const double scale = DesignScale::of(*this);
        // Rounds outwards to whole pixels, so a control is never cut short at a fractional scale.
        // At 1.25, a switch at y 86 with height 26 covers 107.5 to 140 and gets the rows from 107
        // to 140.
        for (const auto& [widget, frame] : m_frames)
            widget->setGeometry(QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect());
    }
    QList<std::pair<QWidget*, QRectF>> m_frames;
};

} // namespace

TEST(OnboardingControlGallery, RendersInBothSchemesAtBothScales)
{
    // Locals are destroyed in reverse order, so each gallery goes before the shortcuts it was
    // given, and those before their store.
    MemoryDefaultsStore defaults;
    FakeGlobalShortcuts shortcuts(defaults);
    // Done before any gallery exists, since its constructor creates a recorder for pasteLastCopy
    // from this object.
    shortcuts.defineStandardShortcuts();
    for (const double scale : { 1.0, 2.0 }) {
        ControlGallery gallery(shortcuts);
        const SchemeRenders renders = renderForReview(gallery, QStringLiteral("onboarding-controls"), scale);
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            const QImage& image = renders[scheme];
            EXPECT_EQ(image.size(), QSize(620, 540) * scale);
            // The on switch shows the accent gradient at its leading end; the off one does not.
            const QColor onTrack = pixelAt(image, { 426, 99 }, scale);
            EXPECT_TRUE(colorNear(onTrack, TamrixPalette::accentStart(), 24)) << onTrack.name().toStdString();
            // Both samples are at mid-height, 86 + 13, and 6 units in from an edge: the left one
            // of the switch at 420, and the right one of the switch at 480, which ends at 526.
            const QColor offTrack = pixelAt(image, { 520, 99 }, scale);
            EXPECT_FALSE(colorNear(offTrack, TamrixPalette::accentEnd(), 40));
            // The primary button's label is white on the gradient.
            EXPECT_GT(inkCoverage(image, TamrixPalette::accentStart(), QRectF(40, 30, 40, 20), scale, 60), 0.05);
        }
    }
}
