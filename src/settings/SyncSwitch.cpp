#include "settings/SyncSwitch.h"

#include "capture/ByteCountFormatter.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "store/ClipStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vorlen {

namespace {

QString shownFolder(const QString& folder)
{
    return QStringLiteral("“%1”").arg(QDir::toNativeSeparators(folder));
}

// What the folder will be given: the sealed copies of the clips' content,
// a little larger than the content itself.
QString contentSentence(const QString& folder, qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("Vorlen will write sealed clip content into %1 as you copy.").arg(shownFolder(folder));
    return QStringLiteral("Vorlen will write about %1 of sealed clip content into %2.")
        .arg(formattedByteCount(bytes), shownFolder(folder));
}

QString samplesSentence(int untouchedSamples)
{
    const QString removed = untouchedSamples == 1 ? QStringLiteral("The sample clip you have not changed will be removed.")
                                                  : QStringLiteral("The %1 sample clips you have not changed will be removed.")
                                                        .arg(untouchedSamples);
    return removed
        + QStringLiteral(" Samples you renamed, moved to another folder or marked as favorites stay as your own clips.");
}

} // namespace

SyncSwitch::SyncSwitch(UserPreferences& preferences, ClipStore& store, SettingsDialogs& dialogs)
    : m_preferences(preferences)
    , m_store(store)
    , m_dialogs(dialogs)
{
}

SettingsConfirmation SyncSwitch::turnOnConfirmation(const std::optional<QString>& newFolder, qint64 bytes, int untouchedSamples)
{
    QStringList sentences;
    if (newFolder)
        sentences.append(contentSentence(*newFolder, bytes));
    if (untouchedSamples > 0)
        sentences.append(samplesSentence(untouchedSamples));
    return { QStringLiteral("Turn On Folder Sync?"), sentences.join(u' '), QStringLiteral("Turn On"), false };
}

SettingsConfirmation SyncSwitch::folderChangeConfirmation(const QString& folder, qint64 bytes, bool syncEnabled)
{
    const QString message = syncEnabled
        ? contentSentence(folder, bytes) + QStringLiteral(" What is in the current sync folder stays there.")
        : QStringLiteral("When you turn Folder Sync on: ") + contentSentence(folder, bytes);
    return { QStringLiteral("Use This Sync Folder?"), message, QStringLiteral("Use Folder"), false };
}

std::optional<QString> SyncSwitch::askForNewFolder() const
{
    const std::optional<QString>& current = m_preferences.syncFolder();
    const bool currentExists = current && !current->isEmpty() && QFileInfo(*current).isDir();
    const std::optional<QString> chosen
        = m_dialogs.chooseFolder(QStringLiteral("Choose Sync Folder"), currentExists ? *current : QDir::homePath());
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    const QString folder = QDir::cleanPath(*chosen);
    if (current && QDir::cleanPath(*current) == folder)
        return std::nullopt;
    return folder;
}

qint64 SyncSwitch::bytesToWrite() const
{
    // The untouched samples go before anything is written.
    qint64 bytes = m_store.syncCounts().payloadBytes;
    for (const ClipItemPtr& sample : m_store.untouchedDemoClips())
        bytes -= sample->payloadByteCount();
    return std::max<qint64>(bytes, 0);
}

bool SyncSwitch::setEnabled(bool enabled)
{
    if (m_preferences.iCloudSyncEnabled() == enabled)
        return false;
    if (!enabled) {
        if (!m_dialogs.confirm(SettingsConfirmation::disableSync()))
            return false;
        m_store.setICloudSyncEnabled(false);
        return true;
    }
    // On without a folder would only report that one is missing.
    std::optional<QString> newFolder;
    const std::optional<QString>& current = m_preferences.syncFolder();
    if (!current || current->isEmpty()) {
        newFolder = askForNewFolder();
        if (!newFolder)
            return false;
    }
    const int samples = int(m_store.untouchedDemoClips().size());
    if ((newFolder || samples > 0) && !m_dialogs.confirm(turnOnConfirmation(newFolder, bytesToWrite(), samples)))
        return false;
    if (newFolder)
        m_preferences.setSyncFolder(*newFolder);
    m_store.setICloudSyncEnabled(true);
    return true;
}

bool SyncSwitch::chooseFolder()
{
    const std::optional<QString> folder = askForNewFolder();
    if (!folder)
        return false;
    const bool syncEnabled = m_preferences.iCloudSyncEnabled();
    if (!m_dialogs.confirm(folderChangeConfirmation(*folder, bytesToWrite(), syncEnabled)))
        return false;
    m_preferences.setSyncFolder(*folder);
    return true;
}

} // namespace vorlen
