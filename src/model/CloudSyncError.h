#pragma once

#include "platform/Error.h"

#include <QString>

namespace vorlen {

// The errors of sync, as Error values of the domain "CloudSyncError" (case
// name as code). The descriptions are shown as the failure text of the sync
// phase. The payload vault raises invalidRecord for a payload name that could
// reach outside its folder and for a length mismatch on write.
struct CloudSyncError {
    static QString domain() { return QStringLiteral("CloudSyncError"); }

    static Error invalidRecord();
    static Error accountChanged();
    static Error storageUnavailable();
    static Error missingAsset();
    static Error unsupportedVersion();
};

} // namespace vorlen
