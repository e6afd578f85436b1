#pragma once

#include "platform/Clock.h"
#include "platform/Error.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace vorlen {

class ClipDuplicateFilter;
class ModelContainer;
class ModelContext;
class PayloadFiles;
class PayloadVault;

// The store's database and the bookkeeping of its saves: the open file and
// its context, the payload files that go once a save holds their rows'
// removal, the one debounced save, the crash points of a save, and whether
// a deletion leaves room to give back. The store chooses which file opens
// and what a save asks of sync; the parts read and write rows here and save
// through the store (ClipStoreHost).
class ClipDatabase {
public:
    // `inMemory`: the store keeps its database in memory (no file, no sync).
    ClipDatabase(PayloadVault& vault, Clock& clock, bool inMemory);
    ~ClipDatabase();
    ClipDatabase(const ClipDatabase&) = delete;
    ClipDatabase& operator=(const ClipDatabase&) = delete;

    // `recovery`: the main file could not be opened, and this one stands in
    // for it in this run (the recovery file, or memory).
    void open(std::shared_ptr<ModelContainer> container, bool recovery);
    bool isOpen() const { return m_context != nullptr; }
    bool inMemory() const { return m_inMemory; }
    bool usesRecoveryStore() const { return m_usesRecoveryStore; }
    ModelContext& context() const { return *m_context; }
    ModelContainer& container() const { return *m_container; }
    PayloadFiles& payloadFiles() const { return *m_payloadFiles; }
    // What capture's duplicate look-up can tell apart without the file; one for each opened file.
    ClipDuplicateFilter& duplicates() const { return *m_duplicates; }
    // The store's teardown: the context goes before the file it reads.
    void close();

    // ---------------------------------------------------------------------------
    // Saving
    // Saves the context and, once that committed, removes the files of the
    // rows it removed. A file shorter than the last save left it was cut
    // under the program: the save fails and says so, as the file's own
    // reads would only once they reached a page the cache no longer holds. `ordered`: the commit need not wait for the disk when
    // no file goes with it. True when the save removed rows.
    Expected<bool> commit(bool ordered);
    // The debounced save: `save` runs once, `delay` seconds after the last request.
    void scheduleSave(const QString& reason, double delay, std::function<void()> save);
    // Cancels the pending debounced save, if any.
    void cancelPendingSave();
    bool hasPendingSave() const { return m_pendingSave.isPending(); }
    const QString& pendingSaveReason() const { return m_pendingSaveReason; }

    // Whole-program crash tests stop the process at these moments.
    void setCrashPointHook(std::function<void(const char* point)> hook) { m_crashPointHook = std::move(hook); }
    void crashPoint(const char* point) const;

    // The user deleted clips or a folder: the save that removes them also
    // gives their room back and empties the log, whatever their size.
    void noteDeletionToReclaim() { m_deletionToReclaim = true; }
    bool takeDeletionToReclaim() { return std::exchange(m_deletionToReclaim, false); }

private:
    Clock& m_clock;
    bool m_inMemory = false;
    bool m_usesRecoveryStore = false;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<ModelContext> m_context;
    std::unique_ptr<ClipDuplicateFilter> m_duplicates;
    std::unique_ptr<PayloadFiles> m_payloadFiles;
    TaskHandle m_pendingSave;
    QString m_pendingSaveReason = QStringLiteral("interaction");
    std::function<void(const char*)> m_crashPointHook;
    bool m_deletionToReclaim = false;
};

} // namespace vorlen
