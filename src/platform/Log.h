#pragma once

#include <QLoggingCategory>

// One category per subsystem, plus the sync categories people filter on.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcModel)
Q_DECLARE_LOGGING_CATEGORY(lcVault)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcPanels)
Q_DECLARE_LOGGING_CATEGORY(lcDriveSync)
Q_DECLARE_LOGGING_CATEGORY(lcDriveWorker)
Q_DECLARE_LOGGING_CATEGORY(lcCloudSync)
