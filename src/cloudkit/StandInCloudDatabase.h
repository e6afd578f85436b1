#pragma once

#include "cloudkit/CloudRecordDatabase.h"
#include "platform/Error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

class StandInCloudServer;
class StandInSyncEngine;

// One device's way into the stand-in service: the account signed in on it,
// the folder its fetched assets are written to, and the engines made over
// it, which it tells when the account changes. Faults can be set for the
// next operations of this device.
class StandInCloudDatabase final : public CloudRecordDatabase, public std::enable_shared_from_this<StandInCloudDatabase> {
public:
    // The operations whose next calls can be made to fail.
    enum class Fault { fetchUserRecordID, fetchChanges, sendChanges, saveZone };

    static constexpr int defaultFetchPageSize = 400;

    StandInCloudDatabase(StandInCloudServer& server, QString name, QString assetFolder);
    ~StandInCloudDatabase() override;

    StandInCloudServer& server() const { return m_server; }
    const QString& name() const { return m_name; }
    const QString& assetFolder() const { return m_assetFolder; }

    // ---------------------------------------------------------------------------
    // Accounts
    const std::optional<QString>& currentUser() const { return m_user; }
    void signIn(const QString& user);
    void signOut();
    void switchAccount(const QString& user);

    // ---------------------------------------------------------------------------
    // Test handles
    // The next `times` calls of the operation fail with `error`.
    void failNext(Fault fault, Error error, int times = 1);
    std::optional<Error> takeFault(Fault fault);
    // Records per page of a zone fetch.
    void setFetchPageSize(int size) { m_fetchPageSize = std::max(1, size); }
    int fetchPageSize() const { return m_fetchPageSize; }
    // The identifiers of the containers opened through opener().
    const QStringList& openedContainers() const { return m_openedContainers; }
    // How whoever starts a record engine reaches this device's database.
    CloudContainerOpener opener();
    // Fetches and sends this device's engines began.
    int fetchCount() const { return m_fetches; }
    int sendCount() const { return m_sends; }
    // Told of each fetch (Fault::fetchChanges) and send as it begins, before
    // a fault set for it strikes.
    void setOperationObserver(std::function<void(Fault)> observer) { m_observer = std::move(observer); }
    // Called by the engines.
    void operationBegins(Fault operation);

    QCoro::Task<Expected<QString>> fetchUserRecordID() override;
    std::shared_ptr<CloudSyncEngine> makeSyncEngine(CloudSyncEngineConfiguration configuration) override;

private:
    void accountChanged();

    StandInCloudServer& m_server;
    QString m_name;
    QString m_assetFolder;
    std::optional<QString> m_user;
    int m_fetchPageSize = defaultFetchPageSize;
    QStringList m_openedContainers;
    QHash<int, QList<Error>> m_faults;
    QList<std::weak_ptr<StandInSyncEngine>> m_engines;
    int m_fetches = 0;
    int m_sends = 0;
    std::function<void(Fault)> m_observer;
};

} // namespace vorlen
