#include "ui/look/SymbolIcons.h"

#include "platform/Log.h"

#include <QCache>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

static void initialiseSymbolResources()
{
    // The resources live in a static library: the linker keeps them only when asked.
    Q_INIT_RESOURCE(SymbolIcons);
}

namespace vorlen {

namespace {

struct Entry {
    const char* name;
    const char* themeIcon;
    const char* ownSvg;
};

// Theme icons where one says the same thing; our own drawings where the
// theme has none, or only one with another meaning or a busier look.
constexpr Entry symbolTable[] = {
    // Kinds of clip and what a card detects in them.
    { "text.alignleft", "format-justify-left-symbolic", nullptr },
    { "link", nullptr, "link" },
    { "photo", "image-x-generic-symbolic", nullptr },
    { "camera.viewfinder", "applets-screenshooter-symbolic", nullptr },
    { "doc", "text-x-generic-symbolic", nullptr },
    { "doc.text", "emblem-documents-symbolic", nullptr },
    { "eyedropper", "color-select-symbolic", nullptr },
    { "text.word.spacing", "format-text-rich-symbolic", nullptr },
    { "doc.on.clipboard", "edit-paste-symbolic", nullptr },
    { "music.note", "audio-x-generic-symbolic", nullptr },
    { "map", nullptr, "map" },
    { "globe", nullptr, "globe" },
    { "folder", "folder-symbolic", nullptr },
    { "play.rectangle", "video-x-generic-symbolic", nullptr },
    { "waveform", nullptr, "waveform" },
    { "curlybraces", nullptr, "curlybraces" },
    { "archivebox", "package-x-generic-symbolic", nullptr },
    { "tablecells", "x-office-spreadsheet-symbolic", nullptr },
    { "rectangle.on.rectangle", "x-office-presentation-symbolic", nullptr },
    { "cube", nullptr, "cube" },
    { "point.topleft.down.curvedto.point.bottomright.up", nullptr, "path" },
    { "point.3.connected.trianglepath.dotted", nullptr, "vector" },
    { "envelope", "mail-unread-symbolic", nullptr },
    { "phone", "call-start-symbolic", nullptr },
    // A clip from another of the user's devices: a neutral device glyph.
    { "apple.logo", "computer-symbolic", nullptr },
    { "star.fill", "starred-symbolic", nullptr },
    // Card controls, menus and popovers.
    { "eye", "view-reveal-symbolic", nullptr },
    { "apple.intelligence", nullptr, "intelligence" },
    { "sparkles", nullptr, "sparkles" },
    { "trash", "user-trash-symbolic", nullptr },
    { "pencil", "document-edit-symbolic", nullptr },
    { "doc.on.doc", "edit-copy-symbolic", nullptr },
    { "xmark", "process-stop-symbolic", nullptr },
    { "xmark.circle.fill", nullptr, "xmark.circle.fill" },
    { "checkmark", "object-select-symbolic", nullptr },
    { "plus", "list-add-symbolic", nullptr },
    { "chevron.left", "go-previous-symbolic", nullptr },
    { "chevron.right", "go-next-symbolic", nullptr },
    { "chevron.down", "go-down-symbolic", nullptr },
    { "arrow.right", nullptr, "arrow.right" },
    // AI actions.
    { "text.bubble", nullptr, "text.bubble" },
    { "text.bubble.fill", "user-available-symbolic", nullptr },
    { "list.bullet", "view-list-bullet-symbolic", nullptr },
    { "text.viewfinder", nullptr, "text.viewfinder" },
    { "qrcode.viewfinder", nullptr, "qrcode.viewfinder" },
    { "textformat", "format-text-plaintext-symbolic", nullptr },
    { "tag", nullptr, "tag" },
    { "textformat.size.smaller", nullptr, "textformat.size.smaller" },
    { "pencil.line", "text-editor-symbolic", nullptr },
    { "briefcase", nullptr, "briefcase" },
    { "checklist", nullptr, "checklist" },
    { "paintpalette", "applications-graphics-symbolic", nullptr },
    { "circle.grid.3x3.fill", "view-app-grid-symbolic", nullptr },
    { "accessibility", "preferences-desktop-accessibility-symbolic", nullptr },
    // Shelf header, search, empty states, sync badge and folders.
    { "magnifyingglass", "system-search-symbolic", nullptr },
    { "clipboard", "edit-paste-symbolic", nullptr },
    { "pause.circle", nullptr, "pause.circle" },
    { "play.fill", "media-playback-start-symbolic", nullptr },
    { "pause.fill", "media-playback-pause-symbolic", nullptr },
    { "gearshape", "emblem-system-symbolic", nullptr },
    { "icloud", nullptr, "cloud" },
    { "exclamationmark", nullptr, "exclamationmark" },
    { "arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic", nullptr },
    { "arrow.triangle.2.circlepath.circle.fill", nullptr, "sync.circle.fill" },
    { "checkmark.circle.fill", "emblem-default-symbolic", nullptr },
    { "app", nullptr, "app" },
    // Menu-bar menu, paste helper.
    { "rectangle.bottomthird.inset.filled", nullptr, "shelf" },
    { "lock.shield", "security-high-symbolic", nullptr },
    { "arrow.down.circle", nullptr, "arrow.down.circle" },
    { "tray", nullptr, "tray" },
    // The tray item itself, tinted to suit the panel.
    { "MenuBarActive", nullptr, "menubar.active" },
    { "MenuBarPaused", nullptr, "menubar.paused" },
    // Settings window.
    { "gear", "emblem-system-symbolic", nullptr },
    { "person.crop.circle.badge.checkmark", "avatar-default-symbolic", nullptr },
    { "externaldrive.fill", "drive-removable-media-symbolic", nullptr },
    { "cloud.fill", nullptr, "cloud.fill" },
    { "lock.rectangle.stack.fill", "changes-prevent-symbolic", nullptr },
    { "checklist.checked", nullptr, "checklist" },
    { "clock.arrow.circlepath", "document-open-recent-symbolic", nullptr },
    { "internaldrive", "drive-harddisk-symbolic", nullptr },
    { "folder.fill", "folder-symbolic", nullptr },
    { "doc.badge.arrow.up", "document-send-symbolic", nullptr },
    { "lock.fill", "system-lock-screen-symbolic", nullptr },
    { "key.fill", "dialog-password-symbolic", nullptr },
    { "power", "system-shutdown-symbolic", nullptr },
    { "circle.lefthalf.filled", nullptr, "circle.lefthalf.filled" },
    { "exclamationmark.circle.fill", "emblem-important-symbolic", nullptr },
    { "app.badge", nullptr, "app.badge" },
    { "app.dashed", nullptr, "app.dashed" },
    // Onboarding.
    { "bolt.fill", nullptr, "bolt.fill" },
    { "lock.shield.fill", "security-high-symbolic", nullptr },
    { "icloud.fill", nullptr, "cloud.fill" },
    { "rectangle.on.rectangle.angled", nullptr, "rectangle.on.rectangle.angled" },
    { "text.insert", "insert-text-symbolic", nullptr },
    { "keyboard", "input-keyboard-symbolic", nullptr },
    { "command.circle.fill", "preferences-desktop-keyboard-shortcuts-symbolic", nullptr },
    { "square.stack.3d.up.fill", nullptr, "square.stack.3d.up.fill" },
};

QString ownSvgPath(const QString& name) { return QStringLiteral(":/vorlen/symbols/%1.svg").arg(name); }

// Drawn when a name is unknown or its theme file is missing, so that a view
// never shows a hole.
QString fallbackSvgPath() { return ownSvgPath(QStringLiteral("fallback")); }

const QHash<QString, SymbolSource>& tableByName()
{
    static const QHash<QString, SymbolSource> byName = [] {
        QHash<QString, SymbolSource> map;
        for (const Entry& entry : symbolTable)
            map.insert(QString::fromLatin1(entry.name),
                { QString::fromLatin1(entry.themeIcon ? entry.themeIcon : ""),
                    QString::fromLatin1(entry.ownSvg ? entry.ownSvg : "") });
        return map;
    }();
    return byName;
}

// Every scalable icon of Adwaita, then of hicolor, by icon name; the first
// data folder that has one wins, as in an icon-theme lookup.
const QHash<QString, QString>& themeFiles()
{
    static const QHash<QString, QString> files = [] {
        QHash<QString, QString> map;
        const QStringList bases = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        for (const QString& theme : { QStringLiteral("Adwaita"), QStringLiteral("hicolor") })
            for (const QString& base : bases)
                for (const QString& folder : { QStringLiteral("scalable"), QStringLiteral("scalable-up-to-32") }) {
                    QDirIterator it(QDir(base).filePath(QStringLiteral("icons/%1/%2").arg(theme, folder)),
                        { QStringLiteral("*.svg") }, QDir::Files, QDirIterator::Subdirectories);
                    while (it.hasNext()) {
                        it.next();
                        const QString icon = it.fileInfo().completeBaseName();
                        if (!map.contains(icon))
                            map.insert(icon, it.filePath());
                    }
                }
        return map;
    }();
    return files;
}

QSvgRenderer* rendererFor(const QString& path)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(path);
    if (found == renderers.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid())
            qCWarning(lcPlatform) << "Symbol file does not load:" << path;
        found = renderers.insert(path, std::move(renderer));
    }
    return found->get();
}

