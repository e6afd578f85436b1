/*
 * Holds the program's settings in memory, reading them from a DefaultsStore at construction and
 * writing them back on assignment. One macro table is expanded into the store keys, the
 * constructor's reads, the setters and the stamp test, so a row's codec alone decides how its
 * value is checked, corrected and stored. The folder methods edit a copy of the list and hand it
 * to the generated setCategories, which makes that setter their shared path for signals and
 * storage. Launch at login also goes on to the LoginItem, and a failure there is kept as an error
 * text that is announced but not stored.
 */
#include "model/UserPreferences.h"

#include "platform/LanguageModel.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vorlen {

// Every stored property, one row each, grouped by the settings pane that
// shows it: its name (which is also its defaults key, its member m_<name> and
// its signal <name>Changed), its setter, how its value is kept in the store,
// and its default. The constructor reads every row and each setter is made
// from its row; the header declares them.
#define VORLEN_STORED_PREFERENCES(X)                                                                        \
    /* General */                                                                                           \
    X(capturePaused, setCapturePaused, Flag, false)                                                         \
    X(pasteHelperEnabled, setPasteHelperEnabled, Flag, true)                                                \
    X(stripFormattingOnPaste, setStripFormattingOnPaste, Flag, false)                                       \
    X(launchAtLogin, storeLaunchAtLogin, Flag, false)                                                       \
    X(appTheme, setAppTheme, Choice<AppTheme>, AppTheme::system)                                            \
    X(shelfSize, setShelfSize, Choice<ShelfSize>, ShelfSize::medium)                                        \
    X(shelfAnimationStyle, setShelfAnimationStyle, Choice<ShelfAnimationStyle>, ShelfAnimationStyle::slide) \
    X(threeFingerSwipeDownToClose, setThreeFingerSwipeDownToClose, Flag, true)                              \
    X(shelfDimmingOverlayEnabled, setShelfDimmingOverlayEnabled, Flag, false)                               \
    /* AI Actions */                                                                                        \
    X(aiActionsEnabled, setAiActionsEnabled, Flag, true)                                                    \
    X(aiResponseDetail, setAiResponseDetail, Choice<AIResponseDetail>, AIResponseDetail::balanced)          \
    X(aiTemperature, setAiTemperature, Temperature, 0.7)                                                    \
    X(aiAnalyzeFullDocuments, setAiAnalyzeFullDocuments, Flag, true)                                        \
    X(aiModelServerURL, setAiModelServerURL, NonBlankText, defaultAiModelServerURL)                         \
    X(aiModelName, setAiModelName, NonBlankText, defaultAiModelName)                                        \
    /* Access */                                                                                            \
    X(autoPasteAfterRestore, setAutoPasteAfterRestore, Flag, true)                                          \
    /* Clips Data */                                                                                        \
    X(maxClips, setMaxClips, ClipLimit, 1000)                                                               \
    X(maxCapturedPayloadBytes, setMaxCapturedPayloadBytes, PayloadLimit, 50'000'000)                        \
    /* Sync */                                                                                              \
    X(iCloudSyncEnabled, setICloudSyncEnabled, Flag, false)                                                 \
    X(syncFolder, setSyncFolder, AbsoluteFolder, std::nullopt)                                              \
    X(lastICloudSyncPreparedAt, setLastICloudSyncPreparedAt, Stamp, std::nullopt)                           \
    X(lastICloudSyncExportedAt, setLastICloudSyncExportedAt, Stamp, std::nullopt)                           \
    X(lastICloudSyncImportedAt, setLastICloudSyncImportedAt, Stamp, std::nullopt)                           \
    /* Privacy */                                                                                           \
    X(sensitiveDetectionEnabled, setSensitiveDetectionEnabled, Flag, true)                                  \
    X(excludedAppBundleIDs, setExcludedAppBundleIDs, SortedStringSet, {})                                   \
    /* No pane: the first run, the shelf's folders */                                                       \
    X(hasCompletedOnboarding, setHasCompletedOnboarding, OnboardingFlag, false)                             \
    X(categories, setCategories, FolderList, ClipCategory::builtInCategories())

