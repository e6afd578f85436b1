#pragma once

#include "platform/Keychain.h"

#include <QList>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vorlen {

// Makes the searches a launch is known to need on a thread of its own, from
// the moment it is made: the desktop's keychain answers over D-Bus, and the
// launch can build the toolkit meanwhile.
//
// Each answer serves the first search equal to it, once; a search made
// ahead never unlocks the keychain, so a locked keychain, like any other
// failure, is asked again when the search is made for real (which may ask
// the user). A write first waits for the searches and forgets their
// answers. Anything else goes to the keychain itself.
class KeychainReadAhead final : public Keychain {
public:
    struct Search {
        KeychainQuery query;
        bool all = false;
    };

    KeychainReadAhead(std::shared_ptr<Keychain> keychain, const QList<Search>& searches);
    // Waits for the searches still running.
    ~KeychainReadAhead() override;

    KeychainSearchResult copyMatching(const KeychainQuery& query, bool all) override;
    qint32 add(const KeychainItem& item) override;
    qint32 update(const KeychainItem& item) override;
    void interruptWaits() override { m_keychain->interruptWaits(); }

private:
    struct Answer {
        Search search;
        std::optional<KeychainSearchResult> result;
        bool used = false;
    };

    void readAhead();
    std::optional<KeychainSearchResult> takeAnswer(const KeychainQuery& query, bool all);
    void forgetAnswers();

    std::shared_ptr<Keychain> m_keychain;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    // Made once, never resized: a waiting search holds on to its answer.
    std::vector<Answer> m_answers;
    bool m_reading = false;
    std::thread m_reader;
};

} // namespace vorlen
