#include "model/UserPreferences.h"

#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace vorlen {

namespace {

namespace Key {
const QString capturePaused = QStringLiteral("capturePaused");
const QString sensitiveDetectionEnabled = QStringLiteral("sensitiveDetectionEnabled");
const QString hasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
const QString launchAtLogin = QStringLiteral("launchAtLogin");
const QString maxClips = QStringLiteral("maxClips");
const QString maxCapturedPayloadBytes = QStringLiteral("maxCapturedPayloadBytes");
const QString iCloudSyncEnabled = QStringLiteral("iCloudSyncEnabled");
const QString lastICloudSyncPreparedAt = QStringLiteral("lastICloudSyncPreparedAt");
const QString lastICloudSyncExportedAt = QStringLiteral("lastICloudSyncExportedAt");
const QString lastICloudSyncImportedAt = QStringLiteral("lastICloudSyncImportedAt");
const QString excludedAppBundleIDs = QStringLiteral("excludedAppBundleIDs");
const QString autoPasteAfterRestore = QStringLiteral("autoPasteAfterRestore");
const QString threeFingerSwipeDownToClose = QStringLiteral("threeFingerSwipeDownToClose");
const QString shelfDimmingOverlayEnabled = QStringLiteral("shelfDimmingOverlayEnabled");
const QString appTheme = QStringLiteral("appTheme");
const QString shelfSize = QStringLiteral("shelfSize");
const QString shelfAnimationStyle = QStringLiteral("shelfAnimationStyle");
const QString aiActionsEnabled = QStringLiteral("aiActionsEnabled");
const QString aiResponseDetail = QStringLiteral("aiResponseDetail");
const QString aiTemperature = QStringLiteral("aiTemperature");
const QString aiAnalyzeFullDocuments = QStringLiteral("aiAnalyzeFullDocuments");
const QString aiModelServerURL = QStringLiteral("aiModelServerURL");
const QString aiModelName = QStringLiteral("aiModelName");
const QString syncFolder = QStringLiteral("syncFolder");
const QString categories = QStringLiteral("categories");
const QString pasteHelperEnabled = QStringLiteral("pasteHelperEnabled");
const QString stripFormattingOnPaste = QStringLiteral("stripFormattingOnPaste");
const QString launchAtLoginError = QStringLiteral("launchAtLoginError");
const QString onboardingVersion = QStringLiteral("onboardingVersion");
const QString hasSeededDemoClips = QStringLiteral("hasSeededDemoClips");
const QString demoClipSeedVersion = QStringLiteral("demoClipSeedVersion");
const QString legacyFolderNamesMigrated = QStringLiteral("legacyFolderNamesMigrated_v1");
} // namespace Key

QString nonBlank(const std::optional<QString>& value, const QString& fallback)
{
    const QString trimmed = value.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? fallback : trimmed;
}

// A sync folder is kept only as an absolute path: a relative one would name a
// different folder depending on where the program was started.
std::optional<QString> absoluteFolder(const std::optional<QString>& value)
{
    const QString trimmed = value.value_or(QString()).trimmed();
    if (trimmed.isEmpty() || !QDir::isAbsolutePath(trimmed))
        return std::nullopt;
    return QDir::cleanPath(trimmed);
}

template <class E>
QString rawValueIn(E value, std::initializer_list<std::pair<E, const char*>> names)
{
    for (const auto& [e, name] : names) {
        if (e == value)
            return QString::fromLatin1(name);
    }
    return {};
}

template <class E>
std::optional<E> fromRawIn(const QString& raw, const QList<E>& all)
{
    for (E e : all) {
        if (rawValue(e) == raw)
            return e;
    }
    return std::nullopt;
}

double clampedTemperature(double value)
{
    return std::clamp(value, 0.0, 2.0);
}

} // namespace

