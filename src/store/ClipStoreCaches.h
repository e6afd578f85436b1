#pragma once

#include "store/ClipSearchIndex.h"
#include "store/ClipStore.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vorlen {

// Derived per-clip data that lives as long as the store: rebuilt when its
// inputs change, pruned to the published clips on every reload. Private to
// the store's own files.
struct ClipStore::Caches {
    QHash<QUuid, ClipSearchIndex> searchIndex;
    // Plain-text keys of history clips, by the payload file names they were read from.
    struct StoredTextKey {
        QStringList fileNames;
        std::optional<QString> key;
    };
    QHash<QUuid, StoredTextKey> storedTextKeys;
};

} // namespace vorlen
