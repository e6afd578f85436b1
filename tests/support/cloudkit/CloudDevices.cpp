#include "support/cloudkit/CloudDevices.h"

#include "model/DeletedClipFingerprint.h"
#include "model/ModelSchema.h"
#include "platform/Uuid.h"
#include "support/EventLoopWait.h"
#include "sync/CloudRecordName.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

namespace vorlen::test {

const CloudRecordKeys& serviceKeys()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid across tests.
    static const std::shared_ptr<const CloudRecordKeys> keys = CloudRecordKeys::make(CloudService::serviceKeyBytes()).value();
    return *keys;
}

QString cloudRecordName(const QString& kind, const QString& identity)
{
    return serviceKeys().recordName(kind, identity);
}

QString cloudAssetName(const ClipPayloadRef& payload, qint64 index)
{
    return serviceKeys().assetName(payload, index);
}

QByteArray patternedBytes(qint64 size)
{
    // Values repeat every 256 bytes inside a block, but 4093 is 15 * 256 + 253, so each new block
    // shifts the pattern. Offset 4096 is index 3 of the second block and holds 137, while offset 0
    // holds 0.
    QByteArray block(4093, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) & 0xFF);
    // The extra copy covers the remainder: 10000 bytes need 10000 / 4093 + 1 = 3 copies, or 12279
    // bytes, cut back to 10000. Size 0 gives an empty array.
    QByteArray bytes = block.repeated(qsizetype(size / block.size() + 1));
    bytes.truncate(qsizetype(size));
    return bytes;
}

void writeTestFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion leaves only this function; the calling test carries on unless it checks
    // for the failure itself.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    EXPECT_EQ(file.write(bytes), bytes.size());
}

// The clock and folder are declared before the server in the class, so both exist when it is built
// and outlive it.
CloudService::CloudService()
    : server(clock, folder.filePath(QStringLiteral("server")))
{
}

// The execution mode is kept in a member because open() makes a new worker each time, long after
// the options are gone.
CloudDevice::CloudDevice(CloudService& service, QString name, Options options)
    : service(service)
    , name(std::move(name))
    , m_execution(options.execution)
{
    PayloadVault::Options vaultOptions;
    vaultOptions.payloadsDirectory = home.filePath(QStringLiteral("Vorlen/Tamrix/Payloads"));
    Expected<std::shared_ptr<PayloadVault>> made = PayloadVault::create(keychain, vaultOptions);
    if (!made)
        ADD_FAILURE() << made.error().description().toStdString();
    vault = *made;
    keys = CloudRecordKeys::make(options.syncKey.value_or(service.syncKey)).value();
    defaults.setBool(QStringLiteral("iCloudSyncEnabled"), options.syncEnabled);
    preferences = std::make_unique<UserPreferences>(defaults);
    // The parameter was moved from in the initialiser list, so the name has to be read from the
    // member.
    database = service.server.addDevice(this->name, home.filePath(QStringLiteral("fetched")));
    if (options.user)
        database->signIn(*options.user);
    open(options.enabled);
}

CloudDevice::~CloudDevice()
{
    close();
}

void CloudDevice::open(bool enabled)
{
    // Ends any earlier session first, so two contexts of this device never work on the same
    // database file. On the first call there is nothing to close.
    close();
    Expected<std::shared_ptr<ModelContainer>> container = openClipDatabase(databasePath());
    if (!container) {
        ADD_FAILURE() << container.error().description().toStdString();
        return;
    }
    context = std::make_unique<ModelContext>(*container);
    worker = std::make_shared<CloudAssetWorker>(vault, keys, CloudAssetWorker::stagingFolder(*vault), m_execution);
    Expected<std::shared_ptr<CloudSyncCoordinator>> made = CloudSyncCoordinator::make(CloudSyncCoordinator::Setup {
        *context, vault, *preferences, nullptr, worker, enabled, database->opener(), service.clock });
    if (!made) {
        ADD_FAILURE() << made.error().description().toStdString();
        return;
    }
    coordinator = *made;
    // Set once make() has returned, so phases reported during it are not recorded. The list is not
    // cleared on reopening and spans all sessions.
    coordinator->setOnPhase([this](const ICloudSyncPhase& phase) { phases.append(phase); });
}

void CloudDevice::close()
{
    // The coordinator was given a reference to the context, so it has to go before the context
    // does. After a failed open() there may be none, and a second close() finds nothing to do.
    if (coordinator) {
        waitForPass();
        coordinator.reset();
    }
    if (context)
        save();
    worker.reset();
    context.reset();
}

void CloudDevice::save()
{
    Expected<void> saved = context->save();
    // A failed save returns from here only, so close() still drops the worker and context.
    ASSERT_TRUE(saved.has_value()) << saved.error().description().toStdString();
}

