#pragma once

#include "settings/panes/SettingsPaneController.h"

#include <QString>

namespace vorlen {

// The Clips Data pane: the history's limits, clearing it, and the storage
// the payloads take.
class ClipsDataPaneController final : public SettingsPaneController {
    Q_OBJECT
public:
    using SettingsPaneController::SettingsPaneController;

    // Measures the storage again.
    void refresh() override { refreshStorageUsage(); }

    // Asks, then clears only on a yes.
    bool isConfirmingHistoryClear() const { return m_isConfirmingHistoryClear; }
    void requestClearHistory();
    void confirmClearHistory();

    const QString& storageUsageText() const { return m_storageUsageText; }
    void refreshStorageUsage();
    static QString storageUsageText(qint64 bytes);

private:
    bool m_isConfirmingHistoryClear = false;
    QString m_storageUsageText = QStringLiteral("0.0 MB");
};

} // namespace vorlen
