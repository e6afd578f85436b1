#pragma once

#include "model/ClipCategory.h"
#include "model/FolderList.h"
#include "platform/Date.h"
#include "platform/DefaultsStore.h"
#include "platform/LoginItem.h"

#include <QObject>
#include <QSet>
#include <memory>
#include <optional>

namespace vorlen {

struct LanguageModelEndpoint;

enum class AppTheme { system, light, dark };
enum class ShelfSize { small, medium, large };
enum class ShelfAnimationStyle { instant, slide, fade };
enum class AIResponseDetail { concise, balanced, detailed };

// Raw values are the case names; parsing is exact (no case folding, no trimming).
QString rawValue(AppTheme value);
QString rawValue(ShelfSize value);
QString rawValue(ShelfAnimationStyle value);
QString rawValue(AIResponseDetail value);
std::optional<AppTheme> appThemeFromRaw(const QString& raw);
std::optional<ShelfSize> shelfSizeFromRaw(const QString& raw);
std::optional<ShelfAnimationStyle> shelfAnimationStyleFromRaw(const QString& raw);
std::optional<AIResponseDetail> aiResponseDetailFromRaw(const QString& raw);
const QList<AppTheme>& allAppThemes();
const QList<ShelfSize>& allShelfSizes();
const QList<ShelfAnimationStyle>& allShelfAnimationStyles();
const QList<AIResponseDetail>& allAIResponseDetails();

// The one settings object, on the main thread. Each property mirrors the
// defaults key of the same name: all are read once at construction (with
// defaults, clamps and snapping, corrected in memory only), and every
// assignment stores the value, emits the property's signal and `changed(key)`,
// then writes the key, even when the value did not change. Keys changed in the
// store by anything else while the program runs are not noticed. One table in
// UserPreferences.cpp names every stored property's key, type and default;
// the accessors below are made from it.
class UserPreferences final : public QObject {
    Q_OBJECT

public:
    // `loginItem` is the desktop's (the program entry passes it); it is touched
    // only when `launchAtLogin` is assigned. Without one, asking to launch at
    // login reports that it is not available.
    explicit UserPreferences(DefaultsStore& defaults, std::shared_ptr<LoginItem> loginItem = {},
        QObject* parent = nullptr);
    ~UserPreferences() override;

    DefaultsStore& defaults() const { return m_defaults; }

    // The values are grouped by the settings pane that shows them.

    // General: capture, paste, startup and the shelf.
    bool capturePaused() const { return m_capturePaused; }
    void setCapturePaused(bool value);
    bool pasteHelperEnabled() const { return m_pasteHelperEnabled; }
    void setPasteHelperEnabled(bool value);
    bool stripFormattingOnPaste() const { return m_stripFormattingOnPaste; }
    void setStripFormattingOnPaste(bool value);
    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool value);
    // Why the last change of the login item failed; not stored.
    std::optional<QString> launchAtLoginError() const { return m_launchAtLoginError; }
    // Brings the login item in line with `wanted` and records the outcome in launchAtLoginError.
    void applyLaunchAtLogin(bool wanted);
    AppTheme appTheme() const { return m_appTheme; }
    void setAppTheme(AppTheme value);
    ShelfSize shelfSize() const { return m_shelfSize; }
    void setShelfSize(ShelfSize value);
    ShelfAnimationStyle shelfAnimationStyle() const { return m_shelfAnimationStyle; }
    void setShelfAnimationStyle(ShelfAnimationStyle value);
    bool threeFingerSwipeDownToClose() const { return m_threeFingerSwipeDownToClose; }
    void setThreeFingerSwipeDownToClose(bool value);
    bool shelfDimmingOverlayEnabled() const { return m_shelfDimmingOverlayEnabled; }
    void setShelfDimmingOverlayEnabled(bool value);

