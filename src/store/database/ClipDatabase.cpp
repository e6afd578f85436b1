#include "store/database/ClipDatabase.h"

#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "store/database/ClipDuplicateFilter.h"
#include "store/database/PayloadFiles.h"

namespace vorlen {

ClipDatabase::ClipDatabase(PayloadVault& vault, Clock& clock, bool inMemory)
    : m_clock(clock)
    , m_inMemory(inMemory)
    , m_payloadFiles(std::make_unique<PayloadFiles>(vault))
{
}

ClipDatabase::~ClipDatabase() = default;

void ClipDatabase::open(std::shared_ptr<ModelContainer> container, bool recovery)
{
    m_usesRecoveryStore = recovery;
    m_container = std::move(container);
    m_context = std::make_unique<ModelContext>(m_container);
    m_duplicates = std::make_unique<ClipDuplicateFilter>(*m_context);
}

void ClipDatabase::close()
{
    m_pendingSave.cancel();
    m_duplicates.reset();
    m_context.reset();
    m_container.reset();
}

Expected<bool> ClipDatabase::commit(bool ordered)
{
    if (m_container->cutShortSinceLastWrite()) {
        // As after any failed write: a note written into the damaged file at
        // its close could make it open again next time, its rows unreadable.
        m_container->dropPendingNotes();
        return makeError(ModelContainer::errorDomain(), ModelContainer::unreadableCode(),
            QStringLiteral("The clip database was cut short by another program while this one ran; changes are no longer saved to it."));
    }
    const bool removesRows = m_context->hasRemovals();
    // Files that go once the save is done may go only once the disk holds it:
    // a power cut must not bring back a row whose files are gone.
    const bool removesFiles = !m_payloadFiles->awaitingRemoval().isEmpty();
    VORLEN_TRY(m_context->save(ordered && !removesFiles ? ModelContext::Sync::ordered : ModelContext::Sync::synced));
    if (!m_payloadFiles->awaitingRemoval().isEmpty()) {
        crashPoint("deletion-saved");
        m_payloadFiles->saveCommitted();
    }
    return removesRows;
}

void ClipDatabase::scheduleSave(const QString& reason, double delay, std::function<void()> save)
{
    m_pendingSave.cancel();
    m_pendingSaveReason = reason;
    // The handle is this object's: the task goes with it.
    m_pendingSave = m_clock.schedule(delay, [this, save = std::move(save)] {
        const std::function<void()> run = save;
        m_pendingSave = TaskHandle();
        run();
    });
}

void ClipDatabase::cancelPendingSave()
{
    m_pendingSave.cancel();
    m_pendingSave = TaskHandle();
}

void ClipDatabase::crashPoint(const char* point) const
{
    if (m_crashPointHook)
        m_crashPointHook(point);
}

} // namespace vorlen
