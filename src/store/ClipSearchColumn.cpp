#include "store/ClipSearchColumn.h"

#include "model/ClipItem.h"
#include "store/ClipSearchIndex.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vorlen {

namespace {

// Not a letter, mark or number, so never part of a query word.
constexpr char separator = '\n';
constexpr qsizetype expectedTextSize = 128;

} // namespace

QByteArray ClipSearchColumn::foldedText(const ClipItem& clip)
{
    // A clip whose titles are still in its row gives them back once folded:
    // the folded text is what searches read.
    const bool sealedInRow = clip.hasSealedValuesPending();
    QByteArray text = ClipSearchIndex::foldedClipText(clip).toUtf8();
    if (sealedInRow)
        clip.letGoOfSealedFields();
    return text;
}

void ClipSearchColumn::startLayout(const ClipItemList& clips, quint64 clipsGeneration)
{
    // What is laid out so far, complete or not, is what the new layout copies.
    EarlierRows earlier;
    earlier.text = std::exchange(m_text, QByteArray());
    earlier.starts = std::exchange(m_starts, {});
    const std::vector<quint64> revisions = std::exchange(m_revisions, {});
    earlier.rowOfRevision.reserve(qsizetype(revisions.size()));
    for (size_t row = 0; row < revisions.size(); ++row)
        earlier.rowOfRevision.insert(revisions[row], quint32(row));
    m_earlier = std::move(earlier);

    // Room for texts of a usual length up front (or the last size): growing
    // the buffer later copies it whole, inside one keystroke.
    m_text.reserve(std::max(m_earlier.text.size(), clips.size() * expectedTextSize));
    m_starts.reserve(size_t(clips.size()) + 1);
    m_starts.assign(1, 0);
    m_revisions.reserve(size_t(clips.size()));
    m_folderSlots.clear();
    m_folderSlots.reserve(size_t(clips.size()));
    m_folderIDs.clear();
    m_slotOfFolder.clear();
    m_clipsGeneration = clipsGeneration;
    m_latestRevision = ClipItem::latestRevision();
    m_listSize = clips.size();
    m_complete = false;
    m_laying = true;
}

bool ClipSearchColumn::layOut(const ClipItemList& clips, quint64 clipsGeneration, qsizetype limit)
{
    // A clip changed or the list moved since the part before: that part may
    // hold rows of clips no longer there, so the layout starts over,
    // copying what it can.
    if (!m_laying || m_clipsGeneration != clipsGeneration || m_latestRevision != ClipItem::latestRevision()
        || m_listSize != clips.size())
        startLayout(clips, clipsGeneration);
    const qsizetype end = rowCount() + std::min(limit, clips.size() - rowCount());
    for (qsizetype row = rowCount(); row < end; ++row) {
        const ClipItem& clip = *clips[row];
        const auto earlier = m_earlier.rowOfRevision.constFind(clip.revision());
        if (earlier != m_earlier.rowOfRevision.cend()) {
            // Without its separator, which is appended below.
            const quint32 start = m_earlier.starts[*earlier];
            m_text.append(m_earlier.text.constData() + start, qsizetype(m_earlier.starts[*earlier + 1] - 1 - start));
        } else {
            m_text.append(foldedText(clip));
            ++m_foldCount;
        }
        m_text.append(separator);
        m_starts.push_back(quint32(m_text.size()));
        m_revisions.push_back(clip.revision());
        // Neighbours mostly share their folder.
        const QString& folderID = clip.categoryRaw();
        if (!m_folderSlots.empty() && m_folderIDs.at(m_folderSlots.back()) == folderID) {
            m_folderSlots.push_back(m_folderSlots.back());
            continue;
        }
        auto slot = m_slotOfFolder.constFind(folderID);
        if (slot == m_slotOfFolder.cend()) {
            slot = m_slotOfFolder.insert(folderID, quint32(m_folderIDs.size()));
            m_folderIDs.append(folderID);
        }
        m_folderSlots.push_back(*slot);
    }
    if (rowCount() == clips.size()) {
        m_complete = true;
        m_laying = false;
        m_earlier = {};
    }
    return m_complete;
}

std::vector<quint32> ClipSearchColumn::rowsHolding(QByteArrayView word, const std::vector<quint32>& rows,
    const std::vector<bool>& folderHolds) const
{
    std::vector<quint32> result;
    result.reserve(rows.size());
    const char* text = m_text.constData();
    for (const quint32 row : rows) {
        if (folderHolds[m_folderSlots[row]]) {
            result.push_back(row);
            continue;
        }
        const quint32 start = m_starts[row];
        if (memmem(text + start, m_starts[row + 1] - 1 - start, word.data(), size_t(word.size())))
            result.push_back(row);
    }
    return result;
}

std::vector<quint32> ClipSearchColumn::rowsHolding(QByteArrayView word, const std::vector<bool>& folderHolds) const
{
    // One pass of the substring search over the whole buffer: a hit names its
    // row, and the search goes on from the next row.
    const quint32 rows = quint32(rowCount());
    const char* text = m_text.constData();
    const size_t size = size_t(m_text.size());
    auto nextRowHolding = [&](quint32 from) -> quint32 {
        if (from >= rows)
            return rows;
        const void* hit = memmem(text + m_starts[from], size - m_starts[from], word.data(), size_t(word.size()));
        if (!hit)
            return rows;
        const quint32 at = quint32(static_cast<const char*>(hit) - text);
        return quint32(std::upper_bound(m_starts.begin() + from, m_starts.end(), at) - m_starts.begin()) - 1;
    };
    std::vector<quint32> result;
    quint32 nextHit = nextRowHolding(0);
    for (quint32 row = 0; row < rows; ++row) {
        if (row == nextHit) {
            result.push_back(row);
            nextHit = nextRowHolding(row + 1);
        } else if (folderHolds[m_folderSlots[row]]) {
            result.push_back(row);
        }
    }
    return result;
}

} // namespace vorlen
