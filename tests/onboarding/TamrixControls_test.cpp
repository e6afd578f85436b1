/*
 * Checks the onboarding window's controls at two levels. The first tests drive the limit menu, the
 * switch and the button styles directly, through static functions and through callbacks that read
 * and write a local variable in place of a stored setting. A control is expected to show what its
 * reader returns, not what was last asked of it. The last test puts the controls on one sheet,
 * renders it in both colour schemes at two scales and probes a few pixels. Frames and probe points
 * are in design units, which one scale factor turns into pixels.
 */
#include "onboarding/OnboardingDecorations.h"
#include "onboarding/OnboardingCardRow.h"
#include "onboarding/TamrixButton.h"
#include "onboarding/TamrixLimitMenu.h"
#include "onboarding/TamrixPalette.h"
#include "onboarding/TamrixSwitch.h"
#include "platform/MemoryDefaultsStore.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/ui/OffscreenRender.h"
#include "ui/DesignScale.h"
#include "ui/NumberFormat.h"
#include "ui/ShortcutRecorder.h"
#include "ui/SystemColors.h"

#include <QLocale>
#include <QPainter>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

TEST(TamrixLimitMenu, FormatsPositionsAndChoosesOptions)
{
    // The count as the locale writes it, as the cards write theirs.
    const QLocale saved;
    // The QLocale above is default-constructed, so it holds the default that was in force before
    // the test. That default is global to the process, hence the restore after the German check. A
    // failed EXPECT does not leave the test, so the restore is still reached.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::pair<qint64, const char*> texts[] = { { 1000, "1,000" }, { 1500, "1,500" }, { 15, "15" }, { 500, "500" } };
    for (const auto& [count, text] : texts)
        EXPECT_EQ(formattedCount(count), QString::fromUtf8(text)) << count;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formattedCount(102416), QStringLiteral("102.416"));
    QLocale::setDefault(saved);

    const QList<int>& options = historyLimitOptions();
    EXPECT_EQ(options, QList<int>({ 15, 50, 100, 150, 200, 300, 500, 1000 }));
    // A listed count gives its index: 300 is the sixth option, so 5. An unlisted one gives the
    // last index even when it lies close to a low option: 16 goes to 7, not to 0 beside 15.
    const std::pair<qint64, int> positions[] = { { 15, 0 }, { 300, 5 }, { 1000, 7 }, { 1500, 7 }, { 16, 7 } };
    for (const auto& [selection, position] : positions)
        EXPECT_EQ(TamrixLimitMenu::position(selection, options), position) << selection;
    EXPECT_EQ(TamrixLimitMenu::position(50, {}), 0);

    // Fractional positions round to the nearest index, halves going up, and are held to the list:
    // 2.5 becomes 3, which is 150, while -3 and 9 land on the first and last options. An empty
    // list has nothing to choose from, so the check after the loop wants no value.
    const std::pair<double, int> choices[] = { { 0.49, 15 }, { 0.5, 50 }, { 2.5, 150 }, { -3, 15 }, { 9, 1000 } };
    for (const auto& [position, option] : choices)
        EXPECT_EQ(TamrixLimitMenu::optionAt(position, options), option) << position;
    EXPECT_EQ(TamrixLimitMenu::optionAt(1, {}), std::nullopt);
}

TEST(TamrixLimitMenu, AnUnlistedCountSitsAtTheEndAndTouchingItChoosesTheLastOption)
{
    qint64 value = 1500;
    QList<qint64> writes;
    // Both lambdas capture the locals by reference, so value and writes are declared before the
    // menu and outlive it.
    TamrixLimitMenu menu(historyLimitOptions(), false, [&] { return value; }, [&](qint64 v) {
        writes.append(v);
        value = v;
    });
    EXPECT_EQ(menu.slider()->value(), 7);
    EXPECT_EQ(menu.slider()->accessibleName(), QStringLiteral("Clipboard History size"));
    // The spoken text gives the true count, although the slider stands on the index of 1000.
    // Building the expected text with formattedCount() keeps the check independent of the locale's
    // grouping mark.
    EXPECT_EQ(menu.slider()->accessibleDescription(), formattedCount(1500) + QStringLiteral(" clips"));
    EXPECT_TRUE(writes.isEmpty()); // showing never writes

    // The slider is already at 7, and QSlider emits no valueChanged when it is set to the value it
    // has. The press alone therefore has to write the option under the handle, or touching the end
    // could not turn 1500 into 1000.
    emit menu.slider()->sliderPressed();
    EXPECT_EQ(writes, QList<qint64>({ 1000 }));
    menu.slider()->setValue(2);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(menu.slider()->accessibleDescription(), QStringLiteral("100 clips"));
    // A change made elsewhere moves the slider.
    value = 50;
    // The variable changed without the slider, which still stands at 2. refresh() reads again and
    // finds 50 at index 1.
    menu.refresh();
    EXPECT_EQ(menu.slider()->value(), 1);
}

