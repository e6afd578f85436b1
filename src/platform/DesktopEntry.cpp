/*
 * Reads a desktop file in two steps: readDesktopEntryKeys collects the unescaped keys of the main
 * group, and readDesktopEntry picks from them what a DesktopEntry holds, or gives nothing for
 * entries that don't count as applications. desktopEntryIcon later resolves the icon text of such
 * an entry, so the file system or icon theme is asked for the icon only when it is wanted.
 */
#include "platform/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace vorlen {

namespace {

constexpr qint64 maxDesktopFileSize = 1024 * 1024;

} // namespace

QString unescapeDesktopValue(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash that ends the value has nothing to escape and is kept. Before any character
        // not listed below, the backslash is dropped and the character stays, which also turns a
        // doubled one into one.
        if (c == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            switch (next.unicode()) {
            case 's': result += u' '; break;
            case 'n': result += u'\n'; break;
            case 't': result += u'\t'; break;
            case 'r': result += u'\r'; break;
            default: result += next; break;
            }
        } else {
            result += c;
        }
    }
    return result;
}

QHash<QString, QString> readDesktopEntryKeys(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > maxDesktopFileSize)
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Each header decides anew, so keys under a later group such as an action's do not mix
            // with the main ones.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without an equals sign (-1) and lines with nothing before it (0). The first
        // sign splits the line, so a value may contain more of them.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first of a repeated key counts, as desktop environments read it.
        if (!keys.contains(key))
            keys.insert(key, unescapeDesktopValue(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

std::optional<DesktopEntry> readDesktopEntry(const QString& path, const QString& id)
{
    const QHash<QString, QString> keys = readDesktopEntryKeys(path);
    // No keys means an unreadable or oversized file, or one without the main group; all end the
    // same way.
    if (keys.isEmpty() || keys.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    // A missing Type counts as an application.
    const QString type = keys.value(QStringLiteral("Type"), QStringLiteral("Application"));
    if (type != QLatin1String("Application"))
        return std::nullopt;
    DesktopEntry entry;
    entry.id = id;
    const QString locale = QLocale().name(); // e.g. de_DE
    // For de_DE this gives de, so the name is looked up as Name[de_DE], then Name[de], then plain
    // Name; an empty value also moves on to the next.
    const QString language = locale.section(u'_', 0, 0);
    entry.name = keys.value(QStringLiteral("Name[%1]").arg(locale));
    if (entry.name.isEmpty())
        entry.name = keys.value(QStringLiteral("Name[%1]").arg(language));
    if (entry.name.isEmpty())
        entry.name = keys.value(QStringLiteral("Name"));
    entry.icon = keys.value(QStringLiteral("Icon"));
    entry.startupWMClass = keys.value(QStringLiteral("StartupWMClass"));
    entry.noDisplay = keys.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    const QString tryExec = keys.value(QStringLiteral("TryExec"));
    // TryExec is taken whole, Exec only up to its first space: "/usr/bin/foo %U" becomes
    // "/usr/bin/foo", and then "foo" below.
    const QString command = !tryExec.isEmpty()
        ? tryExec
        : keys.value(QStringLiteral("Exec")).section(u' ', 0, 0, QString::SectionSkipEmpty);
    entry.executable = QFileInfo(command).fileName();
    return entry;
}

QIcon desktopEntryIcon(const DesktopEntry& entry)
{
    if (entry.icon.isEmpty())
        return {};
    // An absolute path is checked for existence first, so a missing file gives a null icon.
    if (QFileInfo(entry.icon).isAbsolute())
        return QFileInfo::exists(entry.icon) ? QIcon(entry.icon) : QIcon();
    return QIcon::fromTheme(entry.icon);
}

} // namespace vorlen
