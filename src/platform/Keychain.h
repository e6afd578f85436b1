#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace vorlen {

// Generic-password items of the user's keychain, found by service and account
// (or label). Statuses are those of the platform keychain API, so that a
// failure reads the same everywhere: 0 success, and the few below that
// callers act on; every other status is a failure to report.
struct KeychainStatus {
    static constexpr qint32 success = 0;
    static constexpr qint32 itemNotFound = -25300;
    static constexpr qint32 duplicateItem = -25299;
    // No keychain service could be reached (no Secret Service on the session bus).
    static constexpr qint32 notAvailable = -25291;
    // The keychain is locked and could not be unlocked.
    static constexpr qint32 interactionNotAllowed = -25308;
    static constexpr qint32 parameterError = -50;
    // The call was cut short (Keychain::interruptWaits): the program is ending.
    static constexpr qint32 userCanceled = -128;
};

enum class KeychainAccessibility { afterFirstUnlock, afterFirstUnlockThisDeviceOnly };

// What an item is found by. Fields left empty are not part of the search.
struct KeychainQuery {
    QString service;
    std::optional<QString> account;
    std::optional<QString> label;
    std::optional<bool> synchronizable;
    // Whether a locked keychain may be unlocked for this search, which can
    // ask the user for a password; when not, a locked item answers
    // interactionNotAllowed.
    bool mayUnlock = true;

    bool operator==(const KeychainQuery&) const = default;
};

struct KeychainItem {
    QString service;
    QString account;
    std::optional<QString> label;
    bool synchronizable = false;
    KeychainAccessibility accessibility = KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
    QByteArray value;
};

struct KeychainSearchResult {
    qint32 status = KeychainStatus::itemNotFound;
    // The values of the matching items, in the keychain's order.
    QList<QByteArray> values;
    // false when the search succeeded but its result held no item data.
    bool returnedData = true;
};

// Must be safe to call from any thread: the payload vault reads keys from
// worker threads.
class Keychain {
public:
    virtual ~Keychain() = default;

    // Values of matching items; with `all` false at most one.
    virtual KeychainSearchResult copyMatching(const KeychainQuery& query, bool all) = 0;
    // duplicateItem when an item with the same service, account and
    // synchronizable flag exists; it is left unchanged.
    virtual qint32 add(const KeychainItem& item) = 0;
    // Replaces the value of the item with the same service, account and
    // synchronizable flag; itemNotFound when there is none (nothing is added).
    virtual qint32 update(const KeychainItem& item) = 0;
    // Ends every call that waits on the keychain (an unlock prompt waits on
    // the user for as long as the user likes) with userCanceled, now and
    // from then on: the program is ending. Any thread, any number of times.
    virtual void interruptWaits() { }
};

} // namespace vorlen
