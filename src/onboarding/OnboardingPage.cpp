/*
 * Builds, lays out and paints the content of one onboarding step, taken from the flow when the
 * page is constructed. build() creates the step's controls and records a frame for each in design
 * units; relayout() turns those frames into pixels, and sizeHint() derives the height from them.
 * Text without a widget is drawn in paintEvent() and reported again by paintedTexts() for
 * accessibility, so the two must agree on words and frames. Controls write to the preferences or
 * the flow, whose change signals lead back to refresh().
 */
#include "onboarding/OnboardingPage.h"

#include "model/UserPreferences.h"
#include "onboarding/OnboardingCardRow.h"
#include "onboarding/OnboardingDecorations.h"
#include "onboarding/OnboardingFlowController.h"
#include "platform/GlobalShortcuts.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/ShortcutRecorder.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"
#include "ui/controls/TamrixButton.h"
#include "ui/controls/TamrixLimitMenu.h"
#include "ui/controls/TamrixPalette.h"
#include "ui/controls/TamrixSwitch.h"

namespace vorlen {

// What a setting card needs: its words and the two functions that tie its switch to a value. The
// switch keeps these functions, so whatever they capture has to outlive the card.
struct OnboardingCardBinding {
    OnboardingSettingCard::Content content;
    std::function<bool()> read;
    std::function<void(bool)> write;
};

namespace {

// Left edge of anything as wide as a card, so that painted texts line up with the cards, which
// place() centres.
constexpr double pageCardLeft = (OnboardingPage::designWidth - OnboardingSettingCard::designWidth) / 2;

QColor pageStandardColor(SystemColor name, const QWidget& widget) { return SystemColors::color(name, widget); }

const SystemFont& readyHintFont()
{
    static const SystemFont font(13, FontWeight::semibold);
    return font;
}

const SystemFont& statusFont()
{
    static const SystemFont font(12, FontWeight::medium);
    return font;
}

const SystemFont& loginErrorFont()
{
    static const SystemFont font(11, FontWeight::medium);
    return font;
}

// Made anew for each call with colours looked up for the widget, so the tiles follow its current
// colour scheme. Painting and accessibility both read this list, which keeps their words the same.
QList<OnboardingBenefit> welcomeBenefits(const QWidget& widget)
{
    return {
        { QStringLiteral("bolt.fill"), QStringLiteral("Fast"), QStringLiteral("Open your shelf instantly."),
            pageStandardColor(SystemColor::yellow, widget) },
        { QStringLiteral("lock.shield.fill"), QStringLiteral("Secure"), QStringLiteral("Encrypted before storage."),
            pageStandardColor(SystemColor::green, widget) },
        { QStringLiteral("icloud.fill"), QStringLiteral("Sync"),
            QStringLiteral("Optional sync across computers."),
            pageStandardColor(SystemColor::cyan, widget) },
    };
}

QList<OnboardingCompactBenefit> aiBenefits(const QWidget& widget)
{
    return {
        { QStringLiteral("text.bubble.fill"), QStringLiteral("Summarize"), QStringLiteral("Quick notes"),
            pageStandardColor(SystemColor::blue, widget) },
        { QStringLiteral("pencil.line"), QStringLiteral("Rewrite"), QStringLiteral("Cleaner text"),
            pageStandardColor(SystemColor::purple, widget) },
        { QStringLiteral("text.viewfinder"), QStringLiteral("Extract"), QStringLiteral("Image text"),
            pageStandardColor(SystemColor::cyan, widget) },
    };
}

// Three tiles of `tileWidth` 12 apart, centred on the page.
double tileLeft(int index, double tileWidth)
{
    // Both kinds of tile are 154 wide, so a row takes 3 * 154 + 2 * 12 = 486, the width of a card,
    // and its outer edges line up with the cards. Each tile starts 166 after the one before.
    const double row = 3 * tileWidth + 2 * 12;
    return (OnboardingPage::designWidth - row) / 2 + index * (tileWidth + 12);
}

constexpr double readyHintTop = 0;
// What the desktop keeps the program from doing, under the welcome tiles.
constexpr double limitationsGap = 10;
constexpr int limitationsLines = 2;
// The button is 30 high and a gap of 10 follows. build() and refresh() both place it with that
// height, so a change there has to be made here too.
constexpr double accessibilityStatusTop = 30 + 10;
// Room for one instruction per row, each of up to two lines.
constexpr double bindingTextGap = 12;
constexpr int bindingTextLines = 4;

} // namespace

// The controls are built before anything is connected, so refresh() cannot run on a half-built
// page.
OnboardingPage::OnboardingPage(OnboardingFlowController& flow, GlobalShortcuts& shortcuts, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_shortcuts(shortcuts)
    , m_step(flow.step())
{
    build();
    // The frames are in design units and stay valid when the scale changes; only the size hint and
    // the pixel geometry have to be worked out again.
    DesignScale::onChange(*this, [this] {
        updateGeometry();
        relayout();
    });
    UserPreferences& preferences = m_flow.preferences();
    // The loop takes the signals from one braced list, so they must all have the same signature.
    // Each leads to a full refresh, which also covers changes made outside this page, for example
    // in a settings window.
    for (auto signal : { &UserPreferences::maxClipsChanged, &UserPreferences::iCloudSyncEnabledChanged,
             &UserPreferences::aiActionsEnabledChanged, &UserPreferences::pasteHelperEnabledChanged,
             &UserPreferences::launchAtLoginChanged, &UserPreferences::launchAtLoginErrorChanged })
        connect(&preferences, signal, this, &OnboardingPage::refresh);
    connect(&m_flow, &OnboardingFlowController::accessibilityChanged, this, &OnboardingPage::refresh);
    // A recorded combination changes the line to add.
    connect(&m_shortcuts, &GlobalShortcuts::shortcutChanged, this, [this] { update(); });
}

// Centres a widget on the page and records its frame without moving it yet; relayout() does that.
// The returned bottom edge lets the next item be placed below: a card of height 62 placed at 72
// returns 134.
double OnboardingPage::place(QWidget* widget, double y, double width, double height)
{
    m_frames.append({ widget, QRectF((OnboardingPage::designWidth - width) / 2, y, width, height) });
    return y + height;
}

// Cards are children of the page, which therefore deletes them. They are also kept in a list so
// that refresh() can reach their switches.
OnboardingSettingCard* OnboardingPage::addCard(const OnboardingCardBinding& binding, double y)
{
    auto* card = new OnboardingSettingCard(binding.content, binding.read, binding.write, this);
    m_cards.append(card);
    place(card, y, OnboardingSettingCard::designWidth, binding.content.height);
    return card;
}

void OnboardingPage::addShortcutRow(const QString& symbol, const QString& title, const QString& detail,
    const QString& name, const QColor& tint, double y)
{
    // Made without a parent: the row constructed just below adopts it.
    auto* recorder = new ShortcutRecorder(m_shortcuts, name);
    m_recorders.append(recorder);
    auto* row = new OnboardingShortcutRow(symbol, title, detail, recorder, tint, this);
    // Keeps the lowest bottom edge of the rows, whatever order they are added in, since the
    // binding text is placed beneath it.
    m_shortcutRowsBottom = std::max(m_shortcutRowsBottom, place(row, y, OnboardingShortcutRow::designWidth, OnboardingShortcutRow::designHeight));
}

// Collects the instructions for shortcuts that have one, a line for each recorder, and gives
// nothing when there are none. Steps without recorders therefore get no text either. The result is
// worked out at each call, so a newly recorded combination shows at the next paint.
std::optional<OnboardingPaintedText> OnboardingPage::bindingText() const
{
    QStringList lines;
    for (const ShortcutRecorder* recorder : m_recorders) {
        if (QString instruction = m_shortcuts.bindingInstruction(recorder->name()); !instruction.isEmpty()) {
            // A command's options ("--paste-last") are never broken at their
            // hyphens: a word joiner after each keeps them whole on a line.
            lines.append(instruction.replace(u'-', QStringLiteral("-\u2060")));
        }
    }
    if (lines.isEmpty())
        return std::nullopt;
    // On the shortcuts step the second row spans 68 to 126, so the text starts at 138; on the
    // paste helper step the row ends at 130 and the text starts at 142. The height is always four
    // lines, even if fewer are used.
    return OnboardingPaintedText { lines.join(u'\n'),
        QRectF(pageCardLeft, m_shortcutRowsBottom + bindingTextGap, OnboardingSettingCard::designWidth,
            bindingTextLines * statusFont().lineHeight()) };
}

// Creates the controls of this step; the welcome step has none, as it is only painted. The
// functions given to the controls capture plain pointers to the preferences and the flow, so both
// must live at least as long as the page. The vertical positions here have to match the frames of
// the painted texts.
void OnboardingPage::build()
{
    UserPreferences& preferences = m_flow.preferences();
    UserPreferences* prefs = &preferences;
    OnboardingFlowController* flow = &m_flow;
    const QColor blue = pageStandardColor(SystemColor::blue, *this);
    switch (m_step) {
    case OnboardingStep::welcome:
        break;
    case OnboardingStep::history: {
        m_limitMenu = new TamrixLimitMenu(historyLimitOptions(), false, [prefs] { return prefs->maxClips(); },
            [prefs](qint64 value) { prefs->setMaxClips(value); }, this);
        // The menu's width is its own and not that of a card, so it is asked for. The card follows
        // 18 below the menu's bottom.
        const double bottom = place(m_limitMenu, 0, m_limitMenu->designWidth(), TamrixLimitMenu::designHeight());
        addCard({ { QStringLiteral("icloud"), 17, blue, QStringLiteral("Secure folder sync"),
                      QStringLiteral("Sync encrypted text and images across computers through your sync folder."),
                      2, 62 },
                    [prefs] { return prefs->iCloudSyncEnabled(); },
                    [flow](bool on) { flow->setSyncEnabled(on); } },
            bottom + 18);
        break;
    }
    case OnboardingStep::aiActions:
        // The tiles painted above the card take 58, and a gap of 14 puts the card at 72.
        addCard({ { QStringLiteral("apple.intelligence"), 17, TamrixPalette::accentStart(),
                      QStringLiteral("AI Actions on cards"),
                      QStringLiteral("Show quick AI tools on supported clipboard cards."), 2, 62 },
                    [prefs] { return prefs->aiActionsEnabled(); },
                    [prefs](bool on) { prefs->setAiActionsEnabled(on); } },
            OnboardingCompactBenefit::height + 14);
        break;
    case OnboardingStep::shortcuts:
        // The rows are 58 high and 10 apart, so the second starts at 68.
        addShortcutRow(QStringLiteral("rectangle.bottomthird.inset.filled"), QStringLiteral("Shelf shortcut"),
            QStringLiteral("Open your clip shelf from anywhere."), shortcut_names::toggleShelf, blue, 0);
        addShortcutRow(QStringLiteral("text.insert"), QStringLiteral("Paste last copy"),
            QStringLiteral("Paste your newest copied item instantly."), shortcut_names::pasteLastCopy,
            pageStandardColor(SystemColor::green, *this), OnboardingShortcutRow::designHeight + 10);
        break;
    case OnboardingStep::accessibility: {
        m_accessibilityButton = new TamrixButton(m_flow.accessibilityButtonTitle(),
            TamrixSmallButtonStyle(m_flow.isAccessibilityButtonProminent()), this);
        // The press goes straight to the flow; the new title and style come back through
        // accessibilityChanged and refresh().
        connect(m_accessibilityButton, &TamrixButton::clicked, flow, &OnboardingFlowController::pressAccessibilityButton);
        place(m_accessibilityButton, 0, m_accessibilityButton->designWidth(), 30);
        break;
    }
    case OnboardingStep::pasteHelper:
        addCard({ { QStringLiteral("rectangle.on.rectangle.angled"), 15, blue, QStringLiteral("Enable Paste Helper"),
                      QStringLiteral("Paste recent clips into the current input without opening the shelf."), 2, 62 },
                    [prefs] { return prefs->pasteHelperEnabled(); },
                    [prefs](bool on) { prefs->setPasteHelperEnabled(on); } },
            0);
        // Starts below the card of height 62 with a gap of 10, at 72.
        addShortcutRow(QStringLiteral("keyboard"), QStringLiteral("Paste Helper shortcut"),
            QStringLiteral("Choose a hotkey for the quick paste picker."), shortcut_names::showPasteHelper,
            pageStandardColor(SystemColor::teal, *this), 62 + 10);
        break;
    case OnboardingStep::ready:
        // The card stands 12 below the painted hint line. The login error is drawn under it from
        // the same line height, the gap of 12 and the card's height of 58, so these figures must
        // change together with those in paintedTexts() and paintEvent().
        addCard({ { QStringLiteral("power"), 15, pageStandardColor(SystemColor::green, *this),
                      QStringLiteral("Open at login"), QStringLiteral("Start Vorlen when you sign in."), 0, 58 },
                    [prefs] { return prefs->launchAtLogin(); },
                    [prefs](bool on) { prefs->setLaunchAtLogin(on); } },
            readyHintTop + readyHintFont().lineHeight() + 12);
        break;
    }
    relayout();
}

bool OnboardingPage::isRecordingShortcut() const
{
    for (ShortcutRecorder* recorder : m_recorders)
        if (recorder->isRecording())
            return true;
    return false;
}

// Brings the controls in line with the preferences and the flow after any change. It can be called
// on every step, since controls the step does not have are null or in empty lists. The painted
// texts hold no state of their own and only need the repaint at the end.
void OnboardingPage::refresh()
{
    if (m_limitMenu)
        m_limitMenu->refresh();
    for (OnboardingSettingCard* card : m_cards)
        card->toggle()->refresh();
    if (m_accessibilityButton) {
        m_accessibilityButton->setText(m_flow.accessibilityButtonTitle());
        m_accessibilityButton->setAccessibleName(m_flow.accessibilityButtonTitle());
        m_accessibilityButton->setStyle(TamrixSmallButtonStyle(m_flow.isAccessibilityButtonProminent()));
        // A new title can change the button's width, so its recorded frame is centred again. This
        // must come after the text and style are set, and before relayout() applies the frame.
        for (auto& [widget, frame] : m_frames)
            if (widget == m_accessibilityButton)
                frame = QRectF((designWidth - m_accessibilityButton->designWidth()) / 2, 0,
                    m_accessibilityButton->designWidth(), 30);
        relayout();
    }
    updateGeometry();
    update();
}

// Two lines starting at 118 + 10 = 128, below the tiles. Shared by painting, accessibility and the
// size hint so that the three cannot drift apart.
QRectF OnboardingPage::limitationsFrame() const
{
    return QRectF(pageCardLeft, OnboardingBenefit::height + limitationsGap, OnboardingSettingCard::designWidth,
        limitationsLines * statusFont().lineHeight());
}

// Lists what paintEvent() draws, step by step, with frames in design units. A tile counts as one
// text with title and detail joined, such as "Fast. Open your shelf instantly.", so a reader hears
// it in one go. Controls are left out because they are widgets with their own accessible names.
QList<OnboardingPaintedText> OnboardingPage::paintedTexts() const
{
    QList<OnboardingPaintedText> texts;
    switch (m_step) {
    case OnboardingStep::welcome: {
        const QList<OnboardingBenefit> benefits = welcomeBenefits(*this);
        for (int i = 0; i < benefits.size(); ++i)
            texts.append({ benefits[i].title + QStringLiteral(". ") + benefits[i].detail,
                QRectF(tileLeft(i, OnboardingBenefit::width), 0, OnboardingBenefit::width, OnboardingBenefit::height) });
        if (!m_flow.desktopLimitations().isEmpty())
            texts.append({ m_flow.desktopLimitations(), limitationsFrame() });
        break;
    }
    case OnboardingStep::aiActions: {
        const QList<OnboardingCompactBenefit> tiles = aiBenefits(*this);
        for (int i = 0; i < tiles.size(); ++i)
            texts.append({ tiles[i].title + QStringLiteral(". ") + tiles[i].detail,
                QRectF(tileLeft(i, OnboardingCompactBenefit::width), 0, OnboardingCompactBenefit::width,
                    OnboardingCompactBenefit::height) });
        break;
    }
    case OnboardingStep::shortcuts:
    case OnboardingStep::pasteHelper:
        if (const std::optional<OnboardingPaintedText> binding = bindingText())
            texts.append(*binding);
        break;
    case OnboardingStep::accessibility:
        texts.append({ m_flow.accessibilityStatusText(),
            QRectF(pageCardLeft, accessibilityStatusTop, OnboardingSettingCard::designWidth, 60) });
        break;
    case OnboardingStep::ready:
        texts.append({ QStringLiteral("You can tune shortcuts, folders, and sync later in Settings."),
            QRectF(0, readyHintTop, designWidth, readyHintFont().lineHeight()) });
        // Present only while there is an error. Its top is the hint line, a gap of 12, the card's
        // 58 and another gap of 12.
        if (const std::optional<QString> error = m_flow.preferences().launchAtLoginError())
            texts.append({ *error, QRectF(pageCardLeft, readyHintTop + readyHintFont().lineHeight() + 12 + 58 + 12,
                                       OnboardingSettingCard::designWidth, 40) });
        break;
    default:
        break;
    }
    return texts;
}

// The height is the largest of the minimum, the lowest control and the two optional texts that can
// lie below the controls. A text that is not shown adds nothing, so the page is taller only while
// there is something to say.
QSize OnboardingPage::sizeHint() const
{
    double height = minimumHeight;
    for (const auto& [widget, frame] : m_frames)
        height = std::max(height, frame.bottom());
    if (m_step == OnboardingStep::welcome && !m_flow.desktopLimitations().isEmpty())
        height = std::max(height, limitationsFrame().bottom());
    if (const std::optional<OnboardingPaintedText> binding = bindingText())
        height = std::max(height, binding->frame.bottom());
    return DesignScale::toPixels(*this, { designWidth, height });
}

// Position and size are scaled together and then rounded outwards to whole pixels. At a scale of
// 1.25 a top of 15 and a height of 28 become 18.75 to 53.75, and the widget gets 18 to 54, so no
// edge is cut off.
void OnboardingPage::relayout()
{
    const double scale = DesignScale::of(*this);
    for (const auto& [widget, frame] : m_frames)
        if (widget)
            widget->setGeometry(QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect());
}

// Draws only what is not a widget, in design units through the scaled painter. A step without such
// content, like the history step, ends in the default case. A text added or moved here needs the
// same change in paintedTexts(), or a screen reader will miss it or point to the wrong place.
void OnboardingPage::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    switch (m_step) {
    case OnboardingStep::welcome: {
        const QList<OnboardingBenefit> benefits = welcomeBenefits(*this);
        for (int i = 0; i < benefits.size(); ++i)
            benefits.at(i).paint(painter, QPointF(tileLeft(i, OnboardingBenefit::width), 0), scheme);
        if (!m_flow.desktopLimitations().isEmpty()) {
            painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
            // Limited to the two lines that limitationsFrame() makes room for.
            statusFont().drawWrapped(painter, limitationsFrame(), m_flow.desktopLimitations(), limitationsLines, 0, Qt::AlignHCenter);
        }
        break;
    }
    case OnboardingStep::aiActions: {
        const QList<OnboardingCompactBenefit> tiles = aiBenefits(*this);
        for (int i = 0; i < tiles.size(); ++i)
            tiles.at(i).paint(painter, QPointF(tileLeft(i, OnboardingCompactBenefit::width), 0), scheme);
        break;
    }
    case OnboardingStep::shortcuts:
    case OnboardingStep::pasteHelper:
        if (const std::optional<OnboardingPaintedText> binding = bindingText()) {
            painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
            statusFont().drawWrapped(painter, binding->frame, binding->text, bindingTextLines, 0, Qt::AlignLeft);
        }
        break;
    case OnboardingStep::accessibility: {
        painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
        // Up to three centred lines in a height of 60. The words come from the flow at each paint,
        // so a refresh after an install or a trust check is enough to change them.
        statusFont().drawWrapped(painter, QRectF(pageCardLeft, accessibilityStatusTop, OnboardingSettingCard::designWidth, 60),
            m_flow.accessibilityStatusText(), 3, 0, Qt::AlignHCenter);
        break;
    }
    case OnboardingStep::ready: {
        painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
        readyHintFont().drawLine(painter, QRectF(0, readyHintTop, designWidth, readyHintFont().lineHeight()),
            Qt::AlignCenter, QStringLiteral("You can tune shortcuts, folders, and sync later in Settings."));
        // Drawn in red under the card, in two lines at most. The refresh connected to
        // launchAtLoginErrorChanged makes it appear and go.
        if (const std::optional<QString> error = m_flow.preferences().launchAtLoginError()) {
            const double top = readyHintTop + readyHintFont().lineHeight() + 12 + 58 + 12;
            painter.setPen(SystemColors::color(SystemColor::red, scheme));
            loginErrorFont().drawWrapped(painter, QRectF(pageCardLeft, top, OnboardingSettingCard::designWidth, 40), *error, 2,
                0, Qt::AlignHCenter);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace vorlen