namespace {

namespace Key {
// Each row becomes one constant whose text is the row's own name: maxClips gives a QString
// maxClips holding "maxClips". Renaming a row therefore renames its key, and a value stored under
// the old name is no longer found.
#define VORLEN_PREFERENCE_KEY(name, setter, Codec, fallback) const QString name = QStringLiteral(#name);
VORLEN_STORED_PREFERENCES(VORLEN_PREFERENCE_KEY)
#undef VORLEN_PREFERENCE_KEY
// Not stored; named in `changed` all the same.
const QString launchAtLoginError = QStringLiteral("launchAtLoginError");
// Keys read or written beside the properties.
const QString onboardingVersion = QStringLiteral("onboardingVersion");
const QString hasSeededDemoClips = QStringLiteral("hasSeededDemoClips");
const QString demoClipSeedVersion = QStringLiteral("demoClipSeedVersion");
const QString legacyFolderNamesMigrated = QStringLiteral("legacyFolderNamesMigrated_v1");
} // namespace Key

// A missing value and one of nothing but white space are treated alike: both become an empty
// string after trimming and give the fallback. Anything else is returned without its outer white
// space.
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
    // Cleaning makes different spellings of one folder compare equal in the setter:
    // "/data//clips/../sync/" becomes "/data/sync". It works on the text alone and does not ask
    // whether the folder exists.
    return QDir::cleanPath(trimmed);
}

// A value missing from `names` gives a null string, which would then be stored as the choice. A
// new enumerator needs its pair in the matching rawValue and its entry in the matching list of all
// cases.
template <class E>
QString rawValueIn(E value, std::initializer_list<std::pair<E, const char*>> names)
{
    for (const auto& [e, name] : names) {
        if (e == value)
            return QString::fromLatin1(name);
    }
    return {};
}

// The reverse of rawValue, found by spelling out every case and comparing, so the two directions
// cannot disagree. The comparison is exact: "dark" finds AppTheme::dark, while "Dark" finds
// nothing.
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

// Maps an enum type to its list at compile time, so Choice can be written once for all four enums.
// The last branch takes whatever type is left; a fifth enum without a branch of its own fails to
// compile there, because the list returned has another element type.
template <class E>
const QList<E>& allCasesOf()
{
    if constexpr (std::is_same_v<E, AppTheme>)
        return allAppThemes();
    else if constexpr (std::is_same_v<E, ShelfSize>)
        return allShelfSizes();
    else if constexpr (std::is_same_v<E, ShelfAnimationStyle>)
        return allShelfAnimationStyles();
    else
        return allAIResponseDetails();
}

// How the table's properties are kept in the store. `read` gives the value a
// property starts with: the default where the store holds nothing usable (a
// missing key, or a value of another type). Corrections made in reading stay
// in memory; the store keeps what it holds until the property is assigned.
// `write` stores an assigned value. A codec with `accepted` corrects what is
// assigned before it is kept.

struct Flag {
    using Value = bool;
    static bool read(DefaultsStore& defaults, const QString& key, bool fallback)
    {
        return defaults.boolean(key).value_or(fallback);
    }
    static void write(DefaultsStore& defaults, const QString& key, bool value) { defaults.setBool(key, value); }
};

// Onboarding counts as done by several stored keys together (effectiveOnboardingCompleted).
struct OnboardingFlag : Flag {
    // Hides Flag::read but inherits Flag::write, so the property may start as false although the
    // stored flag is true, namely when the stored onboarding version is too old. Without the key
    // the row's default is used and the other keys are not consulted.
    static bool read(DefaultsStore& defaults, const QString& key, bool fallback)
    {
        return defaults.contains(key) ? UserPreferences::effectiveOnboardingCompleted(defaults) : fallback;
    }
};

// Only the storing half of a codec. It has no read, so a row cannot name it directly; the limits
// below derive from it and add their own reading.
struct Integer {
    using Value = qint64;
    static void write(DefaultsStore& defaults, const QString& key, qint64 value) { defaults.setInteger(key, value); }
};

// Fewer than one clip reads as the default.
struct ClipLimit : Integer {
    static qint64 read(DefaultsStore& defaults, const QString& key, qint64 fallback)
    {
        const std::optional<qint64> stored = defaults.integer(key);
        // Only a number that is present and too small is reported. A missing key gives the default
        // silently, whereas a stored 0 is reported and then also reads as the default, 1000 in the
        // maxClips row.
        if (stored && *stored < 1)
            defaults.reportUnusableValue(key, QStringLiteral("holds %1, which is fewer than one clip").arg(*stored));
        return stored && *stored >= 1 ? *stored : fallback;
    }
};

