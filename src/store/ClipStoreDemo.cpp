/*
 * Builds the sample clips shown on a first start, and adds them to or takes them out of the store.
 * Fixed recipes are turned into payloads, the payloads are written to the vault, and each clip
 * gets a fingerprint made of a shared prefix, its recipe id and the digests of its data. That
 * fingerprint is how later runs recognise a sample: removal and reseeding both look for the
 * prefix. Two stored defaults record that seeding is settled, and they are written only once the
 * samples are in, the user kept or lost theirs to sync, or the history proved to be the user's
 * own.
 */
#include "store/ClipStore.h"
#include "store/demo/DemoClipSeeder.h"

#include "model/ClipItem.h"
#include "model/ImageHelpers.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/persistence/ModelContext.h"
#include "store/ClipStorePrivate.h"
#include "platform/PasteboardTypes.h"
#include "platform/Sha256.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

#include <algorithm>

// The bundled pictures live in a static library, whose resources are not
// registered on their own.
static void initDemoClipResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands above
    // vorlen. Both readers of bundled files call it first, so they depend on no start-up step.
    Q_INIT_RESOURCE(DemoClips);
}

namespace vorlen {

namespace {

// This key and the next are written together wherever seeding is settled; a new place that settles
// it has to write both.
const QString hasSeededDemoClipsKey = QStringLiteral("hasSeededDemoClips");
const QString demoClipSeedVersionKey = QStringLiteral("demoClipSeedVersion");
// Samples are dated backwards from one base date: index 0 gets the base date itself, index 3 lies
// 270 seconds before it, and index 19, the last of the twenty, 1710 seconds before it.
constexpr double secondsBetweenSamples = 90.0;
// The size serves twice: bundledAssetImage draws at it and imageSample states it as the clip's
// width and height, so the two agree as long as both use these constants.
constexpr int demoImageWidth = 1200;
constexpr int demoImageHeight = 780;

QString textTarget()
{
    return QStringLiteral("text/plain;charset=utf-8");
}

// Takes the first target listed for the type, and the fallback only when the list is empty.
QString targetFor(QLatin1String type, const char* fallback)
{
    const QStringList targets = targetsForType(QString(type));
    return targets.isEmpty() ? QString::fromLatin1(fallback) : targets.first();
}

DemoPayload linkPayload(const QString& link)
{
    return { ClipRepresentationRole::url, textTarget(), link.toUtf8(), QStringLiteral("txt"), QStringLiteral("link.txt"), {} };
}

DemoPayload textPayload(const QString& text)
{
    return { ClipRepresentationRole::plainText, textTarget(), text.toUtf8(), QStringLiteral("txt"), QStringLiteral("note.txt"), {} };
}

// The payload is the path's own text in UTF-8. Nothing here opens the path, so the file need not
// exist on the user's machine.
DemoPayload fileReferencePayload(const QString& path)
{
    return { ClipRepresentationRole::fileURL, targetFor(PasteboardType::fileURL, "text/uri-list"), path.toUtf8(),
        QStringLiteral("txt"), QStringLiteral("file-url.txt"), {} };
}

// The data stays empty here and only the asset's name is carried; loadAssetImage draws the picture
// and fills in the PNG bytes when the clip is built.
DemoPayload imagePayload(const QString& assetName, const QString& fileName)
{
    return { ClipRepresentationRole::png, targetFor(PasteboardType::png, "image/png"), {}, QStringLiteral("png"), fileName,
        assetName };
}

// A file that does not open gives an empty array, not an error, so a caller cannot tell it from an
// empty file.
QByteArray bundledFile(const QString& path)
{
    initDemoClipResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The recipe id is part of the resource path: "proposal-pdf" reads proposal-pdf-preview.svg.
// Renaming the id of a file sample therefore means renaming its bundled preview too, or the
// preview payload comes out empty.
DemoPayload previewPayload(const QString& sampleID)
{
    return { ClipRepresentationRole::svg, QString(PasteboardType::previewImage),
        bundledFile(QStringLiteral(":/demo/previews/%1-preview.svg").arg(sampleID)), QStringLiteral("svg"),
        sampleID + QStringLiteral("-preview.svg"), {} };
}

DemoClipRecipe linkSample(const QString& id, const QString& title, const QString& link)
{
    DemoClipRecipe recipe;
    recipe.id = id;
    recipe.category = ClipCategory::usefulLinks();
    recipe.kind = ClipKind::link;
    recipe.displayTitle = title;
    // The card shows the host above the full link, such as "cooking.example.com" for the recipe
    // link. A text in which QUrl finds no host is shown whole in both places.
    const QString host = QUrl(link).host();
    recipe.previewTitle = host.isEmpty() ? link : host;
    recipe.previewSubtitle = link;
    recipe.payload = linkPayload(link);
    return recipe;
}

DemoClipRecipe textSample(const QString& id, const ClipCategory& folder, ClipKind kind, const QString& title,
    const QString& previewTitle, const QString& previewSubtitle, const QString& text)
{
    DemoClipRecipe recipe;
    recipe.id = id;
    recipe.category = folder;
    recipe.kind = kind;
    recipe.displayTitle = title;
    recipe.previewTitle = previewTitle;
    recipe.previewSubtitle = previewSubtitle;
    recipe.payload = textPayload(text);
    return recipe;
}

DemoClipRecipe imageSample(const QString& id, ClipKind kind, const QString& title, const QString& previewTitle,
    const QString& previewSubtitle, const QString& assetName, const QString& fileName)
{
    DemoClipRecipe recipe;
    recipe.id = id;
    recipe.category = ClipCategory::emails();
    recipe.kind = kind;
    recipe.displayTitle = title;
    recipe.previewTitle = previewTitle;
    recipe.previewSubtitle = previewSubtitle;
    recipe.payload = imagePayload(assetName, fileName);
    recipe.width = demoImageWidth;
    recipe.height = demoImageHeight;
    return recipe;
}

DemoClipRecipe fileSample(const QString& id, const QString& title, const QString& path)
{
    DemoClipRecipe recipe;
    recipe.id = id;
    recipe.category = ClipCategory::access();
    recipe.kind = ClipKind::file;
    recipe.displayTitle = title;
    // Splits at the last slash: "~/Documents/Home/lease-agreement.pdf" gives the title
    // "lease-agreement.pdf" and the subtitle "~/Documents/Home". Without a slash the index is -1,
    // and both calls then return the whole path.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    recipe.previewTitle = path.mid(slash + 1);
    recipe.previewSubtitle = path.left(slash);
    recipe.payload = fileReferencePayload(path);
    recipe.previewPayload = previewPayload(id);
    return recipe;
}

// The order of the list is the order in time, since a recipe's index sets how far back its clip is
// dated: the first is the newest. The ids go into stored fingerprints and must stay unique and
// free of dots. They need not describe the content, as "paris-map" for a meeting note shows, so a
// changed text is no reason to change its id.
QList<DemoClipRecipe> buildSpecs()
{
    const QString cardSnippet = QStringLiteral(
        "struct MetricCard: View {\n"
        "    let title: String\n"
        "    let value: String\n"
        "    var body: some View {\n"
        "        VStack(alignment: .leading, spacing: 6) {\n"
        "            Text(title).font(.caption).foregroundStyle(.secondary)\n"
        "            Text(value).font(.title2.bold())\n"
        "        }\n"
        "        .padding(14)\n"
        "        .background(.quaternary, in: RoundedRectangle(cornerRadius: 12))\n"
        "    }\n"
        "}");
    const QString uploadCommand = QStringLiteral(
        "curl -X POST https://api.example.com/v1/uploads \\\n"
        "  -H \"Authorization: Bearer YOUR_TOKEN_HERE\" \\\n"
        "  -F \"file=@screenshot.png\"");
    // Unlike the other two snippets, whose preview is cut from their first line, this one has its
    // preview spelled out below, without the comma that ends the line.
    const QString reportQuery = QStringLiteral(
        "select date_trunc('week', created_at) as week,\n"
        "       count(*) as saved_clips\n"
        "from clips\n"
        "group by week\n"
        "order by week desc;");

    QList<DemoClipRecipe> recipes;
    recipes.append(linkSample(QStringLiteral("launch-venue-map"), QStringLiteral("Dinner spot map"),
        QStringLiteral("https://www.openstreetmap.org/search?query=48.8606%2C2.3376")));
    recipes.append(linkSample(QStringLiteral("weeknight-recipe"), QStringLiteral("Weeknight pasta recipe"),
        QStringLiteral("https://cooking.example.com/recipes/lemon-basil-pasta")));
    recipes.append(linkSample(QStringLiteral("sofa-shortlist"), QStringLiteral("Sofa shortlist"),
        QStringLiteral("https://furniture.example.com/living-room/sofas")));
    recipes.append(linkSample(QStringLiteral("weekend-read"), QStringLiteral("Weekend long read"),
        QStringLiteral("https://travel.example.org/magazine/long-reads")));
    recipes.append(textSample(QStringLiteral("paris-map"), ClipCategory::personal(), ClipKind::text,
        QStringLiteral("Meeting point"), QStringLiteral("Coffee shop at 9:30, table by the window"),
        QStringLiteral("Quick note"),
        QStringLiteral("Coffee shop at 9:30\nTable by the window\nBring the signed copy and a charger")));
    recipes.append(textSample(QStringLiteral("packing-list"), ClipCategory::personal(), ClipKind::text,
        QStringLiteral("Grocery list"), QStringLiteral("Oat milk, eggs, lemons, basil, pasta"), QStringLiteral("Checklist"),
        QStringLiteral("Oat milk\nEggs\nLemons\nBasil\nPasta\nParmesan\nCherry tomatoes")));
    recipes.append(textSample(QStringLiteral("brand-accent"), ClipCategory::personal(), ClipKind::color,
        QStringLiteral("Brand accent"), QStringLiteral("#2F80ED"), QStringLiteral("Product blue"), QStringLiteral("#2F80ED")));
    recipes.append(textSample(QStringLiteral("shipping-address"), ClipCategory::personal(), ClipKind::text,
        QStringLiteral("Shipping address"), QStringLiteral("Flat 4, 27 Elm Row"), QStringLiteral("Address snippet"),
        QStringLiteral("Flat 4\n27 Elm Row\nLondon N1 7QA")));
    recipes.append(imageSample(QStringLiteral("brick-building-photo"), ClipKind::image, QStringLiteral("Brick building photo"),
        QStringLiteral("Apartment exterior"), QStringLiteral("Photo preview"), QStringLiteral("DemoBrickBuilding"),
        QStringLiteral("brick-building-photo.png")));
    recipes.append(imageSample(QStringLiteral("pool-photo"), ClipKind::image, QStringLiteral("Pool photo"),
        QStringLiteral("Yellow pool edge"), QStringLiteral("Photo preview"), QStringLiteral("DemoPoolPhoto"),
        QStringLiteral("pool-photo.png")));
    recipes.append(imageSample(QStringLiteral("restaurant-floor-plan"), ClipKind::screenshot,
        QStringLiteral("Floor plan screenshot"), QStringLiteral("Restaurant floor plan"),
        QStringLiteral("Screenshot preview"), QStringLiteral("DemoFloorPlan"), QStringLiteral("restaurant-floor-plan.png")));
    recipes.append(imageSample(QStringLiteral("profile-photo-crop"), ClipKind::image, QStringLiteral("Blue orange photo"),
        QStringLiteral("Orange on blue"), QStringLiteral("Image preview"), QStringLiteral("DemoOrangePhoto"),
        QStringLiteral("orange-photo.png")));
    recipes.append(fileSample(QStringLiteral("proposal-pdf"), QStringLiteral("Lease agreement PDF"),
        QStringLiteral("~/Documents/Home/lease-agreement.pdf")));
    recipes.append(fileSample(QStringLiteral("launch-assets"), QStringLiteral("Boarding pass PDF"),
        QStringLiteral("~/Downloads/boarding-pass.pdf")));
    recipes.append(fileSample(QStringLiteral("invoice-sheet"), QStringLiteral("Budget spreadsheet"),
        QStringLiteral("~/Documents/monthly-budget.xlsx")));
    recipes.append(textSample(QStringLiteral("pdf-excerpt"), ClipCategory::access(), ClipKind::text,
        QStringLiteral("Tracking number"), QStringLiteral("1Z84R7W60312945870"), QStringLiteral("Shipping note"),
        QStringLiteral("1Z84R7W60312945870\nDelivery window: Thursday 10:00-14:00")));
    // Section 0 to 0 on line breaks is the first line, here "struct MetricCard: View {", while the
    // payload keeps the whole snippet.
    recipes.append(textSample(QStringLiteral("swiftui-metric-card"), ClipCategory::temp(), ClipKind::text,
        QStringLiteral("SwiftUI metric card"), cardSnippet.section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("Swift snippet"), cardSnippet));
    recipes.append(textSample(QStringLiteral("curl-upload"), ClipCategory::temp(), ClipKind::text,
        QStringLiteral("Upload request"), uploadCommand.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Shell snippet"),
        uploadCommand));
    recipes.append(textSample(QStringLiteral("theme-json"), ClipCategory::temp(), ClipKind::text,
        QStringLiteral("Theme JSON"), QStringLiteral("accent: #2F80ED, radius: 8"), QStringLiteral("JSON snippet"),
        QStringLiteral("{\n  \"accent\": \"#2F80ED\",\n  \"surface\": \"#F7F8FA\",\n  \"radius\": 8,\n  \"shadow\": \"soft\"\n}")));
    recipes.append(textSample(QStringLiteral("weekly-report-sql"), ClipCategory::temp(), ClipKind::text,
        QStringLiteral("Weekly report query"), QStringLiteral("select date_trunc('week', created_at) as week"),
        QStringLiteral("SQL snippet"), reportQuery));
    return recipes;
}

// Holds the one lookup that loadAssetImage uses. As a local static it is set up at first use, and
// it is returned by reference so that setAssetImageLookup can replace it in place.
DemoClipSeeder::AssetImageLookup& assetImageLookup()
{
    static DemoClipSeeder::AssetImageLookup lookup = &DemoClipSeeder::bundledAssetImage;
    return lookup;
}

// Used to undo a partly done build. The result of each removal is dropped on purpose, so that one
// failure neither stops the rest nor hides the error that led here.
void removeWrittenPayloads(PayloadVault& vault, const QList<ClipRepresentation>& representations)
{
    for (const ClipRepresentation& representation : representations)
        (void)vault.remove(representation.payload.fileName);
}

} // namespace

namespace DemoClipSeeder {

Error missingImageAsset(const QString& name)
{
    return Error { errorDomain, QStringLiteral("missingImageAsset"),
        QStringLiteral("Demo image asset '%1' is missing from the app bundle.").arg(name) };
}

// Built at the first call, which also reads the bundled previews, and kept for the rest of the
// run. The returned reference stays valid, and calls from loops cost little.
const QList<DemoClipRecipe>& demoClipRecipes()
{
    static const QList<DemoClipRecipe> recipes = buildSpecs();
    return recipes;
}

QImage bundledAssetImage(const QString& name)
{
    initDemoClipResources();
    QSvgRenderer renderer(QStringLiteral(":/demo/images/%1.svg").arg(name));
    if (!renderer.isValid())
        return {};
    QImage image(demoImageWidth, demoImageHeight, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be filled before drawing; white also
    // becomes the ground under transparent parts of the SVG.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

// Hands back the lookup it replaces, so a caller can restore it afterwards. An empty function puts
// the bundled pictures back, which means loadAssetImage always has something to call.
AssetImageLookup setAssetImageLookup(AssetImageLookup lookup)
{
    AssetImageLookup previous = std::move(assetImageLookup());
    assetImageLookup() = lookup ? std::move(lookup) : AssetImageLookup(&bundledAssetImage);
    return previous;
}

Expected<DemoPayload> loadAssetImage(const DemoPayload& payload)
{
    if (!payload.assetImageName)
        return payload;
    const QString name = *payload.assetImageName;
    const std::optional<QByteArray> png = vorlen::pngData(assetImageLookup()(name));
    if (!png)
        return std::unexpected(missingImageAsset(name));
    DemoPayload ready = payload;
    ready.data = *png;
    // With the name cleared the payload counts as loaded: passing it through this method again
    // returns it unchanged.
    ready.assetImageName.reset();
    return ready;
}

Expected<std::shared_ptr<ClipItem>> makeDemoClip(int index, const DemoClipRecipe& recipe, PayloadVault& vault, Date baseDate)
{
    // All payloads are loaded before the first is stored, so a picture that is missing ends the
    // build while the vault still holds nothing of this clip.
    QList<DemoPayload> payloads;
    payloads.append(VORLEN_TRY(loadAssetImage(recipe.payload)));
    if (recipe.previewPayload)
        payloads.append(VORLEN_TRY(loadAssetImage(*recipe.previewPayload)));

    QList<ClipRepresentation> representations;
    QStringList digests;
    qint64 byteCount = 0;
    for (const DemoPayload& payload : payloads) {
        Expected<ClipPayloadRef> stored = vault.storePayload(payload.data, payload.fileExtension);
        if (!stored) {
            // The main payload may already be in the vault.
            removeWrittenPayloads(vault, representations);
            return std::unexpected(stored.error());
        }
        representations.append(ClipRepresentation { payload.typeIdentifier, payload.role, *stored, payload.suggestedFilename });
        digests.append(sha256Hex(payload.data));
        byteCount += payload.data.size();
    }

    ParsedClip parsed;
    parsed.kind = recipe.kind;
    // The id must be the second field between dots, because isUntouchedSample reads it back from
    // there; the prefix therefore has to end in its only dot. A file sample adds two digests, one
    // for the path text and one for the preview, and other samples add one.
    parsed.fingerprint.value = fingerprintPrefix + recipe.id + QLatin1Char('.') + digests.join(QLatin1Char('.'));
    parsed.previewTitle = recipe.previewTitle;
    parsed.previewSubtitle = recipe.previewSubtitle;
    parsed.source = SourceApplication { QStringLiteral("com.apple.Safari"), QStringLiteral("Demo"), std::nullopt };
    parsed.representations = representations;
    parsed.width = recipe.width;
    parsed.height = recipe.height;
    parsed.payloadByteCount = byteCount;

    std::shared_ptr<ClipItem> clip
        = ClipItem::initFromParsedClip(parsed, recipe.category, baseDate.addingSeconds(-secondsBetweenSamples * index));
    // The title is set as a custom one because isUntouchedSample compares customTitle() with the
    // recipe's displayTitle; without this call every fresh sample would look changed by the user.
    clip->rename(recipe.displayTitle);
    return clip;
}

// Gives either the whole set or an error. If the clip at index 5 fails, makeDemoClip has removed
// that clip's own files, and the loop below removes those of clips 0 to 4.
Expected<QList<std::shared_ptr<ClipItem>>> makeDemoClips(PayloadVault& vault, Date baseDate)
{
    const QList<DemoClipRecipe>& recipes = demoClipRecipes();
    QList<std::shared_ptr<ClipItem>> clips;
    for (qsizetype index = 0; index < recipes.size(); ++index) {
        Expected<std::shared_ptr<ClipItem>> clip = makeDemoClip(int(index), recipes[index], vault, baseDate);
        if (!clip) {
            // A failed seeding is tried again at the next start; without this
            // every attempt would leave another set of orphaned files behind.
            for (const std::shared_ptr<ClipItem>& built : clips)
                removeWrittenPayloads(vault, built->representations());
            return std::unexpected(clip.error());
        }
        clips.append(*clip);
    }
    return clips;
}

// A sample counts as the user's once it is a favourite, renamed or moved to another folder; its
// content is not compared. Changing a recipe's displayTitle or category under the same id has the
// same effect on samples already stored: they no longer match, and removal leaves them in place.
bool isUntouchedSample(const ClipItem& clip)
{
    const QString& fingerprint = clip.fingerprintValue();
    if (!fingerprint.startsWith(fingerprintPrefix) || clip.isFavorite())
        return false;
    // For a fingerprint made of the prefix, "pool-photo", a dot and a digest, field 1 is
    // "pool-photo".
    const QString sampleID = fingerprint.section(QLatin1Char('.'), 1, 1);
    for (const DemoClipRecipe& recipe : demoClipRecipes()) {
        if (recipe.id == sampleID)
            return clip.customTitle() == recipe.displayTitle && clip.categoryRaw() == recipe.category.id;
    }
    // A sample of an earlier seed that this one no longer describes: nothing
    // says the user made it theirs.
    return true;
}

} // namespace DemoClipSeeder

void ClipStore::removeDemoClipsIfSyncEnabled(bool inMemory)
{
    if (inMemory || !d->preferences.iCloudSyncEnabled())
        return;
    removeUntouchedDemoClips();
}

// Zero has two meanings: no samples were found, and then the stored keys are left alone, or the
// user kept them all, and then the keys are written. With 20 samples of which 3 were touched, 17
// rows go and 17 is returned.
int ClipStore::removeUntouchedDemoClips()
{
    bool anySample = false;
    ClipItemList untouched;
    for (const ClipItemPtr& clip : d->list.all()) {
        if (clip->isDeleted() || !clip->fingerprintValue().startsWith(DemoClipSeeder::fingerprintPrefix))
            continue;
        anySample = true;
        if (DemoClipSeeder::isUntouchedSample(*clip))
            untouched.append(clip);
    }
    if (!anySample)
        return 0;
    // The rows go only after the walk over the published list has ended.
    for (const ClipItemPtr& clip : untouched)
        d->deletion->removeClipRow(*clip);
    // Samples the user kept are theirs: seeding never comes back for them.
    DefaultsStore& defaults = d->preferences.defaults();
    defaults.setBool(hasSeededDemoClipsKey, true);
    defaults.setInteger(demoClipSeedVersionKey, DemoClipSeeder::currentSeedVersion);
    if (untouched.isEmpty())
        return 0;
    // Anything waiting in the debounced save is flushed first, then the removals are saved, and
    // last the list is reloaded so that it no longer shows the removed rows. The reload neither
    // refreshes the context nor runs the repairs.
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext();
    reloadClips(false, false);
    return int(untouched.size());
}

// Does nothing for a store in memory, while sync is on, or when the stored seed state has reached
// the current version. Raising currentSeedVersion thus brings a new set to histories that still
// hold samples.
void ClipStore::seedDemoClipsIfNeeded(bool inMemory)
{
    if (inMemory || d->preferences.iCloudSyncEnabled()
        || d->preferences.demoSeedState() >= DemoClipSeeder::currentSeedVersion)
        return;
    ClipItemList samples;
    for (const ClipItemPtr& clip : d->list.all()) {
        if (clip->fingerprintValue().startsWith(DemoClipSeeder::fingerprintPrefix))
            samples.append(clip);
    }
    DefaultsStore& defaults = d->preferences.defaults();
    // An empty history goes on to be seeded, and so does one with at least one sample in it.
    // Otherwise the keys are written as if seeding had been done, so the question is settled for
    // this seed version.
    if (!d->list.all().isEmpty() && samples.isEmpty()) {
        // The user already has clips of their own: never mix samples in.
        defaults.setBool(hasSeededDemoClipsKey, true);
        defaults.setInteger(demoClipSeedVersionKey, DemoClipSeeder::currentSeedVersion);
        return;
    }
    // Samples of an earlier seed make way for the new set, which would otherwise stand beside them
    // under the same recipe ids. Those already deleted have no row left to remove.
    for (const ClipItemPtr& clip : samples) {
        if (clip->isDeleted())
            continue;
        d->deletion->removeClipRow(*clip);
    }

    Expected<QList<std::shared_ptr<ClipItem>>> built = DemoClipSeeder::makeDemoClips(d->vault, d->clock.now());
    if (!built) {
        setLastErrorMessage(built.error().description());
        return;
    }
    // Either failure shows on the store's error line and returns before the keys are written, so
    // the seed version is not recorded as reached.
    if (Expected<void> seeded = d->ingest->insertSeededClips(*built); !seeded) {
        setLastErrorMessage(seeded.error().description());
        return;
    }
    defaults.setBool(hasSeededDemoClipsKey, true);
    defaults.setInteger(demoClipSeedVersionKey, DemoClipSeeder::currentSeedVersion);
    d->preferences.setLastICloudSyncPreparedAt(d->clock.now());
    refreshICloudSyncPhase();
    flushPendingSave();
    saveContext();
    reloadClips(false, false);
}

} // namespace vorlen
