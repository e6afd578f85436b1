/*
 * Reads clipboard types on demand and prepares entries for writing. LazyPasteboardItem::data()
 * answers from its cache or calls the subclass's read() under one deadline shared by the copy's
 * reads, then files the outcome. OfferedTypes bounds the list of names an owner offers, and
 * withTextAliases() fills in the text names a list of entries lacks.
 */
#include "platform/Pasteboard.h"

#include "platform/Log.h"
#include "platform/PasteboardTypes.h"

#include <algorithm>

// The interface's signals live here, with the one helper its implementations share.

namespace vorlen {

namespace {

bool isUtf8TextTarget(const QString& target)
{
    return target == QLatin1String("UTF8_STRING") || target.compare(QLatin1String("text/plain;charset=utf-8"), Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<QByteArray> LazyPasteboardItem::data(const QString& type)
{
    QDeadlineTimer copyDeadline;
    {
        // The lock is dropped before read(), which may wait on the owner until the deadline;
        // holding it would block release() and exceededReadLimit() on another thread meanwhile.
        const std::lock_guard<std::mutex> locked(m_lock);
        if (auto cached = m_cache.find(type); cached != m_cache.end())
            return cached->second;
        if (!m_types.contains(type) || !isReadable())
            return std::nullopt;
        // The time starts at the first read that needs the owner, not at construction: of 5000 ms,
        // a first read taking 3000 leaves 2000 for the others.
        if (!m_copyDeadline)
            m_copyDeadline = QDeadlineTimer(m_copyReadMilliseconds);
        copyDeadline = *m_copyDeadline;
    }
    std::optional<QByteArray> result;
    QByteArray bytes;
    const PasteboardRead outcome = read(type, bytes, copyDeadline);
    const std::lock_guard<std::mutex> locked(m_lock);
    switch (outcome) {
    case PasteboardRead::ok:
        // A read repeated after release() may fit this time, so the older mark goes.
        m_tooLarge.remove(type);
        result = std::move(bytes);
        break;
    case PasteboardRead::refused:
        break;
    case PasteboardRead::tooLarge:
        qCInfo(lcPlatform).nospace() << m_clipboardName << ": " << type << " is over " << readLimit() << " bytes and was left unread";
        m_tooLarge.insert(type);
        break;
    case PasteboardRead::timedOut:
        qCWarning(lcPlatform).nospace() << m_clipboardName << ": the owner did not answer for " << type;
        ownerDidNotAnswer();
        // Returns before the cache is filled, so a timeout is not stored as an answer. A refusal
        // or oversized content is stored, as an empty optional, and is not asked for again until
        // release().
        return std::nullopt;
    }
    m_cache.emplace(type, result);
    return result;
}

void OfferedTypes::add(QByteArrayView name)
{
    const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
    if (name.isEmpty() || name.size() > maximumNameLength || !printable) {
        m_leftOut = true;
        return;
    }
    const QString type = QString::fromLatin1(name);
    const bool wanted = isCaptureTarget(type);
    // The counts are separate, so a wanted name arriving after 256 others still gets in.
    int& count = wanted ? m_wanted : m_others;
    if (count >= (wanted ? maximumWantedTypes : maximumOtherTypes)) {
        m_leftOut = true;
        return;
    }
    if (m_types.contains(type))
        return;
    ++count;
    m_types.append(type);
}

PasteboardRead LazyPasteboardItem::readOwn(const std::vector<PasteboardEntry>& entries, const QString& type, QByteArray& bytes)
{
    const QByteArray* owned = entryBytes(entries, type);
    if (!owned)
        return PasteboardRead::refused;
    bytes = *owned;
    return PasteboardRead::ok;
}

// The pointer aims into `entries` and holds only while that vector is unchanged; the first match
// wins.
const QByteArray* entryBytes(const std::vector<PasteboardEntry>& entries, const QString& type)
{
    for (const auto& [entryType, bytes] : entries)
        if (entryType == type)
            return &bytes;
    return nullptr;
}

std::vector<PasteboardEntry> withTextAliases(const std::vector<PasteboardEntry>& entries)
{
    std::vector<PasteboardEntry> result = entries;
    const QByteArray* utf8 = nullptr;
    for (const auto& [type, bytes] : entries) {
        if (isUtf8TextTarget(type)) {
            utf8 = &bytes;
            break;
        }
    }
    if (!utf8) {
        for (const auto& [type, bytes] : entries) {
            if (type == QLatin1String("text/plain")) {
                utf8 = &bytes;
                break;
            }
        }
    }
    if (!utf8)
        return result;
    const QByteArray text = *utf8;
    // Characters beyond Latin-1 are lost in STRING and TEXT.
    const QByteArray latin1 = QString::fromUtf8(text).toLatin1();
    auto has = [&](const QString& type) {
        for (const auto& entry : result)
            if (entry.first == type)
                return true;
        return false;
    };
    const std::pair<const char*, QByteArray> aliases[] = {
        { "UTF8_STRING", text },
        { "text/plain;charset=utf-8", text },
        { "text/plain", text },
        { "STRING", latin1 },
        { "TEXT", latin1 },
    };
    // Names already present keep their own bytes: with only text/plain given, the other four are
    // added.
    for (const auto& [name, bytes] : aliases) {
        if (!has(QLatin1String(name)))
            result.emplace_back(QLatin1String(name), bytes);
    }
    return result;
}

} // namespace vorlen
