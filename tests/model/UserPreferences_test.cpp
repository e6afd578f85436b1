/*
 * Exercises a preferences object that sits between its callers and a key-value store: stored
 * values are checked and corrected as they are read, and an assignment changes memory, announces
 * the change and then writes the key. Launch at login also drives a login item, whose failure is
 * reported without undoing the setting. Tests that need only the rules use an in-memory store with
 * a write log and a fake login item. Those about restarts, hand edits and the autostart entry use
 * real files, and create a temporary home before they ask for any path.
 */
#include "model/UserPreferences.h"

#include "platform/AppPaths.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/linux/JsonDefaultsStore.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// A login item whose state and failures the test sets; it counts the calls.
class FakeLoginItem final : public LoginItem {
public:
    LoginItemStatus currentStatus = LoginItemStatus::notRegistered;
    // While this is set, both calls return it and leave the status as it was. Clear it to let the
    // next call succeed.
    std::optional<Error> failure;
    int registerCalls = 0;
    int unregisterCalls = 0;

    LoginItemStatus status() const override { return currentStatus; }
    Expected<void> registerItem() override
    {
        // Counted before the failure check, so failed attempts are included and a test can tell a
        // refused call from one never made.
        ++registerCalls;
        if (failure)
            return std::unexpected(*failure);
        currentStatus = LoginItemStatus::enabled;
        return {};
    }
    Expected<void> unregisterItem() override
    {
        ++unregisterCalls;
        if (failure)
            return std::unexpected(*failure);
        currentStatus = LoginItemStatus::notRegistered;
        return {};
    }
};

// One row of the loading table: the first function fills an empty store, the second checks the
// preferences built from it. The rows pass generic lambdas, which take the parameter types given
// here.
struct LoadCase {
    const char* name;
    std::function<void(DefaultsStore&)> stored;
    std::function<void(const UserPreferences&)> check;
};

} // namespace

// Lists the value each preference takes when its key is absent. Building the object must be a pure
// read.
TEST(UserPreferences, AnEmptyStoreGivesTheDefaultsAndWritesNothing)
{
    MemoryDefaultsStore store;
    auto login = std::make_shared<FakeLoginItem>();
    UserPreferences preferences(store, login);
    EXPECT_FALSE(preferences.capturePaused());
    EXPECT_TRUE(preferences.sensitiveDetectionEnabled());
    EXPECT_FALSE(preferences.hasCompletedOnboarding());
    EXPECT_FALSE(preferences.launchAtLogin());
    EXPECT_EQ(preferences.maxClips(), 1000);
    EXPECT_EQ(preferences.maxCapturedPayloadBytes(), 50'000'000);
    EXPECT_FALSE(preferences.iCloudSyncEnabled());
    EXPECT_FALSE(preferences.lastICloudSyncPreparedAt());
    EXPECT_FALSE(preferences.lastICloudSyncExportedAt());
    EXPECT_FALSE(preferences.lastICloudSyncImportedAt());
    EXPECT_TRUE(preferences.excludedAppBundleIDs().isEmpty());
    EXPECT_TRUE(preferences.autoPasteAfterRestore());
    EXPECT_TRUE(preferences.threeFingerSwipeDownToClose());
    EXPECT_FALSE(preferences.shelfDimmingOverlayEnabled());
    EXPECT_EQ(preferences.appTheme(), AppTheme::system);
    EXPECT_EQ(preferences.shelfSize(), ShelfSize::medium);
    EXPECT_EQ(preferences.shelfAnimationStyle(), ShelfAnimationStyle::slide);
    EXPECT_TRUE(preferences.aiActionsEnabled());
    EXPECT_EQ(preferences.aiResponseDetail(), AIResponseDetail::balanced);
    EXPECT_DOUBLE_EQ(preferences.aiTemperature(), 0.7);
    EXPECT_TRUE(preferences.aiAnalyzeFullDocuments());
    EXPECT_EQ(preferences.aiModelServerURL(), QStringLiteral("http://127.0.0.1:11434"));
    EXPECT_EQ(preferences.aiModelName(), QStringLiteral("llama3.2:3b"));
    EXPECT_EQ(preferences.categories(), ClipCategory::builtInCategories());
    EXPECT_TRUE(preferences.pasteHelperEnabled());
    EXPECT_FALSE(preferences.stripFormattingOnPaste());
    EXPECT_FALSE(preferences.launchAtLoginError());
    // Defaults are not written back, so a missing key goes on meaning that nobody has set it.
    EXPECT_TRUE(store.writeLog().isEmpty());
    EXPECT_EQ(login->registerCalls + login->unregisterCalls, 0);
}

