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
