#pragma once

#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/LoginItem.h"
#include "platform/MemoryDefaultsStore.h"
#include "platform/linux/JsonDefaultsStore.h"
#include "store/ClipStore.h"
#include "store/demo/DemoClipSeeder.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace vorlen::test {

// Whether a store over the world seeds the sample clips a first start shows.
enum class SampleClips { none, seeded };

// Leaves the defaults as a start that already seeded the sample clips leaves
// them, so that no store over them adds samples. For worlds made by hand (a
// whole program's defaults file); TestWorld does it itself.
void skipSampleClips(DefaultsStore& defaults);

// One user's world for a test or a benchmark: a temporary home (every
// AppPaths location), a real vault over a memory keychain, preferences over
// memory defaults (or the home's defaults file), a manual clock, and a store
// over a real database file in the home, opened on demand and again over the
// same files. Every store of a test or a benchmark is opened through one.
//
//     TestWorld world({ .sampleClips = SampleClips::none });
//     ClipStore& store = world.openStore();
class TestWorld {
public:
    struct Options {
        // Most tests want only the clips they make.
        SampleClips sampleClips = SampleClips::none;
        // As after the first-run window (the shelf opens, capture runs).
        bool onboarded = false;
        // The vault's key: machines of one test share one so that sealed
        // payloads travel between them. None: a fresh key in the keychain.
        std::optional<QByteArray> vaultKey;
        // What the store runs its timers on instead of `clock` (a benchmark's
        // real clock, or a clock shared between machines); it outlives the world.
        Clock* storeClock = nullptr;
        // Where `clock` starts.
        Date clockStart = Date { 800000000.0 };
        // The user's synchronisable key in the keychain, as after an import.
        std::optional<QByteArray> syncKey;
        // The preferences kept in the home's defaults file, as the program
        // keeps them (a test reads the file back), instead of in memory.
        bool defaultsInFile = false;
        // What Open at Login switches; none by default.
        std::shared_ptr<LoginItem> loginItem;
        // Values the defaults hold before the preferences first read them
        // (a machine with sync on, a large history limit).
        std::function<void(DefaultsStore&)> presetDefaults;
    };

    explicit TestWorld(Options options);
    TestWorld() : TestWorld(Options {}) { }
    ~TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // Opens the store over the world's files, closing one that is open.
    // `inMemory` keeps the database in memory (no samples, no sync).
    ClipStore& openStore(bool inMemory = false, CloudSyncCoordinatorFactory cloudSyncFactory = {});
    // Where the store runs its timers: `clock` unless the options named another.
    Clock& storeClock() { return m_storeClock; }
    // The defaults file of the home, where Options::defaultsInFile keeps them.
    QString defaultsPath() const { return home.filePath(QStringLiteral("config/Vorlen/defaults.json")); }

    TempHome home;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();

private:
    std::unique_ptr<DefaultsStore> m_defaults;

public:
    DefaultsStore& defaults;
    ManualClock clock;
    std::shared_ptr<PayloadVault> vault;
    std::unique_ptr<UserPreferences> preferences;
    std::unique_ptr<ClipStore> store;

private:
    Clock& m_storeClock;
};

inline void skipSampleClips(DefaultsStore& defaults)
{
    defaults.setInteger(QStringLiteral("demoClipSeedVersion"), DemoClipSeeder::currentSeedVersion);
}

inline TestWorld::TestWorld(Options options)
    : m_defaults(options.defaultsInFile ? std::unique_ptr<DefaultsStore>(std::make_unique<JsonDefaultsStore>(defaultsPath()))
                                        : std::make_unique<MemoryDefaultsStore>())
    , defaults(*m_defaults)
    , clock(options.clockStart)
    , m_storeClock(options.storeClock ? *options.storeClock : static_cast<Clock&>(clock))
{
    if (options.syncKey) {
        keychain->add(KeychainItem { PayloadKeys::defaultService(), PayloadKeys::syncKeyAccount(), std::nullopt, true,
            KeychainAccessibility::afterFirstUnlock, *options.syncKey });
    }
    PayloadVault::Options vaultOptions;
    vaultOptions.keyData = options.vaultKey;
    Expected<std::shared_ptr<PayloadVault>> made = PayloadVault::create(keychain, vaultOptions);
    if (!made)
        ADD_FAILURE() << made.error().description().toStdString();
    vault = made.value_or(nullptr);
    if (options.sampleClips == SampleClips::none)
        skipSampleClips(defaults);
    if (options.presetDefaults)
        options.presetDefaults(defaults);
    preferences = std::make_unique<UserPreferences>(defaults, std::move(options.loginItem));
    if (options.onboarded)
        preferences->completeOnboarding();
}

inline TestWorld::~TestWorld()
{
    // The store's last save goes to the files before the home is removed.
    store.reset();
}

inline ClipStore& TestWorld::openStore(bool inMemory, CloudSyncCoordinatorFactory cloudSyncFactory)
{
    store.reset();
    // A test of several worlds (machines of one user) opens each over its own files.
    AppPaths::setRoot(home.path());
    store = std::make_unique<ClipStore>(*vault, *preferences, inMemory, m_storeClock, std::move(cloudSyncFactory));
    return *store;
}

} // namespace vorlen::test
