#pragma once

#include "settings/SettingsDialogs.h"

#include <QString>

#include <optional>

namespace vorlen {

class ClipStore;
class UserPreferences;

// Turning folder sync on and off and choosing its folder, the same from the
// settings window and from the first-run window. Turning on without a folder
// leads through choosing one; a newly chosen folder is confirmed with the
// size that will be written into it (a stray Return in the chooser must not
// fill a wrong folder); turning on says first which sample clips will go;
// turning off is confirmed. Every question's safe answer changes nothing.
class SyncSwitch final {
public:
    SyncSwitch(UserPreferences& preferences, ClipStore& store, SettingsDialogs& dialogs);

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
    ClipStore& m_store;
    SettingsDialogs& m_dialogs;
};

} // namespace vorlen
