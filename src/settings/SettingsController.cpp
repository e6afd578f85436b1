#include "settings/SettingsController.h"

#include "capture/ClipboardMonitor.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/DesktopEntryCatalog.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeyInjector.h"
#include "settings/SettingsDialogs.h"
#include "store/ClipStore.h"

#include <QCollator>

#include <algorithm>
#include <cmath>

namespace vorlen {

SettingsConfirmation SettingsConfirmation::clearHistory()
{
    return { QStringLiteral("Clear Clipboard History?"),
        QStringLiteral("This deletes clips in Clipboard History. Clips saved inside custom folders are not deleted."),
        QStringLiteral("Clear History"), true };
}

SettingsConfirmation SettingsConfirmation::disableSync()
{
    return { QStringLiteral("Turn Off Folder Sync?"),
        QStringLiteral("Sync pauses on this computer. Existing local clips and the sync folder's data are preserved."),
        QStringLiteral("Turn Off Only"), false };
}

SettingsController::SettingsController(SettingsServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_syncSwitch(m_services.preferences, m_services.store, m_services.dialogs)
    , m_accessibilityAllowed(m_services.keyInjector.isTrusted())
{
    connect(&m_services.shortcuts, &GlobalShortcuts::shortcutChanged, this, [this] {
        ++m_shortcutRefreshToken;
        emit changed();
    });
    // Theme changes made here apply at once; opening the window applies nothing.
    connect(&m_services.preferences, &UserPreferences::appThemeChanged, this, [this] { m_services.applyAppearance(); });
    connect(&m_services.preferences, &UserPreferences::changed, this, &SettingsController::changed);
    connect(&m_services.store, &ClipStore::iCloudSyncPhaseChanged, this, &SettingsController::changed);
    connect(&m_services.desktopEntries, &DesktopEntryCatalog::entriesChanged, this, &SettingsController::changed);
    startAccessibilityPoll();
}

SettingsController::~SettingsController() = default;

void SettingsController::selectPane(SettingsPane pane)
{
    if (m_selectedPane == pane)
        return;
    m_selectedPane = pane;
    emit selectedPaneChanged();
    emit changed();
}

void SettingsController::startWelcomeSetup()
{
    m_services.hideShelf();
    m_services.showOnboarding();
}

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
    checkAccessibility();
    refreshStorageUsage();
}

// --- Confirmations ------------------------------------------------------------

void SettingsController::requestClearHistory()
{
    m_isConfirmingHistoryClear = true;
    emit changed();
    const bool confirmed = m_services.dialogs.confirm(SettingsConfirmation::clearHistory());
    m_isConfirmingHistoryClear = false;
    if (confirmed)
        confirmClearHistory();
    emit changed();
}

void SettingsController::confirmClearHistory()
{
    // What is on the clipboard now must not come back as a clip on the next look.
    m_services.monitor.suppressCurrentPasteboard();
    m_services.store.clearHistory();
    m_services.clearSelectedClip();
    refreshStorageUsage();
}

// --- Access -------------------------------------------------------------------

QString SettingsController::accessibilityButtonTitle() const
{
    if (m_accessibilityAllowed)
        return QStringLiteral("Check Now");
    return m_didRequestAccessibility ? QStringLiteral("Explain Again") : QStringLiteral("How It Works");
}

void SettingsController::checkAccessibility()
{
    const bool trusted = m_services.keyInjector.isTrusted();
    const bool revoked = m_accessibilityAllowed && !trusted;
    m_accessibilityAllowed = trusted;
    if (revoked)
        startAccessibilityPoll();
    emit changed();
}

void SettingsController::requestAccessibilityAccess()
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
        m_services.openAccessibilitySettings();
    startAccessibilityPoll();
    emit changed();
}

void SettingsController::startAccessibilityPoll()
{
    m_accessibilityPoll = TaskHandle();
    pollAccessibilityStatus();
}

void SettingsController::pollAccessibilityStatus()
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

// --- Clips Data ---------------------------------------------------------------

QString SettingsController::storageUsageText(qint64 bytes)
{
    const double megabytes = double(bytes) * std::pow(2.0, -20);
    // The threshold is judged before rounding: 9.96 MiB reads 10.0 MB.
    if (megabytes >= 10)
        return QString::asprintf("%.0f MB", megabytes);
    return QString::asprintf("%.1f MB", megabytes);
}

void SettingsController::refreshStorageUsage()
{
    m_storageUsageText = storageUsageText(m_services.vault.storedBytes());
    emit changed();
}

// --- Folder Sync --------------------------------------------------------------

QString SettingsController::syncStatusText() const
{
    const ClipSyncCounts counts = m_services.store.syncCounts();
    const int clips = counts.clips;
    const int folders = counts.folderRecords;
    if (m_services.preferences.iCloudSyncEnabled())
        return QStringLiteral("%1 clips and %2 folders are included in folder sync.").arg(clips).arg(folders);
    if (clips == 0 && folders == 0)
        return QStringLiteral("No prepared sync payload copies or folder records are stored locally.");
    return QStringLiteral("%1 clips and %2 folders are prepared locally. They are not uploading while Folder Sync is off.")
        .arg(clips)
        .arg(folders);
}

