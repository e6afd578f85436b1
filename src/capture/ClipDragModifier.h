#pragma once

#include "capture/ClipDragPayload.h"

#include <QPixmap>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace vorlen {

// Makes a card draggable out of the program: when a drag begins it tells its
// owner, then offers the clip's identifier under our own drag type plus the
// clip's content in the forms other applications take (text, a link, a file,
// an image as PNG and in its own format), with a preview under the pointer.
class ClipDragModifier final {
public:
    static QString clipIDType() { return QStringLiteral("com.kelmora.Tamrix.clip-id"); }

    ClipDragModifier(QUuid clipID, std::function<ClipDragPayload()> payloadProvider, std::function<void()> dragStarted,
        std::function<QPixmap()> preview);

    // The data of one drag: calls dragStarted, then the payload provider once.
    std::unique_ptr<QMimeData> makeItemProvider() const;
    // Runs a drag from `source` (blocks in the drag's own event loop, as Qt does).
    Qt::DropAction startDrag(QWidget* source) const;

    // The data for a payload, without a display: the clip identifier's type
    // (its text in UTF-8) and the payload's forms. An image is written to
    // temporary files first.
    static std::unique_ptr<QMimeData> mimeData(const QUuid& clipID, const ClipDragPayload& payload);

    // Writes a temporary image file in the process's temporary folder and
    // returns its path; the name is "quenda-<clip id>-<new id>.<extension>"
    // unless given. A failed write is logged with its reason and gives
    // nothing, so that no drag offers a file that is not there.
    static std::optional<QString> writeTemporaryImageFile(const QUuid& clipID, const QByteArray& bytes,
        const QString& extension, const std::optional<QString>& fileName = std::nullopt);

    // The file extension that matches image bytes: "png", "pdf", "svg",
    // "tiff", another format's usual one, or "bin".
    static QString imageFileExtension(const QByteArray& bytes);

private:
    QUuid m_clipID;
    std::function<ClipDragPayload()> m_payloadProvider;
    std::function<void()> m_dragStarted;
    std::function<QPixmap()> m_preview;
};

} // namespace vorlen