// Snapped to the nearest offered limit; none at all reads as the default.
struct PayloadLimit : Integer {
    static qint64 read(DefaultsStore& defaults, const QString& key, qint64 fallback)
    {
        const qint64 stored = defaults.integerReading(key);
        // The sign is tested before snapping so that zero and negative numbers give the row's
        // default rather than an offered limit chosen by distance. A stored 30'000'000 reads as
        // 25'000'000.
        return stored > 0 ? UserPreferences::snapPayloadLimit(stored) : fallback;
    }
};

// Read clamped to 0...2; kept as assigned, stored clamped.
struct Temperature {
    using Value = double;
    static double read(DefaultsStore& defaults, const QString& key, double fallback)
    {
        const double stored = defaults.number(key).value_or(fallback);
        // NaN has no order, so clamping could not bring it into the range; it is replaced by the
        // default first. A stored 3.5 reads as 2.0 and a stored -1 as 0.0.
        return std::isnan(stored) ? fallback : clampedTemperature(stored);
    }
    static void write(DefaultsStore& defaults, const QString& key, double value)
    {
        defaults.setDouble(key, clampedTemperature(value));
    }
};

// Stored by raw value; an unknown one reads as the default.
template <class E>
struct Choice {
    using Value = E;
    // Three outcomes: a missing string gives the default without a report, a known one gives its
    // enumerator, and an unknown one is reported together with the names that would have been
    // accepted before the default is used.
    static E read(DefaultsStore& defaults, const QString& key, E fallback)
    {
        const std::optional<QString> stored = defaults.string(key);
        if (!stored)
            return fallback;
        const std::optional<E> known = fromRawIn(*stored, allCasesOf<E>());
        if (!known) {
            QStringList names;
            for (E e : allCasesOf<E>())
                names.append(rawValue(e));
            defaults.reportUnusableValue(key,
                QStringLiteral("holds \"%1\", which is not one of %2").arg(*stored, names.join(QStringLiteral(", "))));
        }
        return known.value_or(fallback);
    }
    static void write(DefaultsStore& defaults, const QString& key, E value) { defaults.setString(key, rawValue(value)); }
};

// Trimmed; blank reads and assigns as the default.
struct NonBlankText {
    using Value = QString;
    static QString read(DefaultsStore& defaults, const QString& key, const QString& fallback)
    {
        return nonBlank(defaults.string(key), fallback);
    }
    // The presence of this function is what makes the generated setter correct its argument.
    // Assigning "   " to aiModelName puts the default name back, and that default is then also
    // what gets stored.
    static QString accepted(const QString& value, const QString& fallback) { return nonBlank(value, fallback); }
    static void write(DefaultsStore& defaults, const QString& key, const QString& value)
    {
        defaults.setString(key, value);
    }
};

// A value or none; none removes the key.
template <class T>
struct Optional {
    using Value = std::optional<T>;
    // Removing the key, rather than storing an empty value, makes the next read find nothing and
    // use the row's default.
    static void write(DefaultsStore& defaults, const QString& key, const Value& value)
    {
        if (value)
            defaults.setValue(key, DefaultsStore::Value(*value));
        else
            defaults.remove(key);
    }
};

struct AbsoluteFolder : Optional<QString> {
    static Value read(DefaultsStore& defaults, const QString& key, const Value& fallback)
    {
        const std::optional<QString> written = defaults.string(key);
        const Value stored = absoluteFolder(written);
        // Blank text counts as no folder chosen and is not reported. Text such as "clips/sync" is
        // reported because something was written but absoluteFolder refused it; the property then
        // starts with the default.
        if (written && !written->trimmed().isEmpty() && !stored)
            defaults.reportUnusableValue(key, QStringLiteral("holds \"%1\", which is not an absolute path").arg(*written));
        return stored ? stored : fallback;
    }
    // Assigning a relative path does not keep the previous folder: it turns into no folder, and
    // the write that follows removes the key.
    static Value accepted(const Value& value, const Value&) { return absoluteFolder(value); }
};

