// A user's files from the build whose deletions carried the deleted record's
// last body (fixtures/sync-deletions-layout/README.md): the program opens
// them with its sync coordinator, as it runs, and afterwards every clip
// still opens as that build showed it, every deletion names its record and
// nothing else (and goes out again, so the sync folder loses the bodies
// too), and the file keeps no fingerprint of that build, as text or bytes.

#include "store/LandedHome.h"
#include "support/store/StoredText.h"

#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/DeletedClipFingerprint.h"
#include "model/PayloadKeys.h"
#include "platform/persistence/ModelContext.h"
#include "platform/Sha256.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudSyncJournal.h"
#include "sync/DriveKeys.h"
#include "sync/ICloudDriveSyncCoordinator.h"

namespace vorlen::test::storecore {
namespace {

const QString syncDeletionsLayout = QStringLiteral("sync-deletions-layout");

TEST(SyncDeletionsLayout, DeletionBodiesAreScrubbedFingerprintsKeyedAndEveryClipOpens)
{
    // Of the deleted clips and folder (as their JSON held them), and the
    // title of a kept clip.
    const QStringList phrases { QStringLiteral("Winter2024!x"), QStringLiteral("reset?token=Q7x9Lm2PzR4t"),
        QStringLiteral(R"(\/work\/fm\/two-files)"), QStringLiteral("Passport number X1234567"),
        QStringLiteral("oat milk from the corner shop"), QStringLiteral(R"("displayName":"Travel")"),
        QStringLiteral("Halvorsen Freight") };
    const QJsonArray listing = landedListing(syncDeletionsLayout);
    ASSERT_EQ(listing.size(), 3);
    LandedHome home(syncDeletionsLayout);
    ASSERT_EQ(readablePhrases(storedDatabaseBytes(), phrases), phrases);
    // The fingerprints that build kept in its rows, its tombstones and the names of their records.
    QStringList fingerprints;
    for (const QString& table : { QStringLiteral("ClipItem"), QStringLiteral("DeletedClipFingerprint") })
        fingerprints += home.query(QStringLiteral("SELECT group_concat(lower(hex(fingerprintValue))) FROM landed.%1").arg(table))
                            .toString()
                            .split(QLatin1Char(','));
    ASSERT_GE(fingerprints.size(), 10);

    auto keychain = std::make_shared<MemoryKeychain>();
    const auto withSync = [&] {
        return ICloudDriveSyncCoordinator::factory(home.harness.clock, keychainDriveKeys(keychain, PayloadKeys::defaultService()),
            home.harness.vault);
    };
    ClipStore& store = home.openWith(withSync());
    EXPECT_FALSE(store.lastErrorMessage().has_value()) << store.lastErrorMessage().value_or(QString()).toStdString();
    expectListing(store, listing);

    int deletions = 0;
    const QList<std::shared_ptr<CloudSyncEntry>> entries = store.context().fetch<CloudSyncEntry>().value();
    for (const std::shared_ptr<CloudSyncEntry>& entry : entries) {
        const QByteArray wire = entry->wireData();
        const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(wire);
        ASSERT_TRUE(envelope.has_value()) << entry->kind().toStdString();
        if (!envelope->deleted)
            continue;
        ++deletions;
        SCOPED_TRACE(entry->kind().toStdString());
        EXPECT_EQ(readablePhrases(wire, phrases), QStringList());
        EXPECT_TRUE(entry->pending());
        if (entry->kind() == QLatin1String("clip")) {
            const Expected<CloudClip> named = CloudClip::decode(envelope->body);
            ASSERT_TRUE(named.has_value());
            EXPECT_FALSE(named->id.isNull());
            EXPECT_EQ(named->fingerprintValue, QString());
        }
    }
    // Fourteen clips and a folder went.
    EXPECT_EQ(deletions, 15);
    const qsizetype tombstones = store.context().fetch<DeletedClipFingerprint>().value().size();
    home.close();

    const QByteArray stored = storedDatabaseBytes();
    EXPECT_EQ(readablePhrases(stored, phrases), QStringList());
    for (const QString& fingerprint : fingerprints) {
        SCOPED_TRACE(fingerprint.toStdString());
        EXPECT_FALSE(stored.contains(fingerprint.toLatin1()));
        EXPECT_FALSE(stored.contains(QByteArray::fromHex(fingerprint.toLatin1())));
        EXPECT_FALSE(stored.contains(sha256Hex(fingerprint.toLatin1()).toLatin1()));
    }
    EXPECT_EQ(home.query(QStringLiteral("SELECT value FROM vorlen_metadata WHERE key = 'schemaVersion'")).toString(),
        ModelContainer::schemaVersion());

    // The next launch reads the same, its tombstones still knowing their fingerprints.
    ClipStore& reopened = home.openWith(withSync());
    expectListing(reopened, listing);
    const QList<std::shared_ptr<DeletedClipFingerprint>> kept = reopened.context().fetch<DeletedClipFingerprint>().value();
    EXPECT_EQ(kept.size(), tombstones);
    for (const std::shared_ptr<DeletedClipFingerprint>& tombstone : kept)
        EXPECT_TRUE(fingerprints.contains(tombstone->fingerprintValue()));
}

// The launch that upgrades the file makes no coordinator (its setup fails,
// or the store runs over its recovery file): the deletions are scrubbed by
// the upgrade all the same, and a later launch finds nothing of that build.
TEST(SyncDeletionsLayout, TheUpgradeScrubsTheDeletionsWithoutSyncInItsRun)
{
    const QStringList phrases { QStringLiteral("Winter2024!x"), QStringLiteral("reset?token=Q7x9Lm2PzR4t"),
        QStringLiteral("Passport number X1234567"), QStringLiteral(R"("displayName":"Travel")") };
    LandedHome home(syncDeletionsLayout);
    home.openWith(CloudSyncCoordinatorFactory(
        [](const CloudSyncCoordinatorSetup&) -> Expected<std::unique_ptr<ICloudDriveSyncCoordinating>> {
            return std::unexpected(CloudSyncError::storageUnavailable());
        },
        &CloudSyncJournal::upgradeEarlierLayout));
    home.close();

    auto keychain = std::make_shared<MemoryKeychain>();
    ClipStore& store = home.openWith(ICloudDriveSyncCoordinator::factory(home.harness.clock,
        keychainDriveKeys(keychain, PayloadKeys::defaultService()), home.harness.vault));
    int deletions = 0;
    const QList<std::shared_ptr<CloudSyncEntry>> entries = store.context().fetch<CloudSyncEntry>().value();
    for (const std::shared_ptr<CloudSyncEntry>& entry : entries) {
        const Expected<CloudEnvelope> envelope = CloudEnvelope::decode(entry->wireData());
        ASSERT_TRUE(envelope.has_value()) << entry->kind().toStdString();
        if (!envelope->deleted)
            continue;
        ++deletions;
        EXPECT_EQ(readablePhrases(entry->wireData(), phrases), QStringList());
        EXPECT_TRUE(entry->pending()) << "goes out again, so that the sync folder loses the body too";
        if (entry->kind() == QLatin1String("clip"))
            EXPECT_EQ(CloudClip::decode(envelope->body).value().fingerprintValue, QString());
    }
    EXPECT_EQ(deletions, 15);
}

} // namespace
} // namespace vorlen::test::storecore
