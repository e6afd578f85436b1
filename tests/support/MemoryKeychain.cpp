/*
 * Answers searches, adds and updates from one list in memory. A status forced by the test is
 * returned before the list is looked at; otherwise a search goes through matches(), while add()
 * and update() compare service, account and synchronizable themselves. One mutex guards all the
 * state, so the program and the test may call from different threads.
 */
#include "support/MemoryKeychain.h"

namespace vorlen::test {

// Reads m_hiddenAccount, so the caller must hold m_mutex; the mutex is not recursive and cannot be
// taken again here. Account, label and synchronizable narrow the search only when the query sets
// them, but the service must always agree.
bool MemoryKeychain::matches(const KeychainItem& item, const KeychainQuery& query) const
{
    if (item.service != query.service)
        return false;
    if (query.account && item.account != *query.account)
        return false;
    if (query.label && item.label != query.label)
        return false;
    if (query.synchronizable && item.synchronizable != *query.synchronizable)
        return false;
    if (m_hiddenAccount && item.account == *m_hiddenAccount)
        return false;
    return true;
}

KeychainSearchResult MemoryKeychain::copyMatching(const KeychainQuery& query, bool all)
{
    std::lock_guard lock(m_mutex);
    // Counted before the forced status is looked at, so searches made to fail count too.
    ++m_searchCalls;
    KeychainSearchResult result;
    if (m_searchStatus) {
        result.status = *m_searchStatus;
        return result;
    }
    for (const KeychainItem& item : std::as_const(m_items)) {
        if (!matches(item, query))
            continue;
        result.status = KeychainStatus::success;
        // Ends the search even when all is set: values gathered from earlier items stay in the
        // result, and later items are not visited.
        if (m_noDataAccount && item.account == *m_noDataAccount) {
            result.returnedData = false;
            return result;
        }
        result.values.append(item.value);
        if (!all)
            break;
    }
    return result;
}

qint32 MemoryKeychain::add(const KeychainItem& item)
{
    std::function<void(const KeychainItem&)> hook;
    {
        std::lock_guard lock(m_mutex);
        ++m_addCalls;
        // Copied under the lock but called without it, because a hook that calls insertItem()
        // would otherwise deadlock. A hook that calls add() runs again from there unless it first
        // clears itself with setBeforeAdd().
        hook = m_beforeAdd;
    }
    if (hook)
        hook(item);
    // The list is checked only after the hook, so an equal item the hook stored turns this add
    // into duplicateItem.
    std::lock_guard lock(m_mutex);
    if (m_addStatus)
        return *m_addStatus;
    if (m_hiddenAccount && item.account == *m_hiddenAccount)
        return KeychainStatus::duplicateItem;
    for (const KeychainItem& existing : std::as_const(m_items)) {
        if (existing.service == item.service && existing.account == item.account && existing.synchronizable == item.synchronizable)
            return KeychainStatus::duplicateItem;
    }
    m_items.append(item);
    return KeychainStatus::success;
}

qint32 MemoryKeychain::update(const KeychainItem& item)
{
    std::lock_guard lock(m_mutex);
    // Shares the status forced on add(), but neither runs the hook nor raises m_addCalls.
    if (m_addStatus)
        return *m_addStatus;
    for (KeychainItem& existing : m_items) {
        if (existing.service == item.service && existing.account == item.account && existing.synchronizable == item.synchronizable) {
            existing = item;
            return KeychainStatus::success;
        }
    }
    return KeychainStatus::itemNotFound;
}

QList<KeychainItem> MemoryKeychain::items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

std::optional<KeychainItem> MemoryKeychain::item(const QString& account) const
{
    std::lock_guard lock(m_mutex);
    // The first item of the account wins whatever its service, and hidden accounts are found too.
    for (const KeychainItem& item : m_items) {
        if (item.account == account)
            return item;
    }
    return std::nullopt;
}

void MemoryKeychain::insertItem(const KeychainItem& item)
{
    std::lock_guard lock(m_mutex);
    // Stores without the duplicate check, the hook or the count that add() has.
    m_items.append(item);
}

int MemoryKeychain::addCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_addCalls;
}

int MemoryKeychain::searchCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_searchCalls;
}

void MemoryKeychain::setSearchStatus(std::optional<qint32> status)
{
    std::lock_guard lock(m_mutex);
    m_searchStatus = status;
}

void MemoryKeychain::setAddStatus(std::optional<qint32> status)
{
    std::lock_guard lock(m_mutex);
    m_addStatus = status;
}

void MemoryKeychain::setNoDataAccount(std::optional<QString> account)
{
    std::lock_guard lock(m_mutex);
    m_noDataAccount = std::move(account);
}

void MemoryKeychain::setHiddenAccount(std::optional<QString> account)
{
    std::lock_guard lock(m_mutex);
    m_hiddenAccount = std::move(account);
}

void MemoryKeychain::setBeforeAdd(std::function<void(const KeychainItem&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeAdd = std::move(hook);
}

} // namespace vorlen::test
