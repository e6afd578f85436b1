#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vorlen {

// What taking another synchronisable key would do to the machines of the
// sync folder, learnt from the headers of their state files alone (a few
// bytes each, whatever their size): the other computers whose files are
// sealed under this computer's key now and would not open under the new one
// share this computer's key, and would stop syncing with it. An import asks
// before it strands them.
struct SyncKeyFolderCheck {
    // Other computers' state files sealed under the current key that the new key does not open.
    QStringList stranded;
    // Other computers' state files the new key opens.
    QStringList openedByNewKey;

    bool strandsOthers() const { return !stranded.isEmpty(); }
    // What the user is asked before the key is taken.
    QString warning() const;

    // Looks at the state files in `root`/State; `ownWriter`'s own file is not
    // another computer's. A root without state files strands no one.
    static Expected<SyncKeyFolderCheck> check(const QString& root, const QString& ownWriter, const QByteArray& currentKey,
        const QByteArray& newKey);
};

} // namespace vorlen
