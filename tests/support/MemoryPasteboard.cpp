/*
 * Plays both sides of a clipboard. clearContents() and writeItem() are the program's own changes
 * and emit changedByThisProgram, while setContent() and answerLate() act for another owner and
 * emit contentChanged. In each case the count and the items are updated before the signal, so a
 * directly connected slot already sees the new state.
 */
#include "support/MemoryPasteboard.h"

namespace vorlen::test {

MemoryPasteboardItem::MemoryPasteboardItem(const std::vector<PasteboardEntry>& entries)
{
    for (const auto& [type, bytes] : entries)
        m_entries.emplace_back(type, bytes);
}

QStringList MemoryPasteboardItem::types() const
{
    QStringList types;
    for (const auto& entry : m_entries)
        types.append(entry.first);
    return types;
}

std::optional<QByteArray> MemoryPasteboardItem::data(const QString& type)
{
    m_readLog.append(type);
    // Drops the verdict of an earlier read, so exceededReadLimit() speaks of the latest one.
    m_overLimit.removeAll(type);
    for (const auto& entry : m_entries) {
        if (entry.first != type)
            continue;
        // Content of exactly the limit still passes. A refused type has no bytes and is not marked
        // as over the limit.
        if (entry.second && entry.second->size() > m_maximumReadBytes) {
            m_overLimit.append(type);
            return std::nullopt;
        }
        return entry.second;
    }
    return std::nullopt;
}

void MemoryPasteboardItem::addEntry(const QString& type, std::optional<QByteArray> bytes)
{
    m_entries.emplace_back(type, std::move(bytes));
}

std::vector<std::shared_ptr<PasteboardItem>> MemoryPasteboard::items()
{
    // The limit reaches the items only here; one changed later applies from the next items() call.
    for (const auto& item : m_items)
        item->setMaximumReadBytes(m_maximumReadBytes);
    return { m_items.begin(), m_items.end() };
}

void MemoryPasteboard::clearContents()
{
    m_items.clear();
    ++m_changeCount;
    ++m_clearCount;
    emit changedByThisProgram();
}

bool MemoryPasteboard::writeItem(const std::vector<PasteboardEntry>& entries)
{
    if (m_writeFails)
        return false;
    m_items = { std::make_shared<MemoryPasteboardItem>(entries) };
    m_lastWritten = entries;
    ++m_changeCount;
    ++m_writeCount;
    emit changedByThisProgram();
    return true;
}

void MemoryPasteboard::setContent(std::vector<std::shared_ptr<MemoryPasteboardItem>> items)
{
    m_items = std::move(items);
    ++m_changeCount;
    emit contentChanged();
}

void MemoryPasteboard::answerLate()
{
    m_lastReadTimedOut = false;
    // Only this count is a late answer: if it goes from 4 to 5, the next setContent() makes it 6
    // and changeIsLateAnswer() turns false.
    m_lateAnswerChange = ++m_changeCount;
    emit contentChanged();
}

std::shared_ptr<MemoryPasteboardItem> MemoryPasteboard::setContent(const std::vector<PasteboardEntry>& entries)
{
    auto item = std::make_shared<MemoryPasteboardItem>(entries);
    setContent(std::vector<std::shared_ptr<MemoryPasteboardItem>> { item });
    return item;
}

} // namespace vorlen::test
