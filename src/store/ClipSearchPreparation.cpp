/*
 * Turns the sealed boxes copied during a launch's read into folded search texts, block by block,
 * away from the reading thread. The calls run in order: add() for each row, finish(), start(),
 * then takeRows(). The started thread and a helping search claim blocks through one atomic counter
 * and work without a lock; the mutex guards the count of done blocks, by which finished rows pass
 * to the taker. The list of blocks must not grow once preparing begins.
 */
#include "store/ClipSearchPreparation.h"

#include "model/ClipItem.h"
#include "store/ClipSearchColumn.h"
#include "store/ClipSearchIndex.h"

#include <algorithm>
#include <system_error>

namespace vorlen {

namespace {

std::function<void()>& beforePreparing()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

ClipSearchPreparation::ClipSearchPreparation(std::shared_ptr<const ModelContext::BoxReader> reader, std::function<void()> ready)
    : m_reader(std::move(reader))
    , m_ready(std::move(ready))
{
}

ClipSearchPreparation::~ClipSearchPreparation()
{
    // The thread looks at this flag between blocks, so the join waits for the block in hand. The
    // ready callback must not destroy this object, as the thread would then join itself.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void ClipSearchPreparation::setBeforePreparingForTests(std::function<void()> hook)
{
    // Read on the preparing thread without a lock, so it has to be set before start().
    beforePreparing() = std::move(hook);
}

void ClipSearchPreparation::add(const PersistentModel& record, QByteArrayView box, std::optional<QByteArrayView> binding)
{
    // The cast is unchecked: the reader must hand over clip records here.
    const auto& clip = static_cast<const ClipItem&>(record);
    const size_t size = size_t(box.size()) + size_t(binding ? binding->size() : 0);
    // A row is never split between blocks. With a capacity of 1,048,576 and 1,048,000 bytes used,
    // a row of 1,000 opens a new block; a row larger than a whole block gets one of its own size.
    if (m_blocks.empty() || m_blocks.back()->bytes.size() + size > m_blocks.back()->bytes.capacity()) {
        auto block = std::make_unique<Block>();
        block->bytes.reserve(std::max(blockBytes, size));
        m_blocks.push_back(std::move(block));
    }
    Block& block = *m_blocks.back();
    Entry entry;
    entry.revision = clip.revision();
    entry.kindRaw = InternedText(clip.kindRaw());
    entry.boxStart = quint32(block.bytes.size());
    entry.boxSize = quint32(box.size());
    block.bytes.insert(block.bytes.end(), box.begin(), box.end());
    if (binding) {
        entry.hasBinding = true;
        entry.bindingSize = quint32(binding->size());
        block.bytes.insert(block.bytes.end(), binding->begin(), binding->end());
    }
    block.entries.push_back(entry);
}

void ClipSearchPreparation::finish()
{
    if (m_blocks.empty() || m_helperScratch)
        return;
    // Two scratch clips, since the thread and a helping search may open boxes at the same moment.
    m_threadScratch = std::make_shared<ClipItem>(StoredRowTag {});
    m_helperScratch = std::make_shared<ClipItem>(StoredRowTag {});
}

void ClipSearchPreparation::start()
{
    if (!m_threadScratch || m_thread.joinable())
        return;
    try {
        m_thread = std::thread([this] {
            if (const std::function<void()>& hook = beforePreparing())
                hook();
            // Stays false if a helping search finishes the last block after this thread's last
            // look; ready is then not called, and that search takes the rows itself.
            bool last = false;
            while (!m_stop && prepareNextBlock(*m_threadScratch)) {
                const std::lock_guard lock(m_mutex);
                last = m_doneBlocks == m_blocks.size();
            }
            if (last && m_ready)
                m_ready();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the first search makes the texts.
    }
}

bool ClipSearchPreparation::prepareNextBlock(ClipItem& scratch)
{
    // Each index goes to one caller, so a block's contents need no lock while its texts are made.
    const size_t index = m_nextBlock.fetch_add(1);
    if (index >= m_blocks.size())
        return false;
    Block& block = *m_blocks[index];
    Rows& made = block.made;
    // Folded texts run to about half their boxes' size.
    made.text.reserve(qsizetype(block.bytes.size() / 2));
    made.starts.reserve(block.entries.size() + 1);
    made.revisions.reserve(block.entries.size());
    const char* bytes = block.bytes.data();
    for (const Entry& entry : block.entries) {
        const QByteArrayView box(bytes + entry.boxStart, entry.boxSize);
        std::optional<QByteArrayView> binding;
        if (entry.hasBinding)
            binding = QByteArrayView(bytes + entry.boxStart + entry.boxSize, entry.bindingSize);
        // Keeps the fields of the row before out of this row's text.
        scratch.clearSealedFields();
        // A box that does not open is left to the search, which reads the
        // clip as the rest of the program does.
        if (!m_reader->open(box, binding, scratch))
            continue;
        made.text.append(ClipSearchIndex::foldedClipText(scratch, entry.kindRaw).toUtf8());
        made.text.append(ClipSearchColumn::separator);
        made.starts.push_back(quint32(made.text.size()));
        made.revisions.push_back(entry.revision);
    }
    block.bytes = {};
    block.entries = {};
    {
        // Counting under the mutex makes the finished rows visible to the taker and keeps a waiter
        // from missing the change between its check and its sleep.
        const std::lock_guard lock(m_mutex);
        ++m_doneBlocks;
    }
    m_blockDone.notify_all();
    return true;
}

std::optional<std::vector<ClipSearchPreparation::Rows>> ClipSearchPreparation::takeRows(bool help)
{
    // Needs finish() to have run: without the helper's scratch clip, blocks nobody prepares would
    // keep the wait below from ending.
    if (help && m_helperScratch) {
        while (prepareNextBlock(*m_helperScratch)) { }
    }
    std::unique_lock lock(m_mutex);
    if (m_taken || m_blocks.empty())
        return std::nullopt;
    if (help) {
        // Only blocks a thread is on are left: the wait is for at most one each.
        m_blockDone.wait(lock, [this] { return m_doneBlocks == m_blocks.size(); });
    } else if (m_doneBlocks < m_blocks.size()) {
        return std::nullopt;
    }
    m_taken = true;
    std::vector<Rows> rows;
    rows.reserve(m_blocks.size());
    for (std::unique_ptr<Block>& block : m_blocks)
        rows.push_back(std::move(block->made));
    return rows;
}

} // namespace vorlen
