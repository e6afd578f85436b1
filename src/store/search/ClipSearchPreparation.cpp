/*
 * Folds the search texts of clips from copied boxes on up to two worker threads and gathers them
 * into one search column. The main thread fills a block with add, passes it on with handOver and
 * closes the series with finish; run claims the blocks in turn, prepare makes their texts and
 * columnOfBlocks joins the results. The queue, its counters and the finished column are shared
 * through m_mutex, and m_changed wakes the workers. If no worker exists by finish, the calling
 * thread does the same work itself.
 */
#include "store/search/ClipSearchPreparation.h"

#include "model/ClipItem.h"
#include "store/search/ClipSearchIndex.h"

#include <QHash>
#include <QThread>

#include <algorithm>

#include <system_error>

namespace vorlen {

namespace {

// One hook serves every preparation in the process. run reads it without a lock, so it has to be
// set before the first handOver starts a thread.
std::function<void()>& beforePreparing()
{
    static std::function<void()> hook;
    return hook;
}

// About the boxes of the part of the history one walk copies.
constexpr size_t expectedBlockBytes = 1024 * 1024;

} // namespace

ClipSearchPreparation::ClipSearchPreparation(std::shared_ptr<const ModelContext::BoxReader> reader, std::function<void()> ready)
    : m_reader(std::move(reader))
    , m_ready(std::move(ready))
    , m_helperScratch(std::make_shared<ClipItem>(StoredRowTag {}))
{
    // Each box opened overwrites the scratch it is opened into, so every possible thread gets one
    // of its own.
    for (size_t thread = 0; thread < mostThreads; ++thread)
        m_threadScratches.push_back(std::make_shared<ClipItem>(StoredRowTag {}));
}

ClipSearchPreparation::~ClipSearchPreparation()
{
    {
        // The flag is set under the mutex although it is atomic: a worker that has just found its
        // wait condition false could otherwise miss the notification and sleep on, and the join
        // below would never return.
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void ClipSearchPreparation::setBeforePreparingForTests(std::function<void()> hook)
{
    beforePreparing() = std::move(hook);
}

void ClipSearchPreparation::add(const ClipItem& clip, QByteArrayView box, std::optional<QByteArrayView> binding)
{
    if (!m_filling) {
        m_filling = std::make_unique<Block>();
        m_filling->bytes.reserve(expectedBlockBytes);
    }
    Block& block = *m_filling;
    Entry entry;
    entry.revision = clip.revision();
    entry.kindRaw = clip.kindRaw();
    // Offsets are kept instead of pointers because the vector may move its bytes when it outgrows
    // the reserve. A binding directly follows its box, so its start is not stored: a 100-byte box
    // at 0 with a 32-byte binding puts the next box at 132.
    entry.boxStart = quint32(block.bytes.size());
    entry.boxSize = quint32(box.size());
    block.bytes.insert(block.bytes.end(), box.begin(), box.end());
    if (binding) {
        // The flag keeps an empty binding apart from an absent one.
        entry.hasBinding = true;
        entry.bindingSize = quint32(binding->size());
        block.bytes.insert(block.bytes.end(), binding->begin(), binding->end());
    }
    block.entries.push_back(entry);
}

void ClipSearchPreparation::handOver()
{
    if (!m_filling)
        return;
    {
        const std::lock_guard lock(m_mutex);
        // The move leaves m_filling null, so the next add opens a fresh block and a second
        // handOver in a row does nothing.
        m_blocks.push_back(std::move(m_filling));
    }
    m_changed.notify_all();
    // One call starts at most one thread, so a second worker comes with the second block at the
    // earliest. An ideal count of 1 gives one worker, 8 gives two.
    const size_t wanted = std::min<size_t>(mostThreads, size_t(std::max(1, QThread::idealThreadCount())));
    if (m_threads.size() >= wanted)
        return;
    try {
        ClipItem* scratch = m_threadScratches[m_threads.size()].get();
        m_threads.emplace_back([this, scratch] { run(*scratch); });
    } catch (const std::system_error&) {
        // No thread to be had: the first search makes the texts.
    }
}

void ClipSearchPreparation::finish(std::optional<ListState> list)
{
    handOver();
    m_finished = true;
    {
        // The end and the list are published under one lock: a worker that sees no more blocks
        // coming also finds the list to lay out for.
        const std::lock_guard lock(m_mutex);
        m_moreToCome = false;
        m_list = std::move(list);
    }
    m_changed.notify_all();
    if (!m_threads.empty())
        return;
    // No box came, or no thread was to be had: made here.
    while (prepareNextBlock(*m_helperScratch)) { }
    ClipSearchColumn column = columnOfBlocks(takeListState());
    {
        const std::lock_guard lock(m_mutex);
        m_column = std::move(column);
    }
    // On this path the callback runs on the caller's thread, before finish returns.
    if (m_ready)
        m_ready();
}

void ClipSearchPreparation::run(ClipItem& scratch)
{
    if (const std::function<void()>& hook = beforePreparing())
        hook();
    std::optional<ListState> list;
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(m_mutex);
            // Blocks still queued are worked off even after the end is announced, because a worker
            // only leaves the loop once none is left to claim.
            m_changed.wait(lock, [this] { return m_stop || m_nextBlock < m_blocks.size() || !m_moreToCome; });
            if (m_stop || m_taken)
                return;
            if (m_nextBlock >= m_blocks.size()) {
                // Every block is taken and none comes: laid out and told by
                // the thread that made the last.
                if (m_doneBlocks != m_blocks.size() || m_layingOut || m_column)
                    return;
                // With three blocks, a worker that finds all three claimed but only two done
                // leaves; the one still folding returns to find three done and lays out. The flag
                // stops a second worker that also sees three from starting another layout.
                m_layingOut = true;
                list = std::exchange(m_list, std::nullopt);
                break;
            }
            // The pointer outlives the lock even if m_blocks grows: the vector holds unique_ptrs,
            // so growth moves the pointers and not the blocks.
            block = m_blocks[m_nextBlock++].get();
        }
        prepare(*block, scratch);
        {
            const std::lock_guard lock(m_mutex);
            ++m_doneBlocks;
        }
        m_changed.notify_all();
    }
    ClipSearchColumn column = columnOfBlocks(std::move(list));
    {
        const std::lock_guard lock(m_mutex);
        m_column = std::move(column);
        m_layingOut = false;
    }
    m_changed.notify_all();
    if (m_ready)
        m_ready();
}

std::optional<ClipSearchPreparation::ListState> ClipSearchPreparation::takeListState()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_list, std::nullopt);
}

