#include "platform/Log.h"

// Debug detail is off unless asked for (QT_LOGGING_RULES="vorlen.*.debug=true"):
// what a session shows by default must never hold anything of a clip.
Q_LOGGING_CATEGORY(lcPlatform, "vorlen.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcModel, "vorlen.model", QtInfoMsg)
Q_LOGGING_CATEGORY(lcVault, "vorlen.vault", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "vorlen.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCapture, "vorlen.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApp, "vorlen.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShelf, "vorlen.shelf", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPanels, "vorlen.panels", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDriveSync, "vorlen.iCloudDriveSync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDriveWorker, "vorlen.iCloudDriveWorker", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCloudSync, "vorlen.iCloudSync", QtInfoMsg)