void CloudDevice::sync()
{
    coordinator->requestSync();
    EXPECT_TRUE(waitForPass());
}

bool CloudDevice::waitForPass()
{
    // Long enough for a pass over a large payload on a busy machine: only a
    // pass that hangs runs into it.
    return waitUntil([this] { return !coordinator->hasSyncTask(); }, 60000, 1);
}

std::shared_ptr<ClipItem> CloudDevice::addClipNaming(const ClipPayloadRef& payload, Date date, ClipRepresentationRole role)
{
    auto clip = ClipItem::make();
    clip->setKind(ClipKind::text);
    clip->setCreatedAt(date);
    clip->setUpdatedAt(date);
    clip->setSortKey(date.secondsSinceReferenceDate);
    // The payload's file name serves as fingerprint and title until a caller sets something
    // better, as addClip() does for both.
    clip->setFingerprintValue(payload.fileName);
    clip->setPreviewTitle(payload.fileName);
    clip->setSourceName(QStringLiteral("Text Editor"));
    clip->setSourceBundleIdentifier(QStringLiteral("org.gnome.TextEditor"));
    const QString type = role == ClipRepresentationRole::fileURL ? QStringLiteral("text/uri-list") : QStringLiteral("text/plain;charset=utf-8");
    clip->setRepresentations({ ClipRepresentation { type, role, payload, std::nullopt } });
    context->insert(clip);
    return clip;
}

std::shared_ptr<ClipItem> CloudDevice::addClip(const QString& text, Date date)
{
    const Expected<ClipPayloadRef> payload = vault->storePayload(text.toUtf8(), QStringLiteral("txt"));
    if (!payload) {
        ADD_FAILURE() << payload.error().description().toStdString();
        return nullptr;
    }
    std::shared_ptr<ClipItem> clip = addClipNaming(*payload, date);
    // With the text as fingerprint, clips of equal text share one, and a deletion's tombstone
    // carries that text.
    clip->setPreviewTitle(text);
    clip->setFingerprintValue(text);
    return clip;
}

std::shared_ptr<ClipItem> CloudDevice::addFileClip(const QString& path, Date date)
{
    const Expected<ClipPayloadRef> payload = vault->storePayload(QUrl::fromLocalFile(path).toEncoded(), QStringLiteral("uri"));
    if (!payload) {
        ADD_FAILURE() << payload.error().description().toStdString();
        return nullptr;
    }
    std::shared_ptr<ClipItem> clip = addClipNaming(*payload, date, ClipRepresentationRole::fileURL);
    // Overrides the text kind set by addClipNaming(). The fingerprint stays the payload's file
    // name.
    clip->setKind(ClipKind::file);
    clip->setPreviewTitle(QFileInfo(path).fileName());
    return clip;
}

void CloudDevice::deleteClip(ClipItem& clip)
{
    // The fingerprint and the representations are read from the clip, so both steps come before
    // its row is removed.
    context->insert(DeletedClipFingerprint::make(clip.fingerprintValue(), service.clock.now()));
    for (const ClipRepresentation& representation : clip.representations())
        EXPECT_TRUE(vault->remove(representation.payload.fileName));
    context->remove(clip);
}

QList<std::shared_ptr<ClipItem>> CloudDevice::clips() const
{
    // A failed fetch looks the same as an empty store.
    return context->fetch<ClipItem>().value_or(QList<std::shared_ptr<ClipItem>>());
}

std::shared_ptr<ClipItem> CloudDevice::clip(const QUuid& id) const
{
    for (const std::shared_ptr<ClipItem>& clip : clips()) {
        if (clip->id() == id)
            return clip;
    }
    return nullptr;
}

QByteArray CloudDevice::payloadOf(const ClipItem& clip) const
{
    const QList<ClipRepresentation> representations = clip.representations();
    // No representation and an unreadable payload both give empty bytes, just as an empty payload
    // does.
    if (representations.isEmpty())
        return QByteArray();
    return vault->payloadData(representations.first().payload).value_or(QByteArray());
}

QStringList CloudDevice::stagedFiles() const
{
    // Hidden and system entries are listed too, so a leftover file with a dotted name is not
    // missed.
    return QDir(CloudAssetWorker::stagingFolder(*vault)).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

StandInSyncEngine* CloudDevice::engine() const
{
    // Null without a coordinator, without an engine, or when the engine is of another type.
    return coordinator ? dynamic_cast<StandInSyncEngine*>(coordinator->engine().get()) : nullptr;
}

QString CloudDevice::clipRecordName(const ClipItem& clip) const
{
    // Uses this device's keys rather than serviceKeys(), which matters when the device was given a
    // different sync key.
    return keys->recordName(CloudRecordKind::clip(), uuidString(clip.id()));
}

} // namespace vorlen::test
