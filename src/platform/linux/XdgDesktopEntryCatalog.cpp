/*
 * Reads the application folders into a list sorted by id, with a hash from each id to its place in
 * the list. Reading happens on demand: a change in a watched folder only sets the stale flag,
 * renews the watches and emits entriesChanged, and the next lookup does the work. Both lookups
 * call refreshIfStale first, which rebuilds list and hash together.
 */
#include "platform/linux/XdgDesktopEntryCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace vorlen {

XdgDesktopEntryCatalog::XdgDesktopEntryCatalog(QStringList directories, QObject* parent)
    : DesktopEntryCatalog(parent)
    , m_directories(directories.isEmpty() ? applicationDirectories() : std::move(directories))
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &XdgDesktopEntryCatalog::markStale);
    watchDirectories();
}

QStringList XdgDesktopEntryCatalog::applicationDirectories()
{
    QStringList directories;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::home().filePath(QStringLiteral(".local/share"));
    directories.append(QDir(dataHome).filePath(QStringLiteral("applications")));
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are skipped, so "/a::/b" gives two folders. Their order is their precedence, and
    // removeDuplicates keeps it by leaving the first of equal paths.
    for (const QString& directory : dataDirs.split(u':', Qt::SkipEmptyParts))
        directories.append(QDir(directory).filePath(QStringLiteral("applications")));
    directories.removeDuplicates();
    return directories;
}

void XdgDesktopEntryCatalog::watchDirectories()
{
    QStringList wanted;
    for (const QString& directory : std::as_const(m_directories)) {
        // A folder made later (the first application a user installs for
        // himself) shows up as a change of its parent.
        const QString watched = QFileInfo(directory).isDir() ? directory : QFileInfo(directory).absolutePath();
        if (QFileInfo(watched).isDir())
            wanted.append(watched);
    }
    wanted.removeDuplicates();
    // Only the difference is applied, so a folder that stays wanted is watched without a gap. The
    // empty checks below are there because QFileSystemWatcher warns about an empty list.
    const QStringList current = m_watcher.directories();
    QStringList added;
    for (const QString& directory : wanted)
        if (!current.contains(directory))
            added.append(directory);
    QStringList removed;
    for (const QString& directory : current)
        if (!wanted.contains(directory))
            removed.append(directory);
    if (!removed.isEmpty())
        m_watcher.removePaths(removed);
    if (!added.isEmpty())
        m_watcher.addPaths(added);
}

void XdgDesktopEntryCatalog::markStale()
{
    m_stale = true;
    // Run on every change because the set of folders may have changed too: once a missing
    // "applications" folder is created, the watch moves from its parent to the folder itself.
    watchDirectories();
    emit entriesChanged();
}

void XdgDesktopEntryCatalog::refreshIfStale()
{
    if (!m_stale)
        return;
    m_stale = false;
    ++m_readCount;
    m_entries.clear();
    m_indexByID.clear();
    QSet<QString> seen;
    for (const QString& directory : std::as_const(m_directories)) {
        const QStringList files
            = QDir(directory).entryList({ QStringLiteral("*.desktop") }, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& file : files) {
            // Cuts off the 8 characters of ".desktop": "editor.desktop" has the id "editor".
            const QString id = file.chopped(8);
            if (seen.contains(id))
                continue; // an earlier folder overrides a later one, hidden entries included
            // Marked before the file is read, so that a file that gives no entry still blocks its
            // id in later folders.
            seen.insert(id);
            if (auto entry = readDesktopEntry(QDir(directory).filePath(file), id))
                m_entries.append(std::move(*entry));
        }
    }
    std::sort(m_entries.begin(), m_entries.end(),
        [](const DesktopEntry& a, const DesktopEntry& b) { return a.id < b.id; });
    // The hash stores positions, so it can only be filled once sorting has settled them.
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_indexByID.insert(m_entries[i].id, i);
}

QList<DesktopEntry> XdgDesktopEntryCatalog::entries()
{
    refreshIfStale();
    // The caller gets its own list value, which a later refresh does not alter.
    return m_entries;
}

std::optional<DesktopEntry> XdgDesktopEntryCatalog::entry(const QString& id)
{
    refreshIfStale();
    const auto found = m_indexByID.constFind(id);
    if (found == m_indexByID.constEnd())
        return std::nullopt;
    return m_entries.at(*found);
}

} // namespace vorlen
