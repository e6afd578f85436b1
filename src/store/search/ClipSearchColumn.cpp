/*
 * Keeps the folded search text of a clip list in one buffer and finds the rows that hold a word. A
 * layout walks the list in order; for each row it copies the text made earlier for the same clip
 * revision or takes a newly folded one, appends the label, then closes the row with its separator,
 * revision and folder. Folders and labels are stored as slot numbers, so a search takes one flag
 * per slot and looks into the text for the rest. Starting a layout turns the present rows into the
 * source to copy from, and finishing it frees them. Rows can also be released from one column and
 * adopted by another.
 */
#include "store/search/ClipSearchColumn.h"

#include "model/ClipItem.h"
#include "store/search/ClipSearchIndex.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vorlen {

namespace {

// Bytes per row, used to reserve the buffer; longer texts still fit, at the cost of a
// reallocation.
constexpr qsizetype expectedTextSize = 128;
// Marks a revision of no earlier row.
constexpr quint32 noPart = std::numeric_limits<quint32>::max();

} // namespace

// A missing identifier gives the bare name, an empty one the name and the separator, so the two
// get different keys, just as they compare unequal.
QString ClipSearchColumn::Source::key() const
{
    // A unit separator between them: no application name holds one.
    return bundleIdentifier ? name + QChar(0x1f) + *bundleIdentifier : name;
}

QString ClipSearchColumn::Label::key() const
{
    // A record separator before the kind, which no source key holds.
    return source.key() + QChar(0x1e) + kindRaw;
}

void ClipSearchColumn::adoptEarlierRows(std::vector<Rows> rows)
{
    if (m_complete)
        return;
    // Added to rows adopted before, so several calls pile up until the next layout takes them all.
    for (Rows& part : rows)
        m_adopted.push_back(std::move(part));
    // The next layout starts over, copying these and what is laid out so far.
    m_laying = false;
}

// Gives the row the slot of its label, numbered by first appearance: labels A, A, B, A give slots
// 0, 0, 1, 0, and the text of A is folded once.
void ClipSearchColumn::appendLabel(const Label& label)
{
    // Neighbours mostly share their label.
    if (!m_labelSlots.empty() && m_labels.at(m_labelSlots.back()) == label) {
        m_labelSlots.push_back(m_labelSlots.back());
        return;
    }
    const QString key = label.key();
    auto slot = m_slotOfLabel.constFind(key);
    if (slot == m_slotOfLabel.cend()) {
        slot = m_slotOfLabel.insert(key, quint32(m_labels.size()));
        m_labels.append(label);
        // Grows in step with m_labels, since one slot indexes both.
        m_foldedLabels.append(
            ClipSearchIndex::foldedLabelText(label.source.name, label.source.bundleIdentifier, label.kindRaw).toUtf8());
        // Labels that differ in kind alone share a source, which must be listed once.
        if (const QString sourceKey = label.source.key(); !m_sourceKeys.contains(sourceKey)) {
            m_sourceKeys.insert(sourceKey);
            m_sources.append(label.source);
        }
    }
    m_labelSlots.push_back(*slot);
}

bool ClipSearchColumn::copyEarlierRow(quint64 revision)
{
    const std::pair<quint32, quint32>* earlier = nullptr;
    if (!m_earlier.rowOfDenseRevision.empty()) {
        // Unsigned, so a revision below the lowest wraps to a huge number; the first test below
        // rejects it before the index is used.
        const quint64 index = revision - m_earlier.lowestRevision;
        if (revision >= m_earlier.lowestRevision && index < m_earlier.rowOfDenseRevision.size()
            && m_earlier.rowOfDenseRevision[index].first != noPart)
            earlier = &m_earlier.rowOfDenseRevision[index];
    } else if (const auto found = m_earlier.rowOfRevision.constFind(revision); found != m_earlier.rowOfRevision.cend()) {
        earlier = &*found;
    }
    if (!earlier)
        return false;
    // Without its separator, which endRow() appends.
    const Rows& from = m_earlier.parts[earlier->first];
    const quint32 start = from.starts[earlier->second];
    // The next row's start less one is this row's end. With starts 0, 4, 9, row 1 begins at 4 and
    // has 9 - 1 - 4 = 4 bytes.
    m_text.append(from.text.constData() + start, qsizetype(from.starts[earlier->second + 1] - 1 - start));
    // Slots are numbered per part, so the label itself is looked up and gets a slot of the new
    // layout.
    appendLabel(from.labels.at(from.labelSlots[earlier->second]));
    return true;
}

