#include "capture/ClipDragModifier.h"

#include "model/ImageHelpers.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace vorlen {

namespace {

QString mimeTypeForExtension(const QString& extension, const QByteArray& bytes)
{
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("pdf"))
        return QStringLiteral("application/pdf");
    if (extension == QLatin1String("svg"))
        return QStringLiteral("image/svg+xml");
    if (extension == QLatin1String("tiff"))
        return QStringLiteral("image/tiff");
    return QMimeDatabase().mimeTypeForData(bytes).name();
}

bool looksLikeSvg(const QByteArray& bytes)
{
    QByteArray head = bytes.left(4096);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    head = head.trimmed();
    return (head.startsWith("<?xml") || head.startsWith("<svg") || head.startsWith("<!DOCTYPE svg")) && head.contains("<svg");
}

// Drag files carry the program's name, so a leftover one is known for ours.
const QString dragFilePrefix = QStringLiteral("vorlen-");
constexpr const char* dragFilesProperty = "vorlenDragFiles";

void noteDragFile(QMimeData& data, const QString& path)
{
    data.setProperty(dragFilesProperty, data.property(dragFilesProperty).toStringList() << path);
}

void removeFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        QFile::remove(path);
}

void addImage(QMimeData& data, const QUuid& clipID, const QByteArray& bytes)
{
    const QString stem = dragFilePrefix + uuidString(clipID) + u'-' + newUuidString();
    const QString extension = ClipDragModifier::imageFileExtension(bytes);
    QList<QUrl> files;

    // A PNG for every receiver that takes images; the payload's own format
    // beside it, in a file named for what it holds.
    const std::optional<QByteArray> png = pngData(bytes);
    if (png) {
        if (auto path = ClipDragModifier::writeTemporaryImageFile(clipID, *png, QStringLiteral("png"), stem + QStringLiteral(".png"))) {
            files.append(QUrl::fromLocalFile(*path));
            noteDragFile(data, *path);
        }
        data.setData(QStringLiteral("image/png"), *png);
    }
    if (!png || extension != QLatin1String("png")) {
        auto path = ClipDragModifier::writeTemporaryImageFile(clipID, bytes, extension, stem + u'.' + extension);
        if (path)
            noteDragFile(data, *path);
        if (path && files.isEmpty())
            files.append(QUrl::fromLocalFile(*path));
        data.setData(mimeTypeForExtension(extension, bytes), bytes);
    }
    // One file per drop: a file manager given both would copy both. With
    // neither written, the drag offers the image itself and no file.
    if (!files.isEmpty())
        data.setUrls(files);
}

} // namespace

ClipDragModifier::ClipDragModifier(QUuid clipID, std::function<ClipDragPayload()> payloadProvider,
    std::function<void()> dragStarted, std::function<ClipDragPreview()> preview)
    : m_clipID(clipID)
    , m_payloadProvider(std::move(payloadProvider))
    , m_dragStarted(std::move(dragStarted))
    , m_preview(std::move(preview))
{
}

std::unique_ptr<QMimeData> ClipDragModifier::makeItemProvider() const
{
    if (m_dragStarted)
        m_dragStarted();
    const ClipDragPayload payload = m_payloadProvider ? m_payloadProvider() : ClipDragPayload::text(QString());
    return mimeData(m_clipID, payload);
}

Qt::DropAction ClipDragModifier::startDrag(QWidget* source) const
{
    auto* drag = new QDrag(source);
    // Another program reads the dropped data after exec returns, when the
    // card the drag started from may be gone already (a card widget lives
    // only while the pointer is over it). The platform deletes the drag once
    // the drop has finished, so it must not die with its source.
    drag->setParent(qApp);
    std::unique_ptr<QMimeData> data = makeItemProvider();
    const QStringList files = dragFiles(*data);
    drag->setMimeData(data.release());
    if (const ClipDragPreview shown = preview(); !shown.pixmap.isNull()) {
        drag->setPixmap(shown.pixmap);
        drag->setHotSpot(shown.hotSpot.toPoint());
        if (!shown.shape.isEmpty()) {
            // The platform makes the drag window inside exec() and, on an X
            // server without a compositor, fills what the picture leaves clear
            // with white instead of cutting it away; it is cut here, from
            // within the drag's own event loop, once that window exists.
            QTimer::singleShot(0, drag, [shape = shown.shape] {
                for (QWindow* window : QGuiApplication::topLevelWindows()) {
                    if (window->inherits("QShapedPixmapWindow"))
                        window->setMask(shape);
                }
            });
        }
    }
    const Qt::DropAction result = drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (result == Qt::IgnoreAction)
        removeFiles(files);
    else if (!files.isEmpty())
        QTimer::singleShot(dropGraceSeconds * 1000, qApp, [files] { removeFiles(files); });
    return result;
}

QStringList ClipDragModifier::dragFiles(const QMimeData& data)
{
    return data.property(dragFilesProperty).toStringList();
}

void ClipDragModifier::removeLeftoverDragFiles()
{
    const QString folder = AppPaths::runtimeDirectory();
    if (folder.isEmpty())
        return;
    const QDir directory(folder);
    for (const QString& name : directory.entryList({ dragFilePrefix + u'*' }, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(directory.filePath(name));
}

std::unique_ptr<QMimeData> ClipDragModifier::mimeData(const QUuid& clipID, const ClipDragPayload& payload)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(clipIDType(), uuidString(clipID).toUtf8());
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ClipDragPayload::Text>) {
                data->setText(value.text);
                data->setData(QStringLiteral("text/plain;charset=utf-8"), value.text.toUtf8());
            } else if constexpr (std::is_same_v<T, ClipDragPayload::Url>) {
                // Whether it is a file is the URL's own matter, not the case's.
                data->setUrls({ value.url });
                if (!value.url.isLocalFile())
                    data->setText(value.url.toString(QUrl::FullyEncoded));
            } else if constexpr (std::is_same_v<T, ClipDragPayload::File>) {
                data->setUrls(value.urls);
            } else {
                addImage(*data, clipID, value.bytes);
            }
        },
        payload.value);
    return data;
}

std::optional<QString> ClipDragModifier::writeTemporaryImageFile(const QUuid& clipID, const QByteArray& bytes,
    const QString& extension, const std::optional<QString>& fileName)
{
    const QString name = fileName.value_or(dragFilePrefix + uuidString(clipID) + u'-' + newUuidString() + u'.' + extension);
    const QString folder = AppPaths::runtimeDirectory();
    if (folder.isEmpty()) {
        // The name may be the clip's own file name: the log never holds it.
        qCWarning(lcCapture).noquote() << "The dragged image is left out: no runtime folder could be made";
        return std::nullopt;
    }
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcCapture).noquote() << "The dragged image is left out: it could not be written to the runtime folder -"
                                       << file.errorString();
        return std::nullopt;
    }
    return path;
}

QString ClipDragModifier::imageFileExtension(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (bytes.startsWith("%PDF-"))
        return QStringLiteral("pdf");
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("tiff");
    if (looksLikeSvg(bytes))
        return QStringLiteral("svg");
    const QMimeType type = QMimeDatabase().mimeTypeForData(bytes);
    if (!type.isDefault() && !type.preferredSuffix().isEmpty())
        return type.preferredSuffix();
    return QStringLiteral("bin");
}

} // namespace vorlen
