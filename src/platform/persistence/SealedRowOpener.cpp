#include "platform/persistence/SealedRowOpener.h"

#include "platform/persistence/RowSealing.h"

#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <system_error>

namespace vorlen {

ModelContext::SealedRowOpener::SealedRowOpener(const SealedLayout& layout, const RowSealing* sealing, QByteArray boxContext)
    : m_layout(layout)
    , m_sealing(sealing)
    , m_boxContext(std::move(boxContext))
{
}

ModelContext::SealedRowOpener::~SealedRowOpener()
{
    {
        const std::lock_guard lock(m_mutex);
        m_waiting.clear();
    }
    stopHelpers();
}

void ModelContext::SealedRowOpener::add(PersistentModel& record, QByteArrayView box, const std::optional<QByteArray>& row)
{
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

void ModelContext::SealedRowOpener::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    std::vector<QString> lastTexts(m_layout.sealed.size());
    std::unique_lock lock(m_mutex);
    if (!m_parts.empty())
        m_waiting.push_back(&m_parts.back());
    openWaitingParts(lock, lastTexts);
    lock.unlock();
    stopHelpers();
}

QByteArrayView ModelContext::SealedRowOpener::BoxCopies::add(QByteArrayView box)
{
    if (box.isEmpty())
        return {};
    if (box.size() > m_free) {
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

void ModelContext::SealedRowOpener::handOver(Part& part)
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

void ModelContext::SealedRowOpener::help()
{
    // Decoded sealed texts repeat as much as plain ones (source applications).
    std::vector<QString> lastTexts(m_layout.sealed.size());
    std::unique_lock lock(m_mutex);
    for (;;) {
        openWaitingParts(lock, lastTexts);
        if (m_done)
            return;
        ++m_idleHelpers;
        m_handedOver.wait(lock);
        --m_idleHelpers;
    }
}

void ModelContext::SealedRowOpener::openWaitingParts(std::unique_lock<std::mutex>& lock, std::vector<QString>& lastTexts)
{
    while (!m_waiting.empty()) {
        Part* part = m_waiting.front();
        m_waiting.pop_front();
        lock.unlock();
        open(*part, lastTexts);
        lock.lock();
    }
}

void ModelContext::SealedRowOpener::stopHelpers()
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

void ModelContext::SealedRowOpener::open(Part& part, std::vector<QString>& lastTexts) const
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
        if (!values || values->size() != qsizetype(m_layout.sealed.size()))
            continue;
        row.opened = true;
        row.toRebind = row.row && sealedvalue::isBoundToTableOnly(row.box);
        for (size_t position = 0; position < m_layout.sealed.size(); ++position) {
            SqlValue& value = (*values)[qsizetype(position)];
            if (QString* text = std::get_if<QString>(&value)) {
                if (*text == lastTexts[position])
                    *text = lastTexts[position];
                else
                    lastTexts[position] = *text;
            }
            m_layout.sealed[position].first->set(*row.record, value);
        }
    }
}

void ModelContext::readClearSealedValues(const SealedLayout& layout, const SqliteStatement& select, PersistentModel& record,
    SealedRowOpener& opener)
{
    std::optional<QByteArrayView> box;
    bool inTheClear = false;
    if (record.persistentType().opensBoxOnUse) {
        // The read gave the box's type only (see quotedEagerColumns).
        const std::optional<QByteArrayView> type = select.columnText(layout.box);
        if (type && *type == QByteArrayView("blob")) {
            record.m_sealedPending = true;
            return;
        }
        // Any other value is no box: it does not open, and is kept as the row holds it.
        inTheClear = type && *type == QByteArrayView("null");
    } else {
        // Read in place: a launch lays every row's box aside.
        box = select.columnBlob(layout.box);
        inTheClear = !box && std::holds_alternative<std::monostate>(select.column(layout.box));
    }
    if (inTheClear) {
        // Written in the clear (before sealing, or without it).
        for (const auto& [column, index] : layout.sealed)
            column->set(record, select.column(index));
        return;
    }
    // The row's own columns were read before its box: the binding is theirs.
    opener.add(record, box.value_or(QByteArrayView()), record.persistentType().rowBinding(record));
}

Expected<void> ModelContext::openPendingBoxes(const RecordType& type, std::optional<qint64> onlyRow)
{
    const SealedLayout layout(type);
    TypeState& state = m_types[&type];
    if (layout.box < 0)
        return {};
    SqliteStatement* select = VORLEN_TRY(statement(QStringLiteral("SELECT pk, %1 FROM %2 %3")
            .arg(quotedIdentifier(layout.boxColumn->name), quotedIdentifier(type.tableName),
                onlyRow ? QStringLiteral("WHERE pk = ?") : QStringLiteral("ORDER BY pk"))));
    if (onlyRow)
        VORLEN_TRY(select->bind(1, *onlyRow));
    // Many boxes are opened on helper threads as a launch would; one alone
    // starts no thread.
    SealedRowOpener opener(layout, m_container->sealing(), type.tableName.toUtf8());
    for (;;) {
        const Expected<bool> row = select->step();
        if (!row) {
            select->reset();
            opener.finish();
            return std::unexpected(row.error());
        }
        if (!*row)
            break;
        const std::shared_ptr<PersistentModel>* found = state.objects.find(sqlvalue::toInteger(select->column(0)));
        if (!found || !(*found)->m_sealedPending)
            continue;
        PersistentModel& record = **found;
        opener.add(record, select->columnBlob(1).value_or(QByteArrayView()), type.rowBinding(record));
    }
    select->reset();
    opener.finish();
    for (const SealedRow& row : opener.rows()) {
        ++m_pendingBoxesOpened;
        row.record->m_sealedPending = false;
        if (row.toRebind)
            sealAgainToRow(*row.record);
    }
    return keepUnopenedSealedValues(type, layout, opener);
}

void ModelContext::sealAgainToRow(PersistentModel& record)
{
    // Its byte fields were sealed as its box was: each is read now (while
    // it still opens as it stands) and written back with the box.
    for (const RecordColumn& column : record.persistentType().columns) {
        if (!column.isLazy() || !column.sealed)
            continue;
        if (Expected<std::optional<QByteArray>> bytes = record.storedBytes(column.lazySlot))
            record.setStoredBytes(column.lazySlot, *bytes);
    }
    recordDidChange(record);
}

Expected<void> ModelContext::keepUnopenedSealedValues(const RecordType& type, const SealedLayout& layout,
    const SealedRowOpener& opener)
{
    SqliteStatement* select = nullptr;
    for (const SealedRow& row : opener.rows()) {
        if (row.opened)
            continue;
        if (!select) {
            QStringList names;
            for (const auto& [column, index] : layout.sealed)
                names.append(quotedIdentifier(column->name));
            names.append(quotedIdentifier(layout.boxColumn->name));
            select = VORLEN_TRY(statement(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                    .arg(names.join(QStringLiteral(", ")), quotedIdentifier(type.tableName))));
        }
        select->reset();
        VORLEN_TRY(select->bind(1, row.record->m_rowID));
        const Expected<bool> found = select->step();
        if (!found) {
            select->reset();
            return std::unexpected(found.error());
        }
        auto kept = std::make_unique<QList<SqlValue>>();
        for (int index = 0; index <= int(layout.sealed.size()); ++index)
            kept->append(*found ? select->column(index) : SqlValue());
        row.record->m_unopenedSealed = std::move(kept);
    }
    if (select)
        select->reset();
    return {};
}

} // namespace vorlen