// Comes last for a row, after its text and label. The row counts in rowCount() once its folder
// slot is in, which is also where a layout made in parts resumes.
void ClipSearchColumn::endRow(quint64 revision, const QString& folderID)
{
    m_text.append(separator);
    // The end of this row is the start of the next, so there is always one start more than there
    // are rows.
    m_starts.push_back(quint32(m_text.size()));
    m_revisions.push_back(revision);
    // Neighbours mostly share their folder.
    if (!m_folderSlots.empty() && m_folderIDs.at(m_folderSlots.back()) == folderID) {
        m_folderSlots.push_back(m_folderSlots.back());
        return;
    }
    auto slot = m_slotOfFolder.constFind(folderID);
    if (slot == m_slotOfFolder.cend()) {
        slot = m_slotOfFolder.insert(folderID, quint32(m_folderIDs.size()));
        m_folderIDs.append(folderID);
    }
    m_folderSlots.push_back(*slot);
}

// Rows with an index into `folded` take that text; the others must be found by revision among the
// adopted rows or those this column held. Each row's folder pointer must be set, as it is read
// without a check.
bool ClipSearchColumn::layOutFrom(const std::vector<ListRow>& list, const std::vector<FoldedRow>& folded,
    quint64 clipsGeneration, quint64 latestRevision)
{
    startLayout(qsizetype(list.size()), clipsGeneration, latestRevision);
    for (const ListRow& row : list) {
        if (row.folded >= 0) {
            const FoldedRow& made = folded[size_t(row.folded)];
            m_text.append(made.text);
            appendLabel(made.label);
        } else if (!copyEarlierRow(row.revision)) {
            // Left to a layout from the clips themselves, which copies
            // the rows this one was given.
            std::vector<Rows> parts = std::move(m_earlier.parts);
            *this = ClipSearchColumn();
            // Taken out before the reset, which would have dropped them, and put back as adopted
            // rows. The column is no longer being laid out, so the next layout starts over and
            // finds them.
            m_adopted = std::move(parts);
            return false;
        }
        endRow(row.revision, *row.folderID);
    }
    m_complete = true;
    m_laying = false;
    m_earlier = {};
    return true;
}

std::vector<ClipSearchColumn::Rows> ClipSearchColumn::releaseRows()
{
    std::vector<Rows> rows = std::exchange(m_adopted, {});
    // The column's own rows go last, after the adopted ones, so they win if a revision occurs
    // twice.
    rows.push_back(Rows { std::exchange(m_text, QByteArray()), std::exchange(m_starts, { 0 }),
        std::exchange(m_revisions, {}), std::exchange(m_labelSlots, {}), std::exchange(m_labels, {}) });
    *this = ClipSearchColumn();
    return rows;
}