QString drawablePath(const QString& name)
{
    const QString path = SymbolIcons::filePath(name);
    if (!path.isEmpty() && rendererFor(path)->isValid())
        return path;
    static QSet<QString> warned;
    if (!warned.contains(name)) {
        warned.insert(name);
        qCWarning(lcPlatform) << "No icon for symbol" << name << "- drawing the fallback glyph";
    }
    return fallbackSvgPath();
}

} // namespace

QStringList SymbolIcons::names()
{
    QStringList names;
    for (const Entry& entry : symbolTable)
        names.append(QString::fromLatin1(entry.name));
    return names;
}

std::optional<SymbolSource> SymbolIcons::source(const QString& name)
{
    const auto& byName = tableByName();
    const auto found = byName.find(name);
    if (found == byName.end())
        return std::nullopt;
    return *found;
}

QString SymbolIcons::filePath(const QString& name)
{
    static const bool initialised = (initialiseSymbolResources(), true);
    Q_UNUSED(initialised);
    const std::optional<SymbolSource> found = source(name);
    if (!found)
        return {};
    if (!found->themeIcon.isEmpty())
        return themeFiles().value(found->themeIcon);
    return ownSvgPath(found->ownSvg);
}

QImage SymbolIcons::image(const QString& name, int pixels, const QColor& color)
{
    pixels = std::max(1, pixels);
    const QString path = drawablePath(name);
    const QString key = QStringLiteral("%1|%2|%3").arg(path).arg(pixels).arg(color.rgba(), 8, 16, QLatin1Char('0'));
    static QCache<QString, QImage> cache(16 * 1024 * 1024);
    if (const QImage* cached = cache.object(key))
        return *cached;

    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QSvgRenderer* renderer = rendererFor(path);
        QSizeF box = renderer->viewBoxF().size();
        if (box.isEmpty())
            box = QSizeF(1, 1);
        const QSizeF fitted = box.scaled(QSizeF(pixels, pixels), Qt::KeepAspectRatio);
        const QRectF target(QPointF((pixels - fitted.width()) / 2, (pixels - fitted.height()) / 2), fitted);
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer->render(&painter, target);
        // Symbolic icons are drawn in one grey (some with lighter parts made
        // of opacity); painting the colour "in" the drawing keeps its shape
        // and shading and replaces the grey.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    cache.insert(key, new QImage(image), int(image.sizeInBytes()));
    return image;
}

