#pragma once

// The settings window's services over real parts where they run here: a
// preferences file, a vault and a store in a temporary home, a capture
// monitor on the memory clipboard; fakes for the keyboard, the trust check,
// the installed applications and the dialogs.

#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/linux/JsonDefaultsStore.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/XdgDesktopEntryCatalog.h"
#include "settings/SettingsController.h"
#include "settings/SettingsHosting.h"
#include "settings/SettingsServices.h"
#include "store/ClipStore.h"
#include "support/FakeFrontmostApplication.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakeKeyInjector.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"
#include "support/store/RecordingSyncCoordinator.h"
#include "support/settings/ScriptedSettingsDialogs.h"
#include "support/store/TestWorld.h"
#include "ui/look/SystemAppearance.h"

#include <memory>

namespace vorlen::test {

struct SettingsHarness {
    QString defaultsPath() const { return world.defaultsPath(); }

    // The preferences as a new run reads them from the file.
    std::unique_ptr<UserPreferences> restartedPreferences()
    {
        defaults.flush();
        restartedDefaults = std::make_unique<JsonDefaultsStore>(defaultsPath());
        return std::make_unique<UserPreferences>(*restartedDefaults);
    }

    // Opens the store again with a sync coordinator the test drives.
    void openStoreWithSync(RecordingSyncCoordinator** created) { openStore(recordingCoordinatorFactory(created)); }

    // Opens the store again, with the capture monitor over it.
    void openStore(CloudSyncCoordinatorFactory factory)
    {
        monitor.reset();
        world.openStore(false, std::move(factory));
        monitor = std::make_unique<ClipboardMonitor>(pasteboard, parser, store->ingest(), preferences, frontmost, clock);
    }

    SettingsServices services()
    {
        return SettingsServices {
            .preferences = preferences,
            .published = *store,
            .deletion = store->deletion(),
            .sync = store->syncControls(),
            .setStoreSyncEnabled = [this](bool on) { store->setICloudSyncEnabled(on); },
            .monitor = *monitor,
            .vault = *vault,
            .shortcuts = shortcuts,
            .keyInjector = keyInjector,
            .desktopEntries = installedOverride ? *installedOverride : static_cast<DesktopEntryCatalog&>(desktopEntries),
            .clock = clock,
            .appearance = SystemAppearance::none(),
            .dialogs = dialogs,
            .host = host,
            .keychain = keychain,
            .keyService = QStringLiteral("com.kelmora.Tamrix"),
            .keyFileLimits = SyncKeyFile::Limits::minimum(),
            .languageModel = languageModel,
            .version = QStringLiteral("1.4"),
            .build = QStringLiteral("27"),
        };
    }

    // Open at login writes a real autostart entry below the temporary home.
    std::shared_ptr<XdgAutostartLoginItem> loginItem
        = std::make_shared<XdgAutostartLoginItem>(QStringLiteral("vorlen"), QStringLiteral("/usr/bin/vorlen"));
    // Example clips are seeded only where a test asks for them.
    TestWorld world { { .defaultsInFile = true, .loginItem = loginItem } };
    TempHome& home = world.home;
    DefaultsStore& defaults = world.defaults;
    std::unique_ptr<JsonDefaultsStore> restartedDefaults;
    UserPreferences& preferences = *world.preferences;
    std::shared_ptr<MemoryKeychain>& keychain = world.keychain;
    std::shared_ptr<PayloadVault>& vault = world.vault;
    ManualClock& clock = world.clock;
    std::unique_ptr<ClipStore>& store = world.store;
    bool storeOpened = (world.openStore(), true);
    ClipboardParser parser { vault, 50'000'000, 560 };
    MemoryPasteboard pasteboard;
    FakeFrontmostApplication frontmost;
    std::unique_ptr<ClipboardMonitor> monitor
        = std::make_unique<ClipboardMonitor>(pasteboard, parser, store->ingest(), preferences, frontmost, clock);
    FakeGlobalShortcuts shortcuts { defaults };
    bool shortcutsDefined = (shortcuts.defineStandardShortcuts(), true);
    FakeKeyInjector keyInjector;
    // Installed applications: the fixture desktop entries, read as the desktop's are.
    XdgDesktopEntryCatalog desktopEntries { { QStringLiteral(VORLEN_SOURCE_DIR "/tests/platform/fixtures/applications/home"),
        QStringLiteral(VORLEN_SOURCE_DIR "/tests/platform/fixtures/applications/system") } };
    // When set, the installed applications come from here instead.
    DesktopEntryCatalog* installedOverride = nullptr;
    ScriptedSettingsDialogs dialogs;
    // The local model the AI page asks about; none unless a test gives one.
    std::shared_ptr<LanguageModel> languageModel;
    QStringList calls;
    bool shelfVisible = false;

    // The application around the window: says what the window asked of it.
    struct RecordingHost final : SettingsHosting {
        RecordingHost(QStringList& calls, bool& shelfVisible)
            : calls(calls)
            , shelfVisible(shelfVisible)
        {
        }
        void hideShelf() override { calls.append(QStringLiteral("hideShelf")); }
        void presentShelf() override
        {
            calls.append(QStringLiteral("presentShelf"));
            shelfVisible = true;
        }
        bool isShelfVisible() const override { return shelfVisible; }
        void showOnboarding() override { calls.append(QStringLiteral("showOnboarding")); }
        void openAccessibilitySettings() override { calls.append(QStringLiteral("openAccessibilitySettings")); }
        void applyAppearance() override { calls.append(QStringLiteral("applyAppearance")); }
        void clearSelectedClip() override { calls.append(QStringLiteral("clearSelectedClip")); }
        void bringSettingsWindowToFront() override { calls.append(QStringLiteral("bringSettingsWindowToFront")); }

        QStringList& calls;
        bool& shelfVisible;
    } host { calls, shelfVisible };
};

} // namespace vorlen::test
