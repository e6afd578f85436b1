// The General, AI Actions and Access pages.
#include "settings/SettingsPages.h"

#include "model/UserPreferences.h"
#include "platform/GlobalShortcuts.h"
#include "settings/AITemperatureControl.h"
#include "settings/ModelServerStatus.h"
#include "settings/panes/AccessPaneController.h"
#include "settings/panes/AIActionsPaneController.h"
#include "settings/panes/GeneralPaneController.h"
#include "settings/SettingsComponents.h"
#include "settings/SettingsStyle.h"
#include "settings/SettingsValueControls.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsOpacityEffect>

namespace vorlen {

namespace {

// The refresher keeps a bare pointer to the row, so the list must not be run once the row has been
// deleted. The row is returned for callers that need it again: the AI Actions page greys one out
// later, the others ignore the result.
SettingsToggleRow* addToggle(SettingsGlassSection& section, SettingsRefreshers& refreshers, const QString& title,
    const QString& detail, SettingsBinding<bool> binding)
{
    auto* row = new SettingsToggleRow(title, detail, std::move(binding));
    section.addRow(row);
    refreshers.push_back([row] { row->refresh(); });
    return row;
}

// A row that means nothing now: greyed out and out of reach.
void setSettingsRowActive(QWidget& row, bool active)
{
    // Qt passes the disabled state down to child widgets, so the control inside the row stops
    // taking input too.
    row.setEnabled(active);
    if (active) {
        // Setting null makes Qt delete the installed effect, so nothing is freed by hand.
        // graphicsEffect() is null afterwards, and the next call with `active` false makes a new
        // effect.
        row.setGraphicsEffect(nullptr);
    } else if (!row.graphicsEffect()) {
        // Reached only while no effect is installed, so repeated refreshes of an inactive row keep
        // the one they have instead of building another each time.
        auto* effect = new QGraphicsOpacityEffect(&row);
        effect->setOpacity(0.45);
        row.setGraphicsEffect(effect);
    }
}

// Runs `shown` each time the widget is shown.
class ShowWatcher final : public QObject {
public:
    // The watcher becomes a child of the widget it watches and is deleted with it, which is why a
    // caller may drop the pointer that `new` returns. Whatever `shown` captures has to stay valid
    // for as long as the widget can be shown.
    ShowWatcher(QWidget* widget, std::function<void()> shown)
        : QObject(widget)
        , m_shown(std::move(shown))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // An event filter runs before the widget handles the event itself, so the callback must
        // not count on the widget's own show handling having happened.
        if (event->type() == QEvent::Show)
            m_shown();
        // False hands the event on to the widget. Returning true would swallow it, and as the
        // filter sees every kind of event, the widget would stop painting and laying itself out.
        return false;
    }

private:
    // Called without a check, so it must hold a function: calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> m_shown;
};

// "Current: " and the shortcut while one is set, else the row's own text;
// where the compositor binds the keys, followed by the line to add for it.
QString shortcutDetail(GlobalShortcuts& shortcuts, const QString& name, const QString& fallback, bool saysCurrent)
{
    // Empty when no keys are set for `name`; the next line then takes the fallback even if
    // `saysCurrent` is true.
    const std::optional<QKeyCombination> combination = shortcuts.shortcut(name);
    QString detail = saysCurrent && combination ? QStringLiteral("Current: ") + GlobalShortcuts::displayText(combination) : fallback;
    // The separator depends on how the text ends, so that there is exactly one full stop before
    // the instruction. "Show Vorlen from anywhere." already ends in one and gets a space;
    // "Current: " with a combination such as Ctrl+P does not, and gets ". ". An empty instruction
    // leaves the text as it is.
    if (const QString instruction = shortcuts.bindingInstruction(name); !instruction.isEmpty())
        detail += (detail.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + instruction;
    return detail;
}

} // namespace

// Takes all heading data from the pane table in SettingsPane.cpp, so a page's title and accent are
// changed there. It stands outside the unnamed namespace because SettingsPages.h declares it for
// use by other sources.
SettingsPage* makePaneShell(SettingsPane pane)
{
    const SettingsPaneInfo& info = settingsPaneInfo(pane);
    return new SettingsPage(info.symbolName, info.title, info.subtitle, info.accentColor);
}

// Builds the sections from top to bottom and registers a refresher for what can change while the
// page exists. The refreshers hold references to the preferences, the shortcuts and the
// controller's other state as well as bare widget pointers, so both the controller with its
// services and the page must still exist whenever the list is run.
SettingsPage* makeGeneralPage(GeneralPaneController& controller, SettingsRefreshers& refreshers)
{
    SettingsPage* page = makePaneShell(SettingsPane::general);
    UserPreferences& preferences = controller.preferences();
    GlobalShortcuts& shortcuts = controller.services().shortcuts;
    using P = UserPreferences;

    auto* capture = new SettingsGlassSection(QStringLiteral("Capture"), QStringLiteral("doc.on.clipboard"));
    // The preference stores "paused" while the row says "capture", so the binding is inverted:
    // with capturePaused true the toggle shows off, and switching it on stores false.
    addToggle(*capture, refreshers, QStringLiteral("Capture clipboard changes"), QStringLiteral("Save new clipboard items."),
        inverted(bindPreference(preferences, &P::capturePaused, &P::setCapturePaused)));
    // The shelf and paste-helper rows keep saying what their shortcut does;
    // the two rarer ones say which combination is set, since nothing else
    // on screen shows it.
    enum class Detail { fixed, current };
    // Adds one shortcut row, with its divider first. The section must therefore already hold a
    // row, or it would open with a divider. The references to the local `capture` are fine because
    // this lambda is called only inside this function; the refresher it registers lives longer and
    // does not use `capture`.
    const auto addShortcutRow = [&capture, &refreshers, &shortcuts](const QString& title, const QString& detail,
                                    const QString& name, Detail kind) {
        capture->addDivider();
        // The first text comes from the same function the refresher uses, so the row reads
        // correctly before any refresh has run.
        auto* row = new SettingsShortcutRow(title, shortcutDetail(shortcuts, name, detail, kind == Detail::current), shortcuts, name);
        capture->addRow(row);
        // A fixed text can change only through the compositor's instruction, so on other
        // deliveries those rows need no refresher. Rows of kind `current` always need one, as
        // their text names the combination now set.
        if (kind == Detail::current || shortcuts.delivery() == ShortcutDelivery::compositorBinding) {
            // `detail` and `name` are copied because the parameters end with this call, while the
            // refresher runs later.
            refreshers.push_back([&shortcuts, row, detail, name, kind] {
                row->setDetail(shortcutDetail(shortcuts, name, detail, kind == Detail::current));
            });
        }
    };
    addShortcutRow(QStringLiteral("Shelf shortcut"), QStringLiteral("Show Vorlen from anywhere."), shortcut_names::toggleShelf,
        Detail::fixed);
    addShortcutRow(QStringLiteral("Pause capture shortcut"), QStringLiteral("Pause or resume capture."),
        shortcut_names::pauseCapture, Detail::current);
    addShortcutRow(QStringLiteral("Paste last copy shortcut"),
        QStringLiteral("Paste the newest clipboard history item into the current app."), shortcut_names::pasteLastCopy,
        Detail::current);
    // Toggles bring no divider of their own, unlike the rows made by addShortcutRow, so it is
    // added by hand before each toggle that follows another row.
    capture->addDivider();
    addToggle(*capture, refreshers, QStringLiteral("Paste helper"),
        QStringLiteral("Enable the global shortcut picker for recent clips."),
        bindPreference(preferences, &P::pasteHelperEnabled, &P::setPasteHelperEnabled));
    addShortcutRow(QStringLiteral("Paste helper shortcut"), QStringLiteral("Open the paste helper from any app with a hotkey."),
        shortcut_names::showPasteHelper, Detail::fixed);
    capture->addDivider();
    addToggle(*capture, refreshers, QStringLiteral("Strip Formatting on Paste"),
        QStringLiteral("Paste text-only versions of saved clips."),
        bindPreference(preferences, &P::stripFormattingOnPaste, &P::setStripFormattingOnPaste));
    page->addContent(capture);

    auto* startup = new SettingsGlassSection(QStringLiteral("Startup"), QStringLiteral("power"));
    addToggle(*startup, refreshers, QStringLiteral("Open at login"), QStringLiteral("Start Vorlen when you sign in."),
        bindPreference(preferences, &P::launchAtLogin, &P::setLaunchAtLogin));
    // Starts out empty; the refresher below gives it its text and decides whether it is seen.
    SettingsText* loginError = makeSettingsStatusText(QString());
    loginError->setColor(SystemColor::red);
    startup->addRow(loginError);
    // No error gives an empty text and a hidden line, so an old message disappears once the
    // preference no longer reports one.
    refreshers.push_back([&preferences, loginError] {
        const std::optional<QString> error = preferences.launchAtLoginError();
        loginError->setText(error.value_or(QString()));
        loginError->setVisible(error.has_value());
    });
    page->addContent(startup);

    auto* appearance = new SettingsGlassSection(QStringLiteral("Appearance"), QStringLiteral("circle.lefthalf.filled"));
    SettingsSegmentedControl* theme = makeThemeSegmentedControl(preferences);
    appearance->addRow(new SettingsRow(QStringLiteral("Theme"),
        QStringLiteral("Use system appearance or keep Vorlen in light or dark mode."), theme));
    appearance->addDivider();
    // Besides the preference, this control gets a callback that has the controller show the new
    // shelf size. The callback refers to the controller, which must outlive the control.
    SettingsSegmentedControl* size
        = makeShelfSizeSegmentedControl(preferences, [&controller] { controller.showNewShelfSize(); });
    appearance->addRow(new SettingsRow(QStringLiteral("Shelf size"),
        QStringLiteral("Choose the size that feels right for your display."), size));
    appearance->addDivider();
    SettingsSegmentedControl* animation = makeShelfAnimationSegmentedControl(preferences);
    appearance->addRow(
        new SettingsRow(QStringLiteral("Shelf animation"), QStringLiteral("How the shelf appears and disappears."), animation));
    // These three controls are built without addToggle, so nothing has registered them yet; one
    // refresher serves them all.
    refreshers.push_back([theme, size, animation] {
        theme->refresh();
        size->refresh();
        animation->refresh();
    });
    page->addContent(appearance);

    auto* shelf = new SettingsGlassSection(QStringLiteral("Shelf"), QStringLiteral("rectangle.bottomthird.inset.filled"));
    addToggle(*shelf, refreshers, QStringLiteral("Three-finger swipe down"),
        QStringLiteral("Close the shelf from the trackpad."),
        bindPreference(preferences, &P::threeFingerSwipeDownToClose, &P::setThreeFingerSwipeDownToClose));
    shelf->addDivider();
    addToggle(*shelf, refreshers, QStringLiteral("Dim background"), QStringLiteral("Gray out the screen behind the shelf."),
        bindPreference(preferences, &P::shelfDimmingOverlayEnabled, &P::setShelfDimmingOverlayEnabled));
    page->addContent(shelf);
    return page;
}

// Four sections: the switch for AI actions, how answers are made, the local model server and a
// privacy note. The second depends on the first, since its rows are greyed out while AI actions
// are off. The third follows a ModelServerStatus object, whose signal updates it in addition to
// the refreshers.
SettingsPage* makeAIActionsPage(AIActionsPaneController& controller, SettingsRefreshers& refreshers)
{
    SettingsPage* page = makePaneShell(SettingsPane::aiActions);
    UserPreferences& preferences = controller.preferences();
    using P = UserPreferences;

    auto* card = new SettingsGlassSection(QStringLiteral("Card actions"), QStringLiteral("apple.intelligence"));
    addToggle(*card, refreshers, QStringLiteral("Show AI Actions on cards"),
        QStringLiteral("When off, cards show Preview instead of the AI button."),
        bindPreference(preferences, &P::aiActionsEnabled, &P::setAiActionsEnabled));
    page->addContent(card);

    auto* answers = new SettingsGlassSection(QStringLiteral("Answers"), QStringLiteral("text.bubble"));
    SettingsSegmentedControl* detail = makeAIResponseDetailSegmentedControl(preferences);
    auto* detailRow = new SettingsRow(QStringLiteral("Response detail"),
        QStringLiteral("Choose how much explanation AI Actions should return."), detail);
    answers->addRow(detailRow);
    answers->addDivider();
    SettingsStepSlider* creativity = makeAITemperatureControl(preferences);
    auto* creativityRow = new SettingsRow(QStringLiteral("Creativity"),
        QStringLiteral("Lower is steadier. Higher allows more varied rewrites and names."), creativity);
    answers->addRow(creativityRow);
    answers->addDivider();
    // The row is kept because the refresher below also greys it out. Its value needs no refresh
    // there, as addToggle has registered that already.
    SettingsToggleRow* fullDocuments = addToggle(*answers, refreshers, QStringLiteral("Analyze full documents"),
        QStringLiteral("Use multiple passes for long docs when the action supports it."),
        bindPreference(preferences, &P::aiAnalyzeFullDocuments, &P::setAiAnalyzeFullDocuments));
    // Activity is worked out here and not in the toggle, so the rows follow aiActionsEnabled
    // whenever the refreshers run, whatever changed it. The casts give the three row pointers one
    // common type, which the braced list in the loop needs.
    refreshers.push_back([&preferences, detail, creativity, detailRow, creativityRow, fullDocuments] {
        detail->refresh();
        creativity->refresh();
        // How answers are made means nothing while there are no AI actions.
        for (QWidget* row : { static_cast<QWidget*>(detailRow), static_cast<QWidget*>(creativityRow),
                 static_cast<QWidget*>(fullDocuments) })
            setSettingsRowActive(*row, preferences.aiActionsEnabled());
    });
    page->addContent(answers);

    // Where the answers come from, and whether that server answers now.
    auto* server = new SettingsGlassSection(QStringLiteral("Local model"), QStringLiteral("sparkles"));
    auto* status = new ModelServerStatus(controller.languageModel(), preferences, page);
    // The badge above its button, as on the Access page: side by side the
    // longer badges and "Check Now" outgrow the trailing column.
    auto* serverTrailing = new QWidget;
    auto* serverStack = new QVBoxLayout(serverTrailing);
    serverStack->setContentsMargins(0, 0, 0, 0);
    setDesignSpacing(*serverStack, *serverTrailing, 8);
    // Read once now so that the badge is created with real texts and the row is first laid out at
    // a fitting width; showStatus replaces them later.
    const ModelServerStatus::Badge firstBadge = status->badge();
    auto* badge = new SettingsBadge(firstBadge.title, firstBadge.symbolName, firstBadge.color);
    auto* checkNow = new SettingsButton(QStringLiteral("Check Now"), QString(), SettingsButton::Style::secondary);
    serverStack->addWidget(badge, 0, Qt::AlignRight);
    serverStack->addWidget(checkNow, 0, Qt::AlignRight);
    QObject::connect(checkNow, &QAbstractButton::clicked, status, &ModelServerStatus::check);
    auto* serverRow = new SettingsRow(QStringLiteral("Server"), status->serverText(), serverTrailing);
    server->addRow(serverRow);
    server->addDivider();
    // The model row only shows text, so an empty widget fills the place of its trailing control.
    auto* modelRow = new SettingsRow(QStringLiteral("Model"), status->modelText(), new QWidget);
    server->addRow(modelRow);
    SettingsText* explanation = makeSettingsStatusText(QString());
    explanation->setColor(SystemColor::orange);
    server->addRow(explanation);
    server->addRow(makeSettingsStatusText(QStringLiteral(
        "The address and the model are the keys aiModelServerURL and aiModelName in Vorlen's defaults.json.")));
    // Copies the whole state of `status` into the widgets, so it can run at any time and in any
    // number without harm. It serves both the status signal and the refreshers, which keeps the
    // two from showing different things.
    const auto showStatus = [status, serverTrailing, badge, checkNow, serverRow, modelRow, explanation] {
        const ModelServerStatus::Badge shown = status->badge();
        badge->setPermission(shown.title, shown.symbolName, shown.color);
        // The row measures its trailing column again for the badge's new width.
        serverTrailing->updateGeometry();
        // Disabled while a check is running, so a second one cannot be started from the button;
        // the `changed` signal or a refresh enables it again.
        checkNow->setEnabled(!status->isChecking());
        serverRow->setDetail(status->serverText());
        modelRow->setDetail(status->modelText());
        explanation->setText(status->explanation());
        // An empty explanation hides its line, so it takes no room in the section.
        explanation->setVisible(!status->explanation().isEmpty());
    };
    // With the page as context object, Qt drops the connection when the page is destroyed, so the
    // signal no longer reaches the lambda and its widget pointers.
    QObject::connect(status, &ModelServerStatus::changed, page, showStatus);
    refreshers.push_back(showStatus);
    // Each showing of the page looks at the server again.
    new ShowWatcher(page, [status] { status->check(); });
    page->addContent(server);

    // The actions ask the local model server; nothing leaves this computer.
    auto* privacy = new SettingsGlassSection(QStringLiteral("Privacy"), QStringLiteral("lock.shield"));
    privacy->addRow(new SettingsInfoRow(QStringLiteral("apple.intelligence"), SettingsInfoRow::IconStyle::appleIntelligence,
        QStringLiteral("Runs with a local model"),
        QStringLiteral("AI Actions use the local model server on this computer when available. Vorlen does not send "
                       "clipboard content to a custom server for these actions.")));
    page->addContent(privacy);
    return page;
}

// The rows are created with empty details, and the refreshers fill in the details, badges and
// button states from the controller. The page is therefore complete only after the refreshers have
// run once. The extension row exists only where the controller has a shell extension.
SettingsPage* makeAccessPage(AccessPaneController& controller, SettingsRefreshers& refreshers)
{
    // The case is called `paste`, but its entry in the pane table carries the title "Access".
    SettingsPage* page = makePaneShell(SettingsPane::paste);
    UserPreferences& preferences = controller.preferences();
    auto* section = new SettingsGlassSection(QStringLiteral("Required access"), QStringLiteral("checklist.checked"));

    auto* trailing = new QWidget;
    auto* stack = new QVBoxLayout(trailing);
    stack->setContentsMargins(0, 0, 0, 0);
    setDesignSpacing(*stack, *trailing, 8);
    // Made with the texts of the current state, so the first layout fits them.
    const bool allowedNow = controller.accessibilityAllowed();
    auto* badge = new SettingsBadge(allowedNow ? QStringLiteral("Ready") : QStringLiteral("Needs access"),
        QStringLiteral("checkmark.circle.fill"), allowedNow ? SystemColor::green : SystemColor::orange);
    stack->addWidget(badge, 0, Qt::AlignRight);
    auto* buttons = new QHBoxLayout;
    // A nested layout has no widget of its own, so the scale is taken from `trailing`, which holds
    // both layouts.
    setDesignSpacing(*buttons, *trailing, 8);
    // The stretch comes first and takes the spare width, which pushes both buttons to the right
    // edge, in line with the badge above.
    buttons->addStretch(1);
    auto* request = new SettingsButton(controller.accessibilityButtonTitle(), QString(), SettingsButton::Style::primary);
    auto* checkNow = new SettingsButton(QStringLiteral("Check Now"), QString(), SettingsButton::Style::secondary);
    buttons->addWidget(request);
    buttons->addWidget(checkNow);
    stack->addLayout(buttons);
    QObject::connect(request, &QAbstractButton::clicked, &controller, &AccessPaneController::requestAccessibilityAccess);
    QObject::connect(checkNow, &QAbstractButton::clicked, &controller, &AccessPaneController::checkAccessibility);
    auto* accessibility = new SettingsRow(QStringLiteral("Auto-paste"), QString(), trailing);
    section->addRow(accessibility);
    // Reads the permission once and derives the badge, buttons and accessible name from that one
    // value, so they agree with each other within a refresh.
    refreshers.push_back([&controller, &preferences, trailing, badge, request, checkNow, accessibility] {
        const bool allowed = controller.accessibilityAllowed();
        accessibility->setDetail(controller.accessibilityDetail());
        if (allowed)
            badge->setPermission(QStringLiteral("Ready"), QStringLiteral("checkmark.circle.fill"), SystemColor::green);
        else
            badge->setPermission(QStringLiteral("Needs access"), QStringLiteral("exclamationmark.circle.fill"), SystemColor::orange);
        request->setTitle(controller.accessibilityButtonTitle());
        // The button stands out only when access is missing and the user wants auto-paste. With
        // access missing but autoPasteAfterRestore off, it stays plain, as nothing is waiting for
        // the permission.
        request->setProminent(!allowed && preferences.autoPasteAfterRestore());
        // Checking again makes sense only after a request. Before the first one, and once access
        // is allowed, the button is hidden.
        checkNow->setVisible(!allowed && controller.didRequestAccessibility());
        trailing->setAccessibleName(allowed ? QStringLiteral("Auto-paste ready") : QStringLiteral("Auto-paste needs access"));
        // Badge and buttons may have changed width, so the row's layout is told to ask for the
        // size of this column again.
        trailing->updateGeometry();
        trailing->setAccessibleDescription(controller.accessibilityDetail());
    });
    // Decided once, while the page is built: the row does not appear or vanish later, only its
    // contents are refreshed.
    if (controller.hasShellExtension()) {
        section->addDivider();
        auto* extensionTrailing = new QWidget;
        auto* extensionStack = new QVBoxLayout(extensionTrailing);
        extensionStack->setContentsMargins(0, 0, 0, 0);
        setDesignSpacing(*extensionStack, *extensionTrailing, 8);
        auto* extensionBadge = new SettingsBadge(QStringLiteral("Running"), QStringLiteral("checkmark.circle.fill"), SystemColor::green);
        extensionStack->addWidget(extensionBadge, 0, Qt::AlignRight);
        auto* install = new SettingsButton(QStringLiteral("Install"), QString(), SettingsButton::Style::primary);
        extensionStack->addWidget(install, 0, Qt::AlignRight);
        QObject::connect(install, &QAbstractButton::clicked, &controller, &AccessPaneController::installShellExtension);
        auto* extension = new SettingsRow(QStringLiteral("GNOME Shell extension"), QString(), extensionTrailing);
        section->addRow(extension);
        refreshers.push_back([&controller, extensionTrailing, extensionBadge, install, extension] {
            const ShellExtension::Status status = controller.shellExtensionStatus();
            extension->setDetail(controller.shellExtensionDetail());
            // An answering extension counts as running whatever the other two flags say. Otherwise
            // installed and enabled together give "At next login", while installed but not
            // enabled, or not installed at all, gives "Off".
            if (status.answering)
                extensionBadge->setPermission(QStringLiteral("Running"), QStringLiteral("checkmark.circle.fill"), SystemColor::green);
            else
                extensionBadge->setPermission(status.installed && status.enabled ? QStringLiteral("At next login") : QStringLiteral("Off"),
                    QStringLiteral("exclamationmark.circle.fill"), SystemColor::orange);
            const QString title = controller.shellExtensionButtonTitle();
            install->setTitle(title);
            // An empty title from the controller means there is nothing to offer, so the button is
            // hidden instead of shown blank.
            install->setVisible(!title.isEmpty());
            extensionTrailing->setAccessibleName(status.answering ? QStringLiteral("GNOME Shell extension running")
                                                                  : QStringLiteral("GNOME Shell extension not running"));
            extensionTrailing->setAccessibleDescription(controller.shellExtensionDetail());
            extensionTrailing->updateGeometry();
        });
    }
    section->addDivider();
    // No controller state stands behind this badge: it says "Ready" from the start, and its
    // refresher writes the same values again.
    auto* clipboardBadge = new SettingsBadge(QStringLiteral("Ready"), QStringLiteral("checkmark.circle.fill"), SystemColor::green);
    clipboardBadge->setAccessibleName(QStringLiteral("Clipboard ready"));
    section->addRow(new SettingsRow(QStringLiteral("Clipboard"),
        QStringLiteral("Vorlen can read and restore clipboard contents while it is running."), clipboardBadge));
    refreshers.push_back([clipboardBadge] {
        clipboardBadge->setPermission(QStringLiteral("Ready"), QStringLiteral("checkmark.circle.fill"), SystemColor::green);
        clipboardBadge->setAccessibleName(QStringLiteral("Clipboard ready"));
    });
    page->addContent(section);
    return page;
}

} // namespace vorlen
