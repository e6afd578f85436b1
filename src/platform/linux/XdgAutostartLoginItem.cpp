/*
 * Writes a desktop entry that starts a program at login, and judges later whether the entry on
 * disk still starts that same program. registerItem writes the Exec line that execValue builds;
 * status builds it again and compares, so both have to go through execValue. Nothing is cached:
 * each call looks at the file afresh, and an edit made by the user or the desktop counts from the
 * next status call.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "platform/AppPaths.h"
#include "platform/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vorlen {

namespace {

const QString kDomain = QStringLiteral("LoginItem");

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString id, QString executable, QString displayName)
    : m_id(std::move(id))
    , m_executable(std::move(executable))
    , m_displayName(std::move(displayName))
{
}

QString XdgAutostartLoginItem::entryPath() const
{
    return QDir(AppPaths::autostartDirectory()).filePath(m_id + QStringLiteral(".desktop"));
}

QString XdgAutostartLoginItem::executablePath() const
{
    return m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
}

std::optional<QString> XdgAutostartLoginItem::execValue(const QString& executable)
{
    if (executable.isEmpty())
        return std::nullopt;
    // A line feed would end the Exec line and turn the rest of the path into a line of its own.
    for (QChar c : executable) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
    }
    // Inside double quotes the Exec rules want ", `, $ and \ escaped with a
    // backslash; "%" is a field code everywhere and is doubled. The value as a
    // whole is then a desktop-file string, whose own escape turns every
    // backslash into two.
    QString quoted;
    for (QChar c : executable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // Has to come after the loop, because the backslashes added there are doubled too: /opt/a$b
    // becomes "/opt/a\$b" and then "/opt/a\\$b". A backslash in the path itself ends up as four.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

LoginItemStatus XdgAutostartLoginItem::status() const
{
    const QString path = entryPath();
    if (!QFileInfo::exists(path))
        return LoginItemStatus::notRegistered;
    const QHash<QString, QString> keys = readDesktopEntryKeys(path);
    if (keys.value(QStringLiteral("Hidden")) == QStringLiteral("true"))
        return LoginItemStatus::notRegistered;
    // Only an explicit "false" switches the entry off; a missing key reads as an empty string and
    // passes.
    if (keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false"))
        return LoginItemStatus::notRegistered;
    const auto exec = execValue(executablePath());
    // The built value has its string escape undone before the comparison. An entry that starts a
    // program at another path, say an earlier install location, counts as not registered.
    if (!exec || keys.value(QStringLiteral("Exec")) != unescapeDesktopValue(*exec))
        return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

Expected<void> XdgAutostartLoginItem::registerItem()
{
    const auto exec = execValue(executablePath());
    if (!exec)
        return makeError(kDomain, QStringLiteral("invalidExecutable"),
            QStringLiteral("The program's location cannot be started at login."));
    const QString directory = AppPaths::autostartDirectory();
    if (!QDir().mkpath(directory))
        return makeError(kDomain, QStringLiteral("writeFailed"),
            QStringLiteral("The autostart folder %1 could not be created.").arg(directory));

    QString name = m_displayName;
    // A line break in the name would end the Name line, and what follows would be read as another
    // key.
    name.replace(u'\n', u' ').replace(u'\r', u' ');
    QByteArray text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + name.toUtf8() + "\n";
    text += "Exec=" + exec->toUtf8() + "\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";

    QSaveFile file(entryPath());
    // Until commit succeeds the text sits in a temporary file, so a failed write leaves an earlier
    // entry as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return makeError(kDomain, QStringLiteral("writeFailed"),
            QStringLiteral("The login item could not be written: %1").arg(file.errorString()));
    return {};
}

Expected<void> XdgAutostartLoginItem::unregisterItem()
{
    const QString path = entryPath();
    // exists() follows links and is false for a link whose target is gone; the second test lets
    // such a link be removed too. With nothing there the call succeeds, so it can be repeated.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return {};
    QFile file(path);
    if (!file.remove())
        return makeError(kDomain, QStringLiteral("removeFailed"),
            QStringLiteral("The login item could not be removed: %1").arg(file.errorString()));
    return {};
}

} // namespace vorlen
