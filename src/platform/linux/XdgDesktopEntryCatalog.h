#pragma once

#include "platform/DesktopEntryCatalog.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QStringList>

namespace vorlen {

// The desktop entries of "applications/" below $XDG_DATA_HOME and each of
// $XDG_DATA_DIRS; an id found in an earlier folder hides the same id in a
// later one. Read on first use and again after a watched folder changed (a
// folder that does not exist yet is watched through its parent).
class XdgDesktopEntryCatalog final : public DesktopEntryCatalog {
    Q_OBJECT
public:
    // `directories` defaults to applicationDirectories().
    explicit XdgDesktopEntryCatalog(QStringList directories = {}, QObject* parent = nullptr);

    QList<DesktopEntry> entries() override;
    std::optional<DesktopEntry> entry(const QString& id) override;

    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications.
    static QStringList applicationDirectories();
    // How many times the folders were read (for tests and benchmarks).
    int readCount() const { return m_readCount; }

private:
    void refreshIfStale();
    void watchDirectories();
    void markStale();

    QStringList m_directories;
    QFileSystemWatcher m_watcher;
    QList<DesktopEntry> m_entries;
    QHash<QString, qsizetype> m_indexByID;
    bool m_stale = true;
    int m_readCount = 0;
};

} // namespace vorlen