QString rawValue(AppTheme value)
{
    return rawValueIn(value, { { AppTheme::system, "system" }, { AppTheme::light, "light" }, { AppTheme::dark, "dark" } });
}

QString rawValue(ShelfSize value)
{
    return rawValueIn(value,
        { { ShelfSize::small, "small" }, { ShelfSize::medium, "medium" }, { ShelfSize::large, "large" } });
}

QString rawValue(ShelfAnimationStyle value)
{
    return rawValueIn(value, { { ShelfAnimationStyle::instant, "instant" }, { ShelfAnimationStyle::slide, "slide" },
                                 { ShelfAnimationStyle::fade, "fade" } });
}

QString rawValue(AIResponseDetail value)
{
    return rawValueIn(value, { { AIResponseDetail::concise, "concise" }, { AIResponseDetail::balanced, "balanced" },
                                 { AIResponseDetail::detailed, "detailed" } });
}

const QList<AppTheme>& allAppThemes()
{
    static const QList<AppTheme> all { AppTheme::system, AppTheme::light, AppTheme::dark };
    return all;
}

const QList<ShelfSize>& allShelfSizes()
{
    static const QList<ShelfSize> all { ShelfSize::small, ShelfSize::medium, ShelfSize::large };
    return all;
}

const QList<ShelfAnimationStyle>& allShelfAnimationStyles()
{
    static const QList<ShelfAnimationStyle> all { ShelfAnimationStyle::instant, ShelfAnimationStyle::slide,
        ShelfAnimationStyle::fade };
    return all;
}

const QList<AIResponseDetail>& allAIResponseDetails()
{
    static const QList<AIResponseDetail> all { AIResponseDetail::concise, AIResponseDetail::balanced,
        AIResponseDetail::detailed };
    return all;
}

std::optional<AppTheme> appThemeFromRaw(const QString& raw) { return fromRawIn(raw, allAppThemes()); }

std::optional<ShelfSize> shelfSizeFromRaw(const QString& raw) { return fromRawIn(raw, allShelfSizes()); }
std::optional<ShelfAnimationStyle> shelfAnimationStyleFromRaw(const QString& raw)
{
    return fromRawIn(raw, allShelfAnimationStyles());
}
std::optional<AIResponseDetail> aiResponseDetailFromRaw(const QString& raw)
{
    return fromRawIn(raw, allAIResponseDetails());
}

// ---------------------------------------------------------------------------

