/*
 * Holds one device's account, its queued faults and weak handles to its engines. Each account
 * change is passed on to the engines still alive, and faults are used up one per call, oldest
 * first. Objects have to be owned by a shared_ptr, since engines and tasks take shared ownership,
 * and the server has to outlive them.
 */
#include "cloudkit/StandInCloudDatabase.h"

#include "cloudkit/CloudRecordError.h"
#include "cloudkit/StandInCloudServer.h"
#include "cloudkit/StandInSyncEngine.h"
#include "platform/TaskContext.h"

namespace vorlen {

StandInCloudDatabase::StandInCloudDatabase(StandInCloudServer& server, QString name, QString assetFolder)
    : m_server(server)
    , m_name(std::move(name))
    , m_assetFolder(std::move(assetFolder))
{
}

StandInCloudDatabase::~StandInCloudDatabase() = default;

void StandInCloudDatabase::signIn(const QString& user)
{
    m_user = user;
    accountChanged();
}

void StandInCloudDatabase::signOut()
{
    m_user.reset();
    accountChanged();
}

void StandInCloudDatabase::switchAccount(const QString& user)
{
    m_user = user;
    accountChanged();
}

void StandInCloudDatabase::accountChanged()
{
    m_engines.removeIf([](const std::weak_ptr<StandInSyncEngine>& engine) { return engine.expired(); });
    for (const std::weak_ptr<StandInSyncEngine>& held : std::as_const(m_engines)) {
        if (const std::shared_ptr<StandInSyncEngine> engine = held.lock())
            engine->accountChanged();
    }
}

void StandInCloudDatabase::failNext(Fault fault, Error error, int times)
{
    // Adds behind faults already queued; a count of zero or less adds nothing.
    for (int i = 0; i < times; ++i)
        m_faults[int(fault)].append(error);
}

std::optional<Error> StandInCloudDatabase::takeFault(Fault fault)
{
    QList<Error>& queued = m_faults[int(fault)];
    if (queued.isEmpty())
        return std::nullopt;
    return queued.takeFirst();
}

void StandInCloudDatabase::operationBegins(Fault operation)
{
    // Whatever is not fetchChanges counts as a send.
    ++(operation == Fault::fetchChanges ? m_fetches : m_sends);
    if (m_observer)
        m_observer(operation);
}

CloudContainerOpener StandInCloudDatabase::opener()
{
    // The weak handle keeps an opener from prolonging the device's life; afterwards it returns
    // null. The identifier is only recorded and selects nothing.
    return [weak = weak_from_this()](const QString& containerIdentifier) -> std::shared_ptr<CloudRecordDatabase> {
        const std::shared_ptr<StandInCloudDatabase> database = weak.lock();
        if (database)
            database->m_openedContainers.append(containerIdentifier);
        return database;
    };
}

QCoro::Task<Expected<QString>> StandInCloudDatabase::fetchUserRecordID()
{
    // Keeps the object alive while the task is suspended.
    const std::shared_ptr<StandInCloudDatabase> self = shared_from_this();
    co_await YieldToEventLoop {};
    // Looked at after the yield, so a fault set meanwhile counts. It is used up even when nobody
    // is signed in.
    if (std::optional<Error> fault = takeFault(Fault::fetchUserRecordID))
        co_return std::unexpected(std::move(*fault));
    if (!m_user)
        co_return std::unexpected(CloudRecordError::make(CloudRecordError::Code::notAuthenticated));
    // A copy first: g++ 12 moves the operand of co_return out, even a member.
    const QString user = *m_user;
    co_return user;
}

std::shared_ptr<CloudSyncEngine> StandInCloudDatabase::makeSyncEngine(CloudSyncEngineConfiguration configuration)
{
    auto engine = std::make_shared<StandInSyncEngine>(shared_from_this(), std::move(configuration));
    // Held weakly, so this list does not keep an engine alive.
    m_engines.append(engine);
    return engine;
}

} // namespace vorlen
