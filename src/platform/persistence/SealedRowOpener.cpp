/*
 * Unseals the boxes of a read's rows on up to three helper threads while the reading thread goes
 * on fetching rows. add() copies each box and gathers rows into parts; full parts go into
 * m_waiting, from which helpers and, in finish(), the reading thread take one at a time. m_mutex
 * guards the queue, the idle count and the done flag, while a part's rows belong to whichever
 * thread took it. finish() has to follow the last add() and come before the rows' results are
 * used.
 */
#include "platform/persistence/SealedRowOpener.h"

#include "platform/persistence/RowSealing.h"

#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <system_error>

namespace vorlen {

SealedRowOpener::SealedRowOpener(const SealedLayout& layout, const RowSealing* sealing, QByteArray boxContext)
    : m_layout(layout)
    , m_sealing(sealing)
    , m_boxContext(std::move(boxContext))
{
}

SealedRowOpener::~SealedRowOpener()
{
    {
        const std::lock_guard lock(m_mutex);
        // Dropping the queue first lets each helper stop after the part it has in hand; after
        // finish() there is nothing left to drop.
        m_waiting.clear();
    }
    stopHelpers();
}

void SealedRowOpener::add(PersistentModel& record, QByteArrayView box, const std::optional<QByteArray>& row)
{
    // A part that has just become full stays here until another row comes: 1024 rows start no
    // helper, and row 1025 hands over the first part.
    if (m_parts.empty() || m_parts.back().size() == sealedRowsPerHelper) {
        if (!m_parts.empty())
            handOver(m_parts.back());
        m_parts.emplace_back().reserve(sealedRowsPerHelper);
    }
    SealedRow sealedRow { &record, m_boxes.add(box) };
    if (row)
        sealedRow.row = m_boxes.add(*row);
    m_parts.back().push_back(sealedRow);
}

void SealedRowOpener::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    std::vector<QString> lastTexts(m_layout.sealed.size());
    std::unique_lock lock(m_mutex);
    if (!m_parts.empty())
        m_waiting.push_back(&m_parts.back());
    // This returns once the queue is empty, though helpers may still be opening their last parts;
    // the joins in stopHelpers() make every row final.
    openWaitingParts(lock, lastTexts);
    lock.unlock();
    stopHelpers();
}

QByteArrayView SealedRowOpener::BoxCopies::add(QByteArrayView box)
{
    if (box.isEmpty())
        return {};
    if (box.size() > m_free) {
        // The first block is 4 KiB, then 8 KiB, up to 1 MiB. A first box of 5000 bytes gets a
        // block of just that size, and the next block is 8 KiB.
        m_blockSize = std::min(m_blockSize * 2, largestBoxBlock);
        const qsizetype size = std::max(m_blockSize, box.size());
        m_next = m_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(size_t(size))).get();
        m_free = size;
    }
    char* copy = m_next;
    std::memcpy(copy, box.data(), size_t(box.size()));
    m_next += box.size();
    m_free -= box.size();
    m_bytes += box.size();
    return QByteArrayView(copy, box.size());
}

void SealedRowOpener::handOver(Part& part)
{
    bool helperIdle = false;
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(&part);
        helperIdle = m_idleHelpers > 0;
    }
    m_handedOver.notify_one();
    if (helperIdle)
        return;
    // One thread is left for the reader: eight cores give min(8, 4) - 1 = 3 helpers, one core
    // gives none and finish() opens everything.
    if (m_mostHelpers < 0)
        m_mostHelpers = std::min(QThread::idealThreadCount(), mostSealingThreads) - 1;
    if (qsizetype(m_helpers.size()) >= m_mostHelpers)
        return;
    try {
        m_helpers.emplace_back([this] { help(); });
    } catch (const std::system_error&) {
        // No thread to be had: the parts wait for the reading thread.
        m_mostHelpers = qsizetype(m_helpers.size());
    }
}

void SealedRowOpener::help()
{
    // Decoded sealed texts repeat as much as plain ones (source applications).
    std::vector<QString> lastTexts(m_layout.sealed.size());
    std::unique_lock lock(m_mutex);
    for (;;) {
        openWaitingParts(lock, lastTexts);
        // Checked only once the queue is empty, so parts queued before stopHelpers() are still
        // opened.
        if (m_done)
            return;
        ++m_idleHelpers;
        // The lock is held from the empty-queue check to this wait, so no notification is lost; a
        // spurious wake-up just goes round again.
        m_handedOver.wait(lock);
        --m_idleHelpers;
    }
}

void SealedRowOpener::openWaitingParts(std::unique_lock<std::mutex>& lock, std::vector<QString>& lastTexts)
{
    while (!m_waiting.empty()) {
        Part* part = m_waiting.front();
        m_waiting.pop_front();
        lock.unlock();
        open(*part, lastTexts);
        lock.lock();
    }
}

void SealedRowOpener::stopHelpers()
{
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_handedOver.notify_all();
    for (std::thread& helper : m_helpers)
        helper.join();
    m_helpers.clear();
}

void SealedRowOpener::open(Part& part, std::vector<QString>& lastTexts) const
{
    for (SealedRow& row : part) {
        std::optional<QList<SqlValue>> values;
        if (m_sealing) {
            if (const std::optional<QByteArray> plaintext = sealedvalue::opened(*m_sealing, row.box, m_boxContext, row.row))
                values = sealedvalue::decodeValues(*plaintext, qsizetype(m_layout.sealed.size()));
        }
        // A box sealed before the type's last sealed columns were added
        // holds none of them: they read as NULL, as a new column does.
        if (values && values->size() < qsizetype(m_layout.sealed.size()) && !values->isEmpty())
            values->resize(qsizetype(m_layout.sealed.size()));
        // With five sealed columns, three decoded values have been padded to five by now; a failed
        // opening or an empty list leaves the record untouched and `opened` false.
        if (!values || values->size() != qsizetype(m_layout.sealed.size()))
            continue;
        row.opened = true;
        row.toRebind = row.row && sealedvalue::isBoundToTableOnly(row.box);
        for (size_t position = 0; position < m_layout.sealed.size(); ++position) {
            SqlValue& value = (*values)[qsizetype(position)];
            if (QString* text = std::get_if<QString>(&value)) {
                // Assigning the equal text makes both strings share one buffer, so a repeated
                // value is held once in memory.
                if (*text == lastTexts[position])
                    *text = lastTexts[position];
                else
                    lastTexts[position] = *text;
            }
            m_layout.sealed[position].first->set(*row.record, value);
        }
    }
}

} // namespace vorlen
