#pragma once

#include "platform/persistence/ModelContext.h"
#include "store/search/ClipSearchColumn.h"

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vorlen {

class ClipItem;

// The folded search texts and labels of the clips whose boxes a launch left
// in the file, made on a thread of their own from copies of the boxes, so
// that the first search after a launch finds them made and the main thread
// only copies boxes, a part of the history at a time. Each text is named by
// the revision of the clip it was made from: a clip changed since is folded
// again by the search itself.
//
// The boxes wait in blocks, one for each part the main thread walked, each
// let go once its texts are made. Nothing waits for the threads: what they
// made is taken once they say it is all made.
class ClipSearchPreparation final {
public:
    using Rows = ClipSearchColumn::Rows;

    // `ready` is called on the preparing thread once every block is done
    // after finish().
    ClipSearchPreparation(std::shared_ptr<const ModelContext::BoxReader> reader, std::function<void()> ready);
    // Stops the thread after the block it is on.
    ~ClipSearchPreparation();
    ClipSearchPreparation(const ClipSearchPreparation&) = delete;
    ClipSearchPreparation& operator=(const ClipSearchPreparation&) = delete;

    // On the main thread: one clip's box, into the block being filled.
    void add(const ClipItem& clip, QByteArrayView box, std::optional<QByteArrayView> binding);
    // On the main thread: the block being filled goes to the thread, which
    // starts with the first.
    void handOver();
    // On the main thread: no more boxes come. With the list as it stands
    // then, the thread lays the column out for it once the texts are made,
    // so that the main thread need not copy them into list order.
    struct ListState {
        std::vector<ClipSearchColumn::ListRow> rows;
        std::vector<ClipSearchColumn::FoldedRow> folded;
        quint64 clipsGeneration = 0;
        quint64 latestRevision = 0;
    };
    void finish(std::optional<ListState> list = std::nullopt);
    bool finished() const { return m_finished; }

    // What the preparation made, once all is made after finish(), taken
    // once; nothing before: the column laid out for the list it was given
    // (with the rows it adopted, when that failed).
    std::optional<ClipSearchColumn> take();
    bool taken() const { return m_taken; }

    // For tests: run on the preparing thread before it takes its first block.
    static void setBeforePreparingForTests(std::function<void()> hook);

private:
    // One row laid aside: where its box and binding lie in their block.
    struct Entry {
        quint64 revision = 0;
        QString kindRaw;
        quint32 boxStart = 0;
        quint32 boxSize = 0;
        quint32 bindingSize = 0;
        bool hasBinding = false;
    };
    struct Block {
        std::vector<char> bytes;
        std::vector<Entry> entries;
        Rows made;
    };

    void run(ClipItem& scratch);
    // Every block's texts into a column, laid out for the list when given.
    ClipSearchColumn columnOfBlocks(std::optional<ListState> list);
    std::optional<ListState> takeListState();
    // Takes the next block handed over that no thread took and makes its
    // texts; false when none waits.
    bool prepareNextBlock(ClipItem& scratch);
    void prepare(Block& block, ClipItem& scratch) const;

    std::shared_ptr<const ModelContext::BoxReader> m_reader;
    std::function<void()> m_ready;
    // Filled on the main thread until handed over.
    std::unique_ptr<Block> m_filling;
    // Made on the main thread (a record's constructor takes a revision,
    // which searches read as "a clip changed" when it moves while they run).
    std::vector<std::shared_ptr<ClipItem>> m_threadScratches;
    std::shared_ptr<ClipItem> m_helperScratch;
    // Two at most: the blocks are made side by side while the main thread
    // has little to do, and it keeps a core when it has.
    static constexpr size_t mostThreads = 2;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop { false };
    bool m_finished = false;
    bool m_taken = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex: the blocks handed over, the next no thread took,
    // how many are made, and whether more may come.
    std::vector<std::unique_ptr<Block>> m_blocks;
    size_t m_nextBlock = 0;
    size_t m_doneBlocks = 0;
    bool m_moreToCome = true;
    // The thread lays the column out: the blocks are its own meanwhile.
    bool m_layingOut = false;
    std::optional<ClipSearchColumn> m_column;
    std::optional<ListState> m_list;
};

} // namespace vorlen
