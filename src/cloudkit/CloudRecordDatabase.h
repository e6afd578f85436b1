#pragma once

#include "cloudkit/CloudSyncEngine.h"
#include "platform/Error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace vorlen {

// The private database of one cloud container, as one device reaches it
// with the account signed in there.
class CloudRecordDatabase {
public:
    virtual ~CloudRecordDatabase() = default;

    // The record name that identifies the signed-in user; notAuthenticated
    // when no account is signed in.
    virtual QCoro::Task<Expected<QString>> fetchUserRecordID() = 0;
    // A new engine over this database, resuming from the configuration's state.
    virtual std::shared_ptr<CloudSyncEngine> makeSyncEngine(CloudSyncEngineConfiguration configuration) = 0;
};

// Opens the database of the container with this identifier.
using CloudContainerOpener = std::function<std::shared_ptr<CloudRecordDatabase>(const QString& containerIdentifier)>;

} // namespace vorlen