ClipSearchColumn ClipSearchPreparation::columnOfBlocks(std::optional<ListState> list)
{
    // The list's state goes with the layout it was for: a row of it for
    // every clip, which would otherwise stay as long as the preparation.
    std::vector<Rows> rows;
    // Every block must be done by now, since the texts are moved out of it.
    rows.reserve(m_blocks.size());
    for (std::unique_ptr<Block>& block : m_blocks)
        rows.push_back(std::move(block->made));
    m_blocks.clear();
    ClipSearchColumn column;
    column.adoptEarlierRows(std::move(rows));
    if (list)
        column.layOutFrom(list->rows, list->folded, list->clipsGeneration, list->latestRevision);
    return column;
}

bool ClipSearchPreparation::prepareNextBlock(ClipItem& scratch)
{
    Block* block = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (m_nextBlock >= m_blocks.size())
            return false;
        block = m_blocks[m_nextBlock++].get();
    }
    prepare(*block, scratch);
    {
        const std::lock_guard lock(m_mutex);
        ++m_doneBlocks;
    }
    m_changed.notify_all();
    return true;
}

void ClipSearchPreparation::prepare(Block& block, ClipItem& scratch) const
{
    Rows& made = block.made;
    // Folded texts run to about half their boxes' size.
    made.text.reserve(qsizetype(block.bytes.size() / 2));
    made.starts.reserve(block.entries.size() + 1);
    made.revisions.reserve(block.entries.size());
    made.labelSlots.reserve(block.entries.size());
    QHash<QString, quint32> slotOfLabel;
    const char* bytes = block.bytes.data();
    for (const Entry& entry : block.entries) {
        if (m_stop)
            break;
        const QByteArrayView box(bytes + entry.boxStart, entry.boxSize);
        std::optional<QByteArrayView> binding;
        if (entry.hasBinding)
            binding = QByteArrayView(bytes + entry.boxStart + entry.boxSize, entry.bindingSize);
        // The scratch still holds the previous clip's values, which must not show through in this
        // one.
        scratch.clearSealedFields();
        // A box that does not open is left to the search, which reads the
        // clip as the rest of the program does.
        if (!m_reader->open(box, binding, scratch))
            continue;
        // Only a box that opened gets this far, and it adds one entry each to starts, revisions
        // and labelSlots. A skipped box adds to none, so the three stay in step.
        made.text.append(ClipSearchIndex::foldedOwnText(scratch).toUtf8());
        made.text.append(ClipSearchColumn::separator);
        made.starts.push_back(quint32(made.text.size()));
        made.revisions.push_back(entry.revision);
        ClipSearchColumn::Label label { { scratch.sourceName(), scratch.sourceBundleIdentifier() }, entry.kindRaw };
        // Equal labels are stored once per block and clips refer to them by slot: clips of one
        // kind from sources A, B and A get the slots 0, 1 and 0, with two labels kept.
        const QString key = label.key();
        auto slot = slotOfLabel.constFind(key);
        if (slot == slotOfLabel.cend()) {
            slot = slotOfLabel.insert(key, quint32(made.labels.size()));
            made.labels.append(std::move(label));
        }
        made.labelSlots.push_back(*slot);
    }
    block.bytes = {};
    block.entries = {};
}

std::optional<ClipSearchColumn> ClipSearchPreparation::take()
{
    if (m_taken || !m_finished)
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    // Only the thread's word is waited for, never its work.
    if (!m_column)
        return std::nullopt;
    // Set under the lock because run reads it there.
    m_taken = true;
    return std::exchange(m_column, std::nullopt);
}

} // namespace vorlen
