#pragma once

#include "sync/SyncKeyFile.h"

#include <QString>

#include <functional>
#include <memory>

namespace vorlen {

class ClipStore;
class ClipboardMonitor;
class Clock;
class DesktopEntryCatalog;
class GlobalShortcuts;
class KeyInjector;
class Keychain;
class LanguageModel;
class PayloadVault;
class SettingsDialogs;
class SystemAppearance;
class UserPreferences;

// What the settings window works on, handed in by the application: its
// services, and the application's own operations as callbacks (the window
// sits below the application state and never names it).
struct SettingsServices {
    UserPreferences& preferences;
    ClipStore& store;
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
    // The keyring and the service the synchronisable key is kept under.
    std::shared_ptr<Keychain> keychain;
    QString keyService;
    // How hard an exported key file makes guessing its passphrase.
    SyncKeyFile::Limits keyFileLimits = SyncKeyFile::Limits::moderate();
    // The local model the AI actions ask; none on a desktop without one.
    std::shared_ptr<LanguageModel> languageModel;
    // The program's version and build, for the sidebar.
    QString version;
    QString build;

    std::function<void()> hideShelf = [] {};
    std::function<void()> presentShelf = [] {};
    std::function<bool()> isShelfVisible = [] { return false; };
    std::function<void()> showOnboarding = [] {};
    // Explains auto-paste on this desktop (the application owns that window).
    std::function<void()> openAccessibilitySettings = [] {};
    std::function<void()> applyAppearance = [] {};
    std::function<void()> clearSelectedClip = [] {};
    // Keeps the settings window in front after the shelf came up.
    std::function<void()> bringSettingsWindowToFront = [] {};
};

} // namespace vorlen
