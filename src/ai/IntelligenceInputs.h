#pragma once

#include "ai/IntelligenceAction.h"
#include "platform/Cancellation.h"
#include "model/ClipRepresentation.h"
#include "store/order/ClipItemList.h"
#include "store/PublishedClips.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace vorlen {

class ClipPayloadAccess;
class TextRecognizer;

// Builds the text an action works on from its clip, by the action's input
// source. Only what needs the store runs on the main thread (the clip's
// representations, payload bytes, the file paths they name, the plain text);
// files, PDF, archives, image decoding and text recognition run on the input
// workers, one step at a time, so that the first candidate that yields text
// wins and later ones are never read. A cancelled build gives the empty text,
// as does one whose store is gone; a document being read stops within a slice
// of its work, the other steps when they end.
class IntelligenceInputs final {
public:
    static inline const QString noReadableTextMessage = QStringLiteral("No readable text was detected in this image.");

    // `payloads` is a part of `store`, which is named for its lifetime alone.
    IntelligenceInputs(ClipPayloadAccess& payloads, const PublishedClips& store,
        std::shared_ptr<const TextRecognizer> recognizer, Cancellation cancellation = {});

    QCoro::Task<QString> build(IntelligenceInputSource source, ClipItemPtr clip) const;

    // The text of the clip's first PDF, else of its first document file that
    // yields text, else the store's plain text.
    QCoro::Task<QString> documentInput(ClipItemPtr clip) const;
    // Text recognised in the clip's first decodable image, the no-text
    // message, or the store's plain text when there is no image.
    QCoro::Task<QString> imageInput(ClipItemPtr clip) const;
    // The first image of the clip that decodes: image representations first,
    // then image files; a null image when there is none.
    QCoro::Task<QImage> imageForRecognition(ClipItemPtr clip) const;
    QString linkInput(const ClipItem& clip) const;
    QString colorInput(const ClipItem& clip) const;

    // Few threads: one run at a time, plus one replaced run finishing its
    // step. Each keeps its recognition engine while it lives.
    static QThreadPool& workers();

private:
    bool isStopped() const;
    // Whether the build was cancelled, askable from a worker thread.
    std::function<bool()> cancellationProbe() const;
    QString plainText(const ClipItem& clip) const;
    // The file a file-URL representation names, when its extension is one of `extensions`.
    std::optional<QUrl> fileURL(const ClipRepresentation& representation, const QStringList& extensions) const;

    ClipPayloadAccess& m_payloads;
    QPointer<const PublishedClips> m_store;
    std::shared_ptr<const TextRecognizer> m_recognizer;
    Cancellation m_cancellation;
};

} // namespace vorlen
