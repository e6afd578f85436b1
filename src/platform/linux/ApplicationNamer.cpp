/*
 * Matches a window's facts against the installed desktop entries and turns the winning entry into
 * an identifier, a name and a PNG icon. name() asks findEntry() for the entry, then icon() for the
 * bytes, which runs the encoder only on a cache miss. ownApplication() skips the lookup but shares
 * the same icon cache.
 */
#include "platform/linux/ApplicationNamer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>

namespace vorlen {

namespace {
constexpr int maxIconSide = FrontmostApplicationInfo::iconPixelSide;
} // namespace

ApplicationNamer::ApplicationNamer(std::shared_ptr<DesktopEntryCatalog> catalog)
    : m_catalog(std::move(catalog))
{
}

std::optional<QByteArray> ApplicationNamer::pngOf(QImage image)
{
    if (image.isNull())
        return std::nullopt;
    // Only shrinks: a smaller image keeps its size. One twice as wide as high ends up maxIconSide
    // wide and half that high.
    if (image.width() > maxIconSide || image.height() > maxIconSide)
        image = image.scaled(maxIconSide, maxIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> ApplicationNamer::pngOfIcon(const QIcon& icon)
{
    if (icon.isNull())
        return std::nullopt;
    QSize size(maxIconSide, maxIconSide);
    const QList<QSize> sizes = icon.availableSizes();
    if (!sizes.isEmpty()) {
        // The largest size the icon has, up to our limit; scalable icons have none listed.
        QSize best;
        // `best` starts invalid with width -1, so the first size that fits wins. If the limit were
        // 64, sizes 16, 48 and 256 would give 48; 256 alone would leave the limit itself as the
        // size to ask for.
        for (const QSize& s : sizes)
            if (s.width() <= maxIconSide && s.height() <= maxIconSide && s.width() > best.width())
                best = s;
        if (best.isValid())
            size = best;
    }
    return pngOf(icon.pixmap(size).toImage());
}

std::optional<QByteArray> ApplicationNamer::icon(const QString& key, const std::function<std::optional<QByteArray>()>& encode)
{
    // A stored nullopt is a hit too, so an icon that failed to encode is not tried again until the
    // cache is cleared.
    if (auto found = m_icons.constFind(key); found != m_icons.cend())
        return *found;
    if (m_icons.size() >= iconLimit)
        m_icons.clear();
    return *m_icons.insert(key, encode());
}

std::optional<DesktopEntry> ApplicationNamer::entryById(const QString& id)
{
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    return m_catalog->entry(id);
}

// Goes from the strongest evidence to the weakest: named ids, StartupWMClass, the id's last part,
// then the executable. Within a step the class is tried on every entry before the instance.
std::optional<DesktopEntry> ApplicationNamer::findEntry(const WindowFacts& facts)
{
    for (const QString& id : facts.ids) {
        if (auto entry = entryById(id))
            return entry;
        if (auto entry = entryById(id.toLower()))
            return entry;
    }
    const QList<DesktopEntry> entries = m_catalog->entries();
    for (const QString& windowClass : { facts.windowClass, facts.windowInstance }) {
        // An empty class would equal the empty startupWMClass of an entry that sets none.
        if (windowClass.isEmpty())
            continue;
        for (const DesktopEntry& entry : entries)
            if (entry.startupWMClass.compare(windowClass, Qt::CaseInsensitive) == 0)
                return entry;
    }
    // An id without a dot is compared whole, so "firefox" matches the class "Firefox".
    for (const QString& windowClass : { facts.windowClass, facts.windowInstance }) {
        if (windowClass.isEmpty())
            continue;
        // Reverse-DNS ids such as org.gnome.Nautilus end with the window class.
        for (const DesktopEntry& entry : entries)
            if (entry.id.section(u'.', -1).compare(windowClass, Qt::CaseInsensitive) == 0)
                return entry;
    }
    if (!facts.executable.isEmpty()) {
        for (const DesktopEntry& entry : entries)
            if (entry.executable == facts.executable)
                return entry;
    }
    return std::nullopt;
}

FrontmostApplicationInfo ApplicationNamer::name(const WindowFacts& facts)
{
    FrontmostApplicationInfo info;
    if (const std::optional<DesktopEntry> entry = findEntry(facts)) {
        info.identifier = entry->id;
        info.name = entry->name;
        if (!entry->icon.isEmpty()) {
            // The key holds the icon's name as well as the id, so an entry whose icon changes is
            // encoded afresh.
            info.iconPNGData = icon(QStringLiteral("entry:%1\n%2").arg(entry->id, entry->icon),
                [&] { return pngOfIcon(desktopEntryIcon(*entry)); });
        }
    } else if (!facts.windowClass.isEmpty()) {
        info.identifier = facts.windowClass;
        info.name = facts.windowClass;
    }
    return info;
}

FrontmostApplicationInfo ApplicationNamer::ownApplication()
{
    FrontmostApplicationInfo info;
    QString id = QGuiApplication::desktopFileName();
    if (id.isEmpty())
        id = QCoreApplication::applicationName();
    if (!id.isEmpty())
        info.identifier = id;
    info.name = QGuiApplication::applicationDisplayName();
    // The key cannot clash with an entry's, which starts with "entry:".
    info.iconPNGData = icon(QStringLiteral("own"), [] { return pngOfIcon(QGuiApplication::windowIcon()); });
    return info;
}

} // namespace vorlen
