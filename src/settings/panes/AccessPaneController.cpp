/*
 * Tracks whether paste keystrokes can be sent and how the desktop's shell extension stands, and
 * words both for the page. The check methods store their answers in members, the text methods read
 * those members, and changed() tells the page to read again. While the key injector says no, a
 * chain of single waits keeps asking it; the first yes ends the chain. A later check that finds
 * the trust gone starts the chain anew.
 */
#include "settings/panes/AccessPaneController.h"

#include "platform/KeyInjector.h"
#include "platform/ShellExtension.h"
#include "settings/SettingsHosting.h"

namespace vorlen {

AccessPaneController::AccessPaneController(SettingsServices& services, QObject* parent)
    : SettingsPaneController(services, parent)
    , m_accessibilityAllowed(m_services.keyInjector.isTrusted())
{
    checkShellExtension();
    // With the trust already there this returns at once and leaves no wait pending; otherwise it
    // schedules the first one.
    startAccessibilityPoll();
}

AccessPaneController::~AccessPaneController() = default;

bool AccessPaneController::hasShellExtension() const
{
    return m_services.shellExtension != nullptr;
}

void AccessPaneController::checkShellExtension()
{
    // On a desktop without the extension the status keeps its default value.
    if (m_services.shellExtension)
        m_shellExtensionStatus = m_services.shellExtension->status();
}

QString AccessPaneController::shellExtensionDetail() const
{
    const ShellExtension::Status& status = m_shellExtensionStatus;
    // The order of the tests matters: a failed install hides every other state until a later
    // install succeeds, and an answering extension is judged before the installed and enabled
    // flags are looked at.
    if (!m_shellExtensionError.isEmpty())
        return QStringLiteral("Vorlen could not install its GNOME Shell extension: %1").arg(m_shellExtensionError);
    if (status.answering && !status.outdated)
        return QStringLiteral("Vorlen's GNOME Shell extension is running: it pastes for Vorlen, names the app of each "
                              "copy, takes Vorlen's shortcuts and shows its menu in the top bar.");
    if (status.answering)
        return QStringLiteral("Vorlen's GNOME Shell extension is running, but an older version: update it. GNOME loads "
                              "the new version at your next login.");
    // Reached only when the extension does not answer, so being installed and enabled here means
    // that it still waits to be loaded.
    if (status.installed && status.enabled)
        return QStringLiteral("Vorlen's GNOME Shell extension is installed and turned on, but not running: GNOME loads it "
                              "at your next login (or turn it on in GNOME's Extensions app). Until then Vorlen only "
                              "copies, and cards name no app.");
    if (status.installed)
        return QStringLiteral("Vorlen's GNOME Shell extension is turned off: Vorlen only copies (paste with Ctrl+V), "
                              "cards name no app, and shortcuts and the top-bar menu are missing.");
    return QStringLiteral("Without its GNOME Shell extension Vorlen only copies (paste with Ctrl+V), cards name no app, "
                          "and shortcuts and the top-bar menu are missing. GNOME loads the extension at your next login.");
}

QString AccessPaneController::shellExtensionButtonTitle() const
{
    const ShellExtension::Status& status = m_shellExtensionStatus;
    // The first match wins: an extension that is both outdated and turned off reads "Update". That
    // is enough, because installShellExtension() installs and enables in one call.
    if (!status.installed)
        return QStringLiteral("Install");
    if (status.outdated)
        return QStringLiteral("Update");
    if (!status.enabled)
        return QStringLiteral("Turn On");
    // This also covers an extension that is installed, current and enabled but not yet answering:
    // installing again would not replace the login it waits for.
    return {};
}

void AccessPaneController::installShellExtension()
{
    if (!m_services.shellExtension)
        return;
    const Expected<void> installed = m_services.shellExtension->installAndEnable();
    // A success empties the error of an earlier try; otherwise shellExtensionDetail() would go on
    // showing it.
    m_shellExtensionError = installed ? QString() : installed.error().message;
    // Read after a failure too, so that the button title follows the state the attempt left
    // behind.
    checkShellExtension();
    emit changed();
}

QString AccessPaneController::accessibilityButtonTitle() const
{
    if (m_accessibilityAllowed)
        return QStringLiteral("Check Now");
    return m_didRequestAccessibility ? QStringLiteral("Explain Again") : QStringLiteral("How It Works");
}

QString AccessPaneController::accessibilityDetail() const
{
    const KeyInjectionWay way = m_services.keyInjector.way();
    // The answer comes from the stored trust, while the way is asked of the injector on each call.
    // The last text here stands for every way other than the two named before it.
    if (m_accessibilityAllowed) {
        if (way == KeyInjectionWay::fakeInput)
            return QStringLiteral("Vorlen can paste into the previous app. It types Ctrl+V through KWin's fake input, "
                                  "which KWin grants through Vorlen's desktop entry.");
        return way == KeyInjectionWay::virtualKeyboard
            ? QStringLiteral("Vorlen can paste into the previous app. It types Ctrl+V through the compositor's virtual keyboard.")
            : QStringLiteral("Vorlen can paste into the previous app. It types Ctrl+V through the X server's XTest extension.");
    }
    // From here on the trust is missing, so the texts say what stands in the way or what to do
    // instead.
    switch (way) {
    case KeyInjectionWay::none:
        return QStringLiteral("This desktop lets no program type into another's window: Vorlen puts the clip on the "
                              "clipboard, and you paste it with Ctrl+V.");
    case KeyInjectionWay::virtualKeyboard:
        return QStringLiteral("The compositor's virtual keyboard does not answer. This page checks automatically.");
    case KeyInjectionWay::fakeInput:
        return QStringLiteral("KWin's fake input does not answer. This page checks automatically.");
    // Leaves the switch for the two texts below, which depend on whether the user has already
    // asked for access.
    case KeyInjectionWay::xtest:
        break;
    }
    return m_didRequestAccessibility
        ? QStringLiteral("Under Wayland Vorlen cannot paste for you: paste with Ctrl+V. This page checks automatically.")
        : QStringLiteral("Vorlen sends Ctrl+V through the X server's XTest extension, which this session does not offer.");
}

void AccessPaneController::checkAccessibility()
{
    checkShellExtension();
    const bool trusted = m_services.keyInjector.isTrusted();
    // Worked out before the member is overwritten. Only a change from yes to no restarts the poll,
    // since the poll stopped at the yes; from no to no, the wait already pending carries on.
    const bool revoked = m_accessibilityAllowed && !trusted;
    m_accessibilityAllowed = trusted;
    if (revoked)
        startAccessibilityPoll();
    emit changed();
}

void AccessPaneController::requestAccessibilityAccess()
{
    // With the trust already there, the request is just another check, and
    // didRequestAccessibility() stays as it was.
    if (m_accessibilityAllowed) {
        checkAccessibility();
        return;
    }
    m_didRequestAccessibility = true;
    // No desktop here asks the user to grant anything: the check is the same
    // with or without a prompt.
    m_accessibilityAllowed = m_services.keyInjector.isTrusted();
    if (!m_accessibilityAllowed)
        m_services.host.openAccessibilitySettings();
    // Called after a yes as well: the poll then drops any pending wait and returns, without a
    // second changed(), because the member is already true.
    startAccessibilityPoll();
    emit changed();
}

void AccessPaneController::startAccessibilityPoll()
{
    // Drops the wait still pending, so that two chains of polls never run side by side.
    m_accessibilityPoll = TaskHandle();
    pollAccessibilityStatus();
}

void AccessPaneController::pollAccessibilityStatus()
{
    if (m_services.keyInjector.isTrusted()) {
        m_accessibilityPoll = TaskHandle();
        // Signals only the step from no to yes; when a check has stored the yes before this poll
        // ran, the page has already been told.
        if (!m_accessibilityAllowed) {
            m_accessibilityAllowed = true;
            emit changed();
        }
        return;
    }
    // Each wait runs this method once, and a further no schedules the next. The callback captures
    // this, so its handle is a member and goes away with the controller.
    m_accessibilityPoll = m_services.clock.schedule(accessibilityPollInterval, [this] { pollAccessibilityStatus(); });
}

} // namespace vorlen
