#include "settings/panes/ClipsDataPaneController.h"

#include "capture/ClipboardMonitor.h"
#include "model/PayloadVault.h"
#include "settings/SettingsDialogs.h"
#include "settings/SettingsHosting.h"
#include "store/ClipDeletion.h"

#include <cmath>

namespace vorlen {

void ClipsDataPaneController::requestClearHistory()
{
    m_isConfirmingHistoryClear = true;
    emit changed();
    const bool confirmed = m_services.dialogs.confirm(SettingsConfirmation::clearHistory());
    m_isConfirmingHistoryClear = false;
    if (confirmed)
        confirmClearHistory();
    emit changed();
}

void ClipsDataPaneController::confirmClearHistory()
{
    // What is on the clipboard now must not come back as a clip on the next look.
    m_services.monitor.suppressCurrentPasteboard();
    m_services.deletion.clearHistory();
    m_services.host.clearSelectedClip();
    refreshStorageUsage();
}

QString ClipsDataPaneController::storageUsageText(qint64 bytes)
{
    const double megabytes = double(bytes) * std::pow(2.0, -20);
    // The threshold is judged before rounding: 9.96 MiB reads 10.0 MB.
    if (megabytes >= 10)
        return QString::asprintf("%.0f MB", megabytes);
    return QString::asprintf("%.1f MB", megabytes);
}

void ClipsDataPaneController::refreshStorageUsage()
{
    m_storageUsageText = storageUsageText(m_services.vault.storedBytes());
    emit changed();
}

} // namespace vorlen
