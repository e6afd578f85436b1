#pragma once

#include "platform/Keychain.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

namespace vorlen::test {

// A keychain in memory with the platform keychain's rules (an add of an
// existing service/account/synchronizable item answers duplicateItem) and
// hooks to make it misbehave.
class MemoryKeychain final : public Keychain {
public:
    KeychainSearchResult copyMatching(const KeychainQuery& query, bool all) override;
    qint32 add(const KeychainItem& item) override;
    qint32 update(const KeychainItem& item) override;

    QList<KeychainItem> items() const;
    std::optional<KeychainItem> item(const QString& account) const;
    void insertItem(const KeychainItem& item);
    int addCalls() const;
    int searchCalls() const;

    // Every search answers this status (nothing when unset).
    void setSearchStatus(std::optional<qint32> status);
    // Every add answers this status without storing (nothing when unset).
    void setAddStatus(std::optional<qint32> status);
    // Searches for this account succeed without returning data.
    void setNoDataAccount(std::optional<QString> account);
    // Items of this account exist for add (duplicateItem) but no search sees them.
    void setHiddenAccount(std::optional<QString> account);
    // Runs before an add is carried out (to let another writer win the race).
    void setBeforeAdd(std::function<void(const KeychainItem&)> hook);

private:
    bool matches(const KeychainItem& item, const KeychainQuery& query) const;

    mutable std::mutex m_mutex;
    QList<KeychainItem> m_items;
    int m_addCalls = 0;
    int m_searchCalls = 0;
    std::optional<qint32> m_searchStatus;
    std::optional<qint32> m_addStatus;
    std::optional<QString> m_noDataAccount;
    std::optional<QString> m_hiddenAccount;
    std::function<void(const KeychainItem&)> m_beforeAdd;
};

} // namespace vorlen::test