// A date that routine work renews (every capture stamps the time it prepared
// for sync): kept with the next write of the file rather than costing one.
struct Stamp {
    using Value = std::optional<Date>;
    static Value read(DefaultsStore& defaults, const QString& key, const Value& fallback)
    {
        const Value stored = defaults.date(key);
        return stored ? stored : fallback;
    }
    static void write(DefaultsStore& defaults, const QString& key, const Value& value)
    {
        // Only a new date takes the deferred route; clearing a stamp goes through the ordinary
        // removal.
        if (value)
            defaults.setValueDeferred(key, DefaultsStore::Value(*value));
        else
            defaults.remove(key);
    }
};

// Stored as a sorted list, so that the file does not change with hashing order.
struct SortedStringSet {
    using Value = QSet<QString>;
    static Value read(DefaultsStore& defaults, const QString& key, const Value& fallback)
    {
        const std::optional<QStringList> stored = defaults.stringList(key);
        // A stored empty list is a value in its own right and gives an empty set, not the default.
        // Entries that occur twice in the stored list collapse into one.
        return stored ? Value(stored->cbegin(), stored->cend()) : fallback;
    }
    static void write(DefaultsStore& defaults, const QString& key, const Value& value)
    {
        QStringList sorted(value.cbegin(), value.cend());
        // Code-unit order; for bundle identifiers (ASCII) that is code-point order.
        std::sort(sorted.begin(), sorted.end());
        defaults.setStringList(key, sorted);
    }
};

// The folder list, stored encoded in its normal form.
struct FolderList {
    using Value = QList<ClipCategory>;
    static Value read(DefaultsStore& defaults, const QString& key, const Value& fallback)
    {
        // The test for the key lets a first start use the row's default list. Once the key exists,
        // loadCategories decides what to do with data that it cannot decode.
        return defaults.contains(key) ? UserPreferences::loadCategories(defaults) : fallback;
    }
    static void write(DefaultsStore& defaults, const QString& key, const Value& value)
    {
        defaults.setBool(Key::legacyFolderNamesMigrated, true);
        // Normalising happens on the way to the store only. This codec has no `accepted`, so the
        // list in memory stays exactly as it was assigned, and the stored one may differ from it.
        const QByteArray encoded = encodeCategories(normalizeCategories(value));
        if (encoded.isEmpty()) {
            // Never replace the stored list with something partial.
            qCWarning(lcModel) << "The folder list could not be encoded; the stored list is kept";
            return;
        }
        defaults.setData(key, encoded);
    }
};

// Setters take small values by value and the rest by reference, as the header declares them.
template <class T>
using SetterParameter = std::conditional_t<std::is_trivially_copyable_v<T> && sizeof(T) <= 16, T, const T&>;

// The assigned value as the codec keeps it; `fallback` gives the row's default.
template <class Codec, class Fallback>
typename Codec::Value accepted(const typename Codec::Value& value, Fallback fallback)
{
    // Looks at compile time for a Codec::accepted that takes a value and a default; codecs without
    // one keep the value unchanged. The default comes as a callable so that it is built only when
    // a codec uses it, which spares the folder setter from making the built-in list on each
    // assignment.
    if constexpr (requires { Codec::accepted(value, fallback()); })
        return Codec::accepted(value, fallback());
    else
        return value;
}

} // namespace

// The strings in this and the following overloads are what the store holds. Changing one makes
// choices saved under the old string unknown, and they then read as the default.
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

// This list and the three after it also decide what can be read back, since fromRawIn searches
// nothing else. An enumerator left out here could be stored by its setter but would be reported as
// unusable at the next start. Each list is built once, on first use, and handed out by reference.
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
// A row becomes, for example, m_maxClips = ClipLimit::read(defaults, Key::maxClips, 1000). The
// members are assigned directly instead of through the setters, so that loading emits no signals,
// writes nothing back through the codecs and does not touch the login item.
#define VORLEN_READ_PREFERENCE(name, setter, Codec, fallback) m_##name = Codec::read(defaults, Key::name, fallback);
    VORLEN_STORED_PREFERENCES(VORLEN_READ_PREFERENCE)
#undef VORLEN_READ_PREFERENCE
}

UserPreferences::~UserPreferences() = default;

