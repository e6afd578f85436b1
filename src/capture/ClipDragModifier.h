#pragma once

#include "capture/ClipDragPayload.h"

#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace vorlen {

// The picture under the pointer while a card is dragged, and the point of it
// the pointer holds, in the picture's device-independent pixels (it may lie
// outside the picture: the card then hangs below the pointer). Without a
// compositor the drag window is painted white where the picture is clear, so
// it is cut to `shape` (in the same pixels) when one is given.
struct ClipDragPreview {
    QPixmap pixmap;
    QPointF hotSpot;
    QRegion shape;
};

// Makes a card draggable out of the program: when a drag begins it tells its
// owner, then offers the clip's identifier under our own drag type plus the
// clip's content in the forms other applications take (text, a link, a file,
// an image as PNG and in its own format), with a preview under the pointer.
class ClipDragModifier final {
public:
    static QString clipIDType() { return QStringLiteral("com.kelmora.Tamrix.clip-id"); }

    ClipDragModifier(QUuid clipID, std::function<ClipDragPayload()> payloadProvider, std::function<void()> dragStarted,
        std::function<ClipDragPreview()> preview);

    // The data of one drag: calls dragStarted, then the payload provider once.
    std::unique_ptr<QMimeData> makeItemProvider() const;
    // Runs a drag from `source` (blocks in the drag's own event loop, as Qt
    // does). The drag's files go when it ends: at once when nothing took the
    // drop, after dropGraceSeconds when something did, since a receiver may
    // still be copying the file.
    Qt::DropAction startDrag(QWidget* source) const;
    // The picture a drag shows and where the pointer holds it; none without a preview.
    ClipDragPreview preview() const { return m_preview ? m_preview() : ClipDragPreview {}; }
    static constexpr int dropGraceSeconds = 60;

    // The data for a payload, without a display: the clip identifier's type
    // (its text in UTF-8) and the payload's forms. An image is written to
    // drag files first; dragFiles names them.
    static std::unique_ptr<QMimeData> mimeData(const QUuid& clipID, const ClipDragPayload& payload);
    // The files written for a drag's data.
    static QStringList dragFiles(const QMimeData& data);
    // Removes drag files a run left behind (it ended before their drag did);
    // called once at start. Nothing else in the runtime folder is touched.
    static void removeLeftoverDragFiles();

    // Writes a drag file in the program's runtime folder and returns its
    // path; the name is "vorlen-<clip id>-<new id>.<extension>" unless given.
    // A failed write is logged with its reason and gives nothing, so that no
    // drag offers a file that is not there.
    static std::optional<QString> writeTemporaryImageFile(const QUuid& clipID, const QByteArray& bytes,
        const QString& extension, const std::optional<QString>& fileName = std::nullopt);

    // The file extension that matches image bytes: "png", "pdf", "svg",
    // "tiff", another format's usual one, or "bin".
    static QString imageFileExtension(const QByteArray& bytes);

private:
    QUuid m_clipID;
    std::function<ClipDragPayload()> m_payloadProvider;
    std::function<void()> m_dragStarted;
    std::function<ClipDragPreview()> m_preview;
};

} // namespace vorlen
