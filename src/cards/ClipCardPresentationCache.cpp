/*
 * Looks up a clip's card presentation by id and hands it back while a signature of its inputs
 * still matches. On a miss or a changed signature it calls the builder, stores the result over the
 * old entry and trims the store. A running counter stamps an entry at each hit and each store, and
 * the trim reads those stamps to choose what leaves. Results are shared pointers, so a
 * presentation a caller still holds outlives its eviction.
 */
#include "cards/ClipCardPresentationCache.h"

#include "model/ClipItem.h"

namespace vorlen {

ClipCardPresentationCache::Signature ClipCardPresentationCache::Signature::of(const ClipItem& clip,
    const std::optional<QString>& textPreview, const std::optional<QUrl>& fileURL, std::optional<qsizetype> textCharacterCount)
{
    Signature signature;
    signature.updatedAt = clip.updatedAt();
    signature.kindRaw = clip.kindRaw();
    signature.previewTitle = clip.previewTitle();
    signature.previewSubtitle = clip.previewSubtitle();
    signature.payloadByteCount = clip.payloadByteCount();
    signature.textPreview = textPreview;
    signature.textCharacterCount = textCharacterCount;
    if (fileURL)
        signature.fileURLString = fileURL->toString(QUrl::FullyEncoded);
    return signature;
}

ClipCardPresentationCache::ClipCardPresentationCache(Builder builder)
    : m_builder(builder ? std::move(builder) : Builder(&ClipCardPresentation::make))
{
}

ClipCardPresentationCache::Presentation ClipCardPresentationCache::presentation(const ClipItem& clip,
    const std::optional<QString>& textPreview, const std::optional<QUrl>& fileURL, std::optional<qsizetype> textCharacterCount)
{
    Signature signature = Signature::of(clip, textPreview, fileURL, textCharacterCount);
    const QUuid id = clip.id();
    if (auto it = m_entries.find(id); it != m_entries.end() && it->signature == signature) {
        it->lastUse = ++m_useCounter;
        return it->presentation;
    }
    auto presentation = std::make_shared<const ClipCardPresentation>(m_builder(clip, textPreview, fileURL, textCharacterCount));
    m_entries.insert(id, Entry { std::move(signature), presentation, ++m_useCounter });
    trim(id);
    return presentation;
}

void ClipCardPresentationCache::trim(const QUuid& justStored)
{
    while (m_entries.size() > capacity) {
        // The end iterator means no candidate yet. With 193 entries, the one just stored is passed
        // over and the lowest stamp among the other 192 goes.
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it.key() == justStored)
                continue;
            if (oldest == m_entries.end() || it->lastUse < oldest->lastUse)
                oldest = it;
        }
        if (oldest == m_entries.end())
            return;
        m_entries.erase(oldest);
    }
}

void ClipCardPresentationCache::prune(const std::function<bool(const QUuid&)>& keep)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (keep(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
}

} // namespace vorlen
