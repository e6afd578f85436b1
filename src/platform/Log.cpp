#include "platform/Log.h"

Q_LOGGING_CATEGORY(lcPlatform, "vorlen.platform")
Q_LOGGING_CATEGORY(lcModel, "vorlen.model")
Q_LOGGING_CATEGORY(lcVault, "vorlen.vault")
Q_LOGGING_CATEGORY(lcStore, "vorlen.store")
Q_LOGGING_CATEGORY(lcCapture, "vorlen.capture")
Q_LOGGING_CATEGORY(lcApp, "vorlen.app")
Q_LOGGING_CATEGORY(lcPanels, "vorlen.panels")
Q_LOGGING_CATEGORY(lcDriveSync, "vorlen.iCloudDriveSync")
Q_LOGGING_CATEGORY(lcDriveWorker, "vorlen.iCloudDriveWorker")
Q_LOGGING_CATEGORY(lcCloudSync, "vorlen.iCloudSync")