    // AI Actions.
    bool aiActionsEnabled() const { return m_aiActionsEnabled; }
    void setAiActionsEnabled(bool value);
    AIResponseDetail aiResponseDetail() const { return m_aiResponseDetail; }
    void setAiResponseDetail(AIResponseDetail value);
    // The property keeps the value as assigned; the stored value is clamped to 0...2.
    double aiTemperature() const { return m_aiTemperature; }
    void setAiTemperature(double value);
    bool aiAnalyzeFullDocuments() const { return m_aiAnalyzeFullDocuments; }
    void setAiAnalyzeFullDocuments(bool value);
    // The local model server and the model the AI actions use; a blank stored
    // value reads as the default.
    const QString& aiModelServerURL() const { return m_aiModelServerURL; }
    void setAiModelServerURL(const QString& value);
    const QString& aiModelName() const { return m_aiModelName; }
    // The two above as the model client takes them; "127.0.0.1:11434" as
    // people type it means the http address.
    LanguageModelEndpoint aiModelEndpoint() const;
    void setAiModelName(const QString& value);
    static inline const QString defaultAiModelServerURL = QStringLiteral("http://127.0.0.1:11434");
    // A small instruction model that runs on a laptop's processor.
    static inline const QString defaultAiModelName = QStringLiteral("llama3.2:3b");

    // Access.
    bool autoPasteAfterRestore() const { return m_autoPasteAfterRestore; }
    void setAutoPasteAfterRestore(bool value);

    // Clips Data.
    qint64 maxClips() const { return m_maxClips; }
    void setMaxClips(qint64 value);
    qint64 maxCapturedPayloadBytes() const { return m_maxCapturedPayloadBytes; }
    void setMaxCapturedPayloadBytes(qint64 value);
    // Payload limits offered to the user, in bytes, ascending.
    static const QList<qint64>& payloadLimitChoices();
    // The nearest offered limit (the smaller on a tie); 50 MB for 0 or less.
    static qint64 snapPayloadLimit(qint64 bytes);

    // Sync.
    bool iCloudSyncEnabled() const { return m_iCloudSyncEnabled; }
    void setICloudSyncEnabled(bool value);
    // The folder the user's own sync tool replicates between machines (an
    // absolute path); none until the user chooses one. A relative or blank
    // stored value reads as none.
    const std::optional<QString>& syncFolder() const { return m_syncFolder; }
    void setSyncFolder(const std::optional<QString>& value);
    std::optional<Date> lastICloudSyncPreparedAt() const { return m_lastICloudSyncPreparedAt; }
    void setLastICloudSyncPreparedAt(std::optional<Date> value);
    std::optional<Date> lastICloudSyncExportedAt() const { return m_lastICloudSyncExportedAt; }
    void setLastICloudSyncExportedAt(std::optional<Date> value);
    std::optional<Date> lastICloudSyncImportedAt() const { return m_lastICloudSyncImportedAt; }
    void setLastICloudSyncImportedAt(std::optional<Date> value);
    // Whether a key is one of the sync stamps that routine work renews (every
    // capture stamps the time it prepared for sync): a change of it alters
    // nothing a window shows.
    static bool isRoutineStamp(const QString& key);

    // Privacy.
    bool sensitiveDetectionEnabled() const { return m_sensitiveDetectionEnabled; }
    void setSensitiveDetectionEnabled(bool value);
    const QSet<QString>& excludedAppBundleIDs() const { return m_excludedAppBundleIDs; }
    void setExcludedAppBundleIDs(const QSet<QString>& value);

    // The first run, which no pane shows.
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    // The version of the first-run onboarding this build shows. Finishing it
    // stores this version; a stored version this high counts as done alone,
    // where an older one counts only with the paste helper on.
    static constexpr qint64 onboardingVersion = 13;
    // Whether the first-run onboarding counts as done, from the stored keys.
    static bool effectiveOnboardingCompleted(const DefaultsStore& defaults);
    // Records the first run as done, by this build's onboarding.
    void completeOnboarding();
    // The version of the demo clip set seeded last (0 when none).
    int demoSeedState() const;

