/*
 * Sorts the other computers' state files by whether a new key opens them, then puts the result
 * into words for the user. check() reads the head of each file and tries the new key first and the
 * current key second; findings() tells what was found, and warning() puts the loss in front of it.
 */
#include "sync/SyncKeyFolderCheck.h"

#include "sync/DriveFiles.h"
#include "sync/DriveKeys.h"
#include "sync/DriveSnapshot.h"

#include <QFileInfo>

namespace vorlen {

namespace {

// Whether the keys seal a file of this head: the key id of the header, or
// for a file of an earlier build the first bytes its plaintext must have.
bool opensUnder(const DriveKeys& keys, const QByteArray& head, qint64 size)
{
    const DriveKeys::Head read = keys.readHead(head);
    // For any sealing but the legacy one the header settles the answer, and only the key this
    // DriveKeys was built with as its current one counts.
    if (read.sealing != DriveKeys::Sealing::legacy)
        return read.sealing == DriveKeys::Sealing::currentKey;
    return keys.checkHead(head, size, DriveSnapshot::legacyPlainPrefix()).has_value();
}

} // namespace

// Meant for a result where strandsOthers() is true; with nothing stranded the plural wording would
// speak of 0 computers.
QString SyncKeyFolderCheck::warning() const
{
    const QString strands = stranded.size() == 1
        ? QStringLiteral("This key does not open the other computer's file in this folder: it will stop syncing with this computer.")
        : QStringLiteral("This key does not open the %1 other computers' files in this folder: they will stop syncing with this computer.")
              .arg(stranded.size());
    return strands + QLatin1Char(' ') + findings();
}

QString SyncKeyFolderCheck::findings() const
{
    if (openedByNewKey.isEmpty() && notOpenedByNewKey.isEmpty())
        return QStringLiteral("No other computer has written to the sync folder yet.");
    // One or two sentences, joined by a space. File names are filled in last, so a "%1" inside a
    // name is not taken for a place marker.
    QStringList said;
    if (openedByNewKey.size() == 1)
        said.append(QStringLiteral("It opens the file of 1 other computer: %1.").arg(escapedFileNames(openedByNewKey)));
    else if (!openedByNewKey.isEmpty())
        said.append(QStringLiteral("It opens the files of %1 other computers: %2.").arg(openedByNewKey.size()).arg(escapedFileNames(openedByNewKey)));
    else
        said.append(QStringLiteral("It opens no other computer's file in the sync folder."));
    if (!notOpenedByNewKey.isEmpty())
        said.append(QStringLiteral("It does not open %1.").arg(escapedFileNames(notOpenedByNewKey)));
    return said.join(QLatin1Char(' '));
}

Expected<SyncKeyFolderCheck> SyncKeyFolderCheck::check(const QString& root, const QString& ownWriter, const QByteArray& currentKey,
    const QByteArray& newKey)
{
    SyncKeyFolderCheck result;
    const QFileInfo rootInfo(root);
    // A folder that cannot be opened or listed fails the whole check, unlike a single file below.
    const DriveFolder parent = VORLEN_TRY(DriveFolder::openChosen(rootInfo.path()));
    const DriveFolder rootFolder = VORLEN_TRY(DriveFolder::openOwn(parent, rootInfo.fileName(), false));
    const DriveFolder state = VORLEN_TRY(DriveFolder::openOwn(rootFolder, QStringLiteral("State"), false));
    const DriveKeys current(currentKey, {});
    const DriveKeys candidate(newKey, {});
    const QString ownName = ownWriter + QStringLiteral(".json");
    for (const QString& name : VORLEN_TRY(state.list())) {
        if (!DriveSnapshot::isStateFileName(name) || name == ownName)
            continue;
        qint64 size = 0;
        const Expected<QByteArray> head = state.readHead(name, driveFileHeadBytes, &size);
        // A file whose head cannot be read is left out of all three lists.
        if (!head)
            continue;
        if (opensUnder(candidate, *head, size)) {
            result.openedByNewKey.append(name);
            continue;
        }
        // Every stranded file is therefore in this list as well: one sealed under the current key
        // lands in both, one under a third key only here.
        result.notOpenedByNewKey.append(name);
        if (opensUnder(current, *head, size))
            result.stranded.append(name);
    }
    return result;
}

} // namespace vorlen
