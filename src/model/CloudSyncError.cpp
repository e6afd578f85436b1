/*
 * Makes the Error values of sync: each function hands a fixed code and an English text to one
 * helper, which adds the shared domain.
 */
#include "model/CloudSyncError.h"

namespace vorlen {

namespace {

Error syncError(const char* code, const char* description)
{
    // The code is read as Latin-1 and the description as UTF-8, so keep codes to plain ASCII.
    return Error { CloudSyncError::domain(), QLatin1String(code), QString::fromUtf8(description) };
}

} // namespace

// This text, like those of accountChanged and storageUnavailable, tells the user that local data
// is kept; return them only where that holds.
Error CloudSyncError::invalidRecord()
{
    return syncError("invalidRecord", "A sync record failed validation. Local data has been preserved.");
}

Error CloudSyncError::accountChanged()
{
    return syncError("accountChanged",
        "Sync is paused because the cloud account changed. Sign back in to the original account to resume; "
        "local clips are preserved.");
}

Error CloudSyncError::storageUnavailable()
{
    return syncError("storageUnavailable",
        "Sync is paused because its local journal could not be saved. Local clips are preserved.");
}

Error CloudSyncError::missingAsset()
{
    return syncError("missingAsset",
        "Some content is not available on this computer yet. Keep the source computer online and retry sync.");
}

Error CloudSyncError::unsupportedVersion()
{
    return syncError("unsupportedVersion",
        "This sync data requires a newer version of Vorlen. Update the app to continue syncing.");
}

} // namespace vorlen
