#pragma once

#include "cards/ClipCardPresentation.h"
#include "platform/Date.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

class ClipItem;

// Card presentations by clip id, reused while the inputs they were built from
// stay the same. Building one runs the card's detectors over the clip's text,
// so a redraw normally costs a lookup and a comparison instead.
class ClipCardPresentationCache final {
public:
    static constexpr qsizetype capacity = 192;

    // What a presentation was built from; a rename, a favourite or a move
    // leaves it equal.
    struct Signature {
        Date updatedAt;
        QString kindRaw;
        QString previewTitle;
        QString previewSubtitle;
        qint64 payloadByteCount = 0;
        std::optional<QString> textPreview;
        std::optional<qsizetype> textCharacterCount;
        std::optional<QString> fileURLString;

        static Signature of(const ClipItem& clip, const std::optional<QString>& textPreview,
            const std::optional<QUrl>& fileURL, std::optional<qsizetype> textCharacterCount = std::nullopt);
        friend bool operator==(const Signature&, const Signature&) = default;
    };

    using Presentation = std::shared_ptr<const ClipCardPresentation>;
    using Builder = std::function<ClipCardPresentation(const ClipItem&, const std::optional<QString>&,
        const std::optional<QUrl>&, std::optional<qsizetype>)>;

    // Builds with ClipCardPresentation::make unless given another builder.
    explicit ClipCardPresentationCache(Builder builder = {});

    // The stored presentation while its signature holds; otherwise a new one,
    // stored in place of the old and followed by a trim.
    Presentation presentation(const ClipItem& clip, const std::optional<QString>& textPreview,
        const std::optional<QUrl>& fileURL, std::optional<qsizetype> textCharacterCount = std::nullopt);
    // Keeps only the entries of the clips `keep` accepts.
    void prune(const std::function<bool(const QUuid&)>& keep);
    // Lets every presentation go (they are built again on the next draw).
    void clear() { m_entries.clear(); }

    qsizetype count() const { return m_entries.size(); }
    bool contains(const QUuid& id) const { return m_entries.contains(id); }

private:
    struct Entry {
        Signature signature;
        Presentation presentation;
        quint64 lastUse = 0;
    };
    // Over capacity, the least recently used entries leave, never the one just stored.
    void trim(const QUuid& justStored);

    Builder m_builder;
    QHash<QUuid, Entry> m_entries;
    quint64 m_useCounter = 0;
};

} // namespace vorlen
