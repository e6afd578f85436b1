#include "support/cloudkit/CloudDevices.h"

#include "model/ModelSchema.h"
#include "platform/Uuid.h"
#include "support/EventLoopWait.h"
#include "sync/CloudRecordName.h"

#include <gtest/gtest.h>

namespace vorlen::test {

CloudService::CloudService()
    : server(clock, folder.filePath(QStringLiteral("server")))
{
}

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
    defaults.setBool(QStringLiteral("iCloudSyncEnabled"), options.syncEnabled);
    preferences = std::make_unique<UserPreferences>(defaults);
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
    close();
    Expected<std::shared_ptr<ModelContainer>> container = openClipDatabase(databasePath());
    if (!container) {
        ADD_FAILURE() << container.error().description().toStdString();
        return;
    }
    context = std::make_unique<ModelContext>(*container);
    worker = std::make_shared<CloudAssetWorker>(vault, CloudAssetWorker::stagingFolder(*vault), m_execution);
    Expected<std::shared_ptr<CloudSyncCoordinator>> made = CloudSyncCoordinator::make(CloudSyncCoordinator::Setup {
        *context, vault, *preferences, nullptr, worker, enabled, database->opener(), service.clock });
    if (!made) {
        ADD_FAILURE() << made.error().description().toStdString();
        return;
    }
    coordinator = *made;
    coordinator->setOnPhase([this](const ICloudSyncPhase& phase) { phases.append(phase); });
}

void CloudDevice::close()
{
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
    ASSERT_TRUE(saved.has_value()) << saved.error().description().toStdString();
}

void CloudDevice::sync()
{
    coordinator->requestSync();
    EXPECT_TRUE(waitForPass());
}

bool CloudDevice::waitForPass()
{
    return waitUntil([this] { return !coordinator->hasSyncTask(); }, 10000, 1);
}

std::shared_ptr<ClipItem> CloudDevice::addClipNaming(const ClipPayloadRef& payload, Date date, ClipRepresentationRole role)
{
    auto clip = ClipItem::make();
    clip->setKind(ClipKind::text);
    clip->setCreatedAt(date);
    clip->setUpdatedAt(date);
    clip->setSortKey(date.secondsSinceReferenceDate);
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
    clip->setPreviewTitle(text);
    clip->setFingerprintValue(text);
    return clip;
}

QString CloudDevice::clipRecordName(const ClipItem& clip) const
{
    return prefixedSha256Name(CloudRecordKind::clip(), uuidString(clip.id()));
}

} // namespace vorlen::test