    // The shelf's folders, which no pane shows: the list in the order shown;
    // assigning saves its normal form, and each operation below is an
    // assignment of `categories`.
    const QList<ClipCategory>& categories() const { return m_categories; }
    void setCategories(const QList<ClipCategory>& value);
    static QList<ClipCategory> loadCategories(DefaultsStore& defaults);
    void saveCategories();
    ClipCategory addCategory(const QString& name, ClipFolderColor color,
        const std::optional<QString>& customColorHex = std::nullopt);
    void updateCategory(const QString& id, const std::optional<QString>& displayName,
        std::optional<ClipFolderColor> color, const std::optional<QString>& customColorHex, bool clearCustomColor);
    void moveCategory(const QString& movedID, const QString& targetID, FolderDropPlacement placement);
    void removeCategory(const QString& id);
    std::optional<ClipCategory> category(const QString& id) const;
    void replaceCategoriesIfChanged(const QList<ClipCategory>& categories);

signals:
    // Emitted on every assignment, after the property's own signal; `key` is
    // the property's name (its defaults key).
    void changed(const QString& key);

    void capturePausedChanged();
    void pasteHelperEnabledChanged();
    void stripFormattingOnPasteChanged();
    void launchAtLoginChanged();
    void launchAtLoginErrorChanged();
    void appThemeChanged();
    void shelfSizeChanged();
    void shelfAnimationStyleChanged();
    void threeFingerSwipeDownToCloseChanged();
    void shelfDimmingOverlayEnabledChanged();

    void aiActionsEnabledChanged();
    void aiResponseDetailChanged();
    void aiTemperatureChanged();
    void aiAnalyzeFullDocumentsChanged();
    void aiModelServerURLChanged();
    void aiModelNameChanged();

    void autoPasteAfterRestoreChanged();

    void maxClipsChanged();
    void maxCapturedPayloadBytesChanged();

    void iCloudSyncEnabledChanged();
    void syncFolderChanged();
    void lastICloudSyncPreparedAtChanged();
    void lastICloudSyncExportedAtChanged();
    void lastICloudSyncImportedAtChanged();

    void sensitiveDetectionEnabledChanged();
    void excludedAppBundleIDsChanged();

    void hasCompletedOnboardingChanged();

    void categoriesChanged();

private:
    void setLaunchAtLoginError(std::optional<QString> error);
    // The stored part of setLaunchAtLogin: keep, announce, write.
    void storeLaunchAtLogin(bool value);

    DefaultsStore& m_defaults;
    std::shared_ptr<LoginItem> m_loginItem;

    // The stored properties, all read at construction: their keys, defaults
    // and how each is stored are the table in UserPreferences.cpp.
    bool m_capturePaused;
    bool m_pasteHelperEnabled;
    bool m_stripFormattingOnPaste;
    bool m_launchAtLogin;
    AppTheme m_appTheme;
    ShelfSize m_shelfSize;
    ShelfAnimationStyle m_shelfAnimationStyle;
    bool m_threeFingerSwipeDownToClose;
    bool m_shelfDimmingOverlayEnabled;
    bool m_aiActionsEnabled;
    AIResponseDetail m_aiResponseDetail;
    double m_aiTemperature;
    bool m_aiAnalyzeFullDocuments;
    QString m_aiModelServerURL;
    QString m_aiModelName;
    bool m_autoPasteAfterRestore;
    qint64 m_maxClips;
    qint64 m_maxCapturedPayloadBytes;
    bool m_iCloudSyncEnabled;
    std::optional<QString> m_syncFolder;
    std::optional<Date> m_lastICloudSyncPreparedAt;
    std::optional<Date> m_lastICloudSyncExportedAt;
    std::optional<Date> m_lastICloudSyncImportedAt;
    bool m_sensitiveDetectionEnabled;
    QSet<QString> m_excludedAppBundleIDs;
    bool m_hasCompletedOnboarding;
    QList<ClipCategory> m_categories;

    std::optional<QString> m_launchAtLoginError;
};

} // namespace vorlen