void SettingsController::setICloudSyncEnabled(bool enabled)
{
    if (m_services.preferences.iCloudSyncEnabled() == enabled)
        return;
    // Off only through the confirmation; until then sync and the switch stay on.
    m_isConfirmingSyncDisable = !enabled;
    emit changed();
    const bool switched = m_syncSwitch.setEnabled(enabled);
    m_isConfirmingSyncDisable = false;
    if (switched)
        setSyncMessage(enabled ? std::optional(QStringLiteral("Syncing local clips and folders to the sync folder.")) : std::nullopt);
    emit changed();
}

bool SettingsController::hasSyncFolder() const
{
    const std::optional<QString>& folder = m_services.preferences.syncFolder();
    return folder && !folder->isEmpty();
}

QString SettingsController::syncProblemText() const
{
    if (!hasSyncFolder())
        return {};
    const ICloudSyncPhase& phase = m_services.store.iCloudSyncPhase();
    switch (phase.kind) {
    case ICloudSyncPhase::Case::unavailable:
    case ICloudSyncPhase::Case::failed: {
        // The phase's messages point at Settings from the tray and the shelf;
        // here the user already is.
        QString message = phase.message;
        return message.replace(QStringLiteral(" in Settings."), QStringLiteral("."));
    }
    case ICloudSyncPhase::Case::waitingForRestart:
        return QStringLiteral("Restart Vorlen to apply the latest setting.");
    default:
        return {};
    }
}

void SettingsController::requestSyncNow()
{
    // While sync cannot run, asking for a pass would report a request that
    // was never made: the phase's own message says what stands in the way.
    const QString problem = hasSyncFolder() ? syncProblemText() : QStringLiteral("Choose a sync folder first.");
    if (!problem.isEmpty()) {
        setSyncMessage(problem, true);
        return;
    }
    const int count = m_services.store.syncNow();
    setSyncMessage(QStringLiteral("Requested sync for %1 clips. Transfers continue in the background.").arg(count));
}

QString SettingsController::syncFolderText() const
{
    if (hasSyncFolder())
        return *m_services.preferences.syncFolder();
    return QStringLiteral("No sync folder chosen. Choose a folder that your sync tool (Syncthing, Nextcloud, a network "
                          "share) keeps the same on your computers.");
}

void SettingsController::chooseSyncFolder()
{
    if (m_syncSwitch.chooseFolder())
        setSyncMessage(std::nullopt);
}

void SettingsController::setSyncMessage(std::optional<QString> message, bool isError)
{
    m_syncCleanupMessage = std::move(message);
    m_syncMessageIsError = isError && m_syncCleanupMessage.has_value();
    emit changed();
}

// --- Privacy ------------------------------------------------------------------

IgnoredApplication SettingsController::applicationDisplayName(const QString& bundleIdentifier) const
{
    const std::optional<DesktopEntry> entry = m_services.desktopEntries.entry(bundleIdentifier);
    if (!entry)
        return { bundleIdentifier, bundleIdentifier, {} };
    return { bundleIdentifier, entry->name.isEmpty() ? bundleIdentifier : entry->name, desktopEntryIcon(*entry) };
}

QList<IgnoredApplication> SettingsController::ignoredApplications() const
{
    QList<IgnoredApplication> applications;
    for (const QString& identifier : m_services.preferences.excludedAppBundleIDs())
        applications.append(applicationDisplayName(identifier));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(applications.begin(), applications.end(),
        [&collator](const IgnoredApplication& a, const IgnoredApplication& b) {
            const int order = collator.compare(a.displayName, b.displayName);
            // Equal names keep one order from one showing to the next.
            return order != 0 ? order < 0 : a.bundleIdentifier < b.bundleIdentifier;
        });
    return applications;
}

void SettingsController::chooseIgnoredApplications()
{
    QList<DesktopEntry> installed;
    for (const DesktopEntry& entry : m_services.desktopEntries.entries())
        if (!entry.noDisplay)
            installed.append(entry);
    const std::optional<QStringList> chosen = m_services.dialogs.chooseApplications(installed);
    if (!chosen)
        return;
    QStringList identifiers;
    for (const QString& identifier : *chosen)
        if (!identifier.trimmed().isEmpty())
            identifiers.append(identifier);
    if (identifiers.isEmpty()) {
        m_ignoredAppsMessage = QStringLiteral("Choose an application.");
        emit changed();
        return;
    }
    for (const QString& identifier : std::as_const(identifiers)) {
        QSet<QString> excluded = m_services.preferences.excludedAppBundleIDs();
        excluded.insert(identifier);
        m_services.preferences.setExcludedAppBundleIDs(excluded);
    }
    m_ignoredAppsMessage = identifiers.size() == 1
        ? QStringLiteral("Application added.")
        : QStringLiteral("%1 applications added.").arg(identifiers.size());
    emit changed();
}

void SettingsController::removeIgnoredApplication(const QString& bundleIdentifier)
{
    QSet<QString> excluded = m_services.preferences.excludedAppBundleIDs();
    excluded.remove(bundleIdentifier);
    m_services.preferences.setExcludedAppBundleIDs(excluded);
    m_ignoredAppsMessage.reset();
    emit changed();
}

} // namespace vorlen
