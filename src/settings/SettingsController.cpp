/*
 * Keeps which settings pane is selected and leads from a pane's name to its controller. Selecting
 * only records the pane and signals; reading fresh values happens in handleAppear, for the listed
 * panes together.
 */
#include "settings/SettingsController.h"

#include "settings/SettingsHosting.h"

namespace vorlen {

SettingsController::SettingsController(SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

SettingsController::~SettingsController() = default;

// The paste pane is served by m_access. The last return answers for a value outside the
// enumerators, since a reference must be given.
SettingsPaneController& SettingsController::pane(SettingsPane pane)
{
    switch (pane) {
    case SettingsPane::general: return m_general;
    case SettingsPane::aiActions: return m_aiActions;
    case SettingsPane::paste: return m_access;
    case SettingsPane::clipsData: return m_clipsData;
    case SettingsPane::sync: return m_sync;
    case SettingsPane::privacy: return m_privacy;
    }
    return m_general;
}

// Stored before the signal, so a listener that asks sees the new pane; choosing the same pane
// again signals nothing.
void SettingsController::selectPane(SettingsPane pane)
{
    if (m_selectedPane == pane)
        return;
    m_selectedPane = pane;
    emit selectedPaneChanged();
}

void SettingsController::startWelcomeSetup()
{
    m_services.host.hideShelf();
    m_services.host.showOnboarding();
}

// Blank parts count as missing: " 1.4 " and "207" give "1.4 (207)", and "207" alone gives "Build
// 207".
QString SettingsController::versionText(const QString& version, const QString& build)
{
    const QString shortVersion = version.trimmed();
    const QString buildNumber = build.trimmed();
    if (!shortVersion.isEmpty() && !buildNumber.isEmpty())
        return QStringLiteral("%1 (%2)").arg(shortVersion, buildNumber);
    if (!shortVersion.isEmpty())
        return shortVersion;
    if (!buildNumber.isEmpty())
        return QStringLiteral("Build ") + buildNumber;
    return QStringLiteral("Version unavailable");
}

void SettingsController::handleAppear()
{
    for (SettingsPane each : allSettingsPanes())
        pane(each).refresh();
}

} // namespace vorlen