void ClipSearchColumn::startLayout(qsizetype listSize, quint64 clipsGeneration, quint64 latestRevision)
{
    // What is laid out so far, complete or not, is what the new layout
    // copies, with the rows adopted since.
    EarlierRows earlier;
    earlier.parts = std::exchange(m_adopted, {});
    earlier.parts.push_back(Rows { std::exchange(m_text, QByteArray()), std::exchange(m_starts, {}),
        std::exchange(m_revisions, {}), std::exchange(m_labelSlots, {}), std::exchange(m_labels, {}) });
    qsizetype rows = 0;
    qsizetype bytes = 0;
    for (const Rows& part : earlier.parts) {
        rows += qsizetype(part.revisions.size());
        bytes += part.text.size();
    }
    // A part of N rows needs N + 1 starts and N label slots, because copying indexes them
    // unchecked. A column never laid out has no starts and is passed over here too.
    auto wellFormed = [](const Rows& from) {
        return from.starts.size() == from.revisions.size() + 1 && from.labelSlots.size() == from.revisions.size();
    };
    quint64 lowest = std::numeric_limits<quint64>::max();
    quint64 highest = 0;
    for (const Rows& part : earlier.parts) {
        if (!wellFormed(part))
            continue;
        for (const quint64 revision : part.revisions) {
            lowest = std::min(lowest, revision);
            highest = std::max(highest, revision);
        }
    }
    // The vector is used while the span stays near the number of rows. For 1000 rows the bound is
    // 3024: revisions 5000 to 7999 span 2999 and get a vector of 3000 entries, while 5000 to 8100
    // go into the hash.
    const bool dense = rows > 0 && highest - lowest < quint64(rows) * 2 + 1024;
    if (dense) {
        earlier.lowestRevision = lowest;
        // Gaps between revisions keep this mark and read as having no earlier row.
        earlier.rowOfDenseRevision.assign(size_t(highest - lowest + 1), { noPart, 0 });
    } else {
        earlier.rowOfRevision.reserve(rows);
    }
    // Parts that are passed over keep their place, so the part numbers stay valid. A revision
    // found again in a later part replaces the earlier entry.
    for (size_t part = 0; part < earlier.parts.size(); ++part) {
        const Rows& from = earlier.parts[part];
        if (!wellFormed(from))
            continue;
        for (size_t row = 0; row < from.revisions.size(); ++row) {
            if (dense)
                earlier.rowOfDenseRevision[size_t(from.revisions[row] - lowest)] = { quint32(part), quint32(row) };
            else
                earlier.rowOfRevision.insert(from.revisions[row], { quint32(part), quint32(row) });
        }
    }
    m_earlier = std::move(earlier);

    // Room for texts of a usual length up front (or the last size): growing
    // the buffer later copies it whole, inside one keystroke.
    m_text.reserve(std::max(bytes, listSize * expectedTextSize));
    m_starts.reserve(size_t(listSize) + 1);
    // The first row starts at 0; each endRow() adds one more.
    m_starts.assign(1, 0);
    m_revisions.reserve(size_t(listSize));
    m_folderSlots.clear();
    m_folderSlots.reserve(size_t(listSize));
    m_folderIDs.clear();
    m_slotOfFolder.clear();
    m_labelSlots.reserve(size_t(listSize));
    m_labels.clear();
    m_foldedLabels.clear();
    m_slotOfLabel.clear();
    m_sources.clear();
    m_sourceKeys.clear();
    // Kept to tell whether a later call continues this layout, and whether the finished column
    // still mirrors the list.
    m_clipsGeneration = clipsGeneration;
    m_latestRevision = latestRevision;
    m_listSize = listSize;
    // Keeps mirrors() false until the last row is in. The fold count is not reset here, so it adds
    // up over layouts.
    m_complete = false;
    m_laying = true;
}

