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
    // Those it does not open: the stranded ones, and files under keys this
    // computer never had (a computer with yet another key, or a file no
    // computer of the user's wrote).
    QStringList notOpenedByNewKey;

    bool strandsOthers() const { return !stranded.isEmpty(); }
    // What the user is asked before the key is taken: whom it strands, then
    // what it found.
    QString warning() const;
    // What the key found in the folder, told whether or not it strands
    // anyone: the files it opens and those it does not.
    QString findings() const;

    // Looks at the state files in `root`/State; `ownWriter`'s own file is not
    // another computer's. A root without state files strands no one.
    static Expected<SyncKeyFolderCheck> check(const QString& root, const QString& ownWriter, const QByteArray& currentKey,
        const QByteArray& newKey);
};

} // namespace vorlen
