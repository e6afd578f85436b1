#pragma once

#include "model/ClipKind.h"
#include "model/ClipRepresentation.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace vorlen {

class PayloadVault;

// One representation of a clip as the worker sees it.
struct ThumbnailRepresentationSnapshot {
    QString typeIdentifier;
    ClipRepresentationRole role = ClipRepresentationRole::raw;
    ClipPayloadRef payload;
};

// What to build for one clip. Plain values only: it crosses to the worker thread.
struct ThumbnailWarmRequest {
    QUuid clipID;
    ClipKind kind = ClipKind::unknown;
    QList<ThumbnailRepresentationSnapshot> representations;
    std::optional<QByteArray> sourceIconPNGData;
    // Present exactly when the icon bytes are.
    std::optional<QString> sourceIconKey;
    bool needsImage = false;
    bool needsSourceIcon = false;
    bool needsTextPreview = false;
    bool needsFileURL = false;
    int maxThumbnailPixelSize = 448;
};

// What the worker built. Plain values only: it crosses back to the main thread.
struct ThumbnailWarmResult {
    QUuid clipID;
    std::optional<QImage> image;
    // A file without a thumbnail is shown by its type's icon: theme icon names,
    // best first, that the main thread turns into an image (icon themes may
    // only be read there).
    QStringList fileIconNames;
    // PNG of `image` for a file clip without a stored preview, made here so
    // the main thread only hands it to the store.
    std::optional<QByteArray> previewPNGData;
    std::optional<QImage> sourceIcon;
    std::optional<QString> sourceIconKey;
    std::optional<QString> textPreview;
    // Characters of the whole text the preview was taken from.
    qsizetype textCharacterCount = 0;
    std::optional<QUrl> fileURL;
    bool markImageMissing = false;
    bool markSourceIconMissing = false;
    bool markTextPreviewMissing = false;
    bool markFileURLMissing = false;
    bool shouldFetchLinkPreview = false;
};

// Builds thumbnails, icons, text previews and file URLs off the main thread,
// one request at a time on a pool of one thread. It reads payloads through
// the vault, whose read path is safe from any thread.
class ThumbnailDecodeWorker final {
public:
    ThumbnailDecodeWorker();
    // Waits for a running request, so the vault it reads stays valid.
    ~ThumbnailDecodeWorker();
    ThumbnailDecodeWorker(const ThumbnailDecodeWorker&) = delete;
    ThumbnailDecodeWorker& operator=(const ThumbnailDecodeWorker&) = delete;

    // Queues a request; the vault must outlive the worker.
    QFuture<ThumbnailWarmResult> warm(ThumbnailWarmRequest request, const PayloadVault& vault);

    // The work of one request, on the calling thread (never the GUI thread).
    static ThumbnailWarmResult warmNow(const ThumbnailWarmRequest& request, const PayloadVault& vault);

    // Text previews longer than this many characters are cut.
    static constexpr qsizetype textPreviewLimit = 1200;
    // File name extensions (lower case) of files read as images.
    static const QStringList& imageFileExtensions();

private:
    QThreadPool m_pool;
};

} // namespace vorlen