TEST(TamrixSwitch, ClickingWritesTheFlippedValueAndShowsWhatIsRead)
{
    bool stored = false;
    QList<bool> writes;
    // This writer stores what it is given, so the next read agrees with the click. Starting from
    // false, two clicks write true and then false.
    TamrixSwitch toggle([&] { return stored; }, [&](bool on) {
        writes.append(on);
        stored = on;
    });
    EXPECT_FALSE(toggle.isChecked());
    toggle.click();
    EXPECT_TRUE(toggle.isChecked());
    toggle.click();
    EXPECT_EQ(writes, QList<bool>({ true, false }));
    // A write the owner refuses leaves the switch where the value is.
    TamrixSwitch refusing([] { return false; }, [&](bool on) { writes.append(on); });
    // The writer records the request but the reader goes on returning false, so the checked state
    // has to come from a fresh read after the write and not from the click's own flip.
    refusing.click();
    EXPECT_FALSE(refusing.isChecked());
    stored = true;
    // The two clicks left stored at false. The assignment above bypasses the switch, which learns
    // of it through refresh().
    toggle.refresh();
    EXPECT_TRUE(toggle.isChecked());
}

TEST(TamrixSwitch, LookFollowsStateSchemeAndEnablement)
{
    struct Case {
        bool on, enabled, dark;
        double border, thumb, opacity;
    };
    // In the light scheme the border is 0.26 whether on or off; in the dark one it is 0.12 on and
    // 0.08 off. The disabled row dims in two places: the thumb's own alpha falls to 0.72 and the
    // opacity of the look to 0.45.
    const Case cases[] = {
        { false, true, false, 0.26, 1.0, 1.0 },
        { true, true, false, 0.26, 1.0, 1.0 },
        { false, true, true, 0.08, 1.0, 1.0 },
        { true, true, true, 0.12, 1.0, 1.0 },
        { true, false, true, 0.12, 0.72, 0.45 },
    };
    for (const Case& c : cases) {
        const TamrixSwitch::Look look = TamrixSwitch::look(c.on, c.enabled, c.dark);
        // QColor normally keeps alpha as an integer, so a fraction such as 0.26 can come back
        // slightly off and needs a tolerance. The opacity is compared exactly.
        EXPECT_NEAR(look.border.alphaF(), c.border, 0.01);
        EXPECT_NEAR(look.thumb.alphaF(), c.thumb, 0.01);
        EXPECT_EQ(look.opacity, c.opacity);
    }
    EXPECT_NEAR(TamrixSwitch::look(false, true, true).offTrack.alphaF(), 0.16, 0.01);
    EXPECT_NEAR(TamrixSwitch::look(false, true, false).offTrack.alphaF(), 0.10, 0.01);
}

TEST(TamrixButton, StylesDimWhenDisabledAsEachAsks)
{
    struct Case {
        const char* name;
        TamrixButtonStyle style;
        double height, enabled, disabled, shadowEnabled;
    };
    // Disabled opacity depends on the style: 0.4 for both primary tones, 0.32 for the secondary
    // one and 1.0 for the small one, which does not dim. Of these four only the primary ones cast
    // a shadow.
    const Case cases[] = {
        { "primary", TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone::accent), 42, 1.0, 0.4, 0.22 },
        { "green", TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone::green), 42, 1.0, 0.4, 0.22 },
        { "secondary", TamrixSecondaryButtonStyle(), 42, 1.0, 0.32, 0 },
        { "small", TamrixSmallButtonStyle(true), 30, 1.0, 1.0, 0 },
    };
    for (const Case& c : cases) {
        const TamrixButtonLook on = tamrixButtonLook(c.style, true, false);
        const TamrixButtonLook off = tamrixButtonLook(c.style, false, false);
        EXPECT_EQ(on.height, c.height) << c.name;
        EXPECT_EQ(on.opacity, c.enabled) << c.name;
        EXPECT_EQ(off.opacity, c.disabled) << c.name;
        EXPECT_NEAR(on.shadow.alphaF(), c.shadowEnabled, 0.01) << c.name;
        EXPECT_EQ(off.shadow.alpha(), 0) << c.name;
    }
    EXPECT_EQ(tamrixButtonLook(TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone::green), true, false).gradientStart,
        TamrixPalette::greenStart());
    EXPECT_FALSE(tamrixButtonLook(TamrixSmallButtonStyle(false), true, true).hasGradient);
}

