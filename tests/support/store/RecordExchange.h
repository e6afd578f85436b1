#pragma once

#include "model/ClipCategory.h"
#include "model/ClipItemSnapshot.h"
#include "store/ICloudDriveSyncCoordinating.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace vorlen::test {

// A shared place where several stores, each over its own database and vault,
// exchange their clip, folder and tombstone records, as machines of one user
// do through the drive sync. Each store gets a coordinator (a peer) from
// factory(); a peer publishes the records whose content changed whenever the
// store records its local changes, and runPass() applies what other peers
// published, saves, and reports the changed clips to the store, which then
// reloads and repairs as after a real pass. Payload files travel as sealed
// bytes, so the vaults must share their key.
class RecordExchange final {
public:
    class Peer;

    // The latest revision of one record; `deleted` once its owner no longer has it.
    template <class Content>
    struct Record {
        std::optional<Content> content;
        quint64 revision = 0;
        QString author;
    };
    struct FolderContent {
        ClipCategory category;
        qint64 sortOrder = 0;
        double sortKey = 0;
        Date updatedAt;
        friend bool operator==(const FolderContent&, const FolderContent&) = default;
    };

    QHash<QUuid, Record<ClipItemSnapshot>> clips;
    QHash<QString, Record<FolderContent>> folders;
    QHash<QString, Record<Date>> fingerprintDeletions;
    QHash<QString, Record<Date>> folderDeletions;

    // A factory for one machine's store; *created points at its peer (the store owns it).
    CloudSyncCoordinatorFactory factory(const QString& machine, Peer** created);

    quint64 nextRevision() { return ++m_revision; }

private:
    quint64 m_revision = 0;
};

class RecordExchange::Peer final : public ICloudDriveSyncCoordinating {
public:
    Peer(RecordExchange& exchange, QString machine, ModelContext& context, PayloadVault& vault);

    void setOnChange(std::function<void(const QSet<QUuid>&)> handler) override { m_onChange = std::move(handler); }
    void setOnPhase(std::function<void(const ICloudSyncPhase&)> handler) override { m_onPhase = std::move(handler); }
    void setDefersPeriodicSync(std::function<bool()>) override { }

    Expected<bool> applyRemoteEntries(qint64 limit) override;
    Expected<void> captureLocalChanges() override;
    void requestSync() override { ++syncRequests; }
    QCoro::Task<> start() override;
    void stop() override { }

    // One pass: publish local changes, apply the others', save, tell the store.
    void runPass();

    int syncRequests = 0;

private:
    QSet<QUuid> applyClips();
    void applyFolders();
    void applyTombstones();

    RecordExchange& m_exchange;
    QString m_machine;
    ModelContext& m_context;
    PayloadVault& m_vault;
    std::function<void(const QSet<QUuid>&)> m_onChange;
    std::function<void(const ICloudSyncPhase&)> m_onPhase;

    // What this machine last published or applied, per record: a record is
    // published again only when its local content differs from it.
    QHash<QUuid, std::optional<ClipItemSnapshot>> m_knownClips;
    QHash<QString, std::optional<FolderContent>> m_knownFolders;
    QHash<QString, std::optional<Date>> m_knownFingerprintDeletions;
    QHash<QString, std::optional<Date>> m_knownFolderDeletions;
    QSet<QUuid> m_pendingChanges;
    // Revisions already applied here, per record.
    QHash<QString, quint64> m_seen;
};

} // namespace vorlen::test
