#pragma once

#include "ai/IntelligenceRunner.h"
#include "app/AppState.h"
#include "app/PasteHelper.h"
#include "app/ShelfTimedJobs.h"
#include "app/UndoHistory.h"
#include "app/UpdateService.h"
#include "capture/ClipboardMonitor.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "panels/AutoPasteController.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/linux/OllamaLanguageModel.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "support/FakeActiveWindowTracker.h"
#include "support/FakeDesktopSettings.h"
#include "support/FakeFrontmostApplication.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakeKeyInjector.h"
#include "support/FakeMemoryPressureSource.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"
#include "support/store/TestWorld.h"
#include "support/store/RecordingSyncCoordinator.h"

#include "AppStateFakes.h"
#include "support/store/TextCapture.h"

#include <gtest/gtest.h>

namespace vorlen::test {

struct AppStateOptions {
    bool onboarded = true;
    bool withSync = false;
};

// The application state over real parts where they run here (a database file
// in a temporary home, the vault, preferences over memory defaults, the
// auto-paste controller over a pretend desktop and keyboard) and recording
// window controllers, with a manual clock.
struct AppStateHarness {
    // The application state makes the store, as start-up has it: a first
    // start seeds its sample clips.
    TestWorld world;
    TempHome& home = world.home;
    DefaultsStore& defaults = world.defaults;
    ManualClock& clock = world.clock;
    std::unique_ptr<UserPreferences>& preferences = world.preferences;
    std::shared_ptr<PayloadVault>& vault = world.vault;
    RecordingShelfPanel shelf;
    RecordingPasteHelperPanel pasteHelper;
    RecordingOnboardingWindow onboarding;
    std::unique_ptr<UpdateService> updates;
    MemoryPasteboard pasteboard;
    FakeActiveWindowTracker windows;
    FakeKeyInjector keys;
    std::unique_ptr<AutoPasteController> autoPaste;
    FakeFrontmostApplication frontmost;
    FakeGlobalShortcuts shortcuts { defaults };
    RecordingSyncCoordinator* coordinator = nullptr;
    FakeDesktopSettings desktop;
    SystemAppearance appearance { desktop };
    FakeMemoryPressureSource memoryPressure;
    std::unique_ptr<AppState> state;

    explicit AppStateHarness(AppStateOptions options = {})
        : world({ .sampleClips = SampleClips::seeded, .onboarded = options.onboarded })
    {
        updates = std::make_unique<UpdateService>(UpdateConfiguration {}, clock);
        autoPaste = std::make_unique<AutoPasteController>(windows, keys, clock);
        state = std::make_unique<AppState>(AppStateServices {
            .preferences = *preferences,
            .vault = vault,
            .shelfPanelController = shelf,
            .pasteHelperPanelController = pasteHelper,
            .autoPasteController = *autoPaste,
            .onboardingWindowController = onboarding,
            .updateService = *updates,
            .pasteboard = pasteboard,
            .activeWindows = windows,
            .frontmostApplication = frontmost,
            .shortcuts = shortcuts,
            .clock = clock,
            .cloudSyncFactory = options.withSync ? recordingCoordinatorFactory(&coordinator) : CloudSyncCoordinatorFactory {},
            .appearance = appearance,
            .memoryPressure = &memoryPressure,
            // The real model client (its server is a loopback fake) and recognizer.
            .languageModel = std::make_shared<OllamaLanguageModel>(),
            .textRecognizer = std::make_shared<TesseractTextRecognizer>(),
        });
        // As start-up does: every preference change reaches the state.
        QObject::connect(preferences.get(), &UserPreferences::changed, state.get(), [this](const QString& key) { state->handlePreferencesChange(key); });
        // Start-up reloads and tasks settle before a test begins.
        clock.advance(10);
    }

    ~AppStateHarness() { state.reset(); }

    ClipStore& store() { return state->store(); }
    // What a folder strip and clip drops standing apart from the shelf are made with.
    ShelfFolderServices folderServices()
    {
        return { state->shelfHost(), state->selection(), store(), store().folderRecords(), *preferences, clock };
    }
    const QString& status() { return state->monitor().lastCaptureMessage(); }

    // A copied text as capture hands it to the store.
    ClipItemPtr addTextClip(const QString& text)
    {
        return captureText(*vault, store(), clock, text,
            SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt });
    }

    // The plain text last written to the clipboard.
    QString clipboardText() const
    {
        for (const auto& [type, data] : pasteboard.lastWrittenEntries())
            if (type.startsWith(QStringLiteral("text/plain")) || type == QStringLiteral("UTF8_STRING"))
                return QString::fromUtf8(data);
        return {};
    }
};

} // namespace vorlen::test
