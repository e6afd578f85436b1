#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

#include <optional>

namespace vorlen {

// One installed application as its desktop entry describes it. The id (the
// file name without ".desktop") is what capture records as a clip's source,
// so it is also what the ignored applications are kept by.
struct DesktopEntry {
    QString id;
    // Name, in the user's language where the entry has it.
    QString name;
    // A theme icon name or an absolute file path; empty when none is named.
    QString icon;
    QString startupWMClass;
    // The first word of TryExec or Exec, without its folder.
    QString executable;
    // Entries that ask not to be shown in menus (helpers, handlers of URL schemes).
    bool noDisplay = false;

    friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// A desktop-file string value as it reads: \s, \n, \t, \r and \\ undone.
QString unescapeDesktopValue(const QString& value);

// The keys of a desktop file's [Desktop Entry] group, values unescaped
// (\s, \n, \t, \r, \\); nothing from other groups. Empty when the file cannot
// be read or is larger than any desktop file (1 MiB).
QHash<QString, QString> readDesktopEntryKeys(const QString& path);

// The entry of an application: none for another type, a hidden entry or an
// unreadable file.
std::optional<DesktopEntry> readDesktopEntry(const QString& path, const QString& id);

// The entry's icon from the icon theme or its file; null when it names none
// or the theme has no such icon.
QIcon desktopEntryIcon(const DesktopEntry& entry);

} // namespace vorlen
