#pragma once

#include "model/ClipCategory.h"
#include "model/ClipKind.h"
#include "platform/Date.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

class ClipItem;
class PayloadVault;

// One payload of a sample clip. Image samples name a bundled picture in
// `assetImageName`; its PNG form replaces `data` when the sample is built.
struct DemoPayload {
    ClipRepresentationRole role = ClipRepresentationRole::plainText;
    QString typeIdentifier;
    QByteArray data;
    QString fileExtension;
    std::optional<QString> suggestedFilename;
    std::optional<QString> assetImageName;
};

// One sample clip: `displayTitle` becomes its custom title.
struct DemoClipRecipe {
    QString id;
    ClipCategory category;
    ClipKind kind = ClipKind::text;
    QString displayTitle;
    QString previewTitle;
    QString previewSubtitle;
    DemoPayload payload;
    std::optional<DemoPayload> previewPayload;
    qint64 width = 0;
    qint64 height = 0;
};

// The sample clips of a first start: twenty clips across the five default
// folders, recognised later only by their fingerprint prefix "demo.".
namespace DemoClipSeeder {

inline constexpr int currentSeedVersion = 5;
inline const QString fingerprintPrefix = QStringLiteral("demo.");

// Error domain and the single case of seeding failures.
inline const QString errorDomain = QStringLiteral("DemoClipSeederError");
Error missingImageAsset(const QString& name);

const QList<DemoClipRecipe>& demoClipRecipes();

// Builds every sample in list order, writing its payload files into the
// vault. On a failure the files written for the samples built so far are
// removed again and the first error is returned.
Expected<QList<std::shared_ptr<ClipItem>>> makeDemoClips(PayloadVault& vault, Date baseDate);
Expected<std::shared_ptr<ClipItem>> makeDemoClip(int index, const DemoClipRecipe& recipe, PayloadVault& vault, Date baseDate);

// Whether a clip is a sample still as it was seeded. One the user renamed,
// moved to another folder or marked as a favorite is the user's clip now.
bool isUntouchedSample(const ClipItem& clip);

// The payload ready to store: an asset image becomes its PNG bytes.
Expected<DemoPayload> loadAssetImage(const DemoPayload& payload);

// Where the bundled pictures come from: by default the application's own
// resources. Tests put another lookup in place (and get the previous back).
using AssetImageLookup = std::function<QImage(const QString& name)>;
AssetImageLookup setAssetImageLookup(AssetImageLookup lookup);
QImage bundledAssetImage(const QString& name);

} // namespace DemoClipSeeder

} // namespace vorlen
