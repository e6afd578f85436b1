#pragma once

#include "store/ClipItemList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringList>

#include <vector>

namespace vorlen {

class ClipItem;

// The folded search texts of the published clips laid end to end in list
// order (as UTF-8), with each clip's folder as a small number, so that a
// keystroke scans one buffer instead of visiting every clip object. Each
// clip's text itself lives with the clip and is folded again only when the
// clip changed; laying the buffer out again only copies.
class ClipSearchColumn final {
public:
    // True when the column holds every clip of this state of the list. The
    // size is checked too: a capture takes a clip out and puts it back under
    // one generation, and a search in between must not read past the list.
    bool mirrors(const ClipItemList& clips, quint64 clipsGeneration, quint64 latestRevision) const
    {
        return m_clipsGeneration == clipsGeneration && m_latestRevision == latestRevision && m_complete
            && m_listSize == clips.size();
    }
    // Lays the column out anew for this state of the list, folding the
    // texts of clips that have none.
    void layOut(const ClipItemList& clips, quint64 clipsGeneration);

    qsizetype rowCount() const { return qsizetype(m_folderSlots.size()); }
    // The clip's folded search text, folded now when the clip has none (or
    // changed since), and kept with the clip.
    static const QByteArray& foldedText(const ClipItem& clip);
    // The distinct folder ids of the list; a slot indexes this.
    const QStringList& folderIDs() const { return m_folderIDs; }
    // The rows among `rows` whose text holds `word`, in the order given;
    // rows whose folder slot is marked in `folderHolds` pass without a look.
    std::vector<quint32> rowsHolding(QByteArrayView word, const std::vector<quint32>& rows,
        const std::vector<bool>& folderHolds) const;
    // The same over every row.
    std::vector<quint32> rowsHolding(QByteArrayView word, const std::vector<bool>& folderHolds) const;

private:
    // Texts end to end, each followed by a separator no word can hold, so
    // that a match never runs from one clip into the next.
    QByteArray m_text;
    std::vector<quint32> m_starts;
    std::vector<quint32> m_folderSlots;
    QStringList m_folderIDs;
    QHash<QString, quint32> m_slotOfFolder;
    quint64 m_clipsGeneration = 0;
    quint64 m_latestRevision = 0;
    qsizetype m_listSize = 0;
    bool m_complete = false;
};

} // namespace vorlen
