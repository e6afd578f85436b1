/*
 * Carries out the folder sync decisions: it asks for a folder if needed, works out what would be
 * written, words the question and acts on the answer. Both public operations gather all answers
 * first and change a preference or the store's switch last, so a cancel at any step leaves
 * everything as it was. askForNewFolder() and contentToWrite() supply the facts, and the static
 * functions turn them into text without touching any state.
 */
#include "settings/SyncSwitch.h"

#include "capture/ByteCountFormatter.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "store/ClipSyncControls.h"
#include "ui/look/NumberFormat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vorlen {

namespace {

// For display only: the separators become the platform's own, while the stored path keeps Qt's
// forward slashes.
QString shownFolder(const QString& folder)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(folder));
}

// What the folder will be given: the sealed copies of the clips' content,
// a little larger than the content itself. The settings page counts the
// samples too; the sentence names its own count so the two do not read as
// one figure.
QString contentSentence(const QString& folder, const SyncSwitch::Content& content)
{
    // With no bytes to report, the sentence speaks of future copies and gives no figure.
    if (content.bytes <= 0)
        return QStringLiteral("Vorlen will write sealed clip content into %1 as you copy.").arg(shownFolder(folder));
    // The three values go in through one arg() call, which replaces them in a single pass; chained
    // calls would also replace a "%1" that is part of a folder's name.
    return QStringLiteral("Vorlen will write about %1 of sealed content from %2 into %3.")
        .arg(formattedByteCount(content.bytes), countedNoun(content.clips, QStringLiteral("clip"), QStringLiteral("clips")),
            shownFolder(folder));
}

// Expects at least one sample, which turnOnConfirmation() checks; 1 has its own wording.
QString samplesSentence(int untouchedSamples)
{
    const QString removed = untouchedSamples == 1 ? QStringLiteral("The sample clip you have not changed will be removed.")
                                                  : QStringLiteral("The %1 sample clips you have not changed will be removed.")
                                                        .arg(untouchedSamples);
    return removed + QStringLiteral(" Samples you renamed or moved to another folder stay as your own clips.");
}

// Before sync is on the samples are still in the history, and on the page's count.
QString samplesLeftOutSentence(int untouchedSamples)
{
    return untouchedSamples == 1
        ? QStringLiteral("The sample clip you have not changed is not counted: it is removed when sync is turned on.")
        : QStringLiteral("The %1 sample clips you have not changed are not counted: they are removed when sync is turned on.")
              .arg(untouchedSamples);
}

} // namespace

// Preferences, sync figures and dialogs are kept as references and must outlive this object; the
// callback is owned.
SyncSwitch::SyncSwitch(UserPreferences& preferences, const ClipSyncControls& sync,
    std::function<void(bool)> setStoreSyncEnabled, SettingsDialogs& dialogs)
    : m_preferences(preferences)
    , m_sync(sync)
    , m_setStoreSyncEnabled(std::move(setStoreSyncEnabled))
    , m_dialogs(dialogs)
{
}

// Includes the parts that apply: a folder sentence if one was just chosen, a samples sentence if
// any are untouched. With neither the message would be empty, and setEnabled() does not ask in
// that case.
SettingsConfirmation SyncSwitch::turnOnConfirmation(const std::optional<QString>& newFolder, const Content& content)
{
    QStringList sentences;
    if (newFolder)
        sentences.append(contentSentence(*newFolder, content));
    if (content.untouchedSamples > 0)
        sentences.append(samplesSentence(content.untouchedSamples));
    return { QStringLiteral("Turn On Folder Sync?"), sentences.join(u' '), QStringLiteral("Turn On"), false };
}

// With sync on, the text says that the old folder keeps its files. With sync off, it speaks of
// later and explains the lower count: of 12 clips with 2 untouched samples it names 10, then
// mentions the 2.
SettingsConfirmation SyncSwitch::folderChangeConfirmation(const QString& folder, const Content& content, bool syncEnabled)
{
    QString message = syncEnabled
        ? contentSentence(folder, content) + QStringLiteral(" What is in the current sync folder stays there.")
        : QStringLiteral("When you turn Folder Sync on: ") + contentSentence(folder, content);
    if (!syncEnabled && content.untouchedSamples > 0)
        message += u' ' + samplesLeftOutSentence(content.untouchedSamples);
    return { QStringLiteral("Use This Sync Folder?"), message, QStringLiteral("Use Folder"), false };
}

