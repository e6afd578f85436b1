#pragma once

#include "model/InternedText.h"
#include "platform/ModelContext.h"
#include "store/ClipSearchColumn.h"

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

// The folded search texts of the clips a launch read, made on a thread of
// their own from copies of the boxes the launch's read walked past, so that
// the first search after a launch finds them made without the main thread
// reading a row. Each text is named by the revision of the clip it was made
// from: a clip changed since is folded again by the search itself.
//
// The boxes wait in blocks of about 1 MiB, each let go once its texts are
// made. A search that comes before the thread is done does not wait for it:
// it makes the texts of the blocks no thread took yet itself, from the same
// copies, and waits only for the block the thread is on.
class ClipSearchPreparation final : public ModelContext::BoxTap {
public:
    // The texts of one block, in the order the launch read them.
    using Rows = ClipSearchColumn::Rows;

    // `ready` is called on the preparing thread once every block is done.
    ClipSearchPreparation(std::shared_ptr<const ModelContext::BoxReader> reader, std::function<void()> ready);
    // Stops the thread after the block it is on.
    ~ClipSearchPreparation() override;
    ClipSearchPreparation(const ClipSearchPreparation&) = delete;
    ClipSearchPreparation& operator=(const ClipSearchPreparation&) = delete;

    // On the reading thread, while the launch reads.
    void add(const PersistentModel& record, QByteArrayView box, std::optional<QByteArrayView> binding) override;
    // The read is over: what it laid aside waits for start().
    void finish() override;
    // Starts the thread on the boxes laid aside: once the launch is done,
    // so that the thread does not take a core from the launch itself.
    void start();

    // Whether the read handed over any box.
    bool hasWork() const { return !m_blocks.empty(); }
    // The texts of every block, once all are made, taken once; nothing
    // before. With `help` the calling thread makes those of the blocks no
    // thread took, and waits for the others.
    std::optional<std::vector<Rows>> takeRows(bool help);

    // For tests: run on the preparing thread before it takes its first block.
    static void setBeforePreparingForTests(std::function<void()> hook);

private:
    // One row laid aside: where its box and binding lie in their block.
    struct Entry {
        quint64 revision = 0;
        InternedText kindRaw;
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
    static constexpr size_t blockBytes = 1024 * 1024;

    // Takes the next block no thread took and makes its texts; false when none is left.
    bool prepareNextBlock(ClipItem& scratch);

    std::shared_ptr<const ModelContext::BoxReader> m_reader;
    std::function<void()> m_ready;
    std::vector<std::unique_ptr<Block>> m_blocks;
    // Made on the reading thread (a record's constructor takes a revision,
    // which searches read as "a clip changed" when it moves while they run).
    std::shared_ptr<ClipItem> m_threadScratch;
    std::shared_ptr<ClipItem> m_helperScratch;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<size_t> m_nextBlock { 0 };
    std::mutex m_mutex;
    std::condition_variable m_blockDone;
    // Guarded by m_mutex.
    size_t m_doneBlocks = 0;
    bool m_taken = false;
};

} // namespace vorlen
