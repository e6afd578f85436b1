#pragma once

// How a read of stored rows comes to their sealed values: where they lie
// among the columns a row read gives, and the opener that opens a read's
// boxes on helper threads while the rows after them are read. Private to the
// reader (ModelReader) and to the writes that seal byte fields.

#include "platform/persistence/PersistentModel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <thread>
#include <utility>
#include <vector>

namespace vorlen {

class RowSealing;

// What a byte field's sealed value is bound to besides its row.
inline QByteArray lazySealingContext(const RecordType& type, const RecordColumn& column)
{
    return type.tableName.toUtf8() + '.' + column.name.toUtf8();
}

// Where a type's sealed scalar columns and its box are among the columns a
// row read gives (counted from 1, after the key).
struct SealedLayout {
    std::vector<std::pair<const RecordColumn*, int>> sealed;
    int box = -1;
    const RecordColumn* boxColumn = nullptr;

    explicit SealedLayout(const RecordType& type)
    {
        int index = 1;
        for (const RecordColumn& column : type.columns) {
            if (column.isLazy())
                continue;
            const int columnIndex = index++;
            if (column.sealedBox) {
                box = columnIndex;
                boxColumn = &column;
            }
            else if (column.sealed)
                sealed.emplace_back(&column, columnIndex);
        }
        if (box < 0)
            sealed.clear();
    }
};

// A row whose box waits to be opened.
struct SealedRow {
    PersistentModel* record = nullptr;
    // Its box among the read's copies; empty when the stored value is no box.
    QByteArrayView box;
    // What the box is bound to, among the copies too; unset for a type
    // whose boxes are bound to the table alone.
    std::optional<QByteArrayView> row;
    bool opened = false;
    // Opened, but bound to the table alone: sealed again to its row.
    bool toRebind = false;
};

// Opens the boxes of a read as its rows come. A part is handed over when the
// row after it comes, its records whole: from then on the reading thread touches
// none of them (the map and the list of a read hold pointers) until finish(),
// and the setters only assign to their own record. The reading thread opens
// whatever is left once the rows are read.
class SealedRowOpener {
public:
    // A read's boxes are opened in parts of this many: each full part goes to a
    // helper thread while the rows after it are read, and a read of fewer (a
    // lookup) starts no thread.
    static constexpr size_t sealedRowsPerHelper = 1024;

    SealedRowOpener(const SealedLayout& layout, const RowSealing* sealing, QByteArray boxContext);

    // Without finish() only when an exception leaves the read: the parts no
    // helper took stay unopened.
    ~SealedRowOpener();

    SealedRowOpener(const SealedRowOpener&) = delete;
    SealedRowOpener& operator=(const SealedRowOpener&) = delete;

    void add(PersistentModel& record, QByteArrayView box, const std::optional<QByteArray>& row);

    // Opens every box not opened yet; no helper runs once it returns.
    void finish();

    // Every row laid aside, in the order read.
    auto rows() const { return m_parts | std::views::join; }
    qsizetype rowCount() const
    {
        return m_parts.empty() ? 0 : qsizetype((m_parts.size() - 1) * sealedRowsPerHelper + m_parts.back().size());
    }
    qsizetype boxBytes() const { return m_boxes.bytes(); }

private:
    static constexpr int mostSealingThreads = 4;
    static constexpr qsizetype firstBoxBlock = 4 * 1024;
    static constexpr qsizetype largestBoxBlock = 1024 * 1024;

    using Part = std::vector<SealedRow>;

    // Copies of the boxes in blocks that stay where they are: a helper reads
    // boxes copied earlier while later ones are added, and no box is copied
    // again as the copies grow (each copy lands on pages touched for the
    // first time, which costs more than the copying).
    class BoxCopies {
    public:
        QByteArrayView add(QByteArrayView box);
        qsizetype bytes() const { return m_bytes; }

    private:
        std::vector<std::unique_ptr<char[]>> m_blocks;
        char* m_next = nullptr;
        qsizetype m_free = 0;
        qsizetype m_blockSize = firstBoxBlock / 2;
        qsizetype m_bytes = 0;
    };

    void handOver(Part& part);
    void help();
    // Takes the waiting parts one by one, opening each with the lock let go.
    void openWaitingParts(std::unique_lock<std::mutex>& lock, std::vector<QString>& lastTexts);
    void stopHelpers();
    void open(Part& part, std::vector<QString>& lastTexts) const;

    const SealedLayout& m_layout;
    const RowSealing* m_sealing;
    const QByteArray m_boxContext;
    BoxCopies m_boxes;
    // A deque keeps its parts where they are as more are added: the helpers
    // hold them by address.
    std::deque<Part> m_parts;
    bool m_finished = false;
    qsizetype m_mostHelpers = -1;
    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_handedOver;
    // Guarded by m_mutex: the parts handed over that no thread took yet.
    std::deque<Part*> m_waiting;
    int m_idleHelpers = 0;
    bool m_done = false;
};

} // namespace vorlen