std::optional<QString> SyncSwitch::askForNewFolder() const
{
    const std::optional<QString>& current = m_preferences.syncFolder();
    // A stored folder that no longer exists, such as one on a drive now detached, makes the
    // chooser start in home.
    const bool currentExists = current && !current->isEmpty() && QFileInfo(*current).isDir();
    const std::optional<QString> chosen
        = m_dialogs.chooseFolder(QStringLiteral("Choose Sync Folder"), currentExists ? *current : QDir::homePath());
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    // Cleaned so that spellings of one path compare equal: "/data/clips/" and "/data/./clips" both
    // become "/data/clips". This works on the text alone and does not resolve symbolic links.
    const QString folder = QDir::cleanPath(*chosen);
    // The folder already set counts as no choice, so no question follows.
    if (current && QDir::cleanPath(*current) == folder)
        return std::nullopt;
    return folder;
}

// Takes the samples out of the store's totals: 12 clips with 5000 bytes, 2 of them untouched
// samples of 300 bytes each, give 10 clips and 4400 bytes.
SyncSwitch::Content SyncSwitch::contentToWrite() const
{
    // The untouched samples go before anything is written.
    const ClipSyncCounts counts = m_sync.syncCounts();
    const ClipItemList samples = m_sync.untouchedDemoClips();
    Content content { counts.clips, counts.payloadBytes, int(samples.size()) };
    for (const ClipItemPtr& sample : samples)
        content.bytes -= sample->payloadByteCount();
    // Totals and samples come from two separate calls, so the differences are held at zero in case
    // they do not match: 1 clip less 2 samples gives 0, not -1. Zero bytes then select the
    // sentence without figures.
    content.clips = std::max(content.clips - content.untouchedSamples, 0);
    content.bytes = std::max<qint64>(content.bytes, 0);
    return content;
}

// Returns true after calling the store's switch, and false if the state already matched or a
// question was declined.
bool SyncSwitch::setEnabled(bool enabled)
{
    if (m_preferences.iCloudSyncEnabled() == enabled)
        return false;
    if (!enabled) {
        if (!m_dialogs.confirm(SettingsConfirmation::disableSync()))
            return false;
        m_setStoreSyncEnabled(false);
        return true;
    }
    // On without a folder would only report that one is missing.
    std::optional<QString> newFolder;
    const std::optional<QString>& current = m_preferences.syncFolder();
    if (!current || current->isEmpty()) {
        // Held locally for now, so that declining the confirmation below leaves the stored folder
        // alone.
        newFolder = askForNewFolder();
        if (!newFolder)
            return false;
    }
    // Counted after the chooser closes, so the question shows figures from that moment and not
    // from before the user browsed.
    const Content content = contentToWrite();
    // With a folder already set and no samples to remove, sync turns on without a question.
    if ((newFolder || content.untouchedSamples > 0) && !m_dialogs.confirm(turnOnConfirmation(newFolder, content)))
        return false;
    // The folder is stored before the switch is thrown, so that it is in place when sync starts.
    if (newFolder)
        m_preferences.setSyncFolder(*newFolder);
    m_setStoreSyncEnabled(true);
    return true;
}

// Changes the preference alone and leaves the switch as it stands, on or off.
bool SyncSwitch::chooseFolder()
{
    const std::optional<QString> folder = askForNewFolder();
    if (!folder)
        return false;
    // Decides the wording of the question; the folder is stored in the same way in both cases.
    const bool syncEnabled = m_preferences.iCloudSyncEnabled();
    if (!m_dialogs.confirm(folderChangeConfirmation(*folder, contentToWrite(), syncEnabled)))
        return false;
    m_preferences.setSyncFolder(*folder);
    return true;
}

} // namespace vorlen
