#pragma once

#include "store/ClipItemList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringList>

#include <limits>
#include <vector>

namespace vorlen {

class ClipItem;

// The folded search texts of the published clips laid end to end in list
// order (as UTF-8), with each clip's folder as a small number, so that a
// keystroke scans one buffer instead of visiting every clip object. The
// buffer is the only copy of the texts (a clip holds none), so the history's
// text costs one compact buffer while searches may come, and nothing once it
// is let go. Each row notes the revision of the clip it was folded from: a
// new layout copies the rows of clips unchanged since and folds the others.
// A layout may be made a part at a time, rows in list order.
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
    // Lays the column out for this state of the list, at most `limit` more
    // rows: a layout begun for this same state goes on where it stopped, one
    // for another state starts over. True once every row is laid out.
    bool layOut(const ClipItemList& clips, quint64 clipsGeneration,
        qsizetype limit = std::numeric_limits<qsizetype>::max());
    // How many clip texts this column folded (rows copied from an earlier
    // layout not counted).
    quint64 foldCount() const { return m_foldCount; }

    qsizetype rowCount() const { return qsizetype(m_folderSlots.size()); }
    // The clip's folded search text, as UTF-8.
    static QByteArray foldedText(const ClipItem& clip);
    // The distinct folder ids of the list; a slot indexes this.
    const QStringList& folderIDs() const { return m_folderIDs; }
    // The rows among `rows` whose text holds `word`, in the order given;
    // rows whose folder slot is marked in `folderHolds` pass without a look.
    std::vector<quint32> rowsHolding(QByteArrayView word, const std::vector<quint32>& rows,
        const std::vector<bool>& folderHolds) const;
    // The same over every row.
    std::vector<quint32> rowsHolding(QByteArrayView word, const std::vector<bool>& folderHolds) const;

private:
    void startLayout(const ClipItemList& clips, quint64 clipsGeneration);

    // Texts end to end, each followed by a separator no word can hold, so
    // that a match never runs from one clip into the next.
    QByteArray m_text;
    std::vector<quint32> m_starts;
    // A revision names one state of one clip object: an equal one, the same text.
    std::vector<quint64> m_revisions;
    std::vector<quint32> m_folderSlots;
    QStringList m_folderIDs;
    QHash<QString, quint32> m_slotOfFolder;
    quint64 m_clipsGeneration = 0;
    quint64 m_latestRevision = 0;
    qsizetype m_listSize = 0;
    bool m_complete = false;
    bool m_laying = false;
    quint64 m_foldCount = 0;
    // The rows of the layout before, while a new one is made: copied by the
    // revision of their clip, let go once the new one is complete.
    struct EarlierRows {
        QByteArray text;
        std::vector<quint32> starts;
        QHash<quint64, quint32> rowOfRevision;
    };
    EarlierRows m_earlier;
};

} // namespace vorlen