// One assignment: keep, announce (the property's signal, then `changed`), write.
// The same value assigned again is written again but is no change to announce.
#define VORLEN_DEFINE_SETTER(name, setter, Codec, fallback)                                \
    void UserPreferences::setter(SetterParameter<Codec::Value> value)                      \
    {                                                                                      \
        Codec::Value kept = accepted<Codec>(value, []() -> Codec::Value { return fallback; }); \
        const bool moved = !(kept == m_##name);                                            \
        m_##name = std::move(kept);                                                        \
        if (moved) {                                                                       \
            emit name##Changed();                                                          \
            emit changed(Key::name);                                                       \
        }                                                                                  \
        Codec::write(m_defaults, Key::name, m_##name);                                     \
    }
// Slots run before the write, so one that looks into the store still finds the old value there,
// while the getter's member is already new. The write takes the member, not the local value: if a
// slot assigns the same property again, the outer call stores that later value instead of
// overwriting it with its own.
VORLEN_STORED_PREFERENCES(VORLEN_DEFINE_SETTER)
#undef VORLEN_DEFINE_SETTER

bool UserPreferences::isRoutineStamp(const QString& key)
{
// The codec of a row is tested at compile time, so only the Stamp rows leave a comparison behind.
// A new row with the Stamp codec is recognised without any change here, and every other key, such
// as "maxClips", gives false.
#define VORLEN_IS_STAMP(name, setter, Codec, fallback)    \
    if constexpr (std::is_same_v<Codec, Stamp>) {         \
        if (key == Key::name)                             \
            return true;                                  \
    }
    VORLEN_STORED_PREFERENCES(VORLEN_IS_STAMP)
#undef VORLEN_IS_STAMP
    return false;
}

// The table names this property's generated setter storeLaunchAtLogin, leaving the public name
// free for this wrapper. The wish is stored first and stays stored if the system refuses it; the
// refusal shows only in launchAtLoginError. The member is read back for the second step, so a
// change made by a slot in between is the one applied.
void UserPreferences::setLaunchAtLogin(bool value)
{
    storeLaunchAtLogin(value);
    applyLaunchAtLogin(m_launchAtLogin);
}

void UserPreferences::setLaunchAtLoginError(std::optional<QString> error)
{
    // Applying the login item ends here every time, mostly with the same result as before; without
    // this test each run would announce a change that did not happen.
    if (m_launchAtLoginError == error)
        return;
    m_launchAtLoginError = std::move(error);
    emit launchAtLoginErrorChanged();
    emit changed(Key::launchAtLoginError);
}

// ---------------------------------------------------------------------------

const QList<qint64>& UserPreferences::payloadLimitChoices()
{
    // Must not be empty, since snapPayloadLimit starts from the first entry. The rising order
    // matters too, because it settles which of two equally near limits wins.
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
        // Strictly less keeps the earlier choice on a tie, which is the smaller limit. For
        // 75'000'000 both 50'000'000 and 100'000'000 are 25'000'000 away, and the result is
        // 50'000'000.
        if (distance(choice) < distance(best))
            best = choice;
    }
    return best;
}

bool UserPreferences::effectiveOnboardingCompleted(const DefaultsStore& defaults)
{
    if (!defaults.boolReading(Key::hasCompletedOnboarding))
        return false;
    // The unqualified name is the version number this build asks for; the one in Key is where the
    // completed version is stored. A higher stored version also counts as done.
    if (defaults.integerReading(Key::onboardingVersion) >= onboardingVersion)
        return true;
    // With an older stored version, onboarding still counts as done if the paste helper was
    // explicitly stored as on. A missing key counts as off here, although the pasteHelperEnabled
    // property itself defaults to true.
    return defaults.boolean(Key::pasteHelperEnabled).value_or(false);
}

void UserPreferences::completeOnboarding()
{
    setHasCompletedOnboarding(true);
    // The flag alone is not enough: without this number the next start would accept it only if the
    // paste helper is stored as on. The flag's signals have already gone out by now, so their
    // slots still see the previous version in the store.
    m_defaults.setInteger(Key::onboardingVersion, onboardingVersion);
}

// Gives the stored seed version when it is positive, whatever the older flag says. Otherwise the
// flag alone counts as version 1, and 0 means that no seeding is recorded. Versions too large for
// an int are capped at its maximum rather than wrapped.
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
        // Without a login item, wanting it off is already fulfilled and clears the error; only
        // wanting it on is reported.
        setLaunchAtLoginError(wanted ? std::optional<QString>(QStringLiteral("Launch at login is not available here."))
                                     : std::nullopt);
        return;
    }
    LoginItem& item = *m_loginItem;
    // Every status other than enabled counts as off. Turning the item on from such a status
    // registers it, and turning it off from there makes no system call.
    const bool enabled = item.status() == LoginItemStatus::enabled;
    if (wanted != enabled) {
        const Expected<void> result = wanted ? item.registerItem() : item.unregisterItem();
        if (!result) {
            qCWarning(lcModel) << "Changing the login item failed:" << result.error().message;
            setLaunchAtLoginError(result.error().description());
            // Leaving here keeps the error just set; the line at the end clears it after a
            // successful change, or when the item was already in the wanted state.
            return;
        }
    }
    setLaunchAtLoginError(std::nullopt);
}

