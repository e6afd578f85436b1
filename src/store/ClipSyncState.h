#pragma once

#include "store/ICloudDriveSyncCoordinating.h"
#include "store/ICloudSyncPhase.h"

#include <QSet>
#include <QUuid>

#include <memory>

namespace vorlen {

// Where sync stands in this run. The store alone writes it (it sets the
// coordinator up, follows its phase and takes its changes); the sync
// controls and the folder records read it.
struct ClipSyncState {
    ICloudSyncPhase iCloudSyncPhase;
    bool iCloudSyncConfigured = false;
    // A half set-up coordinator must not journal, start or run passes later.
    bool cloudSyncSetupFailed = false;
    std::shared_ptr<ICloudDriveSyncCoordinating> cloudSync;
    // Goes up with each change of clips' content that sync brought; the
    // clips the last one touched.
    qint64 cloudContentGeneration = 0;
    QSet<QUuid> cloudChangedClipIDs;
};

} // namespace vorlen
