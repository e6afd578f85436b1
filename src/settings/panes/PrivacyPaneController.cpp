/*
 * Keeps the list of ignored applications, which lives in the preferences as a set of identifiers.
 * Reading the list joins each identifier with the name and icon of its desktop entry and sorts the
 * result. Adding and removing read the set, change it and write it back, then update the message
 * line and emit changed().
 */
#include "settings/panes/PrivacyPaneController.h"

#include "model/UserPreferences.h"
#include "platform/DesktopEntryCatalog.h"
#include "settings/SettingsDialogs.h"

#include <QCollator>

#include <algorithm>

namespace vorlen {

PrivacyPaneController::PrivacyPaneController(SettingsServices& services, QObject* parent)
    : SettingsPaneController(services, parent)
{
    // Names and icons are looked up at each reading, so a change in the catalogue needs no more
    // than this signal.
    connect(&m_services.desktopEntries, &DesktopEntryCatalog::entriesChanged, this, &SettingsPaneController::changed);
}

IgnoredApplication PrivacyPaneController::applicationDisplayName(const QString& bundleIdentifier) const
{
    const std::optional<DesktopEntry> entry = m_services.desktopEntries.entry(bundleIdentifier);
    // An application without a desktop entry still gets a row, under its identifier and with no
    // icon, so that it can be removed.
    if (!entry)
        return { bundleIdentifier, bundleIdentifier, {} };
    return { bundleIdentifier, entry->name.isEmpty() ? bundleIdentifier : entry->name, desktopEntryIcon(*entry) };
}

QList<IgnoredApplication> PrivacyPaneController::ignoredApplications() const
{
    QList<IgnoredApplication> applications;
    for (const QString& identifier : m_services.preferences.excludedAppBundleIDs())
        applications.append(applicationDisplayName(identifier));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(applications.begin(), applications.end(),
        [&collator](const IgnoredApplication& a, const IgnoredApplication& b) {
            // Case is ignored, so "Files" and "files" compare as 0 and their identifiers decide.
            // The set has no order of its own to fall back on.
            const int order = collator.compare(a.displayName, b.displayName);
            // Equal names keep one order from one showing to the next.
            return order != 0 ? order < 0 : a.bundleIdentifier < b.bundleIdentifier;
        });
    return applications;
}

void PrivacyPaneController::chooseIgnoredApplications()
{
    QList<DesktopEntry> installed;
    for (const DesktopEntry& entry : m_services.desktopEntries.entries())
        if (!entry.noDisplay)
            installed.append(entry);
    const std::optional<QStringList> chosen = m_services.dialogs.chooseApplications(installed);
    // No value means the dialog gave no choice, and the old message stays. A choice left empty by
    // the filter below gets a message of its own.
    if (!chosen)
        return;
    QStringList identifiers;
    // Trimming only tests for blank identifiers; the identifier is kept as it was chosen.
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
    // Counts the identifiers chosen, including those that were in the set before.
    m_ignoredAppsMessage = identifiers.size() == 1
        ? QStringLiteral("Application added.")
        : QStringLiteral("%1 applications added.").arg(identifiers.size());
    emit changed();
}

void PrivacyPaneController::removeIgnoredApplication(const QString& bundleIdentifier)
{
    QSet<QString> excluded = m_services.preferences.excludedAppBundleIDs();
    excluded.remove(bundleIdentifier);
    m_services.preferences.setExcludedAppBundleIDs(excluded);
    m_ignoredAppsMessage.reset();
    emit changed();
}

} // namespace vorlen