// ---------------------------------------------------------------------------
// Folder list

QList<ClipCategory> UserPreferences::loadCategories(DefaultsStore& defaults)
{
    // Copes with a missing key by itself, so it can be called without the check in
    // FolderList::read. Absent and undecodable data both give the built-in folders.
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

// Stores the list as it stands without assigning it, so no signal goes out. After setCategories
// there is no need to call this, because the setter writes by itself.
void UserPreferences::saveCategories()
{
    FolderList::write(m_defaults, Key::categories, m_categories);
}

ClipCategory UserPreferences::addCategory(const QString& name, ClipFolderColor color,
    const std::optional<QString>& customColorHex)
{
    const ClipCategory folder { QStringLiteral("folder-") + newUuidString(), folderDisplayName(name), color,
        customColorHex };
    // The change is made in a copy because the setter compares the new list with m_categories to
    // decide whether to announce. Editing the member in place would make both equal, and the
    // signals would stay silent.
    QList<ClipCategory> list = m_categories;
    list.append(folder);
    setCategories(list);
    return folder;
}

void UserPreferences::updateCategory(const QString& id, const std::optional<QString>& displayName,
    std::optional<ClipFolderColor> color, const std::optional<QString>& customColorHex, bool clearCustomColor)
{
    // The history folder is fixed: changes to it are ignored, as removeCategory also ignores its
    // removal.
    if (id == ClipCategory::historyID())
        return;
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i].id == id) {
            index = i;
            break;
        }
    }
    // An unknown id is ignored. The index found once serves all the assignments below, which
    // relies on setCategories keeping the list in the order given and on no slot reordering or
    // shortening it in between.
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
    // Clearing wins when both a clear and a new custom colour are passed. An absent customColorHex
    // means leave the colour alone, which is why clearing needs a flag of its own.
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
    // No result means there is nothing to assign, so neither a signal nor a write follows.
    if (auto moved = categoriesAfterMove(m_categories, movedID, targetID, placement))
        setCategories(*moved);
}

void UserPreferences::removeCategory(const QString& id)
{
    if (id == ClipCategory::historyID())
        return;
    QList<ClipCategory> list = m_categories;
    list.removeIf([&id](const ClipCategory& category) { return category.id == id; });
    // An unknown id leaves the copy equal to the current list; the setter then writes it again but
    // announces nothing.
    setCategories(list);
}

// Returns a copy, so the result stays valid after the list changes, and editing it does not alter
// the stored folder.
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
    // Compares the normal form, so a list that differs only in ways normalising removes does not
    // count as a change. Returning here also avoids the write that the setter would make even for
    // an equal list.
    if (normalized == m_categories)
        return;
    setCategories(normalized);
}

#undef VORLEN_STORED_PREFERENCES

LanguageModelEndpoint UserPreferences::aiModelEndpoint() const
{
    // Built anew on each call, so it follows later assignments. Both texts are never blank, since
    // reading and assigning replace blank ones with the defaults. fromUserInput also accepts an
    // address typed without a scheme, reading a bare host name as http.
    return LanguageModelEndpoint { QUrl::fromUserInput(m_aiModelServerURL), m_aiModelName };
}

} // namespace vorlen