UserPreferences::UserPreferences(DefaultsStore& defaults, std::shared_ptr<LoginItem> loginItem, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_loginItem(std::move(loginItem))
{
    // Corrected values stay in memory; the store keeps what it holds until the
    // property is next assigned.
    m_capturePaused = defaults.boolReading(Key::capturePaused);
    m_sensitiveDetectionEnabled = defaults.boolean(Key::sensitiveDetectionEnabled).value_or(true);
    m_hasCompletedOnboarding = effectiveOnboardingCompleted(defaults);
    m_launchAtLogin = defaults.boolReading(Key::launchAtLogin);
    const qint64 maxClips = defaults.integerReading(Key::maxClips);
    m_maxClips = maxClips < 1 ? 1000 : maxClips;
    m_maxCapturedPayloadBytes = snapPayloadLimit(defaults.integerReading(Key::maxCapturedPayloadBytes));
    m_iCloudSyncEnabled = defaults.boolean(Key::iCloudSyncEnabled).value_or(false);
    m_lastICloudSyncPreparedAt = defaults.date(Key::lastICloudSyncPreparedAt);
    m_lastICloudSyncExportedAt = defaults.date(Key::lastICloudSyncExportedAt);
    m_lastICloudSyncImportedAt = defaults.date(Key::lastICloudSyncImportedAt);
    const QStringList excluded = defaults.stringList(Key::excludedAppBundleIDs).value_or(QStringList());
    m_excludedAppBundleIDs = QSet<QString>(excluded.cbegin(), excluded.cend());
    m_autoPasteAfterRestore = defaults.boolean(Key::autoPasteAfterRestore).value_or(true);
    m_threeFingerSwipeDownToClose = defaults.boolean(Key::threeFingerSwipeDownToClose).value_or(true);
    m_shelfDimmingOverlayEnabled = defaults.boolean(Key::shelfDimmingOverlayEnabled).value_or(false);
    m_appTheme = appThemeFromRaw(defaults.string(Key::appTheme).value_or(QString())).value_or(AppTheme::system);
    m_shelfSize = shelfSizeFromRaw(defaults.string(Key::shelfSize).value_or(QString())).value_or(ShelfSize::medium);
    m_shelfAnimationStyle = shelfAnimationStyleFromRaw(defaults.string(Key::shelfAnimationStyle).value_or(QString()))
                                .value_or(ShelfAnimationStyle::slide);
    m_aiActionsEnabled = defaults.boolean(Key::aiActionsEnabled).value_or(true);
    m_aiResponseDetail = aiResponseDetailFromRaw(defaults.string(Key::aiResponseDetail).value_or(QString()))
                             .value_or(AIResponseDetail::balanced);
    const double temperature = defaults.number(Key::aiTemperature).value_or(0.7);
    m_aiTemperature = std::isnan(temperature) ? 0.7 : clampedTemperature(temperature);
    m_aiAnalyzeFullDocuments = defaults.boolean(Key::aiAnalyzeFullDocuments).value_or(true);
    m_aiModelServerURL = nonBlank(defaults.string(Key::aiModelServerURL), defaultAiModelServerURL);
    m_aiModelName = nonBlank(defaults.string(Key::aiModelName), defaultAiModelName);
    m_syncFolder = absoluteFolder(defaults.string(Key::syncFolder));
    m_pasteHelperEnabled = defaults.boolean(Key::pasteHelperEnabled).value_or(true);
    m_stripFormattingOnPaste = defaults.boolean(Key::stripFormattingOnPaste).value_or(false);
    m_categories = loadCategories(defaults);
}

UserPreferences::~UserPreferences() = default;


// One assignment: store, announce (the property's signal, then `changed`), write.
#define VORLEN_ASSIGN(name, value, write)  \
    do {                                   \
        m_##name = (value);                \
        emit name##Changed();              \
        emit changed(Key::name);           \
        write;                             \
    } while (false)

void UserPreferences::setCapturePaused(bool value)
{
    VORLEN_ASSIGN(capturePaused, value, m_defaults.setBool(Key::capturePaused, m_capturePaused));
}

void UserPreferences::setSensitiveDetectionEnabled(bool value)
{
    VORLEN_ASSIGN(sensitiveDetectionEnabled, value,
        m_defaults.setBool(Key::sensitiveDetectionEnabled, m_sensitiveDetectionEnabled));
}

void UserPreferences::setHasCompletedOnboarding(bool value)
{
    VORLEN_ASSIGN(hasCompletedOnboarding, value,
        m_defaults.setBool(Key::hasCompletedOnboarding, m_hasCompletedOnboarding));
}

void UserPreferences::setLaunchAtLogin(bool value)
{
    VORLEN_ASSIGN(launchAtLogin, value, m_defaults.setBool(Key::launchAtLogin, m_launchAtLogin));
    applyLaunchAtLogin(m_launchAtLogin);
}

void UserPreferences::setMaxClips(qint64 value)
{
    VORLEN_ASSIGN(maxClips, value, m_defaults.setInteger(Key::maxClips, m_maxClips));
}

void UserPreferences::setMaxCapturedPayloadBytes(qint64 value)
{
    VORLEN_ASSIGN(maxCapturedPayloadBytes, value,
        m_defaults.setInteger(Key::maxCapturedPayloadBytes, m_maxCapturedPayloadBytes));
}

void UserPreferences::setICloudSyncEnabled(bool value)
{
    VORLEN_ASSIGN(iCloudSyncEnabled, value, m_defaults.setBool(Key::iCloudSyncEnabled, m_iCloudSyncEnabled));
}

void UserPreferences::writeDate(const QString& key, const std::optional<Date>& value)
{
    if (value)
        m_defaults.setDate(key, *value);
    else
        m_defaults.remove(key);
}

void UserPreferences::setLastICloudSyncPreparedAt(std::optional<Date> value)
{
    VORLEN_ASSIGN(lastICloudSyncPreparedAt, value, writeDate(Key::lastICloudSyncPreparedAt, m_lastICloudSyncPreparedAt));
}

void UserPreferences::setLastICloudSyncExportedAt(std::optional<Date> value)
{
    VORLEN_ASSIGN(lastICloudSyncExportedAt, value, writeDate(Key::lastICloudSyncExportedAt, m_lastICloudSyncExportedAt));
}

void UserPreferences::setLastICloudSyncImportedAt(std::optional<Date> value)
{
    VORLEN_ASSIGN(lastICloudSyncImportedAt, value, writeDate(Key::lastICloudSyncImportedAt, m_lastICloudSyncImportedAt));
}

void UserPreferences::setExcludedAppBundleIDs(const QSet<QString>& value)
{
    VORLEN_ASSIGN(excludedAppBundleIDs, value, {
        QStringList sorted(m_excludedAppBundleIDs.cbegin(), m_excludedAppBundleIDs.cend());
        // Code-unit order; for bundle identifiers (ASCII) that is code-point order.
        std::sort(sorted.begin(), sorted.end());
        m_defaults.setStringList(Key::excludedAppBundleIDs, sorted);
    });
}

void UserPreferences::setAutoPasteAfterRestore(bool value)
{
    VORLEN_ASSIGN(autoPasteAfterRestore, value, m_defaults.setBool(Key::autoPasteAfterRestore, m_autoPasteAfterRestore));
}

void UserPreferences::setThreeFingerSwipeDownToClose(bool value)
{
    VORLEN_ASSIGN(threeFingerSwipeDownToClose, value,
        m_defaults.setBool(Key::threeFingerSwipeDownToClose, m_threeFingerSwipeDownToClose));
}

void UserPreferences::setShelfDimmingOverlayEnabled(bool value)
{
    VORLEN_ASSIGN(shelfDimmingOverlayEnabled, value,
        m_defaults.setBool(Key::shelfDimmingOverlayEnabled, m_shelfDimmingOverlayEnabled));
}

void UserPreferences::setAppTheme(AppTheme value)
{
    VORLEN_ASSIGN(appTheme, value, m_defaults.setString(Key::appTheme, rawValue(m_appTheme)));
}

void UserPreferences::setShelfSize(ShelfSize value)
{
    VORLEN_ASSIGN(shelfSize, value, m_defaults.setString(Key::shelfSize, rawValue(m_shelfSize)));
}

void UserPreferences::setShelfAnimationStyle(ShelfAnimationStyle value)
{
    VORLEN_ASSIGN(shelfAnimationStyle, value,
        m_defaults.setString(Key::shelfAnimationStyle, rawValue(m_shelfAnimationStyle)));
}

void UserPreferences::setAiActionsEnabled(bool value)
{
    VORLEN_ASSIGN(aiActionsEnabled, value, m_defaults.setBool(Key::aiActionsEnabled, m_aiActionsEnabled));
}

void UserPreferences::setAiResponseDetail(AIResponseDetail value)
{
    VORLEN_ASSIGN(aiResponseDetail, value, m_defaults.setString(Key::aiResponseDetail, rawValue(m_aiResponseDetail)));
}

void UserPreferences::setAiTemperature(double value)
{
    VORLEN_ASSIGN(aiTemperature, value, m_defaults.setDouble(Key::aiTemperature, clampedTemperature(m_aiTemperature)));
}

void UserPreferences::setAiAnalyzeFullDocuments(bool value)
{
    VORLEN_ASSIGN(aiAnalyzeFullDocuments, value,
        m_defaults.setBool(Key::aiAnalyzeFullDocuments, m_aiAnalyzeFullDocuments));
}

void UserPreferences::setAiModelServerURL(const QString& value)
{
    VORLEN_ASSIGN(aiModelServerURL, nonBlank(value, defaultAiModelServerURL),
        m_defaults.setString(Key::aiModelServerURL, m_aiModelServerURL));
}

void UserPreferences::setAiModelName(const QString& value)
{
    VORLEN_ASSIGN(aiModelName, nonBlank(value, defaultAiModelName), m_defaults.setString(Key::aiModelName, m_aiModelName));
}

void UserPreferences::setSyncFolder(const std::optional<QString>& value)
{
    VORLEN_ASSIGN(syncFolder, absoluteFolder(value), m_syncFolder ? m_defaults.setString(Key::syncFolder, *m_syncFolder)
                                                                   : m_defaults.remove(Key::syncFolder));
}

void UserPreferences::setCategories(const QList<ClipCategory>& value)
{
    VORLEN_ASSIGN(categories, value, saveCategories());
}

void UserPreferences::setPasteHelperEnabled(bool value)
{
    VORLEN_ASSIGN(pasteHelperEnabled, value, m_defaults.setBool(Key::pasteHelperEnabled, m_pasteHelperEnabled));
}

void UserPreferences::setStripFormattingOnPaste(bool value)
{
    VORLEN_ASSIGN(stripFormattingOnPaste, value,
        m_defaults.setBool(Key::stripFormattingOnPaste, m_stripFormattingOnPaste));
}

#undef VORLEN_ASSIGN

void UserPreferences::setLaunchAtLoginError(std::optional<QString> error)
{
    m_launchAtLoginError = std::move(error);
    emit launchAtLoginErrorChanged();
    emit changed(Key::launchAtLoginError);
}

// ---------------------------------------------------------------------------

const QList<qint64>& UserPreferences::payloadLimitChoices()
{
    static const QList<qint64> choices { 10'000'000, 25'000'000, 50'000'000, 100'000'000, 250'000'000 };
    return choices;
}

qint64 UserPreferences::snapPayloadLimit(qint64 bytes)
{
    if (bytes <= 0)
        return 50'000'000;
    // Distances are taken in unsigned arithmetic: |bytes - choice| fits even for the largest inputs.
    auto distance = [bytes](qint64 choice) {
        return bytes >= choice ? quint64(bytes) - quint64(choice) : quint64(choice) - quint64(bytes);
    };
    qint64 best = payloadLimitChoices().first();
    for (qint64 choice : payloadLimitChoices()) {
        if (distance(choice) < distance(best))
            best = choice;
    }
    return best;
}

bool UserPreferences::effectiveOnboardingCompleted(const DefaultsStore& defaults)
{
    if (!defaults.boolReading(Key::hasCompletedOnboarding))
        return false;
    if (defaults.integerReading(Key::onboardingVersion) > 12)
        return true;
    return defaults.boolean(Key::pasteHelperEnabled).value_or(false);
}

int UserPreferences::demoSeedState() const
{
    const qint64 version = m_defaults.integerReading(Key::demoClipSeedVersion);
    if (version > 0)
        return int(std::min<qint64>(version, std::numeric_limits<int>::max()));
    return m_defaults.boolReading(Key::hasSeededDemoClips) ? 1 : 0;
}

void UserPreferences::applyLaunchAtLogin(bool wanted)
{
    if (!m_loginItem) {
        setLaunchAtLoginError(wanted ? std::optional<QString>(QStringLiteral("Launch at login is not available here."))
                                     : std::nullopt);
        return;
    }
    LoginItem& item = *m_loginItem;
    const bool enabled = item.status() == LoginItemStatus::enabled;
    if (wanted != enabled) {
        const Expected<void> result = wanted ? item.registerItem() : item.unregisterItem();
        if (!result) {
            qCWarning(lcModel) << "Changing the login item failed:" << result.error().message;
            setLaunchAtLoginError(result.error().description());
            return;
        }
    }
    setLaunchAtLoginError(std::nullopt);
}

// ---------------------------------------------------------------------------
// Folder list

QList<ClipCategory> UserPreferences::loadCategories(DefaultsStore& defaults)
{
    const auto data = defaults.data(Key::categories);
    if (!data)
        return ClipCategory::builtInCategories();
    // A list that does not decode as a whole is left in the store untouched
    // until the next save replaces it.
    auto decoded = decodeCategories(*data);
    if (!decoded)
        return ClipCategory::builtInCategories();
    QList<ClipCategory> categories = *decoded;
    if (!defaults.boolReading(Key::legacyFolderNamesMigrated)) {
        categories = migrateLegacyFolderNames(categories);
        defaults.setBool(Key::legacyFolderNamesMigrated, true);
    }
    return normalizeCategories(categories);
}

void UserPreferences::saveCategories()
{
    m_defaults.setBool(Key::legacyFolderNamesMigrated, true);
    const QByteArray encoded = encodeCategories(normalizeCategories(m_categories));
    if (encoded.isEmpty()) {
        // Never replace the stored list with something partial.
        qCWarning(lcModel) << "The folder list could not be encoded; the stored list is kept";
        return;
    }
    m_defaults.setData(Key::categories, encoded);
}

ClipCategory UserPreferences::addCategory(const QString& name, ClipFolderColor color,
    const std::optional<QString>& customColorHex)
{
    const ClipCategory folder { QStringLiteral("folder-") + newUuidString(), folderDisplayName(name), color,
        customColorHex };
    QList<ClipCategory> list = m_categories;
    list.append(folder);
    setCategories(list);
    return folder;
}

void UserPreferences::updateCategory(const QString& id, const std::optional<QString>& displayName,
    std::optional<ClipFolderColor> color, const std::optional<QString>& customColorHex, bool clearCustomColor)
{
    if (id == ClipCategory::historyID())
        return;
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i].id == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    // Each applied change is an assignment of its own, as observers expect.
    if (displayName) {
        QList<ClipCategory> list = m_categories;
        list[index].displayName = folderDisplayName(*displayName);
        setCategories(list);
    }
    if (color) {
        QList<ClipCategory> list = m_categories;
        list[index].colorName = *color;
        setCategories(list);
    }
    if (clearCustomColor) {
        QList<ClipCategory> list = m_categories;
        list[index].customColorHex.reset();
        setCategories(list);
    } else if (customColorHex) {
        QList<ClipCategory> list = m_categories;
        list[index].customColorHex = customColorHex;
        setCategories(list);
    }
}

void UserPreferences::moveCategory(const QString& movedID, const QString& targetID, FolderDropPlacement placement)
{
    if (auto moved = categoriesAfterMove(m_categories, movedID, targetID, placement))
        setCategories(*moved);
}

void UserPreferences::removeCategory(const QString& id)
{
    if (id == ClipCategory::historyID())
        return;
    QList<ClipCategory> list = m_categories;
    list.removeIf([&id](const ClipCategory& category) { return category.id == id; });
    setCategories(list);
}

std::optional<ClipCategory> UserPreferences::category(const QString& id) const
{
    for (const ClipCategory& folder : m_categories) {
        if (folder.id == id)
            return folder;
    }
    return std::nullopt;
}

void UserPreferences::replaceCategoriesIfChanged(const QList<ClipCategory>& categories)
{
    QList<ClipCategory> normalized = normalizeCategories(categories);
    if (normalized == m_categories)
        return;
    setCategories(normalized);
}

} // namespace vorlen