// A finished column is no longer being laid out, so another call lays it out again from its own
// rows; mirrors() tells whether that is needed.
bool ClipSearchColumn::layOut(const ClipItemList& clips, quint64 clipsGeneration, qsizetype limit)
{
    // A clip changed or the list moved since the part before: that part may
    // hold rows of clips no longer there, so the layout starts over,
    // copying what it can.
    if (!m_laying || m_clipsGeneration != clipsGeneration || m_latestRevision != ClipItem::latestRevision()
        || m_listSize != clips.size())
        startLayout(clips.size(), clipsGeneration, ClipItem::latestRevision());
    // The limit is capped by the rows left before it is added, so the default maximum cannot
    // overflow. With 250 clips, 100 rows done and a limit of 100 this stops at 200, and the next
    // call at 250.
    const qsizetype end = rowCount() + std::min(limit, clips.size() - rowCount());
    for (qsizetype row = rowCount(); row < end; ++row) {
        const ClipItem& clip = *clips[row];
        if (!copyEarlierRow(clip.revision())) {
            // A clip whose titles are still in its row gives them back once
            // folded: the column is what searches read.
            const bool sealedInRow = clip.hasSealedValuesPending();
            m_text.append(ClipSearchIndex::foldedOwnText(clip).toUtf8());
            appendLabel(Label { Source { clip.sourceName(), clip.sourceBundleIdentifier() }, clip.kindRaw() });
            // Comes after the text and the label, which both read the clip's fields.
            if (sealedInRow)
                clip.letGoOfSealedFields();
            ++m_foldCount;
        }
        endRow(clip.revision(), clip.categoryRaw());
    }
    // An empty list is complete at once.
    if (rowCount() == clips.size()) {
        m_complete = true;
        m_laying = false;
        m_earlier = {};
    }
    return m_complete;
}

// Narrows an earlier result. The row numbers must be below rowCount(), and the two flag lists need
// an entry for each folder slot and label slot.
std::vector<quint32> ClipSearchColumn::rowsHolding(QByteArrayView word, const std::vector<quint32>& rows,
    const std::vector<bool>& folderHolds, const std::vector<bool>& labelHolds) const
{
    std::vector<quint32> result;
    result.reserve(rows.size());
    const char* text = m_text.constData();
    for (const quint32 row : rows) {
        if (folderHolds[m_folderSlots[row]] || labelHolds[m_labelSlots[row]]) {
            result.push_back(row);
            continue;
        }
        const quint32 start = m_starts[row];
        // The length stops short of the separator, so the search stays within this row's own text.
        if (memmem(text + start, m_starts[row + 1] - 1 - start, word.data(), size_t(word.size())))
            result.push_back(row);
    }
    return result;
}

std::vector<quint32> ClipSearchColumn::rowsHolding(QByteArrayView word, const std::vector<bool>& folderHolds,
    const std::vector<bool>& labelHolds) const
{
    // One pass of the substring search over the whole buffer: a hit names its
    // row, and the search goes on from the next row.
    const quint32 rows = quint32(rowCount());
    const char* text = m_text.constData();
    const size_t size = size_t(m_text.size());
    // Returns the first row at or after `from` whose text holds the word, or the row count when
    // there is none, a value the loop below never reaches.
    auto nextRowHolding = [&](quint32 from) -> quint32 {
        if (from >= rows)
            return rows;
        const void* hit = memmem(text + m_starts[from], size - m_starts[from], word.data(), size_t(word.size()));
        if (!hit)
            return rows;
        const quint32 at = quint32(static_cast<const char*>(hit) - text);
        // The first start beyond the hit belongs to the next row. With starts 0, 4, 9, 15 a hit at
        // 5 finds 9 at index 2, so the row is 1; a hit at 4 gives row 1 as well.
        return quint32(std::upper_bound(m_starts.begin() + from, m_starts.end(), at) - m_starts.begin()) - 1;
    };
    std::vector<quint32> result;
    quint32 nextHit = nextRowHolding(0);
    for (quint32 row = 0; row < rows; ++row) {
        // The text search moves on once its hit row is reached, so a row enters the result once
        // however often it holds the word, and the result stays in list order.
        if (row == nextHit) {
            result.push_back(row);
            nextHit = nextRowHolding(row + 1);
        } else if (folderHolds[m_folderSlots[row]] || labelHolds[m_labelSlots[row]]) {
            result.push_back(row);
        }
    }
    return result;
}

} // namespace vorlen