void SymbolIcons::paint(QPainter& painter, const QRectF& frame, const QString& name, const QColor& color)
{
    const double side = std::min(frame.width(), frame.height());
    if (side <= 0)
        return;
    const QRectF square(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const QTransform toDevice = painter.deviceTransform();
    const double deviceScale = std::sqrt(std::abs(toDevice.determinant()));
    QImage image = SymbolIcons::image(name, int(std::lround(side * deviceScale)), color);
    if (toDevice.type() > QTransform::TxScale) {
        painter.drawImage(square, image);
        return;
    }
    // Place the image on whole device pixels so it is copied, not resampled.
    // The target is mapped back into the painter's own coordinates rather
    // than drawn with the transform reset: a widget painted into another
    // device (QWidget::render, a child in its window's backing store) paints
    // through a redirection offset that a reset transform does not undo.
    const QRectF onDevice = toDevice.mapRect(square);
    const QPointF corner(std::round(onDevice.center().x() - image.width() / 2.0),
        std::round(onDevice.center().y() - image.height() / 2.0));
    const QRectF target = toDevice.inverted().mapRect(QRectF(corner, QSizeF(image.size())));
    painter.drawImage(target, image);
}

void SymbolIcons::paint(QPainter& painter, const QRectF& frame, const QString& name, double pointSize,
    const QColor& color)
{
    const double side = glyphSide(pointSize);
    paint(painter, QRectF(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), name, color);
}

namespace {

constexpr int symbolIconSizes[] = { 16, 22, 24, 32, 48, 64 };

// Menus are built at start and again whenever their state changes, but most
// are never opened: an icon draws its sizes when it is first drawn, then
// behaves as one made of those pixmaps.
class SymbolIconEngine final : public QIconEngine {
public:
    SymbolIconEngine(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(color)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawn().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal) override
    {
        return drawn().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return drawn().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int pixels : symbolIconSizes)
            sizes.append(QSize(pixels, pixels));
        return sizes;
    }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_color); }

private:
    QIcon& drawn()
    {
        if (m_drawn.isNull()) {
            for (int pixels : symbolIconSizes)
                m_drawn.addPixmap(QPixmap::fromImage(SymbolIcons::image(m_name, pixels, m_color)));
        }
        return m_drawn;
    }

    QString m_name;
    QColor m_color;
    QIcon m_drawn;
};

} // namespace

QIcon SymbolIcons::icon(const QString& name, const QColor& color)
{
    return QIcon(new SymbolIconEngine(name, color));
}

} // namespace vorlen