// A value of the wrong type counts as absent: the text "true" and the number 1 are no flags, and a
// plain number is no date. Numbers of the right kind are corrected, and text choices must match
// exactly.
TEST(UserPreferences, StoredValuesAreReadWithClampsSnappingAndTypeChecks)
{
    const QString text = QStringLiteral("text");
    // A clip limit of 0 or -5 gives the default 1000 and is not raised to the nearest valid
    // number, whereas a temperature of 5 or -1 is clamped to 2.0 or 0.0. An integer is accepted
    // for the temperature, text is not. Model names lose the white space around them, but " dark"
    // is not trimmed into a theme and falls back to the system one.
    const LoadCase cases[] = {
        { "maxClips 0", [](auto& s) { s.setInteger("maxClips", 0); }, [](auto& p) { EXPECT_EQ(p.maxClips(), 1000); } },
        { "maxClips -5", [](auto& s) { s.setInteger("maxClips", -5); }, [](auto& p) { EXPECT_EQ(p.maxClips(), 1000); } },
        { "maxClips 5", [](auto& s) { s.setInteger("maxClips", 5); }, [](auto& p) { EXPECT_EQ(p.maxClips(), 5); } },
        { "maxClips as text", [&](auto& s) { s.setString("maxClips", "5"); },
            [](auto& p) { EXPECT_EQ(p.maxClips(), 1000); } },
        { "payload limit halfway", [](auto& s) { s.setInteger("maxCapturedPayloadBytes", 17'500'000); },
            [](auto& p) { EXPECT_EQ(p.maxCapturedPayloadBytes(), 10'000'000); } },
        { "payload limit 30 MB", [](auto& s) { s.setInteger("maxCapturedPayloadBytes", 30'000'000); },
            [](auto& p) { EXPECT_EQ(p.maxCapturedPayloadBytes(), 25'000'000); } },
        { "temperature as text", [&](auto& s) { s.setString("aiTemperature", text); },
            [](auto& p) { EXPECT_DOUBLE_EQ(p.aiTemperature(), 0.7); } },
        { "temperature 5", [](auto& s) { s.setInteger("aiTemperature", 5); },
            [](auto& p) { EXPECT_DOUBLE_EQ(p.aiTemperature(), 2.0); } },
        { "temperature -1", [](auto& s) { s.setDouble("aiTemperature", -1.0); },
            [](auto& p) { EXPECT_DOUBLE_EQ(p.aiTemperature(), 0.0); } },
        { "temperature 1.3", [](auto& s) { s.setDouble("aiTemperature", 1.3); },
            [](auto& p) { EXPECT_DOUBLE_EQ(p.aiTemperature(), 1.3); } },
        { "theme capitalised", [](auto& s) { s.setString("appTheme", "Dark"); },
            [](auto& p) { EXPECT_EQ(p.appTheme(), AppTheme::system); } },
        { "theme padded", [](auto& s) { s.setString("appTheme", " dark"); },
            [](auto& p) { EXPECT_EQ(p.appTheme(), AppTheme::system); } },
        { "theme dark", [](auto& s) { s.setString("appTheme", "dark"); },
            [](auto& p) { EXPECT_EQ(p.appTheme(), AppTheme::dark); } },
        { "shelf size unknown", [](auto& s) { s.setString("shelfSize", "huge"); },
            [](auto& p) { EXPECT_EQ(p.shelfSize(), ShelfSize::medium); } },
        { "shelf size large", [](auto& s) { s.setString("shelfSize", "large"); },
            [](auto& p) { EXPECT_EQ(p.shelfSize(), ShelfSize::large); } },
        { "animation fade", [](auto& s) { s.setString("shelfAnimationStyle", "fade"); },
            [](auto& p) { EXPECT_EQ(p.shelfAnimationStyle(), ShelfAnimationStyle::fade); } },
        { "model server blank", [](auto& s) { s.setString("aiModelServerURL", " "); },
            [](auto& p) { EXPECT_EQ(p.aiModelServerURL(), QStringLiteral("http://127.0.0.1:11434")); } },
        { "model name padded", [](auto& s) { s.setString("aiModelName", " qwen2.5:7b\n"); },
            [](auto& p) { EXPECT_EQ(p.aiModelName(), QStringLiteral("qwen2.5:7b")); } },
        { "detail as a Boolean", [](auto& s) { s.setBool("aiResponseDetail", true); },
            [](auto& p) { EXPECT_EQ(p.aiResponseDetail(), AIResponseDetail::balanced); } },
        { "detail detailed", [](auto& s) { s.setString("aiResponseDetail", "detailed"); },
            [](auto& p) { EXPECT_EQ(p.aiResponseDetail(), AIResponseDetail::detailed); } },
        { "sensitive detection as text", [&](auto& s) { s.setString("sensitiveDetectionEnabled", text); },
            [](auto& p) { EXPECT_TRUE(p.sensitiveDetectionEnabled()); } },
        { "sensitive detection off", [](auto& s) { s.setBool("sensitiveDetectionEnabled", false); },
            [](auto& p) { EXPECT_FALSE(p.sensitiveDetectionEnabled()); } },
        { "sync as text", [&](auto& s) { s.setString("iCloudSyncEnabled", "true"); },
            [](auto& p) { EXPECT_FALSE(p.iCloudSyncEnabled()); } },
        { "capture paused as text", [&](auto& s) { s.setString("capturePaused", "true"); },
            [](auto& p) { EXPECT_FALSE(p.capturePaused()); } },
        { "capture paused", [](auto& s) { s.setBool("capturePaused", true); },
            [](auto& p) { EXPECT_TRUE(p.capturePaused()); } },
        { "auto paste off", [](auto& s) { s.setBool("autoPasteAfterRestore", false); },
            [](auto& p) { EXPECT_FALSE(p.autoPasteAfterRestore()); } },
        { "strip formatting as a number", [](auto& s) { s.setInteger("stripFormattingOnPaste", 1); },
            [](auto& p) { EXPECT_FALSE(p.stripFormattingOnPaste()); } },
        { "date", [](auto& s) { s.setDate("lastICloudSyncExportedAt", Date { 12.5 }); },
            [](auto& p) { EXPECT_EQ(p.lastICloudSyncExportedAt(), Date { 12.5 }); } },
        { "date as a number", [](auto& s) { s.setDouble("lastICloudSyncImportedAt", 12.5); },
            [](auto& p) { EXPECT_FALSE(p.lastICloudSyncImportedAt()); } },
        { "excluded applications",
            [](auto& s) { s.setStringList("excludedAppBundleIDs", { "org.b", "org.a", "org.b" }); },
            [](auto& p) { EXPECT_EQ(p.excludedAppBundleIDs(), QSet<QString>({ "org.a", "org.b" })); } },
        { "excluded applications as text", [](auto& s) { s.setString("excludedAppBundleIDs", "org.a"); },
            [](auto& p) { EXPECT_TRUE(p.excludedAppBundleIDs().isEmpty()); } },
        { "launch at login is read, not checked", [](auto& s) { s.setBool("launchAtLogin", true); },
            [](auto& p) { EXPECT_TRUE(p.launchAtLogin()); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaultsStore store;
        c.stored(store);
        // Forgets the writes that set up the row, so that the log checked below shows only what
        // the preferences wrote.
        store.clearWriteLog();
        auto login = std::make_shared<FakeLoginItem>();
        UserPreferences preferences(store, login);
        c.check(preferences);
        // Corrections stay in memory.
        EXPECT_TRUE(store.writeLog().isEmpty());
        // A stored launch flag is taken as it stands; loading it must not register anything.
        EXPECT_EQ(login->registerCalls + login->unregisterCalls, 0);
    }
}

TEST(UserPreferences, SnapsPayloadLimitsToTheOfferedChoices)
{
    // The choices seen here are 10, 25, 50, 100 and 250 million bytes. The nearest one wins and a
    // tie goes down: 75,000,000 is 25 million from both 50 and 100 million and gives 50, while one
    // byte more gives 100. Zero and negative limits give the default of 50 million, not the
    // smallest choice, and the largest 64-bit value must still end at the top one.
    const std::pair<qint64, qint64> cases[] = {
        { 0, 50'000'000 }, { -1, 50'000'000 }, { 1, 10'000'000 }, { 17'500'000, 10'000'000 },
        { 17'500'001, 25'000'000 }, { 75'000'000, 50'000'000 }, { 75'000'001, 100'000'000 },
        { 3'000'000'000, 250'000'000 }, { std::numeric_limits<qint64>::max(), 250'000'000 },
        { 100'000'000, 100'000'000 },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(UserPreferences::snapPayloadLimit(bytes), expected) << bytes;
}

TEST(UserPreferences, OnboardingRuleAndDemoSeedState)
{
    // An empty optional means that the key is left out of the store, which is a different case
    // from storing false.
    struct OnboardingCase {
        std::optional<bool> completed;
        std::optional<qint64> version;
        std::optional<bool> pasteHelper;
        bool expected;
    };
    // Without a true completed flag the answer is no. Version 12 also needs the paste helper
    // stored as true: the row without that key fails although the preference itself defaults to
    // true, so it is the stored key that counts. At version 13 the completed flag is enough,
    // whatever the helper says.
    const OnboardingCase onboarding[] = {
        { std::nullopt, 13, true, false },
        { false, 13, true, false },
        { true, 12, std::nullopt, false },
        { true, 12, true, true },
        { true, 12, false, false },
        { true, 13, std::nullopt, true },
        { true, 13, false, true },
        { true, std::nullopt, true, true },
    };
    for (const auto& c : onboarding) {
        MemoryDefaultsStore store;
        if (c.completed)
            store.setBool("hasCompletedOnboarding", *c.completed);
        if (c.version)
            store.setInteger("onboardingVersion", *c.version);
        if (c.pasteHelper)
            store.setBool("pasteHelperEnabled", *c.pasteHelper);
        // In the failure message a missing flag prints as false and a missing version as -1.
        EXPECT_EQ(UserPreferences(store, std::make_shared<FakeLoginItem>()).hasCompletedOnboarding(), c.expected)
            << c.completed.value_or(false) << " " << c.version.value_or(-1) << " " << c.pasteHelper.value_or(false);
    }
    {
        // What finishing the first run writes is read back as done at the next
        // start, paste helper off or not.
        MemoryDefaultsStore store;
        // The helper is off on purpose: at version 12 this would read back as not done, so
        // finishing the first run has to leave a state that does not depend on it.
        store.setBool("pasteHelperEnabled", false);
        // The object is gone at the end of this statement, so the next one can learn of the
        // completion only through the store.
        UserPreferences(store, std::make_shared<FakeLoginItem>()).completeOnboarding();
        EXPECT_TRUE(UserPreferences(store, std::make_shared<FakeLoginItem>()).hasCompletedOnboarding());
    }

    struct SeedCase {
        std::optional<qint64> version;
        std::optional<bool> seeded;
        int expected;
    };
    // A positive version stands whatever the flag says, so 5 stays 5. With version 0 or -2 a true
    // flag counts as version 1, and version 0 with a false flag stays 0.
    const SeedCase seeds[] = {
        { std::nullopt, std::nullopt, 0 }, { 0, true, 1 }, { 0, false, 0 }, { 5, false, 5 }, { 5, true, 5 }, { -2, true, 1 },
    };
    for (const auto& c : seeds) {
        MemoryDefaultsStore store;
        if (c.version)
            store.setInteger("demoClipSeedVersion", *c.version);
        if (c.seeded)
            store.setBool("hasSeededDemoClips", *c.seeded);
        EXPECT_EQ(UserPreferences(store, std::make_shared<FakeLoginItem>()).demoSeedState(), c.expected);
    }
}

// Assigning the value already held still writes its key but sends no signal.
TEST(UserPreferences, EveryAssignmentWritesButOnlyAChangeIsAnnounced)
{
    MemoryDefaultsStore store;
    UserPreferences preferences(store, std::make_shared<FakeLoginItem>());
    QSignalSpy changed(&preferences, &UserPreferences::changed);
    QSignalSpy paused(&preferences, &UserPreferences::capturePausedChanged);

    // At announcement time the property holds the new value and the store the old one.
    std::optional<bool> storedAtAnnouncement;
    bool propertyAtAnnouncement = false;
    // The connection has no receiver object, so the lambda runs directly inside the setter. That
    // is what lets it see the moment between the change in memory and the write.
    QObject::connect(&preferences, &UserPreferences::capturePausedChanged, [&] {
        storedAtAnnouncement = store.boolean("capturePaused");
        propertyAtAnnouncement = preferences.capturePaused();
    });

    preferences.setCapturePaused(true);
    EXPECT_TRUE(propertyAtAnnouncement);
    // The key was absent before the first assignment, so finding nothing here shows that the write
    // comes after the signal. A listener that needs the new value must ask the preferences, not
    // the store.
    EXPECT_FALSE(storedAtAnnouncement.has_value());
    preferences.setCapturePaused(true);
    EXPECT_EQ(paused.count(), 1);
    // Must hold before the next line takes the first signal from the list.
    ASSERT_EQ(changed.count(), 1);
    // The general signal carries the key's name, so one listener can serve all preferences.
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("capturePaused"));
    EXPECT_EQ(store.writeLog(), QStringList({ "capturePaused", "capturePaused" }));
    EXPECT_EQ(store.boolean("capturePaused"), true);
    preferences.setCapturePaused(false);
    EXPECT_EQ(paused.count(), 2);
}

TEST(UserPreferences, AssignmentsStoreWhatTheKeysHold)
{
    MemoryDefaultsStore store;
    UserPreferences preferences(store, std::make_shared<FakeLoginItem>());

    // The clamp applies on the way to the store only: memory keeps 3.0 while the key gets 2.0. The
    // running program and the next start can therefore hold different values.
    preferences.setAiTemperature(3.0);
    EXPECT_DOUBLE_EQ(preferences.aiTemperature(), 3.0);
    EXPECT_EQ(store.value("aiTemperature"), DefaultsStore::Value(2.0));

    // Here the correction comes at the other end. The 30 million is stored as given, and the next
    // object that reads it snaps it to 25 million.
    preferences.setMaxCapturedPayloadBytes(30'000'000);
    EXPECT_EQ(store.value("maxCapturedPayloadBytes"), DefaultsStore::Value(qint64(30'000'000)));
    EXPECT_EQ(UserPreferences(store, std::make_shared<FakeLoginItem>()).maxCapturedPayloadBytes(), 25'000'000);

    // A set has no order, so the names are sorted before they are stored and the same set always
    // gives the same list. Sorting is by character code, which puts the capital C of "Com.Upper"
    // before the lower-case names.
    preferences.setExcludedAppBundleIDs({ "org.zeta.App", "com.alpha.App", "Com.Upper" });
    EXPECT_EQ(store.stringList("excludedAppBundleIDs"), QStringList({ "Com.Upper", "com.alpha.App", "org.zeta.App" }));

    preferences.setLastICloudSyncExportedAt(Date { 42.25 });
    EXPECT_EQ(store.date("lastICloudSyncExportedAt"), Date { 42.25 });
    // Clearing a date removes its key and leaves no empty value behind.
    preferences.setLastICloudSyncExportedAt(std::nullopt);
    EXPECT_FALSE(store.contains("lastICloudSyncExportedAt"));

    preferences.setAppTheme(AppTheme::dark);
    preferences.setShelfAnimationStyle(ShelfAnimationStyle::instant);
    EXPECT_EQ(store.string("appTheme"), QStringLiteral("dark"));
    EXPECT_EQ(store.string("shelfAnimationStyle"), QStringLiteral("instant"));

    // The setter does not correct a zero; both memory and store hold it. By the loading rule
    // above, a new object would read this key as the default 1000.
    preferences.setMaxClips(0);
    EXPECT_EQ(preferences.maxClips(), 0);
    EXPECT_EQ(store.integer("maxClips"), 0);
}

TEST(UserPreferences, ARestartReadsBackWhatWasWritten)
{
    test::TempHome home;
    {
        // The inner block ends the first store before the second one opens the same file. The date
        // set below may be held back until a later write or the end of the store, so without the
        // block it might not be there to read.
        JsonDefaultsStore store;
        UserPreferences preferences(store, std::make_shared<FakeLoginItem>());
        preferences.setCapturePaused(true);
        preferences.setSensitiveDetectionEnabled(false);
        preferences.setMaxClips(250);
        // One of the offered choices, so that reading it back does not snap it to something else.
        preferences.setMaxCapturedPayloadBytes(100'000'000);
        preferences.setICloudSyncEnabled(true);
        // The half second checks that a date keeps its fraction in the file.
        preferences.setLastICloudSyncPreparedAt(Date { 786000000.5 });
        preferences.setExcludedAppBundleIDs({ "org.keepassxc.KeePassXC" });
        preferences.setShelfSize(ShelfSize::large);
        preferences.setAiResponseDetail(AIResponseDetail::concise);
        preferences.setAiTemperature(1.25);
        preferences.setStripFormattingOnPaste(true);
        preferences.addCategory(QStringLiteral("Work"), ClipFolderColor::blue, QStringLiteral("#12ABEF"));
    }
    JsonDefaultsStore store;
    UserPreferences preferences(store, std::make_shared<FakeLoginItem>());
    EXPECT_TRUE(preferences.capturePaused());
    EXPECT_FALSE(preferences.sensitiveDetectionEnabled());
    EXPECT_EQ(preferences.maxClips(), 250);
    EXPECT_EQ(preferences.maxCapturedPayloadBytes(), 100'000'000);
    EXPECT_TRUE(preferences.iCloudSyncEnabled());
    EXPECT_EQ(preferences.lastICloudSyncPreparedAt(), Date { 786000000.5 });
    EXPECT_EQ(preferences.excludedAppBundleIDs(), QSet<QString>({ "org.keepassxc.KeePassXC" }));
    EXPECT_EQ(preferences.shelfSize(), ShelfSize::large);
    EXPECT_EQ(preferences.aiResponseDetail(), AIResponseDetail::concise);
    EXPECT_DOUBLE_EQ(preferences.aiTemperature(), 1.25);
    EXPECT_TRUE(preferences.stripFormattingOnPaste());
    // Six built-in categories plus the one added above. Checked with an assertion because last()
    // needs a list that is not empty.
    ASSERT_EQ(preferences.categories().size(), 7);
    EXPECT_EQ(preferences.categories().last().displayName, QStringLiteral("Work"));
    EXPECT_EQ(preferences.categories().last().customColorHex, QStringLiteral("#12ABEF"));
}

// Each assignment compares the wish with the item's current status and calls the item only if they
// differ. The status is set by hand here to pose as changes made outside the program.
TEST(UserPreferences, LaunchAtLoginChangesTheLoginItemOnlyWhenNeeded)
{
    MemoryDefaultsStore store;
    auto login = std::make_shared<FakeLoginItem>();
    UserPreferences preferences(store, login);

    login->currentStatus = LoginItemStatus::enabled;
    preferences.setLaunchAtLogin(true);
    EXPECT_EQ(login->registerCalls, 0);
    EXPECT_FALSE(preferences.launchAtLoginError());

    // An item waiting for approval is not enabled, so switching off makes no call to unregister
    // it.
    login->currentStatus = LoginItemStatus::requiresApproval;
    preferences.setLaunchAtLogin(false);
    EXPECT_EQ(login->unregisterCalls, 0);

    // The status is still requiresApproval, so switching on has to try a registration, and this
    // failure is what that attempt returns.
    login->failure = Error { "LoginItem", "writeFailed", "The login item could not be written." };
    QSignalSpy errorChanged(&preferences, &UserPreferences::launchAtLoginErrorChanged);
    preferences.setLaunchAtLogin(true);
    EXPECT_EQ(login->registerCalls, 1);
    EXPECT_EQ(preferences.launchAtLoginError(), QStringLiteral("The login item could not be written."));
    // At least one signal, not exactly one, since the setter may clear an old error before it
    // reports the new one.
    EXPECT_GE(errorChanged.count(), 1);
    // Neither the property nor its key is rolled back.
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(store.boolean("launchAtLogin"), true);

    login->failure.reset();
    // The property is already true, yet the assignment tries again because the item is still not
    // enabled. Setting the same value once more is thus the way to retry after a failure.
    preferences.setLaunchAtLogin(true);
    EXPECT_EQ(login->registerCalls, 2);
    EXPECT_FALSE(preferences.launchAtLoginError());
    // The registration that succeeded above moved the item to enabled, so this time there is
    // something to unregister.
    preferences.setLaunchAtLogin(false);
    EXPECT_EQ(login->unregisterCalls, 1);
    EXPECT_EQ(login->currentStatus, LoginItemStatus::notRegistered);
}

TEST(XdgAutostartLoginItem, WritesAndRemovesTheAutostartEntry)
{
    test::TempHome home;
    MemoryDefaultsStore store;
    // The path holds a space, a quote, a dollar sign, backticks, a backslash and a percent sign.
    // Unless it is doubled, a launcher would take %u as the place for a URL. The single backslash
    // ends up as four: two after the Exec escaping, four after the string escaping.
    const QString executable = QStringLiteral("/opt/My Apps/vor\"len$HOME`x`\\%u");
    auto item = std::make_shared<XdgAutostartLoginItem>(QStringLiteral("vorlen"), executable);
    UserPreferences preferences(store, item);
    const QString entry = AppPaths::autostartDirectory() + QStringLiteral("/vorlen.desktop");
    EXPECT_EQ(item->entryPath(), entry);
    EXPECT_EQ(item->status(), LoginItemStatus::notRegistered);

    preferences.setLaunchAtLogin(true);
    EXPECT_FALSE(preferences.launchAtLoginError());
    EXPECT_EQ(item->status(), LoginItemStatus::enabled);
    QFile file(entry);
    // Stops here if the entry was not written, since the checks below would only compare an empty
    // text.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_TRUE(contents.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(contents.contains("Type=Application\n"));
    // Quoted, with ", `, $ and \ escaped for the Exec rules, % doubled, then
    // every backslash doubled for the desktop-file string.
    EXPECT_TRUE(contents.contains(R"(Exec="/opt/My Apps/vor\\"len\\$HOME\\`x\\`\\\\%%u")" "\n"))
        << contents.toStdString();

    // An entry for another program is not ours.
    XdgAutostartLoginItem other(QStringLiteral("vorlen"), QStringLiteral("/usr/bin/other"));
    // The second item has the same name and so the same entry file, but names another program. The
    // status therefore depends on the command in the entry and not just on the file being there.
    EXPECT_EQ(other.status(), LoginItemStatus::notRegistered);

    preferences.setLaunchAtLogin(false);
    EXPECT_FALSE(preferences.launchAtLoginError());
    // Switching off deletes the entry itself instead of leaving one that is marked as disabled.
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(item->status(), LoginItemStatus::notRegistered);

    // A line break would end the Exec value and start a second key line, so such a path gives no
    // value at all.
    EXPECT_FALSE(XdgAutostartLoginItem::execValue(QStringLiteral("/bin/evil\nExec=rm")).has_value());
}

TEST(XdgAutostartLoginItem, ReportsAFailedRegistration)
{
    test::TempHome home;
    // A plain file where the autostart folder belongs.
    QDir().mkpath(QFileInfo(AppPaths::autostartDirectory()).absolutePath());
    {
        // Opening for writing creates an empty file, and the block closes it at once. With the
        // folder's name taken by a file, the folder cannot be made and the registration has to
        // fail.
        QFile blocker(AppPaths::autostartDirectory());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    MemoryDefaultsStore store;
    UserPreferences preferences(store,
        std::make_shared<XdgAutostartLoginItem>(QStringLiteral("vorlen"), QStringLiteral("/usr/bin/vorlen")));
    preferences.setLaunchAtLogin(true);
    // Must hold before the next line dereferences the message.
    ASSERT_TRUE(preferences.launchAtLoginError().has_value());
    EXPECT_FALSE(preferences.launchAtLoginError()->isEmpty());
    // As with the fake item, a real failure leaves the setting switched on and only reports the
    // error.
    EXPECT_TRUE(preferences.launchAtLogin());

    // Once the way is clear, the next assignment registers and clears the error.
    ASSERT_TRUE(QFile::remove(AppPaths::autostartDirectory()));
    // Removing the blocking file leaves no autostart folder either, so a successful registration
    // also has to create it.
    preferences.setLaunchAtLogin(true);
    EXPECT_FALSE(preferences.launchAtLoginError());
}

// The login item is an optional argument, so a null one must not be called. Switching on then
// gives a fixed message, and switching off needs no item and clears it.
TEST(UserPreferences, WithoutALoginItemLaunchAtLoginSaysItIsNotAvailable)
{
    MemoryDefaultsStore store;
    UserPreferences preferences(store);
    preferences.setLaunchAtLogin(true);
    EXPECT_EQ(preferences.launchAtLoginError(), QStringLiteral("Launch at login is not available here."));
    preferences.setLaunchAtLogin(false);
    EXPECT_FALSE(preferences.launchAtLoginError());
}

// What a person writes into the settings file by hand, and what each
// preference then reads: the plain JSON value is taken as meant; a value a
// key cannot take leaves its default and is named in the log once.
TEST(UserPreferences, HandWrittenValuesInTheSettingsFile)
{
    // The check returns a bool and does not assert by itself, so that the loop can report it under
    // the row's name together with the log lines.
    struct Case {
        const char* name;
        const char* json;
        std::function<bool(const UserPreferences&)> reads;
        const char* logged; // a fragment of the one log line, or nullptr for none
    };
    // A whole number is good enough for the temperature, but 1 is no flag. A limit of 0 has the
    // right type and is refused for its value. A single number among the excluded applications
    // rejects the whole list, so "a" is not kept either. The typed form, an object with the type's
    // name as its key, is the one the program writes itself.
    const std::vector<Case> cases = {
        { "a plain text address", R"({"aiModelServerURL": "http://127.0.0.1:9999"})",
            [](const UserPreferences& p) { return p.aiModelServerURL() == QStringLiteral("http://127.0.0.1:9999"); }, nullptr },
        { "the typed form", R"({"aiModelServerURL": {"string": "http://127.0.0.1:9998"}})",
            [](const UserPreferences& p) { return p.aiModelServerURL() == QStringLiteral("http://127.0.0.1:9998"); }, nullptr },
        { "a plain flag", R"({"capturePaused": true})", [](const UserPreferences& p) { return p.capturePaused(); }, nullptr },
        { "a plain whole number", R"({"maxClips": 250})", [](const UserPreferences& p) { return p.maxClips() == 250; }, nullptr },
        { "a whole number where a fraction may stand", R"({"aiTemperature": 1})",
            [](const UserPreferences& p) { return p.aiTemperature() == 1.0; }, nullptr },
        { "a plain fraction", R"({"aiTemperature": 0.25})", [](const UserPreferences& p) { return p.aiTemperature() == 0.25; }, nullptr },
        { "a plain list", R"({"excludedAppBundleIDs": ["org.keepassxc.KeePassXC", "firefox"]})",
            [](const UserPreferences& p) { return p.excludedAppBundleIDs() == QSet<QString>({ "org.keepassxc.KeePassXC", "firefox" }); }, nullptr },
        { "a plain choice", R"({"appTheme": "dark"})", [](const UserPreferences& p) { return p.appTheme() == AppTheme::dark; }, nullptr },
        { "a text where a number belongs", R"({"maxClips": "many"})",
            [](const UserPreferences& p) { return p.maxClips() == 1000; }, "\"maxClips\" holds \"many\"" },
        { "a number where a flag belongs", R"({"capturePaused": 1})",
            [](const UserPreferences& p) { return !p.capturePaused(); }, "\"capturePaused\" holds 1" },
        { "an unknown choice", R"({"appTheme": "blue"})",
            [](const UserPreferences& p) { return p.appTheme() == AppTheme::system; }, "\"appTheme\" holds \"blue\"" },
        { "a relative sync folder", R"({"syncFolder": "Sync"})",
            [](const UserPreferences& p) { return !p.syncFolder(); }, "\"syncFolder\" holds \"Sync\"" },
        { "no clips at all", R"({"maxClips": 0})", [](const UserPreferences& p) { return p.maxClips() == 1000; }, "\"maxClips\" holds 0" },
        { "an object", R"({"aiModelName": {"name": "x"}})",
            [](const UserPreferences& p) { return p.aiModelName() == UserPreferences::defaultAiModelName; }, "\"aiModelName\" holds {\"name\":\"x\"}" },
        { "a list of other things", R"({"excludedAppBundleIDs": ["a", 2]})",
            [](const UserPreferences& p) { return p.excludedAppBundleIDs().isEmpty(); }, "\"excludedAppBundleIDs\" holds" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for every row, so no settings file is left over from the row before.
        test::TempHome home;
        const QString path = JsonDefaultsStore::defaultFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.json);
        }
        // Starts before the store and the preferences exist, so that lines logged while they load
        // are caught.
        test::LogCapture log;
        JsonDefaultsStore store;
        UserPreferences preferences(store, std::make_shared<FakeLoginItem>());
        // Read again (a second reader of the same store): still one line.
        UserPreferences again(store, std::make_shared<FakeLoginItem>());
        EXPECT_TRUE(c.reads(preferences));
        // Other log lines may appear as well; only those about a refused value are counted.
        const QStringList lines = log.messages().filter(QStringLiteral("its default is used"));
        if (c.logged) {
            // Two objects have read the store by now, so a line logged per read would show up as
            // two. The assertion also guards the call to first() below.
            ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(lines.first().contains(QString::fromUtf8(c.logged))) << lines.first().toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        }
    }
}

// The settings file is shared with a person who may edit it while the
// program runs: the program writes back only what it changed.
TEST(UserPreferences, AnEditMadeWhileTheProgramRunsSurvivesItsWrites)
{
    test::TempHome home;
    const QString path = JsonDefaultsStore::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // This lambda returns nothing, as gtest's ASSERT macros require. The reader below returns a
    // value and so has to make do with EXPECT. Truncating matters when the new text is shorter
    // than the old.
    const auto writeFile = [&](const QByteArray& json) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    };
    const auto readFile = [&] {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    writeFile(R"({"maxClips": 250, "appTheme": "dark", "aiModelName": "mistral"})");
    {
        JsonDefaultsStore store;
        UserPreferences preferences(store, std::make_shared<FakeLoginItem>());
        // The person edits the file while the program runs.
        writeFile(R"({"maxClips": 500, "appTheme": "dark", "aiModelName": "mistral", "aiModelServerURL": "http://127.0.0.1:9"})");
        // The store loaded its values before the edit. Writing them all back would restore the old
        // limit of 250, so this write has to put its one key into the file as it stands now.
        preferences.setShelfSize(ShelfSize::large);
        preferences.setAiModelName(QStringLiteral("qwen"));
        // A stamp that every capture renews waits for the next write.
        const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // The value is held in memory and the file must stay byte for byte the same. This saves
        // rewriting the file for a stamp that changes all the time.
        preferences.setLastICloudSyncPreparedAt(Date { 786000000.0 });
        EXPECT_EQ([&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }(), before);
    } // quitting flushes
    const QJsonObject root = readFile();
    // The running preferences had loaded 250 and never saw the edit, but since that key was not
    // assigned, the file keeps 500.
    EXPECT_EQ(root.value(QStringLiteral("maxClips")).toInt(), 500) << "the person's edit stands";
    EXPECT_EQ(root.value(QStringLiteral("appTheme")).toString(), QStringLiteral("dark")) << "untouched keys keep their plain form";
    EXPECT_EQ(root.value(QStringLiteral("aiModelServerURL")).toString(), QStringLiteral("http://127.0.0.1:9"));
    // Keys the program has written take the typed form, here an object with the member "string".
    EXPECT_EQ(root.value(QStringLiteral("shelfSize")).toObject().value(QStringLiteral("string")).toString(), QStringLiteral("large"));
    EXPECT_EQ(root.value(QStringLiteral("aiModelName")).toObject().value(QStringLiteral("string")).toString(), QStringLiteral("qwen"));
    // No assignment followed the stamp, so it can only have reached the file when the store was
    // destroyed.
    EXPECT_EQ(root.value(QStringLiteral("lastICloudSyncPreparedAt")).toObject().value(QStringLiteral("date")).toDouble(), 786000000.0);

    JsonDefaultsStore store;
    UserPreferences preferences(store, std::make_shared<FakeLoginItem>());
    EXPECT_EQ(preferences.maxClips(), 500);
    EXPECT_EQ(preferences.shelfSize(), ShelfSize::large);
    // Removing a key removes that key alone.
    writeFile(R"({"maxClips": 700, "syncFolder": "/tmp/sync", "aiModelName": "qwen"})");
    // The folder was already unset in this object, as the file had no such key when it loaded. The
    // assignment must still remove the key that has been added since.
    preferences.setSyncFolder(std::nullopt);
    const QJsonObject after = readFile();
    EXPECT_FALSE(after.contains(QStringLiteral("syncFolder")));
    EXPECT_EQ(after.value(QStringLiteral("maxClips")).toInt(), 700);
    // The rewritten file also dropped the shelf size and the date that this store had loaded. Only
    // the limit and the model name may remain, so a removal must not bring loaded values back.
    EXPECT_EQ(after.size(), 2);
}
