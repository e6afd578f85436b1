#pragma once

#include "store/order/ClipItemList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <limits>
#include <optional>
#include <vector>

namespace vorlen {

class ClipItem;

// The folded search texts of the published clips laid end to end in list
// order (as UTF-8), with each clip's folder and label (its application and
// kind, which many clips share) as small numbers, so that a keystroke scans
// one buffer instead of visiting every clip object, and a label's text is
// held and matched once, not once per clip. The buffer is the only copy of
// the texts (a clip holds none), so the history's text costs one compact
// buffer while searches may come, and nothing once it is let go. Each row notes the revision of the clip it was folded from: a
// new layout copies the rows of clips unchanged since and folds the others.
// A layout may be made a part at a time, rows in list order.
class ClipSearchColumn final {
public:
    // Not a letter, mark or number, so never part of a query word: it ends
    // each text, so that a match never runs from one clip into the next.
    static constexpr char separator = '\n';
    // The application a clip came from, as its sealed fields name it.
    struct Source {
        QString name;
        std::optional<QString> bundleIdentifier;
        friend bool operator==(const Source&, const Source&) = default;
        // Equal for equal sources only.
        QString key() const;
    };
    // What a clip shares with others in its search text: its source and its kind.
    struct Label {
        Source source;
        QString kindRaw;
        friend bool operator==(const Label&, const Label&) = default;
        // Equal for equal labels only.
        QString key() const;
    };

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
    // Texts folded elsewhere (ClipSearchIndex::foldedOwnText): each
    // followed by the separator, the start of each and one past the last,
    // the revision of the clip each was folded from, and its label as a slot
    // of `labels`.
    struct Rows {
        QByteArray text;
        std::vector<quint32> starts { 0 };
        std::vector<quint64> revisions;
        std::vector<quint32> labelSlots;
        QList<Label> labels;
    };
    // Taken as rows of the layout before: the next layout copies those of
    // clips unchanged since. Ignored once the column holds every clip.
    void adoptEarlierRows(std::vector<Rows> rows);
    // What a layout beside the main thread knows of one clip of the list:
    // its revision, which names an adopted row, unless it was folded
    // already (`folded` indexes those texts), and its folder (an interned
    // text, which lives as long as the run).
    struct ListRow {
        quint64 revision = 0;
        const QString* folderID = nullptr;
        qint32 folded = -1;
    };
    struct FoldedRow {
        QByteArray text;
        Label label;
    };
    // Lays the column out for that state of the list from adopted rows and
    // the texts given, on any thread; false (and nothing laid out) when a
    // row has neither.
    bool layOutFrom(const std::vector<ListRow>& list, const std::vector<FoldedRow>& folded, quint64 clipsGeneration,
        quint64 latestRevision);
    // The rows laid out and those adopted, as rows to adopt; the column is
    // left empty.
    std::vector<Rows> releaseRows();
    // The distinct sources of the clips laid out, in list order.
    const QList<Source>& sources() const { return m_sources; }
    // The folded texts of the distinct labels (ClipSearchIndex::foldedLabelText);
    // a row's label slot indexes this.
    const QList<QByteArray>& foldedLabels() const { return m_foldedLabels; }
    // How many clip texts this column folded (rows copied from an earlier
    // layout not counted).
    quint64 foldCount() const { return m_foldCount; }

    qsizetype rowCount() const { return qsizetype(m_folderSlots.size()); }
    // The distinct folder ids of the list; a slot indexes this.
    const QStringList& folderIDs() const { return m_folderIDs; }
    // The rows among `rows` whose text holds `word`, in the order given;
    // rows whose folder slot is marked in `folderHolds`, or whose label slot
    // in `labelHolds`, pass without a look.
    std::vector<quint32> rowsHolding(QByteArrayView word, const std::vector<quint32>& rows,
        const std::vector<bool>& folderHolds, const std::vector<bool>& labelHolds) const;
    // The same over every row.
    std::vector<quint32> rowsHolding(QByteArrayView word, const std::vector<bool>& folderHolds,
        const std::vector<bool>& labelHolds) const;

private:
    void startLayout(qsizetype listSize, quint64 clipsGeneration, quint64 latestRevision);
    // The row of an earlier layout for this revision, without its
    // separator; false when there is none.
    bool copyEarlierRow(quint64 revision);
    // Ends the row being laid out.
    void endRow(quint64 revision, const QString& folderID);
    void appendLabel(const Label& label);

    // Texts end to end, each followed by the separator.
    QByteArray m_text;
    std::vector<quint32> m_starts;
    // A revision names one state of one clip object: an equal one, the same text.
    std::vector<quint64> m_revisions;
    std::vector<quint32> m_folderSlots;
    QStringList m_folderIDs;
    QHash<QString, quint32> m_slotOfFolder;
    std::vector<quint32> m_labelSlots;
    QList<Label> m_labels;
    QList<QByteArray> m_foldedLabels;
    QHash<QString, quint32> m_slotOfLabel;
    QList<Source> m_sources;
    QSet<QString> m_sourceKeys;
    quint64 m_clipsGeneration = 0;
    quint64 m_latestRevision = 0;
    qsizetype m_listSize = 0;
    bool m_complete = false;
    bool m_laying = false;
    quint64 m_foldCount = 0;
    // The rows of the layout before, while a new one is made: copied by the
    // revision of their clip, let go once the new one is complete.
    struct EarlierRows {
        std::vector<Rows> parts;
        // The part and the row in it, by revision: in a vector from the
        // lowest revision when they lie close together, as those of the
        // clips one read made do, else in a hash.
        QHash<quint64, std::pair<quint32, quint32>> rowOfRevision;
        std::vector<std::pair<quint32, quint32>> rowOfDenseRevision;
        quint64 lowestRevision = 0;
    };
    EarlierRows m_earlier;
    // Rows adopted since the last layout began, for the next to copy.
    std::vector<Rows> m_adopted;
};

} // namespace vorlen
