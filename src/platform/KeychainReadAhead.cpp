#include "platform/KeychainReadAhead.h"

#include <system_error>

namespace vorlen {

KeychainReadAhead::KeychainReadAhead(std::shared_ptr<Keychain> keychain, const QList<Search>& searches)
    : m_keychain(std::move(keychain))
{
    for (const Search& search : searches)
        m_answers.push_back(Answer { search, std::nullopt, false });
    if (m_answers.empty())
        return;
    m_reading = true;
    try {
        m_reader = std::thread([this] { readAhead(); });
    } catch (const std::system_error&) {
        // No thread to be had: every search is made when it is needed.
        m_reading = false;
        for (Answer& answer : m_answers)
            answer.used = true;
    }
}

KeychainReadAhead::~KeychainReadAhead()
{
    if (m_reader.joinable())
        m_reader.join();
}

void KeychainReadAhead::readAhead()
{
    for (size_t index = 0;; ++index) {
        Search search;
        {
            std::lock_guard lock(m_mutex);
            if (index >= m_answers.size())
                break;
            // Forgotten before it was read: nobody will ask.
            if (m_answers[index].used)
                continue;
            search = m_answers[index].search;
        }
        KeychainQuery query = search.query;
        query.mayUnlock = false;
        KeychainSearchResult result = m_keychain->copyMatching(query, search.all);
        std::lock_guard lock(m_mutex);
        m_answers[index].result = std::move(result);
        m_answered.notify_all();
    }
    std::lock_guard lock(m_mutex);
    m_reading = false;
    m_answered.notify_all();
}

std::optional<KeychainSearchResult> KeychainReadAhead::takeAnswer(const KeychainQuery& query, bool all)
{
    std::unique_lock lock(m_mutex);
    for (Answer& answer : m_answers) {
        if (answer.used || answer.search.all != all || !(answer.search.query == query))
            continue;
        m_answered.wait(lock, [&] { return answer.result.has_value() || answer.used || !m_reading; });
        // Forgotten for a write, or taken by an equal search, meanwhile.
        if (answer.used || !answer.result)
            return std::nullopt;
        answer.used = true;
        // Only what a search that may unlock would have answered the same.
        const qint32 status = answer.result->status;
        if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
            return std::nullopt;
        return std::move(answer.result);
    }
    return std::nullopt;
}

void KeychainReadAhead::forgetAnswers()
{
    std::unique_lock lock(m_mutex);
    // An answer read before the write could be one the write changes.
    m_answered.wait(lock, [&] { return !m_reading; });
    for (Answer& answer : m_answers)
        answer.used = true;
}

KeychainSearchResult KeychainReadAhead::copyMatching(const KeychainQuery& query, bool all)
{
    if (std::optional<KeychainSearchResult> answer = takeAnswer(query, all))
        return std::move(*answer);
    return m_keychain->copyMatching(query, all);
}

qint32 KeychainReadAhead::add(const KeychainItem& item)
{
    forgetAnswers();
    return m_keychain->add(item);
}

qint32 KeychainReadAhead::update(const KeychainItem& item)
{
    forgetAnswers();
    return m_keychain->update(item);
}

} // namespace vorlen
