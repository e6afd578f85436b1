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
    if (read.sealing != DriveKeys::Sealing::legacy)
        return read.sealing == DriveKeys::Sealing::currentKey;
    return keys.checkHead(head, size, DriveSnapshot::legacyPlainPrefix()).has_value();
}

} // namespace

QString SyncKeyFolderCheck::warning() const
{
    if (stranded.size() == 1)
        return QStringLiteral("This key does not open the other computer's file in this folder: it will stop syncing with this computer.");
    return QStringLiteral("This key does not open the %1 other computers' files in this folder: they will stop syncing with this computer.")
        .arg(stranded.size());
}

Expected<SyncKeyFolderCheck> SyncKeyFolderCheck::check(const QString& root, const QString& ownWriter, const QByteArray& currentKey,
    const QByteArray& newKey)
{
    SyncKeyFolderCheck result;
    if (currentKey == newKey)
        return result;
    const QFileInfo rootInfo(root);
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
        if (!head)
            continue;
        if (opensUnder(candidate, *head, size))
            result.openedByNewKey.append(name);
        else if (opensUnder(current, *head, size))
            result.stranded.append(name);
    }
    return result;
}

} // namespace vorlen