namespace {

// Every control of the onboarding window on one sheet, in the states they take.
class ControlGallery final : public QWidget {
public:
    explicit ControlGallery(GlobalShortcuts& shortcuts)
    {
        // Reparenting hands the widget to the gallery, which deletes it along with its other
        // children. The frame is kept in design units, because the pixel geometry depends on a
        // scale that can change later.
        const auto add = [this](QWidget* widget, QPointF at, QSizeF size) {
            widget->setParent(this);
            m_frames.append({ widget, QRectF(at, size) });
        };
        auto* primary = new TamrixButton(QStringLiteral("Continue"), TamrixPrimaryButtonStyle({}));
        add(primary, { 20, 20 }, { primary->designWidth(), 42 });
        auto* green = new TamrixButton(QStringLiteral("Start Vorlen"),
            TamrixPrimaryButtonStyle(TamrixPrimaryButtonTone::green));
        // The symbol is set before designWidth() is asked, since the frame is fixed at that moment
        // and should fit the button as it will be drawn.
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
        // The gallery is rendered and not operated, so its switches, menus and setting card get an
        // empty write callback.
        add(new TamrixSwitch([] { return true; }, {}), { 420, 86 }, { 46, 26 });
        add(new TamrixSwitch([] { return false; }, {}), { 480, 86 }, { 46, 26 });
        auto* off = new TamrixSwitch([] { return true; }, {});
        off->setEnabled(false);
        add(off, { 540, 86 }, { 46, 26 });
        // 1500 is not an option, so this menu shows the slider at its end; the next one has a
        // listed count, 300, at index 5.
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
        // The scale can change without a resize event, so this callback lays the children out
        // again just as resizeEvent() does.
        DesignScale::onChange(*this, [this] { relayout(); });
    }

    QSize sizeHint() const override { return DesignScale::toPixels(*this, { 620, 540 }); }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void paintEvent(QPaintEvent*) override
    {
        DesignPainter painter(this);
        const ColorScheme scheme = colorSchemeOf(*this);
        TamrixOnboardingBackground::paint(painter, QRectF(0, 0, 620, 540), scheme);
        // A child widget cannot paint outside its own rectangle, so the parent draws the shadows.
        // Children paint after their parent, which leaves each button on top of its shadow. The
        // cast gives null for the other widgets, which are skipped.
        for (const auto& [widget, frame] : m_frames)
            if (auto* button = qobject_cast<TamrixButton*>(widget))
                button->paintShadow(painter);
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
        // toAlignedRect() rounds outwards, so a fractional scale never cuts a control short: at
        // 1.25 a frame from y = 86 to 112 spans 107.5 to 140 and becomes 107 to 140.
        for (const auto& [widget, frame] : m_frames)
            widget->setGeometry(QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect());
    }
    QList<std::pair<QWidget*, QRectF>> m_frames;
};

} // namespace

TEST(OnboardingControlGallery, RendersInBothSchemesAtBothScales)
{
    MemoryDefaultsStore defaults;
    FakeGlobalShortcuts shortcuts(defaults);
    // Defined before a gallery builds its ShortcutRecorder. The store and the shortcuts live
    // outside the loop and so outlast each gallery, which holds a recorder made with them.
    shortcuts.defineStandardShortcuts();
    for (const double scale : { 1.0, 2.0 }) {
        ControlGallery gallery(shortcuts);
        const SchemeRenders renders = renderForReview(gallery, QStringLiteral("onboarding-controls"), scale);
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            const QImage& image = renders[scheme];
            EXPECT_EQ(image.size(), QSize(620, 540) * scale);
            // The on switch shows the accent gradient at its leading end; the off one does not.
            const QColor onTrack = pixelAt(image, { 426, 99 }, scale);
            // Both probes sit at half height, 86 + 13 = 99. This one is 6 units inside the left
            // edge of the switch at x = 420; the next is 6 units inside the right edge of the off
            // switch, which ends at 526.
            EXPECT_TRUE(colorNear(onTrack, TamrixPalette::accentStart(), 24)) << onTrack.name().toStdString();
            const QColor offTrack = pixelAt(image, { 520, 99 }, scale);
            EXPECT_FALSE(colorNear(offTrack, TamrixPalette::accentEnd(), 40));
            // The primary button's label is white on the gradient.
            EXPECT_GT(inkCoverage(image, TamrixPalette::accentStart(), QRectF(40, 30, 40, 20), scale, 60), 0.05);
        }
    }
}
