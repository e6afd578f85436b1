#pragma once

#include "settings/SettingsDialogs.h"

#include <QString>

#include <functional>
#include <optional>

namespace vorlen {

class ClipSyncControls;
class UserPreferences;

// Turning folder sync on and off and choosing its folder, the same from the
// settings window and from the first-run window. Turning on without a folder
// leads through choosing one; a newly chosen folder is confirmed with the
// size that will be written into it (a stray Return in the chooser must not
// fill a wrong folder); turning on says first which sample clips will go;
// turning off is confirmed. Every question's safe answer changes nothing.
class SyncSwitch final {
public:
    // `setStoreSyncEnabled` is the store's switch, which the answers lead to
    // (ClipStore::setICloudSyncEnabled); `sync` gives the figures the questions show.
    SyncSwitch(UserPreferences& preferences, const ClipSyncControls& sync, std::function<void(bool)> setStoreSyncEnabled,
        SettingsDialogs& dialogs);

    // Whether the switch now stands as asked: false when the user cancelled
    // (or it already stood there).
    bool setEnabled(bool enabled);
    // The folder row's chooser. Returns whether the folder changed.
    bool chooseFolder();

    // What the sync folder will be given: the content of the syncable clips
    // the user keeps, which is the settings page's count less the untouched
    // samples that go when sync is turned on.
    struct Content {
        int clips = 0;
        qint64 bytes = 0;
        int untouchedSamples = 0;
    };

    // The questions, for the windows' looks and tests.
    static SettingsConfirmation turnOnConfirmation(const std::optional<QString>& newFolder, const Content& content);
    static SettingsConfirmation folderChangeConfirmation(const QString& folder, const Content& content, bool syncEnabled);

private:
    // The chooser, starting in the current folder or else in home; none when
    // the user cancelled or chose the folder already set.
    std::optional<QString> askForNewFolder() const;
    Content contentToWrite() const;

    UserPreferences& m_preferences;
    const ClipSyncControls& m_sync;
    std::function<void(bool)> m_setStoreSyncEnabled;
    SettingsDialogs& m_dialogs;
};

} // namespace vorlen
