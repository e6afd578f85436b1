#pragma once

#include "platform/DesktopEntryCatalog.h"
#include "platform/FrontmostApplication.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QStringList>

#include <functional>
#include <memory>

namespace vorlen {

// Names an application from what its window tells of it, through the
// installed desktop entries: the desktop-file id is what capture records as
// a clip's source (and what ignored applications are kept by), the entry's
// Name and icon what a card shows. Both display servers' lookups of the
// frontmost application go through it.
class ApplicationNamer final {
public:
    // What a window says of its program.
    struct WindowFacts {
        // Desktop-file ids the window names outright, most trusted first
        // (_GTK_APPLICATION_ID, a Wayland app_id, ...).
        QStringList ids;
        // The window's class, in the X11 sense: WM_CLASS, or a Wayland app_id.
        QString windowClass;
        QString windowInstance;
        // The file name of the process's executable, when known.
        QString executable;
    };

    explicit ApplicationNamer(std::shared_ptr<DesktopEntryCatalog> catalog);

    // The desktop entry's id, name and icon; without an entry, the window
    // class as id and name (it still tells applications apart and lets the
    // user ignore one) and no icon; an empty info when the window says nothing.
    FrontmostApplicationInfo name(const WindowFacts& facts);
    // This program, by its own desktop-file id, name and window icon.
    FrontmostApplicationInfo ownApplication();

    // An icon's PNG, encoded once per key: every copy from one application
    // shares its bytes and costs no encoding.
    std::optional<QByteArray> icon(const QString& key, const std::function<std::optional<QByteArray>()>& encode);
    // PNG of an image at most FrontmostApplicationInfo::iconPixelSide on its longer side.
    static std::optional<QByteArray> pngOf(QImage image);

private:
    std::optional<DesktopEntry> entryById(const QString& id);
    std::optional<DesktopEntry> findEntry(const WindowFacts& facts);
    static std::optional<QByteArray> pngOfIcon(const QIcon& icon);

    std::shared_ptr<DesktopEntryCatalog> m_catalog;
    // Few applications are copied from; the odd one over the limit starts the cache afresh.
    QHash<QString, std::optional<QByteArray>> m_icons;
    static constexpr qsizetype iconLimit = 64;
};

} // namespace vorlen
