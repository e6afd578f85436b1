#pragma once

#include "sync/SyncKeyFile.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorlen {

class ClipDeletion;
class ClipSyncControls;
class ClipboardMonitor;
class Clock;
class DesktopEntryCatalog;
class GlobalShortcuts;
class KeyInjector;
class Keychain;
class LanguageModel;
class PayloadVault;
class PublishedClips;
class ShellExtension;
class SettingsDialogs;
class SettingsHosting;
class SystemAppearance;
class UserPreferences;

// What the settings window works on, handed in by the application: its
// services, and the application itself through `host` (the window sits
// below the application state and never names it).
struct SettingsServices {
    UserPreferences& preferences;
    // The store's published state, the parts the data and sync panes work
    // through, and the store's own sync switch (ClipStore::setICloudSyncEnabled).
    PublishedClips& published;
    ClipDeletion& deletion;
    ClipSyncControls& sync;
    std::function<void(bool)> setStoreSyncEnabled;
    ClipboardMonitor& monitor;
    const PayloadVault& vault;
    GlobalShortcuts& shortcuts;
    // Whether auto-paste may send keystrokes: the accessibility trust here.
    KeyInjector& keyInjector;
    DesktopEntryCatalog& desktopEntries;
    Clock& clock;
    SystemAppearance& appearance;
    // Where the confirmations, the folder and file choosers, the passphrase
    // prompts and the application picker come from; tests answer them.
    SettingsDialogs& dialogs;
    // The shelf, the first-run window and the appearance the application owns.
    SettingsHosting& host;
    // The keyring and the service the synchronisable key is kept under.
    std::shared_ptr<Keychain> keychain;
    QString keyService;
    // How hard an exported key file makes guessing its passphrase.
    SyncKeyFile::Limits keyFileLimits = SyncKeyFile::Limits::moderate();
    // The local model the AI actions ask; none on a desktop without one.
    std::shared_ptr<LanguageModel> languageModel;
    // The program's extension in the desktop's shell (GNOME); none elsewhere.
    std::shared_ptr<ShellExtension> shellExtension;
    // The program's version and build, for the sidebar.
    QString version;
    QString build;
};

} // namespace vorlen
