#include "settings/panes/AccessPaneController.h"

#include "platform/KeyInjector.h"
#include "settings/SettingsHosting.h"

namespace vorlen {

AccessPaneController::AccessPaneController(SettingsServices& services, QObject* parent)
    : SettingsPaneController(services, parent)
    , m_accessibilityAllowed(m_services.keyInjector.isTrusted())
{
    startAccessibilityPoll();
}

AccessPaneController::~AccessPaneController() = default;

QString AccessPaneController::accessibilityButtonTitle() const
{
    if (m_accessibilityAllowed)
        return QStringLiteral("Check Now");
    return m_didRequestAccessibility ? QStringLiteral("Explain Again") : QStringLiteral("How It Works");
}

QString AccessPaneController::accessibilityDetail() const
{
    const KeyInjectionWay way = m_services.keyInjector.way();
    if (m_accessibilityAllowed) {
        if (way == KeyInjectionWay::fakeInput)
            return QStringLiteral("Vorlen can paste into the previous app. It types Ctrl+V through KWin's fake input, "
                                  "which KWin grants through Vorlen's desktop entry.");
        return way == KeyInjectionWay::virtualKeyboard
            ? QStringLiteral("Vorlen can paste into the previous app. It types Ctrl+V through the compositor's virtual keyboard.")
            : QStringLiteral("Vorlen can paste into the previous app. It types Ctrl+V through the X server's XTest extension.");
    }
    switch (way) {
    case KeyInjectionWay::none:
        return QStringLiteral("This desktop lets no program type into another's window: Vorlen puts the clip on the "
                              "clipboard, and you paste it with Ctrl+V.");
    case KeyInjectionWay::virtualKeyboard:
        return QStringLiteral("The compositor's virtual keyboard does not answer. This page checks automatically.");
    case KeyInjectionWay::fakeInput:
        return QStringLiteral("KWin's fake input does not answer. This page checks automatically.");
    case KeyInjectionWay::xtest:
        break;
    }
    return m_didRequestAccessibility
        ? QStringLiteral("Under Wayland Vorlen cannot paste for you: paste with Ctrl+V. This page checks automatically.")
        : QStringLiteral("Vorlen sends Ctrl+V through the X server's XTest extension, which this session does not offer.");
}

void AccessPaneController::checkAccessibility()
{
    const bool trusted = m_services.keyInjector.isTrusted();
    const bool revoked = m_accessibilityAllowed && !trusted;
    m_accessibilityAllowed = trusted;
    if (revoked)
        startAccessibilityPoll();
    emit changed();
}

void AccessPaneController::requestAccessibilityAccess()
{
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
    startAccessibilityPoll();
    emit changed();
}

void AccessPaneController::startAccessibilityPoll()
{
    m_accessibilityPoll = TaskHandle();
    pollAccessibilityStatus();
}

void AccessPaneController::pollAccessibilityStatus()
{
    if (m_services.keyInjector.isTrusted()) {
        m_accessibilityPoll = TaskHandle();
        if (!m_accessibilityAllowed) {
            m_accessibilityAllowed = true;
            emit changed();
        }
        return;
    }
    m_accessibilityPoll = m_services.clock.schedule(accessibilityPollInterval, [this] { pollAccessibilityStatus(); });
}

} // namespace vorlen
