#pragma once

#include "cloudkit/CloudAssetWorker.h"
#include "cloudkit/CloudRecordKeys.h"
#include "cloudkit/CloudSyncCoordinator.h"
#include "cloudkit/StandInCloudDatabase.h"
#include "cloudkit/StandInCloudServer.h"
#include "cloudkit/StandInSyncEngine.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/persistence/ModelContext.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace vorlen::test {

// The record keys of the service's key, and the names every device of a
// test gives records under them.
const CloudRecordKeys& serviceKeys();
QString cloudRecordName(const QString& kind, const QString& identity);
QString cloudAssetName(const ClipPayloadRef& payload, qint64 index);

// Bytes that differ from one chunk to the next, so a chunk out of place shows.
QByteArray patternedBytes(qint64 size);
// Writes a file, making its folders first; a failure fails the test.
void writeTestFile(const QString& path, const QByteArray& bytes);

// The cloud service every device of a test reaches.
class CloudService final {
public:
    CloudService();
    // The account every device signs in with unless told otherwise.
    static QString defaultUser() { return QStringLiteral("_alice"); }

    QTemporaryDir folder;
    ManualClock clock;
    StandInCloudServer server;
    // The synchronisable key the user carried to each of the devices.
    QByteArray syncKey = serviceKeyBytes();
    static QByteArray serviceKeyBytes() { return QByteArray(32, '\x5a'); }
};

// One computer with the record sync, as an owner would set it up: its own
// database file, vault, keychain and preferences (sync on), a device of the
// service signed in as `user`, a worker (on the caller's thread unless
// asked otherwise) and the coordinator. It can be closed and opened again
// over the same files, as a restart does.
class CloudDevice final {
public:
    struct Options {
        std::optional<QString> user = CloudService::defaultUser();
        bool enabled = true;
        bool syncEnabled = true;
        CloudAssetWorker::Execution execution = CloudAssetWorker::Execution::callerThread;
        // None: the service's key, as the user carried it to this device.
        std::optional<QByteArray> syncKey;
    };

    CloudDevice(CloudService& service, QString name, Options options);
    CloudDevice(CloudService& service, QString name)
        : CloudDevice(service, std::move(name), Options {})
    {
    }
    ~CloudDevice();

    // Makes the coordinator (again) over the device's files.
    void open(bool enabled = true);
    // Saves and drops the coordinator and the context.
    void close();

    // Asks for a pass and waits until it (with its reruns) has ended.
    void sync();
    // Waits for the pass under way to end; false on a time-out.
    bool waitForPass();

    // A text clip whose payload is in the vault.
    std::shared_ptr<ClipItem> addClip(const QString& text, Date date = Date { 700000000 });
    // A clip naming one payload; no file is written for it.
    std::shared_ptr<ClipItem> addClipNaming(const ClipPayloadRef& payload, Date date = Date { 700000000 },
        ClipRepresentationRole role = ClipRepresentationRole::plainText);
    void save();

    // A clip of a copied file or folder: its one payload holds the file's URL.
    std::shared_ptr<ClipItem> addFileClip(const QString& path, Date date = Date { 700000000 });
    // What a deletion in the store does: a fingerprint tombstone, the row
    // and its payload files gone.
    void deleteClip(ClipItem& clip);
    // Every clip in the store, and the one with this id (none when absent).
    QList<std::shared_ptr<ClipItem>> clips() const;
    std::shared_ptr<ClipItem> clip(const QUuid& id) const;
    // The plain bytes of a clip's first payload, as the clip reads them.
    QByteArray payloadOf(const ClipItem& clip) const;
    // The plain chunk files waiting in the staging folder.
    QStringList stagedFiles() const;
    // The engine over the stand-in service; none before the first start.
    StandInSyncEngine* engine() const;

    QString clipRecordName(const ClipItem& clip) const;
    QString databasePath() const { return home.filePath(QStringLiteral("default.store")); }

    CloudService& service;
    QString name;
    QTemporaryDir home;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<PayloadVault> vault;
    std::shared_ptr<const CloudRecordKeys> keys;
    MemoryDefaultsStore defaults;
    std::unique_ptr<UserPreferences> preferences;
    std::unique_ptr<ModelContext> context;
    std::shared_ptr<StandInCloudDatabase> database;
    std::shared_ptr<CloudAssetWorker> worker;
    std::shared_ptr<CloudSyncCoordinator> coordinator;
    QList<ICloudSyncPhase> phases;

private:
    CloudAssetWorker::Execution m_execution;
};

} // namespace vorlen::test
